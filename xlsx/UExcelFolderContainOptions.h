// The destination of a many-collections-to-many-files Excel export: one workbook per item in a folder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/UDestOptions.h"

namespace lds {

class TExcelFolderContainOptions : public TDestSetContainOptions {
public:
  const char* ClassName() const override { return "TExcelFolderContainOptions"; }

  void SaveToFile(const std::string& fileName, const std::string& section) override;
  void LoadFromFile(const std::string& fileName, const std::string& section) override;
  bool IsEqual(const TDataConvertModel& other) const override;
  /// The item's workbook in the folder (a name another item took gets "_2", "_3"...), a new workbook with
  /// one sheet named after the item, split at the record limit.
  void ConfigItem(TDestOptions& destOptions, const TReferableItems& names) override;
  std::vector<std::string> RunItemFiles(const std::vector<TReferableItems>& items) const override {
    return ItemFilePaths(DestFolder, items, GetFileExt());
  }
  std::string GetDesc() const override { return DestFolder; }
  /// "xls" for "Xls (Excel)", "xlsx" for "Xlsx (Excel 2007)", else empty.
  std::string GetFileExt() const;

  std::string DestFolder;
  std::string FileType;
  int32_t RecordLimit = 0;
};

}  // namespace lds
