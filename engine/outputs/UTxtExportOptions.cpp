// Delimited text format options.
#include "engine/outputs/UTxtExportOptions.h"

#include "core/UFileUtils.h"
#include "core/UMyIniFile.h"

namespace lds {

namespace {
// Flags are stored as text, -1 for true and 0 for false; SaveToFile passes its four flags through
// here.
const char* BoolText(bool v) { return v ? "-1" : "0"; }
}  // namespace

// Writes the "Dest" keys alone. The older key names that LoadFromFile falls back on are left as
// they are, and FileType is not stored.
void TTxtExportOptions::SaveToFile(const std::string& fileName, const std::string& section) {
  TIniFile ini(fileName);
  ini.WriteString(section, "DestDelimiter", Delimiter);
  ini.WriteString(section, "DestQuotedBy", QuotedBy);
  ini.WriteString(section, "DestQuotedNumber", BoolText(QuotedNumber));
  ini.WriteString(section, "DestHeader", BoolText(Header));
  ini.WriteString(section, "DestTrailing", BoolText(Trailing));
  ini.WriteString(section, "DestReplaceCRLF", BoolText(ReplaceCRLF));
}

void TTxtExportOptions::LoadFromFile(const std::string& fileName, const std::string& section) {
  TMyIniFile ini(ExpandFileName(fileName));
  Delimiter = ini.ReadString(section, "DestDelimiter", "");
  // An empty result counts as missing, so a stored empty DestDelimiter also gives way to the older
  // key.
  if (Delimiter.empty()) Delimiter = ini.ReadString(section, "Delimiter", "");
  QuotedBy = ini.ReadString(section, "DestQuotedBy", "");
  if (QuotedBy.empty()) QuotedBy = ini.ReadString(section, "QuotedBy", "");
  // An older key is read only while the newer one stands at its default.
  QuotedNumber = ini.ReadBool(section, "DestQuotedNumber", true);
  // With a default of true, the result is false as soon as either key holds false.
  if (QuotedNumber) QuotedNumber = ini.ReadBool(section, "QuotedNumber", true);
  Header = ini.ReadBool(section, "DestHeader", false);
  // Here the default is false, so either key holding true is enough.
  if (!Header) Header = ini.ReadBool(section, "Header", false);
  Trailing = ini.ReadBool(section, "DestTrailing", false);
  if (!Trailing) Trailing = ini.ReadBool(section, "Trailing", false);
  ReplaceCRLF = ini.ReadBool(section, "DestReplaceCRLF", true);
  if (ReplaceCRLF) ReplaceCRLF = ini.ReadBool(section, "ReplaceCRLF", true);
  FileType = LowerCase(ini.ReadString(section, "FileType", ""));
  // Without a FileType the type comes from DestType, itself "TxtSet" when absent. GetDefaultExt
  // returns the result as the file extension, hence the lower case.
  if (FileType.empty()) FileType = LowerCase(GetSetItemType(ini.ReadString(section, "DestType", "TxtSet")));
}

// FileType and the writer take no part in the comparison.
bool TTxtExportOptions::IsEqual(const TDataConvertModel& other) const {
  const auto& o = CheckedCast<TTxtExportOptions>(other, "TTxtExportOptions");
  return Delimiter == o.Delimiter && QuotedBy == o.QuotedBy && QuotedNumber == o.QuotedNumber && Header == o.Header &&
         Trailing == o.Trailing && ReplaceCRLF == o.ReplaceCRLF;
}

void TTxtExportOptions::Assign(const TFileExportOptions& other) {
  const auto& o = CheckedCast<TTxtExportOptions>(other, "TTxtExportOptions");
  Delimiter = o.Delimiter;
  QuotedBy = o.QuotedBy;
  QuotedNumber = o.QuotedNumber;
  Header = o.Header;
  Trailing = o.Trailing;
  ReplaceCRLF = o.ReplaceCRLF;
}

// The typed pointer is taken before the move, which leaves w null.
void TTxtExportOptions::CreateWriter() {
  auto w = std::make_unique<TTxtWriter>();
  TxtWriter = w.get();
  Writer = std::move(w);
}

// CreateWriter must have run first, as TxtWriter is null until then.
void TTxtExportOptions::ConfigureWriter() {
  TxtWriter->SetDelimiterName(Delimiter);
  // "None" becomes an empty quote, with which the writer puts nothing around values.
  TxtWriter->SetQuote(QuotedBy == "None" ? std::string() : QuotedBy);
  TxtWriter->SetHeader(Header);
  TxtWriter->SetTrailing(Trailing);
  TxtWriter->SetQuotedNumber(QuotedNumber);
  TxtWriter->SetReplaceCRLF(ReplaceCRLF);
}

}  // namespace lds
