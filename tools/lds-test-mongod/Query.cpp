// Query filters, value comparison and projections of the test server.
#include "Query.h"

// pcre2.h needs this defined before it is included; 8 selects the functions that work on bytes,
// which fits the UTF-8 strings of BSON.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <vector>

namespace lds::mongod {

namespace {

// Places the types in sort order. Types with the same rank are compared by value, so an int32 and
// a double can be equal, as can a string and a symbol; different ranks settle a comparison without
// looking at the values.
int TypeRank(uint8_t t) {
  switch (t) {
    case tMinKey: return 1;
    case tUndefined:
    case tNull: return 5;
    case tDouble:
    case tInt32:
    case tInt64:
    case tDecimal: return 10;
    case tString:
    case tSymbol: return 15;
    case tDocument: return 20;
    case tArray: return 25;
    case tBinary: return 30;
    case tObjectId: return 35;
    case tBool: return 40;
    case tDate: return 45;
    case tTimestamp: return 47;
    case tRegex: return 50;
    case tDbPointer: return 55;
    case tCode: return 60;
    case tCodeWScope: return 65;
    case tMaxKey: return 127;
  }
  return 100;
}

// AsDouble knows nothing of Decimal128, whose bytes lie in S, so code that may meet any number
// goes through here. The bytes are split into sign, exponent and coefficient as EncodeDecimal128
// in ExtJson.cpp lays them out; S must hold all 16 bytes.
double NumberOf(const BValue& v) {
  if (v.T != tDecimal) return v.AsDouble();
  uint64_t lo, hi;
  std::memcpy(&lo, v.S.data(), 8);
  std::memcpy(&hi, v.S.data() + 8, 8);
  const bool neg = hi >> 63;
  // These five bits are all ones for NaN and 11110 for infinity; they have to be tested before the
  // same bits are read as part of the exponent.
  if (((hi >> 58) & 0x1F) == 0x1F) return NAN;
  if (((hi >> 58) & 0x1F) == 0x1E) return neg ? -INFINITY : INFINITY;
  const int exp = static_cast<int>((hi >> 49) & 0x3FFF) - 6176;
  // The high word holds the upper 49 bits of the coefficient and is worth 2^64 per unit. The
  // result is rounded to double precision.
  const double coef = static_cast<double>(hi & 0x1FFFFFFFFFFFFULL) * 18446744073709551616.0 + static_cast<double>(lo);
  const double d = coef * std::pow(10.0, exp);
  return neg ? -d : d;
}

int Sign(double d) { return d < 0 ? -1 : d > 0 ? 1 : 0; }

// Compares field by field: first the type, then the name (for documents only), then the value.
// When one is a prefix of the other the shorter is less, so [1, 2] sorts before [1, 2, 3].
int CompareDocs(const BDoc& a, const BDoc& b, bool withKeys) {
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
    if (int c = TypeRank(a[i].second.T) - TypeRank(b[i].second.T)) return Sign(c);
    if (withKeys)
      if (int c = a[i].first.compare(b[i].first)) return Sign(c);
    if (int c = CompareValues(a[i].second, b[i].second)) return c;
  }
  return Sign(static_cast<double>(a.size()) - static_cast<double>(b.size()));
}

// Only the first key is looked at, so {} and {b: 1} are plain values to be compared for equality,
// while {$gt: 1} is a set of operators.
bool IsOperatorDoc(const BValue& v) {
  return v.IsDocument() && !v.Doc->empty() && !v.Doc->front().first.empty() && v.Doc->front().first[0] == '$';
}

// Adds at least one part, even for an empty path, and keeps empty parts: "a..b" gives "a", "" and
// "b".
void SplitPath(const std::string& path, std::vector<std::string>& parts) {
  size_t start = 0;
  for (;;) {
    const size_t dot = path.find('.', start);
    parts.push_back(path.substr(start, dot - start));
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
}

// The length limit keeps the part to nine digits at most; a longer run of digits is treated as a
// plain field name.
bool IsIndex(const std::string& s) {
  return !s.empty() && s.size() < 10 && s.find_first_not_of("0123456789") == std::string::npos;
}

// The values a dotted path reaches; arrays on the way are walked element by element.
void Collect(const BValue& v, const std::vector<std::string>& parts, size_t i, std::vector<const BValue*>& out,
             bool& missing) {
  if (i == parts.size()) {
    out.push_back(&v);
    return;
  }
  // A field that is absent from a document sets `missing`, while other branches may still add
  // values. For {a: [{b: 1}, {}]} the path "a.b" gives one value and `missing` as well, so both 1
  // and null match.
  if (v.IsDocument()) {
    if (const BValue* next = Find(*v.Doc, parts[i]))
      Collect(*next, parts, i + 1, out, missing);
    else
      missing = true;
    return;
  }
  if (v.IsArray()) {
    // A number can mean a position or a field name. The element at that position is followed
    // first, then the documents in the array are searched for a field of that name, so "a.0" can
    // reach both.
    if (IsIndex(parts[i])) {
      if (const BValue* next = Find(*v.Doc, parts[i])) Collect(*next, parts, i + 1, out, missing);
    }
    // The part index i does not advance here, because stepping into an array uses up no part of
    // the path. Arrays directly inside arrays are not entered.
    for (const auto& [k, e] : *v.Doc)
      if (e.IsDocument()) Collect(e, parts, i, out, missing);
    return;
  }
  missing = true;
}

// The pointers put into `out` lead into `doc`, so they are good only while `doc` lives unchanged.
void Values(const BDoc& doc, const std::string& path, std::vector<const BValue*>& out, bool& missing) {
  std::vector<std::string> parts;
  SplitPath(path, parts);
  BValue root;
  root.T = tDocument;
  // Wraps the caller's document without copying it: the empty deleter leaves ownership with the
  // caller, and the const_cast is harmless as Collect only reads. SplitPath gives at least one
  // part, so the local root itself never ends up in `out`.
  root.Doc = std::shared_ptr<BDoc>(const_cast<BDoc*>(&doc), [](BDoc*) {});
  Collect(root, parts, 0, out, missing);
}

// Numbers are equal across their types, so 1 matches 1.0; other values must share a type rank.
bool Equal(const BValue& a, const BValue& b) {
  if (a.IsNumber() != b.IsNumber()) return false;
  if (!a.IsNumber() && TypeRank(a.T) != TypeRank(b.T)) return false;
  return CompareValues(a, b) == 0;
}

// Equality as a query sees it: a value or, for arrays, any element; null also matches missing.
bool EqMatch(const std::vector<const BValue*>& values, bool missing, const BValue& cond) {
  // Tested before the values, since a missing field has no value for the loop to find.
  if (cond.T == tNull && (missing || values.empty())) return true;
  for (const BValue* v : values) {
    // The array itself is tried before its elements, so {a: [1, 2]} is matched by both [1, 2] and
    // 1.
    if (Equal(*v, cond)) return true;
    if (v->IsArray())
      for (const auto& [k, e] : *v->Doc)
        if (Equal(e, cond)) return true;
  }
  return false;
}

bool CompareMatch(const std::vector<const BValue*>& values, const BValue& cond, const std::string& op) {
  auto test = [&](const BValue& v) {
    // Values of another type rank never match, although they do have a sort order: {$gt: 5} does
    // not find strings.
    if (TypeRank(v.T) != TypeRank(cond.T)) return false;
    const int c = CompareValues(v, cond);
    if (op == "$gt") return c > 0;
    if (op == "$gte") return c >= 0;
    if (op == "$lt") return c < 0;
    // Whatever is not one of the three names above is handled as $lte, so CheckOperators must have
    // turned away unknown operators beforehand.
    return c <= 0;
  };
  for (const BValue* v : values) {
    if (test(*v)) return true;
    if (v->IsArray())
      for (const auto& [k, e] : *v->Doc)
        if (test(e)) return true;
  }
  return false;
}

// The reading of flags such as the argument of $exists or a projection value: zero, false, null
// and undefined are off, and anything else, even an empty string, is on.
bool Truthy(const BValue& v) {
  if (v.IsNumber()) return NumberOf(v) != 0;
  if (v.T == tBool) return v.I != 0;
  return v.T != tNull && v.T != tUndefined;
}

// ---- $regex ----

// Compiled patterns of this thread, kept for the queries that follow: a filter is tried on every document.
struct RegexCache {
  // Keyed by pattern and options as written, so "im" and "mi" are compiled and kept separately.
  std::map<std::pair<std::string, std::string>, pcre2_code*> Codes;
  pcre2_match_data* Match = pcre2_match_data_create(16, nullptr);
  ~RegexCache() {
    for (auto& [k, code] : Codes) pcre2_code_free(code);
    pcre2_match_data_free(Match);
  }
};

// One cache per thread, so that lookups need no lock and the match data, which each match
// overwrites, is not shared.
RegexCache& Regexes() {
  thread_local RegexCache cache;
  return cache;
}

// Returns a code owned by the cache. A bad option or pattern throws before anything is stored, so
// it raises the error again each time. CheckOperators and CheckTopLevel also call this just for
// that error, which leaves the code ready for matching.
pcre2_code* CompileRegex(const std::string& pattern, const std::string& options) {
  RegexCache& cache = Regexes();
  auto it = cache.Codes.find({pattern, options});
  if (it != cache.Codes.end()) return it->second;
  uint32_t flags = PCRE2_UTF;
  for (char o : options) {
    switch (o) {
      case 'i': flags |= PCRE2_CASELESS; break;
      case 'm': flags |= PCRE2_MULTILINE; break;
      case 's': flags |= PCRE2_DOTALL; break;
      case 'x': flags |= PCRE2_EXTENDED; break;
      // Accepted without effect, since UTF mode is already on for each pattern.
      case 'u': break;
      default: throw QueryError(std::string("invalid flag in regex options: ") + o, 51108);
    }
  }
  int error = 0;
  PCRE2_SIZE offset = 0;
  pcre2_code* code =
      pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), flags, &error, &offset, nullptr);
  if (!code) {
    PCRE2_UCHAR text[256];
    pcre2_get_error_message(error, text, sizeof text);
    throw QueryError("Regular expression is invalid: " + std::string(reinterpret_cast<char*>(text)), 51091);
  }
  cache.Codes.emplace(std::make_pair(pattern, options), code);
  return code;
}

