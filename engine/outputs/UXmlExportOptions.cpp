// XML format options.
#include "engine/outputs/UXmlExportOptions.h"

#include "core/SysUtils.h"
#include "core/UFileUtils.h"
#include "core/UMyIniFile.h"
#include "core/WideText.h"

namespace lds {

void TXmlExportOptions::SaveToFile(const std::string& fileName, const std::string& section) {
  TIniFile ini(fileName);
  ini.WriteString(section, "RootName", RootName);
  ini.WriteString(section, "RecordName", RecordName);
  ini.WriteString(section, "FieldNodeType", FieldNodeType);
}

// A missing key leaves its name empty; the writer's BeforeWork then puts a default in its own
// copy.
void TXmlExportOptions::LoadFromFile(const std::string& fileName, const std::string& section) {
  TMyIniFile ini(ExpandFileName(fileName));
  RootName = ini.ReadString(section, "RootName", "");
  RecordName = ini.ReadString(section, "RecordName", "");
  FieldNodeType = ini.ReadString(section, "FieldNodeType", "");
}

bool TXmlExportOptions::IsEqual(const TDataConvertModel& other) const {
  const auto& o = CheckedCast<TXmlExportOptions>(other, "TXmlExportOptions");
  return RootName == o.RootName && RecordName == o.RecordName && FieldNodeType == o.FieldNodeType;
}

void TXmlExportOptions::Assign(const TFileExportOptions& other) {
  const auto& o = CheckedCast<TXmlExportOptions>(other, "TXmlExportOptions");
  RootName = o.RootName;
  RecordName = o.RecordName;
  FieldNodeType = o.FieldNodeType;
}

// XmlWriter keeps the concrete type, whose name fields ConfigureWriter sets; ownership moves on to
// Writer.
void TXmlExportOptions::CreateWriter() {
  auto w = std::make_unique<TXmlWriter>();
  XmlWriter = w.get();
  Writer = std::move(w);
}

// Needs CreateWriter first and must precede the writer's BeforeWork, which builds the tags from
// these names. The writer clears its RecordName after a run, so another run needs this call again.
void TXmlExportOptions::ConfigureWriter() {
  XmlWriter->RootName = RootName;
  XmlWriter->RecordName = RecordName;
  XmlWriter->NodeType = FieldNodeType;
}

void TXmlExportOptions::SetItemName(const std::string& name) {
  // Counted in UTF-16 units because Utf16Left cuts in them; a byte count would differ beyond
  // ASCII.
  size_t units = Utf16Length(name);
  // Tested before the plain "s", which would match too: "Categories" has 10 units, the first 7
  // give "categor", and "y" makes "category".
  if (EndsText("ies", name)) {
    RootName = name;
    RecordName = LowerCase(Utf16Left(name, units - 3)) + "y";
  } else if (EndsText("s", name)) {
    RootName = name;
    RecordName = Utf16Left(name, units - 1);
  } else {
    RootName = EndsText("y", name) ? Utf16Left(name, units - 1) + "ies" : name + "s";
    // The added ending is lower case, so "ORDER" first gives "ORDERs" and here "ORDERS".
    if (name == UpperCase(name)) RootName = UpperCase(RootName);
    RecordName = name;
  }
}

}  // namespace lds
