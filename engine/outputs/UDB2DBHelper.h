// TDB2DBHelper: quoting, escaping and statements of the DB2 dialect.
#pragma once

#include "engine/outputs/UDBHelper.h"

namespace lds {

class TDB2DBHelper : public TDBHelper {
public:
  const char* ClassName() const override { return "TDB2DBHelper"; }
  std::string QuoteName(std::string_view name) const override { return Enclose(name, '"', '"'); }
  /// Quoted names keep their letter case.
  std::string ColumnNameKey(std::string_view name) const override { return std::string(name); }
  /// Delimited names of at most 128 bytes.
  /// The most columns a table of the dialect holds: a DB2 table holds at most 1012 columns.
  int MaxColumns() const override { return 1012; }
  TNameLimits NameLimits() const override {
    TNameLimits limits;
    limits.MaxLength = 128;
    limits.Unit = TNameLimits::Bytes;
    limits.Text = "DB2 takes no column name longer than 128 bytes or holding U+0000";
    return limits;
  }
  std::string SameNamesText(const std::string& dialect) const override {
    return dialect + " would take them for one column";
  }
  std::string GetUpsertSql(const std::string& schema, const std::string& table, const TStringList& tokens,
                           const TStringList& columns, const std::string& updateKey) const override;
  bool NeedStringToDateFunction() const override { return true; }
  std::string LineBreaksInLiteral(std::string_view breaks, std::string_view opening) const override {
    return JoinedCharacters(breaks, "||", "chr", opening);
  }
  std::string GetStringToDateFunction(TFieldType) const override { return "TIMESTAMP_FORMAT"; }
  std::string GetTestSql() const override { return "select current time from (values 1) as test"; }
  std::string GetLimitSql(const std::string& query, int count) const override {
    return query + " fetch first " + std::to_string(count) + " rows only";
  }
};

}  // namespace lds
