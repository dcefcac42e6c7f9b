// Convert type options.
#include "engine/UConvertTypeOptions.h"

#include "core/UFileUtils.h"
#include "core/UMyIniFile.h"

namespace lds {

namespace {
// Keeps the type names of a session: the combined convert type, its source and destination halves,
// and the store type. They come from a given convert type, a section of a session file or another
// object, and SplitConvertType supplies the halves where they have to be derived. Loading takes
// the four keys as they stand and derives nothing, so a section holding only ConvertType leaves
// the halves empty until CreateCopy fills them.
void SplitConvertType(const std::string& convertType, std::string& source, std::string& dest) {
  // The first "To" is the divider and letter case counts: "TxtToTableSet" gives "Txt" and
  // "TableSet". Without one both halves are emptied, so no earlier text of the caller's strings
  // survives.
  size_t p = convertType.find("To");
  if (p == std::string::npos) {
    source.clear();
    dest.clear();
    return;
  }
  source = convertType.substr(0, p);
  dest = convertType.substr(p + 2);
}
}  // namespace

void TConvertTypeOptions::SaveToFile(const std::string& fileName, const std::string& section) {
  TIniFile ini(fileName);
  ini.WriteString(section, "ConvertType", ConvertType);
  ini.WriteString(section, "SourceType", SourceType);
  ini.WriteString(section, "DestType", DestType);
  ini.WriteString(section, "SourceStoreType", SourceStoreType);
}

void TConvertTypeOptions::LoadFromFile(const std::string& fileName, const std::string& section) {
  TMyIniFile ini(ExpandFileName(fileName));
  ConvertType = ini.ReadString(section, "ConvertType", "");
  SourceType = ini.ReadString(section, "SourceType", "");
  DestType = ini.ReadString(section, "DestType", "");
  SourceStoreType = ini.ReadString(section, "SourceStoreType", "");
}

bool TConvertTypeOptions::IsEqual(const TDataConvertModel& other) const {
  const auto& o = CheckedCast<TConvertTypeOptions>(other, "TConvertTypeOptions");
  return ConvertType == o.ConvertType && SourceType == o.SourceType && DestType == o.DestType &&
         SourceStoreType == o.SourceStoreType;
}

std::unique_ptr<TConvertTypeOptions> TConvertTypeOptions::CreateFromConvertType(const std::string& convertType) {
  auto r = std::make_unique<TConvertTypeOptions>();
  r->ConvertType = convertType;
  SplitConvertType(convertType, r->SourceType, r->DestType);
  return r;
}

std::unique_ptr<TConvertTypeOptions> TConvertTypeOptions::CreateFromSessionFile(const std::string& fileName) {
  // The sections as every other read of the file finds them (a blank around a name counts for nothing).
  TMyIniFile ini(ExpandFileName(fileName));
  // The order decides when a file holds several of these sections: the first one found is used,
  // and no later one is tried even if it lacks the type names.
  static const char* const kMarkers[] = {"Load", "Unload", "Import", "Export", "Convert"};
  const char* section = nullptr;
  for (const char* m : kMarkers)
    if (ini.SectionExists(m)) {
      section = m;
      break;
    }
  if (!section) return nullptr;
  auto r = std::make_unique<TConvertTypeOptions>();
  r->LoadFromFile(fileName, section);
  if (r->SourceType.empty() || r->DestType.empty()) return nullptr;
  return r;
}

std::string TConvertTypeOptions::ReadUnloadDestType(const std::string& fileName) {
  TMyIniFile ini(ExpandFileName(fileName));
  std::string v = ini.ReadString("Unload", "DestType", "");
  // FileType is read when DestType is empty or "SelectFile". With DestType "SelectFile" and
  // FileType "csv" the result is "Txt"; a value other than CSV, in whatever letter case, is
  // returned unchanged.
  if (v.empty() || v == "SelectFile") v = ini.ReadString("Unload", "FileType", "");
  if (UpperCase(v) == "CSV") return "Txt";
  return v;
}

std::unique_ptr<TConvertTypeOptions> TConvertTypeOptions::CreateCopy(const TConvertTypeOptions& options) {
  auto r = std::make_unique<TConvertTypeOptions>();
  r->ConvertType = options.ConvertType;
  r->SourceType = options.SourceType;
  r->DestType = options.DestType;
  r->SourceStoreType = options.SourceStoreType;
  std::string source, dest;
  SplitConvertType(r->ConvertType, source, dest);
  // Names set explicitly win over derived ones. ConvertType "TxtToTable" with SourceType "Xml" and
  // no DestType gives "Xml" and "Table".
  if (r->SourceType.empty()) r->SourceType = source;
  if (r->DestType.empty()) r->DestType = dest;
  return r;
}

std::string TConvertTypeOptions::GetTypeText() const {
  return "ConvertType: " + ConvertType + ", SourceType: " + SourceType + ", DestType: " + DestType +
         ", SourceStoreType: " + SourceStoreType;
}

}  // namespace lds
