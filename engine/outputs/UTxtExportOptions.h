// Format options of the delimited text destinations (Txt, Csv, Tsv).
#pragma once

#include <string>

#include "engine/UDestOptions.h"
#include "engine/outputs/UTxtWriter.h"

namespace lds {

class TTxtExportOptions : public TFileExportOptions {
public:
  const char* ClassName() const override { return "TTxtExportOptions"; }

  void SaveToFile(const std::string& fileName, const std::string& section) override;
  void LoadFromFile(const std::string& fileName, const std::string& section) override;
  bool IsEqual(const TDataConvertModel& other) const override;
  void Assign(const TFileExportOptions& other) override;
  void CreateWriter() override;
  void ConfigureWriter() override;
  std::string GetDefaultExt() const override { return FileType.empty() ? "txt" : FileType; }

  std::string Delimiter;
  std::string QuotedBy;
  bool QuotedNumber = false;
  bool Header = false;
  bool Trailing = false;
  bool ReplaceCRLF = false;
  std::string FileType;
  TTxtWriter* TxtWriter = nullptr;  ///< the writer it created, also held as Writer
};

}  // namespace lds