// A stored regex matches only if pattern and options are the same text; otherwise only strings and
// symbols are searched. The search is unanchored, so "b" matches "abc".
bool RegexMatch(const BValue& v, const std::string& pattern, const std::string& options) {
  if (v.T == tRegex) return v.S == pattern && v.S2 == options;
  if (v.T != tString && v.T != tSymbol) return false;
  pcre2_code* code = CompileRegex(pattern, options);
  // Zero counts as a match: it means there were more groups than the match data can hold. Negative
  // results cover both no match and errors, such as a subject that is not valid UTF-8.
  return pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(v.S.data()), v.S.size(), 0, 0, Regexes().Match, nullptr) >= 0;
}

// Any value, or for arrays any element, satisfies `test`.
template <class F>
bool AnyValue(const std::vector<const BValue*>& values, F&& test) {
  for (const BValue* v : values) {
    if (test(*v)) return true;
    if (v->IsArray())
      for (const auto& [k, e] : *v->Doc)
        if (test(e)) return true;
  }
  return false;
}

// ---- $type ----

const std::map<std::string, int, std::less<>>& TypeAliases() {
  // MinKey stands as -1 because queries write it that way, while its type byte is 255. The -2 for
  // "number" is an internal code that can be reached only by that name, as TypeCode refuses a
  // numeric -2.
  static const std::map<std::string, int, std::less<>> aliases = {{"double", tDouble},
                                                                  {"string", tString},
                                                                  {"object", tDocument},
                                                                  {"array", tArray},
                                                                  {"binData", tBinary},
                                                                  {"undefined", tUndefined},
                                                                  {"objectId", tObjectId},
                                                                  {"bool", tBool},
                                                                  {"date", tDate},
                                                                  {"null", tNull},
                                                                  {"regex", tRegex},
                                                                  {"dbPointer", tDbPointer},
                                                                  {"javascript", tCode},
                                                                  {"symbol", tSymbol},
                                                                  {"javascriptWithScope", tCodeWScope},
                                                                  {"int", tInt32},
                                                                  {"timestamp", tTimestamp},
                                                                  {"long", tInt64},
                                                                  {"decimal", tDecimal},
                                                                  {"minKey", -1},
                                                                  {"maxKey", tMaxKey},
                                                                  {"number", -2}};
  return aliases;
}

