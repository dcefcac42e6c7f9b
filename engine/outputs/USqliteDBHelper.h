// TSqliteDBHelper: quoting, escaping and statements of the SQLite dialect.
#pragma once

#include <climits>

#include "engine/outputs/UDBHelper.h"

namespace lds {

class TSqliteDBHelper : public TDBHelper {
public:
  const char* ClassName() const override { return "TSqliteDBHelper"; }
  /// The most columns a table of the dialect holds: SQLite takes at most 2000 columns in a table and a statement.
  int MaxColumns() const override { return 2000; }
  /// Brackets, or double quotes for a name holding "]", which SQLite's brackets cannot carry.
  std::string QuoteName(std::string_view name) const override {
    return name.find(']') == std::string_view::npos ? Enclose(name, '[', ']') : Enclose(name, '"', '"');
  }
  /// SQLite tells names apart by every letter but A to Z against a to z.
  std::string ColumnNameKey(std::string_view name) const override { return AsciiFoldedName(name); }
  std::string SameNamesText(const std::string& dialect) const override {
    return dialect + " does not tell column names apart by the letter case of A to Z";
  }
  std::string GetUpsertSql(const std::string& schema, const std::string& table, const TStringList& tokens,
                           const TStringList& columns, const std::string& updateKey) const override;
  bool NeedStringToDateFunction() const override { return false; }
  bool AppendUtcDateLiteral(std::string_view isoDate, std::string& out) const override;
  /// Its dates are texts, which hold every date.
  TDateSpan HeldDates() const override { return {INT_MIN, 1, 1, INT_MAX}; }
  std::string LineBreaksInLiteral(std::string_view breaks, std::string_view opening) const override {
    return JoinedCharacters(breaks, "||", "char", opening);
  }
  std::string GetLimitSql(const std::string& query, int count) const override {
    return query + " limit " + std::to_string(count);
  }
};

}  // namespace lds
