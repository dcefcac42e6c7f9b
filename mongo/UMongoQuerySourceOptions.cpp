// Source options of one MongoDB query.
#include "mongo/UMongoQuerySourceOptions.h"

#include "core/UStringUtils.h"
#include "core/WideText.h"
#include "core/UFileUtils.h"
#include "core/UMyIniFile.h"
#include "mongo/UMongoCollectionSourceOptions.h"
#include "mongo/UShellQuery.h"

namespace lds {

// Keeps the text of one MongoDB query, stores it in a session file section and hands it to the
// reader. Line breaks become marks on saving and are restored on loading, so the query stays on
// one ini line. SetQuery and ConfigDataReader both derive SourceName and ItemName from the
// collection that the query names.
std::string QueryToIniText(const std::string& query) {
  std::string out;
  out.reserve(query.size());
  for (size_t i = 0; i < query.size(); ++i) {
    char c = query[i];
    // The pair is tested before a lone CR, otherwise one line break would become two marks:
    // "a\r\nb\nc" is stored as "a{<br>}b{<lf>}c".
    if (c == '\r' && i + 1 < query.size() && query[i + 1] == '\n') {
      out += "{<br>}";
      ++i;
    } else if (c == '\r') {
      out += "{<cr>}";
    } else if (c == '\n') {
      out += "{<lf>}";
    } else {
      out += c;
    }
  }
  return out;
}

std::string QueryFromIniText(const std::string& text) {
  // The order of the three replacements does not matter, since no mark contains another and only
  // CR and LF are inserted.
  std::string s = FastStringReplace(text, "{<br>}", "\r\n", rfReplaceAll);
  s = FastStringReplace(s, "{<cr>}", "\r", rfReplaceAll);
  return FastStringReplace(s, "{<lf>}", "\n", rfReplaceAll);
}

void TMongoQuerySourceOptions::SaveToFile(const std::string& fileName, const std::string& section) {
  TSourceOptions::SaveToFile(fileName, section);
  TIniFile ini(fileName);
  ini.WriteString(section, "Query", QueryToIniText(Query));
}

void TMongoQuerySourceOptions::LoadFromFile(const std::string& fileName, const std::string& section) {
  TSourceOptions::LoadFromFile(fileName, section);
  TMyIniFile ini(ExpandFileName(fileName));
  std::string text = ini.ReadString(section, "Query", "");
  SetQuery(text);
  SetQuery(QueryFromIniText(text));
}

bool TMongoQuerySourceOptions::IsEqual(const TDataConvertModel& other) const {
  const auto& o = CheckedCast<TMongoQuerySourceOptions>(other, "TMongoQuerySourceOptions");
  // Blanks around the query make no difference; those inside it do.
  return Trim(Query) == Trim(o.Query) && TSourceOptions::IsEqual(other);
}

void TMongoQuerySourceOptions::CreateDataReader() { CreateMongoDataReader(*this); }

void TMongoQuerySourceOptions::ConfigDataReader() {
  auto& reader = CheckedCast<TMongoReader>(*DataReader, "TMongoReader");
  reader.Kind = "Query";
  reader.QueryText = Query;
  SourceName = ItemName = GetQueryCollectionName();
}

void TMongoQuerySourceOptions::InitTableStructWithTypes() { InitMongoTableStructWithTypes(*this); }

std::string TMongoQuerySourceOptions::GetSourceDesc() const {
  // Up to 84 UTF-16 units are shown whole. From 85 on, 80 units plus the four of " ..." remain, so
  // the description never exceeds 84.
  if (Utf16Length(Query) < 85) return Query;
  return Utf16Left(Query, 80) + " ...";
}

// This and the next three overrides raise when called; a query source takes its names from the
// query text instead.
std::string TMongoQuerySourceOptions::GetItemName() const { RaiseAbstractError(); }

void TMongoQuerySourceOptions::SetSourceName(const std::string&) { RaiseAbstractError(); }

void TMongoQuerySourceOptions::SetParam(const std::string&, const std::string&) { RaiseAbstractError(); }

std::string TMongoQuerySourceOptions::GetParam(const std::string&) const { RaiseAbstractError(); }

void TMongoQuerySourceOptions::SetQuery(const std::string& text) {
  Query = text;
  SourceName = ItemName = GetQueryCollectionName();
}

std::string TMongoQuerySourceOptions::GetQueryCollectionName() const {
  // The collection as the query reads it: one rule for the run, its checks and its names.
  std::string name = ParseShellFind(Query).Collection;
  // The fallback keeps both names non-empty when no collection is found in the query.
  return name.empty() ? "data" : name;
}

}  // namespace lds