// The type code a $type argument names: a BSON type number, -1 for MinKey, -2 for any number.
int TypeCode(const BValue& arg) {
  if (arg.T == tString) {
    auto it = TypeAliases().find(arg.S);
    if (it == TypeAliases().end()) throw QueryError("Unknown type name alias: " + arg.S, 2);
    return it->second;
  }
  if (!arg.IsNumber()) throw QueryError("type must be represented as a number or a string", 14);
  const double d = NumberOf(arg);
  // Also catches NaN, which is unequal to itself.
  if (d != std::floor(d)) throw QueryError("Invalid numerical type code: " + std::to_string(d), 2);
  const int code = static_cast<int>(d);
  if (code == -1 || code == tMaxKey || (code >= tDouble && code <= tDecimal)) return code;
  throw QueryError("Invalid numerical type code: " + std::to_string(code), 2);
}

bool HasType(const BValue& v, int code) {
  if (code == -2) return v.IsNumber();
  if (code == -1) return v.T == tMinKey;
  return v.T == code;
}

// A list of types matches if one of them does. AnyValue tries the array itself before its
// elements, so both "array" and "int" match [1].
bool TypeMatch(const std::vector<const BValue*>& values, const BValue& arg) {
  std::vector<int> codes;
  if (arg.IsArray())
    for (const auto& [k, a] : *arg.Doc) codes.push_back(TypeCode(a));
  else
    codes.push_back(TypeCode(arg));
  for (int code : codes)
    if (AnyValue(values, [&](const BValue& v) { return HasType(v, code); })) return true;
  return false;
}

