// Test equipment of the SQL tests: writes a script through the SQL options and writer as the
// converter drives them, and hands scripts to tests/support/sql_judge.py.
#pragma once

#include <string>
#include <vector>

namespace lds::test {

using TRows = std::vector<std::vector<std::string>>;

/// What one script is written from.
struct TSqlScriptSpec {
  std::string Dialect;  ///< "SQLite", "MySQL", ...
  std::string Mode;     ///< "Insert", "Update", "Upsert" or "" (delete first)
  std::string Key;
  std::string Table;
  std::string Schema;
  std::string Encoding = "UTF-8";
  std::vector<std::string> Columns;
  TRows Rows;
  /// The collections of a set the script is one of: Table is then its collection's name, and the
  /// script's table is named as the set names it.
  std::vector<std::string> SetNames;
};

/// Writes the script (options, writer, source field types and sample as in a run); the file's text.
/// The writer's warnings go to `warnings` where given.
std::string WriteSqlScript(const TSqlScriptSpec& spec, const std::string& path,
                           std::vector<std::string>* warnings = nullptr);

/// One case of the judge: the script, its table, the column kinds and the rows around it.
struct TJudgeCase {
  std::string Name;
  std::string Script;
  TSqlScriptSpec Spec;
  std::vector<std::string> Kinds;  ///< per column: "int", "float", "text" or "date"
  TRows Before;                    ///< rows in the table before the script runs
  bool KeepBefore = true;          ///< false where the script deletes first
  std::string DatePrecision = "ms";
  std::vector<std::string> Prelude;
  std::vector<std::string> SkipColumns;
  /// The table's column names where the script names them otherwise than the fields (else the fields').
  std::vector<std::string> TableColumns;
};

/// Runs the judge on an engine ("sqlite", "postgres", "mariadb"); its exit status, output in `out`.
int RunSqlJudge(const std::string& engine, const std::vector<TJudgeCase>& cases, const std::string& folder,
                std::string& out);

}  // namespace lds::test
