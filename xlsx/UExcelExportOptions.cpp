// Excel format options.
#include "xlsx/UExcelExportOptions.h"

#include <charconv>

#include "core/SysUtils.h"
#include "core/UFileUtils.h"
#include "core/UMyIniFile.h"
#include "xlsx/UDirectExcelWriter.h"

namespace lds {

// Holds the sheet settings of one Excel destination, moves them to and from a section of the
// session file, and hands them to the writer. CreateWriter must run before ConfigureWriter, which
// works through the ExcelWriter pointer set there. SessionTextToBool reads the replace flag and
// accepts a number only when the whole trimmed text is one: "12x" leaves "x" unread, matches
// neither word and raises, as does an empty text.
bool SessionTextToBool(const std::string& text) {
  std::string t = Trim(text);
  long long n = 0;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), n);
  if (!t.empty() && ec == std::errc() && end == t.data() + t.size()) return n != 0;
  if (SameText(t, "true")) return true;
  if (SameText(t, "false")) return false;
  throw EConvertError("'" + text + "' is not a valid boolean value");
}

void TExcelExportOptions::SaveToFile(const std::string& fileName, const std::string& section) {
  TIniFile ini(fileName);
  ini.WriteString(section, "SheetName", SheetName);
  ini.WriteString(section, "SaveType", SaveType);
  ini.WriteInteger(section, "RecordLimit", RecordLimit);
  // "-1" reads back as true, since SessionTextToBool takes any nonzero integer for true.
  ini.WriteString(section, "ReplaceExistFile", ReplaceExistFile ? "-1" : "0");
}

void TExcelExportOptions::LoadFromFile(const std::string& fileName, const std::string& section) {
  TMyIniFile ini(ExpandFileName(fileName));
  SheetName = ini.ReadString(section, "SheetName", "");
  SaveType = ini.ReadString(section, "SaveType", "");
  // A section without the key gets 65536 even for an .xlsx target; a stored 0 or less becomes the
  // format's full row count in the writer's BeforeWork.
  RecordLimit = ini.ReadInteger(section, "RecordLimit", 65536);
  ReplaceExistFile = SessionTextToBool(ini.ReadString(section, "ReplaceExistFile", "0"));
}

bool TExcelExportOptions::IsEqual(const TDataConvertModel& other) const {
  // Only the four saved settings are compared; the writer pointer belongs to a run and takes no
  // part.
  const auto& o = CheckedCast<TExcelExportOptions>(other, "TExcelExportOptions");
  return SheetName == o.SheetName && SaveType == o.SaveType && RecordLimit == o.RecordLimit &&
         ReplaceExistFile == o.ReplaceExistFile;
}

void TExcelExportOptions::Assign(const TFileExportOptions& other) {
  const auto& o = CheckedCast<TExcelExportOptions>(other, "TExcelExportOptions");
  SheetName = o.SheetName;
  SaveType = o.SaveType;
  RecordLimit = o.RecordLimit;
  ReplaceExistFile = o.ReplaceExistFile;
}

std::string TExcelExportOptions::ExistingFileNote(const std::string& fileName) const {
  // Replacing the file drops its other sheets too, so the sheet wording below would be wrong here.
  // Below, any save type but "Replace" counts as appending, as in BeforeWork.
  if (ReplaceExistFile) return TFileExportOptions::ExistingFileNote(fileName);
  const std::string sheet = "\"" + SheetName + "\"";
  const std::string what =
      SameText(SaveType, "Replace")
          ? "The sheet " + sheet + " of the existing workbook \"" + fileName + "\" will be replaced"
          : "The rows will be appended to the sheet " + sheet + " of the existing workbook \"" + fileName + "\"";
  return what +
         " (added when the workbook has no such sheet); its other sheets are kept, and the old file is kept as \"" +
         fileName + ".bak\".";
}

void TExcelExportOptions::CreateWriter() {
  auto w = std::make_unique<TDirectExcelWriter>();
  // The plain pointer is taken before the move, which leaves w null; Writer then owns the object.
  ExcelWriter = w.get();
  Writer = std::move(w);
}

void TExcelExportOptions::ConfigureWriter() {
  // Runs first, so that an .xlsb name raises before any setting reaches the writer.
  CheckExcelFileName(ExcelWriter->FileName);
  ExcelWriter->SetSheetName(SheetName);
  ExcelWriter->SetRecordLimit(RecordLimit);
  ExcelWriter->SetSaveType(SaveType);
  // The writer holds the name with its date markers applied: that is the file looked at and copied.
  if (FileExists(ExcelWriter->FileName)) ExcelWriter->BackupFile(ReplaceExistFile);
}

}  // namespace lds
