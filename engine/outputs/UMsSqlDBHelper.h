// TMsSqlDBHelper: quoting, escaping and statements of the SQL Server dialect.
#pragma once

#include "engine/outputs/UDBHelper.h"

namespace lds {

class TMsSqlDBHelper : public TDBHelper {
public:
  const char* ClassName() const override { return "TMsSqlDBHelper"; }
  std::string QuoteName(std::string_view name) const override { return Enclose(name, '[', ']'); }
  /// A name is a sysname: 128 UTF-16 units.
  /// The most columns a table of the dialect holds: a SQL Server table holds at most 1024 columns.
  int MaxColumns() const override { return 1024; }
  TNameLimits NameLimits() const override {
    TNameLimits limits;
    limits.MaxLength = 128;
    limits.Unit = TNameLimits::Utf16Units;
    limits.Text = "SQL Server takes no column name longer than 128 characters or holding U+0000";
    return limits;
  }
  std::string GetUpsertSql(const std::string& schema, const std::string& table, const TStringList& tokens,
                           const TStringList& columns, const std::string& updateKey) const override;
  std::string GetTypedParam(const std::string& name, const std::string& typeName) const override {
    return "convert(" + typeName + ",:" + name + ")";
  }
  std::string GetBlobParam(const std::string& name, const std::string& typeName) const override {
    return GetTypedParam(name, typeName);
  }
  bool NeedStringToDateFunction() const override { return false; }
  std::string LineBreaksInLiteral(std::string_view breaks, std::string_view opening) const override {
    return JoinedCharacters(breaks, "+", "char", opening);
  }
  /// Without N a literal is read in the database's code page, where non-Latin text becomes "?".
  const char* WideTextOpening() const override { return "N'"; }
  std::string GetTestSql() const override { return "select getdate()"; }
  std::string GetLimitSql(const std::string& query, int count) const override { return SelectTopSql(query, count); }
  std::string GetBlobTypeName() const override { return "IMAGE, VARBINARY(MAX)"; }
  std::string GetMemoTypeName() const override { return "[N]TEXT, [N]VARCHAR(MAX)"; }
};

}  // namespace lds
