// TOracleDBHelper: quoting, escaping and statements of the Oracle dialect.
#pragma once

#include "engine/outputs/UDBHelper.h"

namespace lds {

class TOracleDBHelper : public TDBHelper {
public:
  const char* ClassName() const override { return "TOracleDBHelper"; }
  std::string QuoteName(std::string_view name) const override { return Enclose(name, '"', '"'); }
  /// Quoted names keep their letter case.
  std::string ColumnNameKey(std::string_view name) const override { return std::string(name); }
  /// Quoted names of at most 128 bytes, without double quotes.
  /// The most columns a table of the dialect holds: an Oracle table holds at most 1000 columns.
  int MaxColumns() const override { return 1000; }
  TNameLimits NameLimits() const override {
    TNameLimits limits;
    limits.MaxLength = 128;
    limits.Unit = TNameLimits::Bytes;
    limits.Refused = "\"";
    limits.Text = "Oracle takes no column name longer than 128 bytes or holding a double quote or U+0000";
    return limits;
  }
  std::string SameNamesText(const std::string& dialect) const override {
    return dialect + " would take them for one column";
  }
  std::string GetUpsertSql(const std::string& schema, const std::string& table, const TStringList& tokens,
                           const TStringList& columns, const std::string& updateKey) const override;
  std::string GetCurrentDateText() const override { return "sysdate"; }
  bool NeedStringToDateFunction() const override { return true; }
  std::string LineBreaksInLiteral(std::string_view breaks, std::string_view opening) const override {
    return JoinedCharacters(breaks, "||", "chr", opening);
  }
  std::string GetStringToDateFunction(TFieldType fieldType) const override;
  std::string GetTestSql() const override { return "select sysdate from dual"; }
  std::string GetLimitSql(const std::string& query, int count) const override;
  std::string GetDateSelectColumn(const std::string& name, const std::string& format) const override;
  std::string GetTrimmedSelectColumn(const std::string& name, const std::string& format) const override;
  bool CheckFeature(const std::string& query) const override;
};

}  // namespace lds
