// Rows select and misc options.
#include "engine/UConvertRowsSelectOptions.h"

#include "core/UFileUtils.h"
#include "core/UMyIniFile.h"

namespace lds {

// Stores the row window and the run settings as keys of one session-file section and compares them
// value by value with another model of the same class. Saving and loading must use the same key
// names, since a key renamed on one side alone would be read back as its default. Numbers are kept
// as read, without a range check; TConvertItem clamps SkipRows when it builds the window.
void TConvertRowsSelectOptions::SaveToFile(const std::string& fileName, const std::string& section) {
  TIniFile ini(fileName);
  ini.WriteString(section, "LoadRowsType", LoadRowsType);
  ini.WriteInteger(section, "LoadRows", LoadRows);
  ini.WriteInteger(section, "SkipRows", SkipRows);
}

void TConvertRowsSelectOptions::LoadFromFile(const std::string& fileName, const std::string& section) {
  TIniFile ini(ExpandFileName(fileName));
  // Without the key the type is empty, which is not "part", so no window is applied.
  LoadRowsType = ini.ReadString(section, "LoadRowsType", "");
  LoadRows = ini.ReadInteger(section, "LoadRows", 0);
  SkipRows = ini.ReadInteger(section, "SkipRows", 0);
}

bool TConvertRowsSelectOptions::IsEqual(const TDataConvertModel& other) const {
  const auto& o = CheckedCast<TConvertRowsSelectOptions>(other, "TConvertRowsSelectOptions");
  return LoadRowsType == o.LoadRowsType && LoadRows == o.LoadRows && SkipRows == o.SkipRows;
}

void TConvertMiscOptions::SaveToFile(const std::string& fileName, const std::string& section) {
  TIniFile ini(fileName);
  ini.WriteInteger(section, "ErrorsToAllow", ErrorsToAllow);
  ini.WriteString(section, "LogFile", LogFile);
}

void TConvertMiscOptions::LoadFromFile(const std::string& fileName, const std::string& section) {
  TMyIniFile ini(ExpandFileName(fileName));
  // A section without this key gives 50, while a newly built object holds 0, that is, no limit.
  ErrorsToAllow = ini.ReadInteger(section, "ErrorsToAllow", 50);
  LogFile = ini.ReadString(section, "LogFile", "");
}

bool TConvertMiscOptions::IsEqual(const TDataConvertModel& other) const {
  const auto& o = CheckedCast<TConvertMiscOptions>(other, "TConvertMiscOptions");
  return ErrorsToAllow == o.ErrorsToAllow && LogFile == o.LogFile;
}

}  // namespace lds
