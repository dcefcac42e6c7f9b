// Runs MongoDB shell-syntax text on a wire: find queries through a cursor, each document written
// as a query writes it; anything else as eval, its result as indented JSON.
#include "mongo/UShellQuery.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <optional>

#include "core/SysUtils.h"
#include "core/ULog.h"
#include "core/WideText.h"
#include "mongo/UJsonBson.h"
#include "mongo/UJsonParser.h"

namespace lds {

namespace {

// Steps through quoted text: true when s[i] belongs to a quoted string, its quotes included; an
// escaped character is stepped over with its backslash.
bool InQuotedText(std::string_view s, size_t& i, char& quote) {
  const char c = s[i];
  if (quote) {
    if (c == '\\')
      ++i;
    else if (c == quote)
      quote = 0;
    return true;
  }
  if (c != '"' && c != '\'') return false;
  quote = c;
  return true;
}

// Walks shell text from `from`, skipping quoted strings, and gives the first index at bracket depth
// 0 (counted from `from`) whose character is `target`; npos when there is none. With `closing`,
// the target is the bracket that brings the depth back to 0.
size_t ScanTopLevel(std::string_view s, size_t from, char target, bool closing) {
  int depth = 0;
  char quote = 0;
  for (size_t i = from; i < s.size(); ++i) {
    if (InQuotedText(s, i, quote)) continue;
    const char c = s[i];
    if (c == '(' || c == '[' || c == '{') {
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

bool IsShellBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

size_t SkipShellBlanks(std::string_view s, size_t i) {
  while (i < s.size() && IsShellBlank(s[i])) ++i;
  return i;
}

// Where the first "." followed by "find" stands, blanks between them allowed; npos when none does.
size_t FindCallAt(std::string_view text) {
  for (size_t k = text.find('.'); k != std::string_view::npos; k = text.find('.', k + 1))
    if (text.substr(SkipShellBlanks(text, k + 1), 4) == "find") return k;
  return std::string_view::npos;
}

// The collection of a find text: after "db" and its dot, up to the dot of the find call. Blanks
// and line breaks around either dot are the shell's, never part of the name. `at` gets where the
// name starts, `dot` the find call's dot (npos when there is none). The call is the first ".find("
// (a name may hold a dot and "find"), else the first ".find" of any other call.
std::string FindCollection(std::string_view text, size_t& at, size_t& dot) {
  size_t i = SkipShellBlanks(text, 0);
  if (text.substr(i, 2) == "db") {
    const size_t after = SkipShellBlanks(text, i + 2);
    if (after < text.size() && text[after] == '.') i = SkipShellBlanks(text, after + 1);
  }
  at = i;
  dot = std::string_view::npos;
  size_t any = std::string_view::npos;
  for (size_t k = text.find('.', i); k != std::string_view::npos; k = text.find('.', k + 1)) {
    const size_t word = SkipShellBlanks(text, k + 1);
    if (text.substr(word, 4) != "find") continue;
    if (any == std::string_view::npos) any = k;
    const size_t open = SkipShellBlanks(text, word + 4);
    if (open < text.size() && text[open] == '(') {
      dot = k;
      break;
    }
  }
  if (dot == std::string_view::npos) dot = any;
  if (dot == std::string_view::npos) return {};
  size_t end = dot;
  while (end > i && IsShellBlank(text[end - 1])) --end;
  return std::string(text.substr(i, end - i));
}

struct TFindParts {
  TShellFind Find;
  size_t ArgumentsEnd = 0;  // index just after the ")" that closes the arguments
};

TFindParts SplitFind(std::string_view text) {
  TFindParts parts;
  size_t at, find;
  parts.Find.Collection = FindCollection(text, at, find);
  if (find == std::string_view::npos) return parts;
  size_t open = text.find('(', find + 1);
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
  // A long query is quoted by its start: the position says where the fault is.
  constexpr size_t kQuotedLength = 300;
  const size_t length = Utf16Length(text);
  const std::string quoted = length <= kQuotedLength
                                 ? std::string(text)
                                 : Utf16Left(text, kQuotedLength) + "... (" + std::to_string(length) + " characters)";
  throw Exception("The query is not understood: " + what +
                  ". A query reads db.<collection>.find(<query>, <projection>), optionally followed by "
                  ".sort(<order>), .skip(<count>) and .limit(<count>). Query: " +
                  quoted);
}

[[noreturn]] void RaiseNotUnderstoodAt(std::string_view text, size_t at, const std::string& what) {
  RaiseNotUnderstood(text, "at position " + std::to_string(Utf16Length(text.substr(0, at)) + 1) + ", " + what);
}

// The text from `at` up to the next blank or bracket, for a message.
std::string WordAt(std::string_view s, size_t at) {
  size_t end = at;
  while (end < s.size() && end - at < 40 && !IsShellBlank(s[end]) && (end == at || (s[end] != '.' && s[end] != '(')))
    ++end;
  return std::string(s.substr(at, std::max<size_t>(end - at, 1)));
}

// The first "}", "]" or ")" after `open` that closes no bracket opened before it, up to the ")"
// that closes `open`; npos when there is none, or when a bracket is closed by another kind first.
size_t ExtraCloser(std::string_view s, size_t open) {
  std::string opened;
  char quote = 0;
  for (size_t i = open; i < s.size(); ++i) {
    if (InQuotedText(s, i, quote)) continue;
    const char c = s[i];
    if (c == '(' || c == '[' || c == '{') {
      opened += c;
    } else if (c == ')' || c == ']' || c == '}') {
      const char opener = c == ')' ? '(' : c == ']' ? '[' : '{';
      if (opened.find(opener) == std::string::npos) return i;
      if (opened.back() != opener) return std::string_view::npos;  // one left open: said where it is read
      opened.pop_back();
      if (opened.empty()) return std::string_view::npos;
    }
  }
  return std::string_view::npos;
}

// The argument of a call whose "(" is at `open`; `close` gets the index of its ")".
std::string_view CallArgument(std::string_view text, size_t open, size_t& close, const std::string& call) {
  // A bracket too many would otherwise be taken for a "(" never closed.
  if (size_t extra = ExtraCloser(text, open); extra != std::string_view::npos) {
    const char closer = text[extra];
    RaiseNotUnderstoodAt(text, extra,
                         std::string("a \"") + closer + "\" too many in " + call + "(...): it closes no \"" +
                             (closer == ')'   ? '('
                              : closer == ']' ? '['
                                              : '{') +
                             "\"");
  }
  close = ScanTopLevel(text, open, ')', true);
  if (close == std::string_view::npos) RaiseNotUnderstoodAt(text, open, "the \"(\" of " + call + " is never closed");
  return text.substr(open + 1, close - open - 1);
}

// The part without blanks at either end; `at` gets where it starts in the text (`partAt` is where
// the part starts).
std::string TrimmedAt(std::string_view part, size_t partAt, size_t& at) {
  size_t b = 0, e = part.size();
  while (b < e && static_cast<unsigned char>(part[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(part[e - 1]) <= ' ') --e;
  at = partAt + b;
  return std::string(part.substr(b, e - b));
}

// A document of the query; a text that is not understood is refused with its position in the query.
std::shared_ptr<IBSONDocument> ReadDocument(std::string_view text, const std::string& json, size_t at,
                                            const TJsonTopValueCheck& check = {}, const TJsonDepthLimit& limit = {}) {
  try {
    return JsonToBsonDoc(json, check, limit);
  } catch (const EJsonDecodeException& e) {
    if (!e.Position) throw;
    std::string what = e.Reason.empty() ? std::string(e.what()) : e.Reason;
    std::u16string units = Utf8ToUtf16(json);
    const std::u16string here = e.Position <= units.size() ? units.substr(e.Position - 1) : std::u16string();
    if (here.starts_with(u"/*") || here.starts_with(u"//")) {
      size_t end = here.starts_with(u"/*") ? here.find(u"*/", 2) : here.find_first_of(u"\r\n");
      end = end == std::u16string::npos ? here.size() : end + (here.starts_with(u"/*") ? 2 : 0);
      what =
          "a comment (\"" + Utf16ToUtf8(here.substr(0, std::min<size_t>(end, 40))) + "\"): a query holds no comments";
    } else if (e.PastEnd) {
      what = "\"" + Utf16ToUtf8(here.substr(0, 12)) + "\" follows the end of the document";
    } else if (!here.empty()) {
      what += " at \"" + Utf16ToUtf8(here.substr(0, 12)) + "\"";
    } else {
      what += " where the document ends";
    }
    RaiseNotUnderstood(text,
                       "at position " + std::to_string(Utf16Length(text.substr(0, at)) + e.Position) + ", " + what);
  }
}

// The server would take any number, or none, as some order.
std::string SortOrderCheck(const Variant* value) {
  const uint16_t vt = value ? value->VarType() : uint16_t(varEmpty);
  if (vt == varInteger || vt == varInt64 || vt == varDouble) {
    double d = vt == varDouble ? value->AsDoubleRaw() : static_cast<double>(value->AsInt64Raw());
    if (d == 1 || d == -1) return "";
  }
  return "sort takes 1 (ascending) or -1 (descending) for each field";
}

int32_t CountArgument(std::string_view text, size_t open, std::string_view arg, const char* call) {
  std::string digits = Trim(arg);
  bool ok = !digits.empty() && digits.find_first_not_of("0123456789") == std::string::npos;
  if (!ok)
    RaiseNotUnderstoodAt(text, open + 1,
                         std::string(call) + " takes a count of documents (digits), not \"" + digits + "\"");
  if (digits.size() > 1 && digits[0] == '0')
    RaiseNotUnderstoodAt(
        text, open + 1,
        std::string(call) + " takes a count without a leading 0 (the shell reads " + digits + " as octal)");
  // The wire carries a count in 32 bits.
  std::optional<int64_t> count = digits.size() <= 10 ? TryStrToInt64(digits) : std::nullopt;
  if (!count || *count > INT32_MAX)
    RaiseNotUnderstoodAt(
        text, open + 1,
        std::string(call) + " takes a count of at most " + std::to_string(INT32_MAX) + ", not " + digits);
  return static_cast<int32_t>(*count);
}

void CheckFindQuery(std::string_view text, const TShellFind& find) {
  std::string lower = LowerCase(text);
  if (lower.find(".count(") != std::string::npos) RaiseNotUnderstood(text, "\"count()\" is no find call");
  if (FindCallAt(text) == std::string_view::npos) {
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

TShellFind ReadShellFind(std::string_view text) {
  CheckFindQuery(text, ParseShellFind(text));
  TShellFind find;
  size_t i, dot;
  find.Collection = FindCollection(text, i, dot);
  if (find.Collection.empty() || find.Collection.find_first_of("()[]\"'`{}\r\n") != std::string::npos)
    RaiseNotUnderstoodAt(text, i, "\"" + find.Collection + "\" is no collection name");
  const size_t word = SkipShellBlanks(text, dot + 1);
  i = SkipShellBlanks(text, word + 4);
  if (i >= text.size() || text[i] != '(')
    RaiseNotUnderstoodAt(text, word, "\"" + WordAt(text, word) + "\" is no find call");
  size_t close;
  std::string_view args = CallArgument(text, i, close, "find");
  if (!Trim(args).empty()) {
    const size_t argsAt = i + 1;
    size_t comma = ScanTopLevel(args, 0, ',', false);
    find.QueryJson = TrimmedAt(args.substr(0, comma), argsAt, find.QueryAt);
    if (comma != std::string_view::npos) {
      if (find.QueryJson.empty())
        RaiseNotUnderstoodAt(text, argsAt + comma, "a query document such as {} comes before the \",\"");
      std::string_view rest = args.substr(comma + 1);
      if (ScanTopLevel(rest, 0, ',', false) != std::string_view::npos)
        RaiseNotUnderstoodAt(text, argsAt + comma + 1 + ScanTopLevel(rest, 0, ',', false),
                             "find takes a query and a projection, nothing more");
      find.SelectorJson = TrimmedAt(rest, argsAt + comma + 1, find.SelectorAt);
      if (find.SelectorJson.empty())
        RaiseNotUnderstoodAt(text, close, "a projection document such as {name: 1} follows the \",\"");
    }
  }
  bool sorted = false, skipped = false, limited = false;
  for (i = SkipShellBlanks(text, close + 1); i < text.size(); i = SkipShellBlanks(text, close + 1)) {
    if (text[i] == ';') {
      size_t end = SkipShellBlanks(text, i + 1);
      if (end < text.size()) RaiseNotUnderstoodAt(text, end, "\"" + WordAt(text, end) + "\" follows the query's \";\"");
      break;
    }
    if (text[i] != '.') RaiseNotUnderstoodAt(text, i, "\"" + WordAt(text, i) + "\" follows the find call");
    size_t name = i + 1, end = name;
    while (end < text.size() && (std::isalnum(static_cast<unsigned char>(text[end])) || text[end] == '_')) ++end;
    std::string call = LowerCase(text.substr(name, end - name));
    size_t open = SkipShellBlanks(text, end);
    bool known = call == "sort" || call == "skip" || call == "limit";
    if (!known || open >= text.size() || text[open] != '(')
      RaiseNotUnderstoodAt(text, name,
                           "\"" + (call.empty() ? WordAt(text, name) : call) +
                               "\" is not understood after find (only .sort(...), .skip(...) and .limit(...) are)");
    bool& seen = call == "sort" ? sorted : call == "skip" ? skipped : limited;
    if (seen) RaiseNotUnderstoodAt(text, name, "." + call + "(...) comes twice");
    seen = true;
    std::string_view arg = CallArgument(text, open, close, call);
    if (call == "sort") {
      find.SortJson = TrimmedAt(arg, open + 1, find.SortAt);
      if (find.SortJson.empty()) RaiseNotUnderstoodAt(text, open + 1, "sort takes a document such as {name: 1}");
    } else if (call == "skip") {
      find.Skip = CountArgument(text, open, arg, "skip");
    } else {
      find.Limit = CountArgument(text, open, arg, "limit");
    }
  }
  return find;
}

namespace {

// The find text and its documents, read strictly; nothing is sent.
struct TReadFind {
  TShellFind Find;
  IBSONDocumentPtr Query, Projection;
};

// The deepest query document a server of this protocol reads, the document counted; a deeper one
// fails there with an error that would blame the connection. A sort puts the query one level deeper.
constexpr size_t kServerQueryLevels = 196;

TReadFind ReadFindDocuments(std::string_view text) {
  TReadFind read{ReadShellFind(text), nullptr, nullptr};
  const TShellFind& find = read.Find;
  const std::string levels = "a query document the server reads holds at most " + std::to_string(kServerQueryLevels) +
                             ", or " + std::to_string(kServerQueryLevels - 1) + " with a sort";
  const TJsonDepthLimit queryLimit{find.SortJson.empty() ? kServerQueryLevels : kServerQueryLevels - 1, levels};
  const TJsonDepthLimit limit{kServerQueryLevels, levels};
  read.Query =
      find.QueryJson.empty() ? NewBsonDocument() : ReadDocument(text, find.QueryJson, find.QueryAt, {}, queryLimit);
  read.Projection =
      find.SelectorJson.empty() ? NewBsonDocument() : ReadDocument(text, find.SelectorJson, find.SelectorAt, {}, limit);
  if (!find.SortJson.empty()) {
    auto order = ReadDocument(text, find.SortJson, find.SortAt, SortOrderCheck, limit);
    // The legacy query form carries the order beside the filter.
    auto wrapped = NewBsonDocument();
    wrapped->Set_Item("$query", BsonDocumentVariant(read.Query));
    wrapped->Set_Item("$orderby", BsonDocumentVariant(order));
    read.Query = wrapped;
  }
  return read;
}

}  // namespace

TShellFind CheckShellFind(std::string_view text) { return ReadFindDocuments(text).Find; }

void CheckShellText(std::string_view text) {
  if (IsShellFind(text)) CheckShellFind(text);
}

void PrepareShellQuery(TMongoLinkQuery& cursor, std::string_view text) {
  TReadFind read = ReadFindDocuments(text);
  TLogger* log = TLog::GetGlobalLogger();
  log->Debug("Query: " + std::string(text));
  log->Debug("QueryJson: " + read.Find.QueryJson);
  log->Debug("SelectorJson: " + read.Find.SelectorJson);
  cursor.NumberToSkip = read.Find.Skip;
  cursor.Query(read.Find.Collection, read.Query, 0, read.Projection);
}

std::string CollectionFindText(const std::string& collection, int limit) {
  std::string text = "db." + collection + ".find()";
  if (limit > 0) text += ".limit(" + std::to_string(limit) + ")";
  return text;
}

bool IsShellFind(std::string_view text) {
  std::string lower = LowerCase(text);
  return FindCallAt(lower) != std::string::npos && lower.find(".count(") == std::string::npos;
}

int RunShellText(TMongoLink& wire, std::string_view text, TStringList& lines, int cap) {
  lines.Clear();
  if (!IsShellFind(text)) {
    lines.Add(EvalShellText(wire, text));
    return 0;
  }
  TMongoLinkQuery cursor(wire);
  int limit = ReadShellFind(text).Limit;
  PrepareShellQuery(cursor, text);
  int count = 0;
  // a document of its own for each: each shows its own field order
  for (auto record = NewBsonDocument(); cursor.Next(record); record = NewBsonDocument()) {
    lines.Add(BsonDocToShellText(record));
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

namespace {

// The unescaped writer escapes quotes but leaves control characters raw: a value with line breaks
// would spread over several lines of the shown document. Inside strings they are escaped here.
std::string EscapeControlsInStrings(const std::string& json) {
  std::string out;
  out.reserve(json.size());
  bool inString = false, escaped = false;
  for (char c : json) {
    const auto u = static_cast<unsigned char>(c);
    if (inString && !escaped && u < 0x20) {
      switch (c) {
        case '\b': out += "\\b"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\f': out += "\\f"; break;
        case '\r': out += "\\r"; break;
        default: {
          static const char kHexDigits[] = "0123456789abcdef";
          out += "\\u00";
          out += kHexDigits[u >> 4];
          out += kHexDigits[u & 15];
        }
      }
      continue;
    }
    out += c;
    if (escaped)
      escaped = false;
    else if (inString && c == '\\')
      escaped = true;
    else if (c == '"')
      inString = !inString;
  }
  return out;
}

}  // namespace

std::string PrettyJson(std::string_view text) {
  PJsonValue value = TJsonValue::ParseText(text, true);
  if (!value) return std::string(text);
  return EscapeControlsInStrings(value->ToJsonText(true, false));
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
