// Runs MongoDB shell-syntax text on a wire: find queries through a cursor, anything else as eval;
// every result comes back as indented JSON.
#include "mongo/UShellQuery.h"

#include <cstring>

#include "core/SysUtils.h"
#include "core/ULog.h"
#include "mongo/UJsonBson.h"
#include "mongo/UJsonParser.h"

namespace lds {

namespace {

// Walks shell text from `from`, skipping quoted strings, and gives the first index at bracket depth
// 0 (counted from `from`) whose character is `target`; npos when there is none. With `closing`,
// the target is the bracket that brings the depth back to 0.
size_t ScanTopLevel(std::string_view s, size_t from, char target, bool closing) {
  int depth = 0;
  char quote = 0;
  for (size_t i = from; i < s.size(); ++i) {
    char c = s[i];
    if (quote) {
      if (c == '\\')
        ++i;
      else if (c == quote)
        quote = 0;
      continue;
    }
    if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '(' || c == '[' || c == '{') {
      ++depth;
    } else if (c == ')' || c == ']' || c == '}') {
      --depth;
      if (closing && depth == 0 && c == target) return i;
      if (depth < 0) depth = 0;
    } else if (!closing && depth == 0 && c == target) {
      return i;
    }
  }
  return std::string_view::npos;
}

struct TFindParts {
  TShellFind Find;
  size_t ArgumentsEnd = 0;  // index just after the ")" that closes the arguments
};

TFindParts SplitFind(std::string_view text) {
  TFindParts parts;
  size_t find = text.find(".find");
  if (find == std::string_view::npos) return parts;
  std::string collection = Trim(text.substr(0, find));
  if (collection.starts_with("db.")) collection.erase(0, 3);
  parts.Find.Collection = collection;
  size_t open = text.find('(', find + 5);
  if (open == std::string_view::npos) return parts;
  std::string_view args;
  size_t close = ScanTopLevel(text, open, ')', true);
  if (close != std::string_view::npos) {
    args = text.substr(open + 1, close - open - 1);
    parts.ArgumentsEnd = close + 1;
  } else {
    // Unbalanced: up to the last ")" (nothing without one); the JSON reader reports the rest.
    size_t last = text.rfind(')');
    args = last != std::string_view::npos && last > open ? text.substr(open + 1, last - open - 1) : std::string_view();
  }
  if (Trim(args).empty()) return parts;
  size_t comma = ScanTopLevel(args, 0, ',', false);
  if (comma == std::string_view::npos) {
    parts.Find.QueryJson = Trim(args);
  } else {
    parts.Find.QueryJson = Trim(args.substr(0, comma));
    parts.Find.SelectorJson = Trim(args.substr(comma + 1));
  }
  return parts;
}

// A text that is no find query would otherwise run some other query, or none, and give an empty
// result as if it were one.
[[noreturn]] void RaiseNotUnderstood(std::string_view text, const std::string& what) {
  throw Exception("The query is not understood: " + what +
                  ". A query reads db.<collection>.find(<query>, <projection>), optionally followed by "
                  ".limit(<count>). Query: " +
                  std::string(text));
}

void CheckFindQuery(std::string_view text, const TShellFind& find) {
  std::string lower = LowerCase(text);
  if (lower.find(".count(") != std::string::npos) RaiseNotUnderstood(text, "\"count()\" is no find call");
  if (text.find(".find") == std::string_view::npos) {
    std::string head = Trim(text.substr(0, text.find('(')));
    size_t dot = head.rfind('.');
    std::string call = dot == std::string::npos ? head : head.substr(dot + 1);
    RaiseNotUnderstood(text,
                       "\"" + call + (text.find('(') == std::string_view::npos ? "" : "(...)") + "\" is no find call");
  }
  if (find.Collection.empty() || find.Collection.find_first_of("()[]\"'`{}") != std::string::npos)
    RaiseNotUnderstood(text, "\"" + find.Collection + "\" is no collection name");
}

}  // namespace

TShellFind ParseShellFind(std::string_view text) { return SplitFind(text).Find; }

