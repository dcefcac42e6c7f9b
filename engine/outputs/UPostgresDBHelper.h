// TPostgresDBHelper: quoting, escaping and statements of the PostgreSQL dialect.
#pragma once

#include "engine/outputs/UDBHelper.h"

namespace lds {

class TPostgresDBHelper : public TDBHelper {
public:
  const char* ClassName() const override { return "TPostgresDBHelper"; }
  std::string QuoteName(std::string_view name) const override { return Enclose(name, '"', '"'); }
  /// Quoted names keep their letter case.
  std::string ColumnNameKey(std::string_view name) const override { return std::string(name); }
  /// The server keeps the first 63 bytes of a name.
  /// The most columns a table of the dialect holds: a PostgreSQL table holds at most 1600 columns.
  int MaxColumns() const override { return 1600; }
  TNameLimits NameLimits() const override {
    TNameLimits limits;
    limits.MaxLength = 63;
    limits.Unit = TNameLimits::Bytes;
    limits.Text = "PostgreSQL keeps the first 63 bytes of a column name and takes none that holds U+0000";
    return limits;
  }
  std::string SameNamesText(const std::string& dialect) const override {
    return dialect + " takes names alike in their first 63 bytes for one column";
  }
  bool IsBoolAsInteger() const override { return false; }
  std::string GetUpsertSql(const std::string& schema, const std::string& table, const TStringList& tokens,
                           const TStringList& columns, const std::string& updateKey) const override;
  bool NeedStringToDateFunction() const override { return true; }
  std::string LineBreaksInLiteral(std::string_view breaks, std::string_view opening) const override {
    return JoinedCharacters(breaks, "||", "chr", opening);
  }
  /// Its texts cannot hold U+0000 (chr(0) is refused).
  bool HoldsNul() const override { return false; }
  bool AppendUtcDateLiteral(std::string_view isoDate, std::string& out) const override;
  /// timestamp and timestamptz: 4714-11-24 BC to 294276 AD.
  TDateSpan HeldDates() const override { return {-4713, 11, 24, 294276}; }
  std::string SpecialDoubleLiteral(double value) const override;
  std::string GetStringToDateFunction(TFieldType) const override { return "to_timestamp"; }
  std::string GetTestSql() const override { return "select now()"; }
  std::string GetLimitSql(const std::string& query, int count) const override {
    return query + " limit " + std::to_string(count);
  }
  std::string GetBlobTypeName() const override { return "BYTEA"; }
  std::string GetMemoTypeName() const override { return "TEXT"; }
};

}  // namespace lds