// ---- checks ----

bool IsValueOperator(const std::string& op) {
  static const std::set<std::string> ops = {"$eq",  "$ne",   "$gt",        "$gte",   "$lt",      "$lte",
                                            "$in",  "$nin",  "$exists",    "$regex", "$options", "$not",
                                            "$all", "$size", "$elemMatch", "$type"};
  return ops.count(op) != 0;
}

void CheckTopLevel(const BDoc& filter);

// Checks a filter's operators before a document is tried, so a bad filter fails even when no
// document would reach the bad part. OperatorsMatch relies on it: it dereferences the arrays and
// documents checked here without testing them again.
void CheckOperators(const BDoc& ops) {
  for (const auto& [op, arg] : ops) {
    if (!IsValueOperator(op)) throw QueryError("unknown operator: " + op, 2);
    if (op == "$in" || op == "$nin" || op == "$all") {
      if (!arg.IsArray()) throw QueryError(op + " needs an array", 2);
      for (const auto& [k, item] : *arg.Doc)
        if (item.T == tRegex) CompileRegex(item.S, item.S2);
    } else if (op == "$size") {
      if (!arg.IsNumber() || NumberOf(arg) != std::floor(NumberOf(arg)) || NumberOf(arg) < 0)
        throw QueryError("$size needs a number", 2);
    } else if (op == "$regex") {
      if (arg.T != tString && arg.T != tRegex) throw QueryError("$regex has to be a string", 2);
      // Looks at the sibling key, because $regex and $options form one condition and may come in
      // either order.
      const BValue* options = Find(ops, "$options");
      if (options && options->T != tString) throw QueryError("$options has to be a string", 2);
      if (arg.T == tRegex && options && !arg.S2.empty())
        throw QueryError("options set in both $regex and $options", 51075);
      // Options given by $options take the place of those inside the regex value; OperatorsMatch
      // makes the same choice when it matches.
      CompileRegex(arg.S, options ? options->S : arg.S2);
    } else if (op == "$options") {
      if (!Find(ops, "$regex")) throw QueryError("$options needs a $regex", 2);
    } else if (op == "$not") {
      if (arg.T == tRegex)
        CompileRegex(arg.S, arg.S2);
      else if (!arg.IsDocument())
        throw QueryError("$not needs a regex or a document", 2);
      else if (arg.Doc->empty())
        throw QueryError("$not cannot be empty", 2);
      else
        CheckOperators(*arg.Doc);
    } else if (op == "$elemMatch") {
      if (!arg.IsDocument()) throw QueryError("$elemMatch needs an Object", 2);
      // Decides between operators on the elements themselves, as in {$gt: 1}, and a filter on
      // element documents, as in {b: 1} or {$or: [...]}. ElemMatch uses the same test; if the two
      // differed, an argument would be matched in a form that was not checked.
      if (IsOperatorDoc(arg) && IsValueOperator(arg.Doc->front().first))
        CheckOperators(*arg.Doc);
      else
        CheckTopLevel(*arg.Doc);
    } else if (op == "$type") {
      // TypeCode is called here only for the error it throws; the code is worked out again when
      // matching.
      if (arg.IsArray())
        for (const auto& [k, a] : *arg.Doc) TypeCode(a);
      else
        TypeCode(arg);
    }
  }
}

