// Format options of the SQL destination: dialect, schema, table, write mode and update key.
#pragma once

#include <string>

#include "engine/UDestOptions.h"
#include "engine/outputs/USqlWriter.h"

namespace lds {

class TSqlExportOptions : public TFileExportOptions {
public:
  const char* ClassName() const override { return "TSqlExportOptions"; }
  /// Dates go in the format's own one form: no form is chosen for them.
  bool WritesDateForms() const override { return false; }

  void SaveToFile(const std::string& fileName, const std::string& section) override;
  void LoadFromFile(const std::string& fileName, const std::string& section) override;
  bool IsEqual(const TDataConvertModel& other) const override;
  void Assign(const TFileExportOptions& other) override;
  void CreateWriter() override;
  void ConfigureWriter() override;
  void SetItemName(const std::string& name) override {
    DestTable = name;
    TableRename.clear();
  }
  /// The table is the collection's, told apart from the set's other tables as the dialect's
  /// database compares table names.
  void SetSetItemName(const std::string& name, const std::vector<std::string>& setNames,
                      const std::string& encoding) override;
  std::string GetDefaultExt() const override { return "sql"; }

  /// The dialect name, also made the dialect of the table structure.
  void SetDBType(const std::string& name);

  std::string DestDBType;
  std::string DestSchema;
  std::string DestTable;
  std::string DestMode;
  std::string DestUpdateKey;
  /// Why a set's table is named otherwise than its collection (", since ..."), "" when it is not.
  std::string TableRename;
  std::string GivenTableName;       ///< the collection's name when the table is renamed
  TSqlWriter* SqlWriter = nullptr;  ///< the writer it created, also held as Writer
};

}  // namespace lds
