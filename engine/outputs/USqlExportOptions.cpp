// SQL format options.
#include "engine/outputs/USqlExportOptions.h"

#include "core/SysUtils.h"
#include "core/UFileUtils.h"
#include "core/UMyIniFile.h"
#include "engine/outputs/UNamer.h"

namespace lds {

void TSqlExportOptions::SaveToFile(const std::string& fileName, const std::string& section) {
  TIniFile ini(fileName);
  ini.WriteString(section, "DestDBType", DestDBType);
  ini.WriteString(section, "DestSchema", DestSchema);
  ini.WriteString(section, "DestTable", DestTable);
  ini.WriteString(section, "DestMode", DestMode);
  ini.WriteString(section, "DestUpdateKey", DestUpdateKey);
}

// An absent key reads as an empty string. The dialect is stored directly, not through SetDBType,
// so TableStruct learns it only in ConfigureWriter.
void TSqlExportOptions::LoadFromFile(const std::string& fileName, const std::string& section) {
  TMyIniFile ini(ExpandFileName(fileName));
  DestDBType = ini.ReadString(section, "DestDBType", "");
  DestSchema = ini.ReadString(section, "DestSchema", "");
  DestTable = ini.ReadString(section, "DestTable", "");
  DestMode = ini.ReadString(section, "DestMode", "");
  DestUpdateKey = ini.ReadString(section, "DestUpdateKey", "");
}

// Compares the five saved settings; the rename note derived for a set does not count.
bool TSqlExportOptions::IsEqual(const TDataConvertModel& other) const {
  const auto& o = CheckedCast<TSqlExportOptions>(other, "TSqlExportOptions");
  return DestDBType == o.DestDBType && DestSchema == o.DestSchema && DestTable == o.DestTable &&
         DestMode == o.DestMode && DestUpdateKey == o.DestUpdateKey;
}

void TSqlExportOptions::Assign(const TFileExportOptions& other) {
  const auto& o = CheckedCast<TSqlExportOptions>(other, "TSqlExportOptions");
  SetDBType(o.DestDBType);
  DestSchema = o.DestSchema;
  DestTable = o.DestTable;
  DestMode = o.DestMode;
  DestUpdateKey = o.DestUpdateKey;
}

void TSqlExportOptions::SetDBType(const std::string& name) {
  DestDBType = name;
  TableStruct.SetProviderName(name);
}

void TSqlExportOptions::SetSetItemName(const std::string& name, const std::vector<std::string>& setNames,
                                       const std::string& encoding) {
  // Starts from the plain name with no rename reason, so a name the loop below does not find among
  // the renamed keeps both.
  SetItemName(name);
  // The dialect decides which names clash, so DestDBType must be set before this call.
  const std::unique_ptr<TDBHelper> helper = TDBObjectFactory::CreateDBHelper(DestDBType);
  const TDistinctNames distinct =
      MakeNamesDistinct(setNames, SqlTableRule(*helper, DestDBType, SameText(encoding, "ANSI")));
  for (const TRename& r : distinct.Renamed)
    if (r.From == name) {
      DestTable = r.To;
      TableRename = r.Reason;
      GivenTableName = name;
    }
}

void TSqlExportOptions::CreateWriter() {
  auto w = std::make_unique<TSqlWriter>();
  // The plain pointer is taken before the move empties w; Writer then owns the object, and
  // SqlWriter is valid only as long as it does.
  SqlWriter = w.get();
  Writer = std::move(w);
}

// Needs CreateWriter first, as SqlWriter is dereferenced here.
void TSqlExportOptions::ConfigureWriter() {
  TableStruct.SetProviderName(DestDBType);
  TableStruct.Schema = DestSchema;
  TableStruct.TableName = DestTable;
  // Letter case is ignored: "UPSERT" gives "Upsert". An empty or unknown mode becomes "Replace",
  // for which the writer puts a delete statement before the records.
  const std::string mode = LowerCase(DestMode);
  TableStruct.WriteMode = mode == "update"   ? "Update"
                          : mode == "insert" ? "Insert"
                          : mode == "upsert" ? "Upsert"
                                             : "Replace";
  TableStruct.UpdateKey = DestUpdateKey;
  // The writer keeps this address, so these options must outlive its work. The provider name is
  // set earlier because the dialect's helper is made in this call.
  SqlWriter->SetTableStruct(&TableStruct);
  SqlWriter->GivenTableName = GivenTableName;
  SqlWriter->TableRename = TableRename;
}

}  // namespace lds
