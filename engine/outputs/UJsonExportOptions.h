// Format options of the JSON destination: the layout and the array name.
#pragma once

#include <string>

#include "engine/UDestOptions.h"
#include "engine/outputs/UJsonWriter.h"

namespace lds {

class TJsonExportOptions : public TFileExportOptions {
public:
  const char* ClassName() const override { return "TJsonExportOptions"; }
  /// Dates go in the format's own one form: no form is chosen for them.
  bool WritesDateForms() const override { return false; }

  void SaveToFile(const std::string& fileName, const std::string& section) override;
  void LoadFromFile(const std::string& fileName, const std::string& section) override;
  bool IsEqual(const TDataConvertModel& other) const override;
  void Assign(const TFileExportOptions& other) override;
  void CreateWriter() override;
  void ConfigureWriter() override;
  void SetItemName(const std::string& name) override { ArrayName = name; }
  std::string GetDefaultExt() const override { return "json"; }

  std::string JsonFormat;
  std::string ArrayName;
  TJsonWriter* JsonWriter = nullptr;  ///< the writer it created, also held as Writer
};

}  // namespace lds
