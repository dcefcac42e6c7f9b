// TMysqlDBHelper: quoting, escaping and statements of the MySQL dialect.
#pragma once

#include "engine/outputs/UDBHelper.h"

namespace lds {

class TMysqlDBHelper : public TDBHelper {
public:
  const char* ClassName() const override { return "TMysqlDBHelper"; }
  std::string QuoteName(std::string_view name) const override { return Enclose(name, '`', '`'); }
  /// As the server compares names: through the lower case of its name character set.
  std::string ColumnNameKey(std::string_view name) const override;
  /// The most columns a table of the dialect holds: a MySQL table holds at most 4096 columns.
  int MaxColumns() const override { return 4096; }
  TNameLimits NameLimits() const override {
    TNameLimits limits;
    limits.MaxLength = 64;
    limits.NoTrailingBlanks = limits.BmpOnly = true;
    limits.Text =
        "MySQL takes no column name that ends in a blank, is longer than 64 characters or holds U+0000 or a "
        "character beyond the Basic Multilingual Plane";
    return limits;
  }
  std::string EscapeString(std::string_view text) const override;
  int GetBatchSize() const override { return 50; }
  std::string GetUpsertSql(const std::string& schema, const std::string& table, const TStringList& tokens,
                           const TStringList& columns, const std::string& updateKey) const override;
  bool NeedStringToDateFunction() const override { return true; }
  std::string LineBreaksInLiteral(std::string_view breaks, std::string_view opening) const override;
  std::string GetStringToDateFunction(TFieldType) const override { return "str_to_date"; }
  std::string GetTestSql() const override { return "select now()"; }
  std::string GetLimitSql(const std::string& query, int count) const override {
    return query + " limit " + std::to_string(count);
  }
  std::string GetMemoTypeName() const override { return "TEXT"; }
  bool CheckFeature(const std::string& query) const override;
};

}  // namespace lds
