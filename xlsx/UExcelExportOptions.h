// The Excel settings of one destination file: kept in the session file, they make and configure the Excel
// destination writer.
#pragma once

#include <cstdint>
#include <string>

#include "engine/UDestOptions.h"
#include "xlsx/UExcelWriter.h"

namespace lds {

class TExcelExportOptions : public TFileExportOptions {
public:
  bool HasEncoding() const override { return false; }
  const char* ClassName() const override { return "TExcelExportOptions"; }

  void SaveToFile(const std::string& fileName, const std::string& section) override;
  /// A "ReplaceExistFile" that is no Boolean text fails the load.
  void LoadFromFile(const std::string& fileName, const std::string& section) override;
  bool IsEqual(const TDataConvertModel& other) const override;
  void Assign(const TFileExportOptions& other) override;
  void CreateWriter() override;
  /// Sheet name, record limit, save type; the backup copy of an existing target (its expanded name).
  void ConfigureWriter() override;
  std::string GetDesc() const override { return "Sheet: " + SheetName; }
  std::string ExistingFileNote(const std::string& fileName) const override;

  std::string SheetName;
  std::string SaveType;
  int32_t RecordLimit = 0;
  bool ReplaceExistFile = false;
  TExcelWriter* ExcelWriter = nullptr;  ///< the writer it created, also held as Writer
};

/// A session file's Boolean text: "0" and "false" false, any other integer and "true" true (any case);
/// anything else raises.
bool SessionTextToBool(const std::string& text);

}  // namespace lds