bool MatchDoc(const BDoc& doc, const BDoc& filter);
bool OperatorsMatch(const std::vector<const BValue*>& values, bool missing, const BDoc& ops);

// One element has to meet the whole argument alone. With [1, 10], {$elemMatch: {$gt: 3, $lt: 8}}
// fails, while plain {$gt: 3, $lt: 8} succeeds because 10 meets the first and 1 the second.
bool ElemMatch(const std::vector<const BValue*>& values, const BValue& arg) {
  const bool onValues = IsOperatorDoc(arg) && IsValueOperator(arg.Doc->front().first);
  for (const BValue* v : values) {
    if (!v->IsArray()) continue;
    for (const auto& [k, e] : *v->Doc) {
      if (onValues) {
        // The element is passed as the only value and as not missing, so the operators see it like
        // a field of its own.
        if (OperatorsMatch({&e}, false, *arg.Doc)) return true;
      } else if (e.IsDocument() && MatchDoc(*e.Doc, *arg.Doc)) {
        return true;
      }
    }
  }
  return false;
}

// All operators must hold, but each one searches the values afresh, so different array elements
// may satisfy different operators.
bool OperatorsMatch(const std::vector<const BValue*>& values, bool missing, const BDoc& ops) {
  for (const auto& [op, arg] : ops) {
    bool ok;
    if (op == "$eq")
      ok = EqMatch(values, missing, arg);
    else if (op == "$ne")
      ok = !EqMatch(values, missing, arg);
    else if (op == "$exists")
      ok = Truthy(arg) == !values.empty();
    else if (op == "$in" || op == "$nin") {
      ok = false;
      // A regex inside the list is searched for rather than compared for equality, and $nin is the
      // plain negation, so it also matches documents without the field.
      for (const auto& [k, item] : *arg.Doc)
        if (item.T == tRegex ? AnyValue(values, [&](const BValue& v) { return RegexMatch(v, item.S, item.S2); })
                             : EqMatch(values, missing, item))
          ok = true;
      if (op == "$nin") ok = !ok;
    } else if (op == "$all") {
      // An empty $all matches nothing. Otherwise each item must be found, though not in the same
      // element: [1, 2] meets {$all: [2, 1]}.
      ok = !arg.Doc->empty();
      for (const auto& [k, item] : *arg.Doc)
        if (!(item.T == tRegex ? AnyValue(values, [&](const BValue& v) { return RegexMatch(v, item.S, item.S2); })
                               : EqMatch(values, missing, item)))
          ok = false;
    } else if (op == "$size") {
      const size_t n = static_cast<size_t>(NumberOf(arg));
      ok = false;
      // Counts the elements of the array a path reaches, not the number of values reached, and
      // does not look into nested arrays.
      for (const BValue* v : values)
        if (v->IsArray() && v->Doc->size() == n) ok = true;
    } else if (op == "$regex") {
      const BValue* options = Find(ops, "$options");
      const std::string& flags = options ? options->S : arg.S2;
      ok = AnyValue(values, [&](const BValue& v) { return RegexMatch(v, arg.S, flags); });
    } else if (op == "$options") {
      // Has no test of its own; the $regex beside it has already used the options.
      ok = true;
    } else if (op == "$not") {
      // Negates the whole group of operators, so {$not: {$gt: 5}} also matches when the field is
      // missing or is not a number.
      ok = arg.T == tRegex ? !AnyValue(values, [&](const BValue& v) { return RegexMatch(v, arg.S, arg.S2); })
                           : !OperatorsMatch(values, missing, *arg.Doc);
    } else if (op == "$elemMatch") {
      ok = ElemMatch(values, arg);
    } else if (op == "$type") {
      ok = TypeMatch(values, arg);
    } else {
      ok = CompareMatch(values, arg, op);
    }
    if (!ok) return false;
  }
  return true;
}

