// Format options of the HTML destination (no settings of its own).
#pragma once

#include <string>

#include "engine/UDestOptions.h"
#include "engine/outputs/UHtmlWriter.h"

namespace lds {

class THtmlExportOptions : public TFileExportOptions {
public:
  const char* ClassName() const override { return "THtmlExportOptions"; }

  void SaveToFile(const std::string&, const std::string&) override {}
  void LoadFromFile(const std::string&, const std::string&) override {}
  bool IsEqual(const TDataConvertModel&) const override { return true; }
  void Assign(const TFileExportOptions&) override {}
  void CreateWriter() override;
  void ConfigureWriter() override {}
  std::string GetDefaultExt() const override { return "html"; }

  THtmlWriter* HtmlWriter = nullptr;  ///< the writer it created, also held as Writer
};

}  // namespace lds
