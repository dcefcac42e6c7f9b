// Excel folder destination options.
#include "xlsx/UExcelFolderContainOptions.h"

#include "core/SysUtils.h"
#include "core/UFileUtils.h"
#include "core/UMyIniFile.h"
#include "xlsx/UExcelExportOptions.h"

namespace lds {

namespace {

// Keeps the settings of a folder export and turns them into the settings of each item's own
// workbook. The two type texts are the values FileType has after a load; GetFileExt derives the
// extension from them, and ConfigItem builds the item's path with it.
const char* const kXlsType = "Xls (Excel)";
const char* const kXlsxType = "Xlsx (Excel 2007)";

}  // namespace

void TExcelFolderContainOptions::SaveToFile(const std::string& fileName, const std::string& section) {
  TIniFile ini(fileName);
  ini.WriteString(section, "DestFolder", DestFolder);
  ini.WriteString(section, "FileType", FileType);
  ini.WriteInteger(section, "RecordLimit", RecordLimit);
}

void TExcelFolderContainOptions::LoadFromFile(const std::string& fileName, const std::string& section) {
  TMyIniFile ini(ExpandFileName(fileName));
  DestFolder = ini.ReadString(section, "DestFolder", "");
  // The second key counts only when the first is missing or empty. SaveToFile writes DestFolder
  // alone, so a value found here is saved under that key.
  if (DestFolder.empty()) DestFolder = ini.ReadString(section, "DataFolder", "");
  // Without a type the workbooks are XLS, the page's first choice; another word would silently be XLS too.
  const std::string fileType = Trim(ini.ReadString(section, "FileType", ""));
  // The constant's own spelling is stored, not the file's: "XLS (EXCEL)" becomes "Xls (Excel)", so
  // IsEqual, which compares exactly, sees no difference in letter case.
  if (fileType.empty() || SameText(fileType, kXlsType))
    FileType = kXlsType;
  else if (SameText(fileType, kXlsxType))
    FileType = kXlsxType;
  else
    throw Exception("The session file \"" + fileName + "\" has \"FileType=" + fileType + "\": it is \"" + kXlsType +
                    "\" or \"" + kXlsxType + "\" (in any letter case)");
  RecordLimit = ini.ReadInteger(section, "RecordLimit", 65536);
}

bool TExcelFolderContainOptions::IsEqual(const TDataConvertModel& other) const {
  const auto& o = CheckedCast<TExcelFolderContainOptions>(other, "TExcelFolderContainOptions");
  return FileType == o.FileType && RecordLimit == o.RecordLimit && DestFolder == o.DestFolder;
}

std::string TExcelFolderContainOptions::GetFileExt() const {
  // Any other type writes an XLS workbook: its name says so rather than ending in a bare ".".
  return SameText(FileType, kXlsxType) ? "xlsx" : "xls";
}

void TExcelFolderContainOptions::ConfigItem(TDestOptions& destOptions, const TReferableItems& names) {
  auto& file = CheckedCast<TFileDestOptions>(destOptions, "TFileDestOptions");
  auto& excel = CheckedCast<TExcelExportOptions>(*file.ExportOptions, "TExcelExportOptions");
  // The raw item name goes in; the writer's SetSheetName makes it a valid, shortened sheet name
  // and falls back to "Data" when nothing is left.
  excel.SheetName = names.SourceItemName;
  file.DestFileOptions->DestFile = ItemFilePath(DestFolder, names, GetFileExt());
  // With an existing target this makes BeforeWork start a new workbook, whose format follows the
  // extension given above, not the old file's content.
  excel.ReplaceExistFile = true;
  excel.SaveType = "Replace";
  excel.RecordLimit = RecordLimit;
}

}  // namespace lds