// Gathers the values once and then picks the kind of test. A document that does not begin with an
// operator is compared as a whole, so {a: {b: 1}} does not match when a holds further fields.
bool FieldMatches(const BDoc& doc, const std::string& path, const BValue& cond) {
  std::vector<const BValue*> values;
  bool missing = false;
  Values(doc, path, values, missing);
  if (cond.T == tRegex) return AnyValue(values, [&](const BValue& v) { return RegexMatch(v, cond.S, cond.S2); });
  if (!IsOperatorDoc(cond)) return EqMatch(values, missing, cond);
  return OperatorsMatch(values, missing, *cond.Doc);
}

// The counterpart of CheckOperators for whole filters, called back by it for $elemMatch. It
// compiles the regexes and makes sure that $and, $or and $nor hold nonempty arrays of documents,
// which MatchDoc takes for granted.
void CheckTopLevel(const BDoc& filter) {
  for (const auto& [key, cond] : filter) {
    if (key == "$and" || key == "$or" || key == "$nor") {
      if (!cond.IsArray() || cond.Doc->empty()) throw QueryError("$and/$or/$nor must be a nonempty array", 2);
      for (const auto& [i, sub] : *cond.Doc) {
        if (!sub.IsDocument()) throw QueryError("$or/$and/$nor entries need to be full objects", 2);
        CheckTopLevel(*sub.Doc);
      }
    } else if (!key.empty() && key[0] == '$') {
      throw QueryError("unknown top level operator: " + key, 2);
    } else if (cond.T == tRegex) {
      CompileRegex(cond.S, cond.S2);
    } else if (IsOperatorDoc(cond)) {
      CheckOperators(*cond.Doc);
    }
  }
}

// The entries of a filter are joined by "and", so an empty filter matches any document. The filter
// must have passed CheckTopLevel.
bool MatchDoc(const BDoc& doc, const BDoc& filter) {
  for (const auto& [key, cond] : filter) {
    if (key == "$and") {
      for (const auto& [i, sub] : *cond.Doc)
        if (!MatchDoc(doc, *sub.Doc)) return false;
    } else if (key == "$or" || key == "$nor") {
      bool any = false;
      for (const auto& [i, sub] : *cond.Doc)
        if (MatchDoc(doc, *sub.Doc)) any = true;
      // Covers both operators: $or fails when no branch matched, $nor when at least one did.
      if (any == (key == "$nor")) return false;
    } else if (!FieldMatches(doc, key, cond)) {
      return false;
    }
  }
  return true;
}

}  // namespace

