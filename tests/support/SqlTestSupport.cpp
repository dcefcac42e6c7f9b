// SQL test equipment.
#include "SqlTestSupport.h"

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/StringList.h"
#include "engine/UTableStruct.h"
#include "engine/outputs/USqlExportOptions.h"
#include "TestSupport.h"

namespace lds::test {

namespace {

// Writes SQL scripts by driving the export options and their data writer directly, and has a
// Python script judge such scripts on a database engine. WriteSqlScript and RunSqlJudge share no
// state: the caller puts a script and its spec into a TJudgeCase to get from one to the other. The
// judge's input is a single JSON manifest built by string concatenation, where JsonString does the
// escaping and the list helpers add only brackets and commas.
TStringList ListOf(const std::vector<std::string>& v) { return TStringList(v); }

std::string JsonList(const std::vector<std::string>& v) {
  std::string out = "[";
  // The comma goes before each element but the first, so an empty list gives [] and a, b give
  // ["a","b"].
  for (size_t i = 0; i < v.size(); ++i) out += (i ? "," : "") + JsonString(v[i]);
  return out + "]";
}

std::string JsonRows(const TRows& rows) {
  std::string out = "[";
  for (size_t i = 0; i < rows.size(); ++i) out += (i ? "," : "") + JsonList(rows[i]);
  return out + "]";
}

std::string JudgeScript() { return std::string(LDS_SOURCE_DIR) + "/tests/support/sql_judge.py"; }

std::string ReadAll(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

}  // namespace

std::string WriteSqlScript(const TSqlScriptSpec& spec, const std::string& path, std::vector<std::string>* warnings) {
  RegisterDialectClasses();
  TSqlExportOptions options;
  options.DestDBType = spec.Dialect;
  options.DestSchema = spec.Schema;
  options.DestTable = spec.Table;
  options.DestMode = spec.Mode;
  options.DestUpdateKey = spec.Key;
  if (!spec.SetNames.empty()) options.SetSetItemName(spec.Table, spec.SetNames, spec.Encoding);
  options.CreateWriter();
  options.Writer->SetFileName(path);
  options.Writer->SetEncoding(spec.Encoding);
  options.SetWriterColumns(ListOf(spec.Columns), {}, {}, {});
  options.ConfigureWriter();

  TSampleRows sample;
  // At most ten rows form the sample, which serves both the source's field types and the writer;
  // with 12 rows the sample holds 10 and the loop below still writes 12.
  for (size_t r = 0; r < spec.Rows.size() && r < 10; ++r) sample.push_back(ListOf(spec.Rows[r]));
  TTableStruct source;
  source.SetColumnNames(ListOf(spec.Columns));
  source.ReadSourceSampleForFieldTypes(sample);
  TDataWriter& w = *options.Writer;
  w.InitBySourceTableStruct(source);
  w.ReadSourceSample(sample);
  w.BeforeWork();
  for (const auto& row : spec.Rows) {
    w.BeginRecord();
    for (size_t i = 0; i < row.size(); ++i) w.SetValue(static_cast<int>(i), row[i]);
    w.Write();
  }
  w.AfterWork();
  // Taken after AfterWork, so warnings raised while finishing are included. The caller's list is
  // replaced, not appended to.
  std::vector<std::string> said = w.TakeWarnings();
  if (warnings) *warnings = std::move(said);
  return ReadAll(path);
}

int RunSqlJudge(const std::string& engine, const std::vector<TJudgeCase>& cases, const std::string& folder,
                std::string& out) {
  std::string manifest = "{\"engine\":" + JsonString(engine) + ",\"cases\":[";
  for (size_t i = 0; i < cases.size(); ++i) {
    const TJudgeCase& c = cases[i];
    // Kinds runs parallel to this chosen list, and at() throws std::out_of_range when it is
    // shorter.
    const std::vector<std::string>& names = c.TableColumns.empty() ? c.Spec.Columns : c.TableColumns;
    std::string columns = "[";
    for (size_t k = 0; k < names.size(); ++k)
      columns += std::string(k ? "," : "") + "{\"name\":" + JsonString(names[k]) +
                 ",\"kind\":" + JsonString(c.Kinds.at(k)) + "}";
    columns += "]";
    // The manifest's key is the first table column, not Spec.Key, so a case needs at least one
    // column.
    manifest += std::string(i ? "," : "") + "{\"name\":" + JsonString(c.Name) + ",\"script\":" + JsonString(c.Script) +
                ",\"dialect\":" + JsonString(c.Spec.Dialect) + ",\"table\":" + JsonString(c.Spec.Table) +
                ",\"key\":" + JsonString(names.front()) + ",\"columns\":" + columns +
                ",\"rows\":" + JsonRows(c.Spec.Rows) + ",\"before\":" + JsonRows(c.Before) +
                ",\"keep_before\":" + (c.KeepBefore ? "true" : "false") +
                ",\"date_precision\":" + JsonString(c.DatePrecision) + ",\"prelude\":" + JsonList(c.Prelude) +
                ",\"skip_columns\":" + JsonList(c.SkipColumns) + "}";
  }
  manifest += "]}";
  const std::string manifestPath = folder + "/" + engine + "_manifest.json";
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // manifest before python opens it.
  std::ofstream(manifestPath, std::ios::binary) << manifest;
  const std::string command = "/usr/bin/python3 '" + JudgeScript() + "' '" + manifestPath + "' 2>&1";
  out.clear();
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return -1;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  int status = ::pclose(pipe);
  // A normal exit gives 0 to 255, so -1 can only mean that the command did not start or did not
  // exit by itself, as after a signal.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace lds::test