namespace {

// The argument text of the first `call` ("sort(") chained after the find's arguments; "" when the
// text has no such call.
std::string ChainedCallArguments(std::string_view text, const char* call) {
  size_t from = SplitFind(text).ArgumentsEnd;
  if (from == 0) return "";
  std::string lower = LowerCase(text);
  size_t at = lower.find(std::string(".") + call, from);
  if (at == std::string::npos) return "";
  size_t open = at + 1 + std::strlen(call) - 1;
  size_t close = ScanTopLevel(text, open, ')', true);
  if (close == std::string_view::npos)
    throw Exception(std::string("The query is not understood: \".") + call +
                    "\" has no closing \")\". Query: " + std::string(text));
  return Trim(text.substr(open + 1, close - open - 1));
}

}  // namespace

void PrepareShellQuery(TMongoLinkQuery& cursor, std::string_view text) {
  TShellFind find = ParseShellFind(text);
  CheckFindQuery(text, find);
  // Sort and skip run on the server: dropping them would give other documents than the text asks for.
  std::string sort = ChainedCallArguments(text, "sort(");
  std::string skip = ChainedCallArguments(text, "skip(");
  if (!skip.empty()) cursor.NumberToSkip = StrToInt(skip);
  TLogger* log = TLog::GetGlobalLogger();
  log->Debug("Query: " + std::string(text));
  log->Debug("QueryJson: " + find.QueryJson);
  log->Debug("SelectorJson: " + find.SelectorJson);
  auto query = find.QueryJson.empty() ? NewBsonDocument() : JsonToBsonDoc(find.QueryJson);
  if (!sort.empty())
    query = JsonToBsonDoc("{\"$query\": " + (find.QueryJson.empty() ? std::string("{}") : find.QueryJson) +
                          ", \"$orderby\": " + sort + "}");
  auto projection = find.SelectorJson.empty() ? NewBsonDocument() : JsonToBsonDoc(find.SelectorJson);
  cursor.Query(find.Collection, query, 0, projection);
}

bool IsShellFind(std::string_view text) {
  std::string lower = LowerCase(text);
  return lower.find(".find") != std::string::npos && lower.find(".count(") == std::string::npos;
}

int ShellFindLimit(std::string_view text) {
  std::string lower = LowerCase(text);
  // ".limit(" inside the find's own arguments (a string value) is no limit call.
  size_t at = lower.find(".limit(", SplitFind(text).ArgumentsEnd);
  if (at == std::string::npos) return 0;
  size_t start = at + 7;
  size_t end = lower.find(')', start);
  return StrToInt(lower.substr(start, end == std::string::npos ? std::string::npos : end - start));
}

int RunShellText(TMongoLink& wire, std::string_view text, TStringList& lines, int cap) {
  lines.Clear();
  if (!IsShellFind(text)) {
    lines.Add(EvalShellText(wire, text));
    return 0;
  }
  TMongoLinkQuery cursor(wire);
  int limit = ShellFindLimit(text);
  auto record = NewBsonDocument();
  PrepareShellQuery(cursor, text);
  int count = 0;
  while (cursor.Next(record)) {
    lines.Add(PrettyJson(BsonDocToJson(record)));
    ++count;
    if (cap > 0 ? count >= cap : limit > 0 && count >= limit) break;
  }
  return count;
}

std::string EvalShellText(TMongoLink& wire, std::string_view text) {
  auto command = BuildBsonDocument({Variant::FromString("eval"), Variant::FromString(std::string(text))});
  IBSONDocumentPtr reply;
  wire.Get("$cmd", command, reply);
  std::string json = BsonDocToJson(reply);
  PJsonValue value = ParseJson(json);
  if (!value) return json;
  if (TJsonTableString* members = value->MemberTable())
    if (PJsonValue retval = members->GetO("retval")) value = retval;
  // A null result has no text of its own; show it as the JSON it is.
  if (value->Kind() == jvNull) return "null";
  return PrettyJson(value->ToText());
}

std::string PrettyJson(std::string_view text) {
  PJsonValue value = TJsonValue::ParseText(text, true);
  if (!value) return std::string(text);
  return value->ToJsonText(true, false);
}

std::string VariantArrayToJson(const Variant& array) {
  std::string out = "[";
  bool first = true;
  for (const Variant& element : array.ArrayItems()) {
    if (!first) out += ',';
    first = false;
    out += BsonDocToJson(AsBsonDocument(element));
  }
  return out + "]";
}

}  // namespace lds