namespace {

// An integer against a double, exactly, as the server compares them (9007199254740993 is above
// 9007199254740992.0, which a comparison through doubles would call equal).
int CompareIntDouble(int64_t i, double d) {
  // The bounds are 2^63 and -2^63, both exact as doubles. Past them the answer is known, and the
  // cast to int64_t below would be undefined.
  if (d >= 9223372036854775808.0) return -1;
  if (d < -9223372036854775808.0) return 1;
  const double whole = std::trunc(d);
  const auto w = static_cast<int64_t>(whole);
  if (i != w) return i < w ? -1 : 1;
  // With equal whole parts the fraction decides: 5 against 5.5 gives -1, and -5 against -5.5 gives
  // 1.
  return d > whole ? -1 : d < whole ? 1 : 0;
}

}  // namespace

// The one ordering behind equality, range operators and sort keys: negative, zero or positive.
// Past the first line both values have the same rank, though not always the same type.
int CompareValues(const BValue& a, const BValue& b) {
  if (int c = TypeRank(a.T) - TypeRank(b.T)) return Sign(c);
  switch (a.T) {
    case tDouble:
    case tInt32:
    case tInt64:
    case tDecimal: {
      const bool aInt = a.T == tInt32 || a.T == tInt64, bInt = b.T == tInt32 || b.T == tInt64;
      // Integers are compared as integers, since large int64 values would lose digits as doubles.
      if (aInt && bInt) return a.I < b.I ? -1 : a.I > b.I;
      const double x = NumberOf(a), y = NumberOf(b);
      // NaN is equal to itself and below all other numbers, which keeps the order total for
      // sorting.
      if (std::isnan(x) || std::isnan(y)) return std::isnan(x) && std::isnan(y) ? 0 : std::isnan(x) ? -1 : 1;
      if (aInt && b.T == tDouble) return CompareIntDouble(a.I, y);
      if (bInt && a.T == tDouble) return -CompareIntDouble(b.I, x);
      return x < y ? -1 : x > y;
    }
    case tString:
    case tSymbol:
    case tCode: return Sign(a.S.compare(b.S));
    case tDocument: return CompareDocs(*a.Doc, *b.Doc, true);
    case tArray: return CompareDocs(*a.Doc, *b.Doc, false);
    case tBinary:
      // Binary values are ordered by length, then subtype, and only then by their bytes.
      if (a.S.size() != b.S.size()) return a.S.size() < b.S.size() ? -1 : 1;
      if (a.Sub != b.Sub) return a.Sub < b.Sub ? -1 : 1;
      return Sign(a.S.compare(b.S));
    case tObjectId: return Sign(a.S.compare(b.S));
    case tBool:
    case tDate: return a.I < b.I ? -1 : a.I > b.I;
    // Compared unsigned, because the seconds fill the upper half and from 2^31 on would make the
    // signed value negative.
    case tTimestamp: return static_cast<uint64_t>(a.I) < static_cast<uint64_t>(b.I) ? -1 : a.I != b.I;
    case tRegex:
      if (int c = a.S.compare(b.S)) return Sign(c);
      return Sign(a.S2.compare(b.S2));
    default: return 0;
  }
}

void CheckFilter(const BDoc& filter) { CheckTopLevel(filter); }

bool Matches(const BDoc& doc, const BDoc& filter) { return MatchDoc(doc, filter); }

// Gives a copy of the value a document sorts by, so it does not depend on the document's lifetime.
// For {a: [3, 1, 2]} it is 1 ascending and 3 descending; a missing field sorts as null.
BValue SortKey(const BDoc& doc, const std::string& path, bool ascending) {
  std::vector<const BValue*> values;
  bool missing = false;
  Values(doc, path, values, missing);
  // an array sorts by its least element ascending, by its greatest descending
  const BValue* best = nullptr;
  auto consider = [&](const BValue& v) {
    if (!best || (ascending ? CompareValues(v, *best) < 0 : CompareValues(v, *best) > 0)) best = &v;
  };
  for (const BValue* v : values) {
    // An empty array has no element to offer and therefore stands for itself.
    if (v->IsArray() && !v->Doc->empty())
      for (const auto& [k, e] : *v->Doc) consider(e);
    else
      consider(*v);
  }
  return best ? *best : BValue();
}

// Project takes its mode from the listed fields and expects them to agree, so this check has to
// come first. _id is left out because it may be switched off in an inclusion, as in {a: 1, _id:
// 0}.
void CheckProjection(const BDoc& projection) {
  bool include = false, exclude = false;
  for (const auto& [key, v] : projection) {
    if (key == "_id") continue;
    (Truthy(v) ? include : exclude) = true;
  }
  if (include && exclude) throw QueryError("Projection cannot have a mix of inclusion and exclusion.", 2);
}

namespace {

BDoc ApplyPaths(const BDoc& doc, const std::vector<std::vector<std::string>>& paths, size_t depth, bool include);

// A path into an array goes into each of its documents (and arrays); an inclusion keeps no other element.
std::vector<BValue> ApplyPathsToArray(const BDoc& array, const std::vector<std::vector<std::string>>& paths,
                                      size_t depth, bool include) {
  // The depth is passed on unchanged, since an array uses up no path part. For "a.b" on [1, {b: 2,
  // c: 3}] an inclusion gives [{b: 2}] and an exclusion [1, {c: 3}].
  std::vector<BValue> out;
  for (const auto& [index, element] : array) {
    if (element.IsDocument())
      out.push_back(BValue::Document(ApplyPaths(*element.Doc, paths, depth, include)));
    else if (element.IsArray())
      out.push_back(BValue::Array(ApplyPathsToArray(*element.Doc, paths, depth, include)));
    else if (!include)
      out.push_back(element);
  }
  return out;
}

// Keeps (include) or drops (exclude) the paths listed, recursing into embedded documents and arrays.
BDoc ApplyPaths(const BDoc& doc, const std::vector<std::vector<std::string>>& paths, size_t depth, bool include) {
  BDoc out;
  // Walks the document rather than the projection, so the fields keep the document's order.
  for (const auto& [key, value] : doc) {
    bool whole = false;
    std::vector<std::vector<std::string>> deeper;
    for (const auto& p : paths) {
      // Each path here is longer than `depth`: SplitPath gives at least one part, and only paths
      // with parts left are passed down in `deeper`.
      if (p[depth] != key) continue;
      if (p.size() == depth + 1)
        whole = true;
      else
        deeper.push_back(p);
    }
    // A path that ends at this field outweighs longer ones below it: with "a" and "a.b" the whole
    // of a is kept or dropped.
    if (whole) {
      if (include) out.emplace_back(key, value);
      continue;
    }
    if (!deeper.empty() && value.IsDocument()) {
      out.emplace_back(key, BValue::Document(ApplyPaths(*value.Doc, deeper, depth + 1, include)));
      continue;
    }
    if (!deeper.empty() && value.IsArray()) {
      out.emplace_back(key, BValue::Array(ApplyPathsToArray(*value.Doc, deeper, depth + 1, include)));
      continue;
    }
    // Reached by fields no path names, and by plain values where a path wanted to go deeper; an
    // exclusion keeps both and an inclusion drops both.
    if (!include) out.emplace_back(key, value);
  }
  return out;
}

}  // namespace

BDoc Project(const BDoc& doc, const BDoc& projection) {
  if (projection.empty()) return doc;
  bool include = false, idOff = false;
  std::vector<std::vector<std::string>> paths;
  for (const auto& [key, v] : projection) {
    if (key == "_id") {
      idOff = !Truthy(v);
      continue;
    }
    include = Truthy(v);
    paths.emplace_back();
    SplitPath(key, paths.back());
  }
  // With no other field listed, _id alone sets the mode: {_id: 0} is an exclusion that keeps the
  // rest.
  if (paths.empty()) include = !idOff;  // {_id: 1} alone keeps _id alone
  // _id is included unless switched off, so {a: 1} keeps a and _id, while {a: 1, _id: 0} keeps a
  // alone. In an exclusion it is dropped only on request, which the next line adds.
  if (include && !idOff) paths.push_back({"_id"});
  if (!include && idOff) paths.push_back({"_id"});
  return ApplyPaths(doc, paths, 0, include);
}

}  // namespace lds::mongod
