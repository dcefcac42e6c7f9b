// The namer and the rules of each output's names.
#include "engine/outputs/UNamer.h"

#include <unordered_map>
#include <unordered_set>

#include "core/SysUtils.h"
#include "core/WideText.h"
#include "engine/outputs/UDBHelper.h"
#include "engine/outputs/UXmlWriter.h"

namespace lds {

namespace {

// Two reasons of one name, said together.
std::string BothReasons(const std::string& first, const std::string& second) {
  if (first.empty()) return second;
  if (second.empty()) return first;
  // The second reason gives up its first eight characters, the length of ", since ": ", since A"
  // and ", since B" join as ", since A, and B". A reason opening with ", whose " loses just as
  // many, so a new reason needs an opening of that length.
  return first + ", and " + second.substr(std::string_view(", since ").size());
}

// Tab, LF and CR stay; the other control characters up to 0x9F and the noncharacters U+FFFE and
// U+FFFF go.
bool IsHtmlDropped(char32_t cp) {
  return (cp < 0x20 && cp != '\t' && cp != '\n' && cp != '\r') || (cp >= 0x7F && cp <= 0x9F) || cp == 0xFFFE ||
         cp == 0xFFFF;
}

}  // namespace

TRenameGroups RenamesByReason(const std::vector<TRename>& renamed) {
  // Names the output could not write as they are first, then those renamed for the name they met.
  TRenameGroups groups;
  for (const bool met : {false, true})
    for (const TRename& r : renamed) {
      if (r.Met != met) continue;
      auto at = groups.begin();
      while (at != groups.end() && at->first != r.Reason) ++at;
      // A new group goes to the end, so groups keep the order in which their reasons first appear.
      if (at == groups.end()) at = groups.insert(groups.end(), {r.Reason, {}});
      at->second.emplace_back(r.From, r.To);
    }
  return groups;
}

// Works in two passes over one table of taken keys. Names that the rule leaves unchanged claim
// their keys first; the others are then placed in input order, numbered from _2 where needed. With
// keys that are the names themselves, "a", "a", "a_2" becomes "a", "a_3", "a_2": the second "a"
// cannot take "a_2", which is already held.
TDistinctNames MakeNamesDistinct(const std::vector<std::string>& names, const TNameRule& rule) {
  const size_t n = names.size();
  TDistinctNames out;
  out.Names.resize(n);
  std::vector<std::string> why(n);
  std::vector<char> settled(n, 0);
  std::unordered_map<std::string, size_t> held;  // key -> the name that holds it
  // The names the reader takes as they are come first: no rename may take their place.
  for (size_t i = 0; i < n; ++i) {
    out.Names[i] = rule.Fit(names[i], {}, &why[i]);
    if (out.Names[i] != names[i]) continue;
    why[i].clear();
    auto [at, added] = held.emplace(rule.Key(out.Names[i]), i);
    if (added) {
      settled[i] = 1;
    } else {
      // Names equal byte for byte get the twin reason; names that differ but share a key get the
      // other.
      why[i] = names[at->second] == names[i] ? rule.TwinReason : rule.SameReason;
    }
  }
  for (size_t i = 0; i < n; ++i) {
    if (settled[i]) continue;
    std::string name = out.Names[i];
    const bool fitted = name != names[i];
    // An unchanged name is unsettled only because its key was taken, so it is numbered at once. A
    // fitted name may stand if its key is free.
    if (!fitted || held.contains(rule.Key(name))) {
      // Ends only because different suffixes lead to different keys; a rule whose Fit lost the
      // suffix would loop forever.
      for (int k = 2;; ++k) {
        name = rule.Fit(names[i], "_" + std::to_string(k), nullptr);
        if (!held.contains(rule.Key(name))) break;
      }
      // A fitted name that only met another keeps its own reason; one written as it is was renamed
      // for the name it met.
      if (fitted && why[i].empty()) {
        // This lookup finds an entry without fail, since a fitted name enters the block only when
        // its key is held.
        const size_t other = held.find(rule.Key(out.Names[i]))->second;
        why[i] = names[other] == names[i] ? rule.TwinReason : rule.SameReason;
      }
    }
    held.emplace(rule.Key(name), i);
    out.Names[i] = name;
    // The last value marks a name changed only because it met another; RenamesByReason lists those
    // after the rest.
    out.Renamed.push_back({i, names[i], name, why[i], !fitted});
  }
  return out;
}

std::string AnsiLossReason() { return ", since the encoding \"ANSI\" cannot hold every character of them"; }

// Copies the bytes of each character that ANSI holds and writes one "?" for any other, so
// different names can come out equal.
std::string AnsiName(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  size_t pos = 0;
  while (pos < name.size()) {
    const size_t start = pos;
    const char32_t cp = NextCodePoint(name, pos);
    // A real U+FFFD takes three bytes in UTF-8, so one read from a single byte stands for an
    // invalid byte.
    const bool invalid = cp == 0xFFFD && pos == start + 1;
    if (invalid || !AnsiHolds(cp))
      out += '?';
    else
      out.append(name, start, pos - start);
  }
  return out;
}

std::string ValidUtf8Name(std::string_view name) {
  if (IsValidUtf8(name)) return std::string(name);
  return Utf16ToUtf8(Utf8ToUtf16(name));
}

namespace {

// The SQL rule; `tables` for a set's table names.
TNameRule SqlRule(const TDBHelper& helper, const std::string& dialect, bool ansi, bool tables) {
  TNameRule rule;
  std::string limits = helper.NameLimits().Text;
  std::string same = helper.SameNamesText(dialect);
  if (tables) {
    // The helper words its limits for columns; for tables the same sentences are reworded.
    for (std::string* text : {&limits, &same}) {
      *text = StringReplaceAll(*text, "column name", "table name");
      *text = StringReplaceAll(*text, "one column", "one table");
    }
  }
  const std::string nameless =
      tables ? ", since no SQL table can be nameless" : ", since no SQL column can be nameless";
  const std::string limitsReason = limits.empty() ? std::string() : ", since " + limits;
  // The helper is captured by reference, here and in Key, so it must outlive the rule. The steps
  // build on each other: trimming may leave an empty name, and the dialect's limits are applied to
  // the text after any ANSI replacement.
  rule.Fit = [&helper, ansi, nameless, limitsReason, tables](std::string_view name, std::string_view suffix,
                                                             std::string* why) {
    std::string reason;
    std::string base = tables ? Trim(name) : std::string(name);
    if (base.size() != name.size()) reason = ", since blanks at either end are no part of a table name";
    // Tested after trimming, so a table name of blanks alone also becomes "_"; its reason then
    // replaces the one about blanks.
    if (base.empty()) {
      base = "_";
      reason = nameless;
    }
    if (ansi && !AnsiHoldsAll(base)) {
      base = AnsiName(base);
      reason = BothReasons(reason, AnsiLossReason());
    }
    const std::string fitted = helper.FitName(base);
    if (fitted != base) reason = BothReasons(reason, limitsReason);
    if (why) *why = fitted == name ? std::string() : reason;
    // The suffix is handed to FitName and not appended afterwards, where it could push a name of
    // full length past the limit.
    return suffix.empty() ? fitted : helper.FitName(base, suffix);
  };
  // Keys follow the dialect's own comparison, so names spelled differently can still collide, as
  // they do under MySQL's case folding.
  rule.Key = [&helper, tables](std::string_view written) {
    return helper.ColumnNameKey(tables ? Trim(written) : std::string(written));
  };
  rule.SameReason = ", since " + same;
  if (tables) rule.TwinReason = ", since two tables are given one name";
  return rule;
}

}  // namespace

TNameRule SqlColumnRule(const TDBHelper& helper, const std::string& dialect, bool ansi) {
  return SqlRule(helper, dialect, ansi, false);
}

TNameRule SqlTableRule(const TDBHelper& helper, const std::string& dialect, bool ansi) {
  return SqlRule(helper, dialect, ansi, true);
}

// Repairs the encoding first, then line breaks, then what ANSI cannot hold, joining the reasons on
// the way. The key is the written text itself, so only identical headers collide.
TNameRule DelimitedHeaderRule(bool replaceLineBreaks, bool ansi) {
  TNameRule rule;
  rule.Fit = [replaceLineBreaks, ansi](std::string_view name, std::string_view suffix, std::string* why) {
    std::string reason;
    std::string out = ValidUtf8Name(name);
    if (out != name) reason = ", since it holds bytes that are no UTF-8";
    if (replaceLineBreaks && out.find_first_of("\r\n") != std::string::npos) {
      std::string blanks;
      for (size_t k = 0; k < out.size(); ++k) {
        // A CR LF pair gives one blank and its LF is skipped: "A\r\nB" becomes "A B", while two
        // LFs give two blanks.
        const bool crlf = out[k] == '\r' && k + 1 < out.size() && out[k + 1] == '\n';
        blanks += out[k] == '\r' || out[k] == '\n' ? ' ' : out[k];
        k += crlf ? 1 : 0;
      }
      out = std::move(blanks);
      reason = BothReasons(reason, ", whose header writes each line break in a name as a blank");
    }
    if (ansi && !AnsiHoldsAll(out)) {
      out = AnsiName(out);
      reason = BothReasons(reason, AnsiLossReason());
    }
    if (why) *why = reason;
    return out + std::string(suffix);
  };
  rule.Key = [](std::string_view written) { return std::string(written); };
  return rule;
}

// Dropping characters can make two names equal; the key is the text after dropping, so
// MakeNamesDistinct still tells them apart by number.
TNameRule HtmlHeaderRule() {
  TNameRule rule;
  rule.Fit = [](std::string_view name, std::string_view suffix, std::string* why) {
    std::string reason;
    std::string valid = ValidUtf8Name(name);
    if (valid != name) reason = ", since it holds bytes that are no UTF-8";
    std::string out;
    size_t pos = 0;
    bool dropped = false;
    while (pos < valid.size()) {
      const size_t start = pos;
      if (IsHtmlDropped(NextCodePoint(valid, pos)))
        dropped = true;
      else
        out.append(valid, start, pos - start);
    }
    if (dropped) reason = BothReasons(reason, ", since an HTML page holds no control character");
    if (why) *why = reason;
    return out + std::string(suffix);
  };
  rule.Key = [](std::string_view written) { return std::string(written); };
  return rule;
}

// Takes no ANSI flag, because the JSON writer's QuoteKey escapes the characters that Windows-1252
// cannot hold, and the key survives whole.
TNameRule JsonKeyRule() {
  TNameRule rule;
  rule.Fit = [](std::string_view name, std::string_view suffix, std::string* why) {
    std::string out = ValidUtf8Name(name);
    if (why) *why = out != name ? ", since it holds bytes that are no UTF-8" : "";
    return out + std::string(suffix);
  };
  rule.Key = [](std::string_view written) { return std::string(written); };
  return rule;
}

TNameRule XmlNameRule(bool attributes, bool ansi) {
  TNameRule rule;
  rule.Fit = [attributes, ansi](std::string_view name, std::string_view suffix, std::string* why) {
    const std::string given(name);
    std::string out = TXmlWriter::MakeXmlName(given, ansi);
    std::string reason;
    if (out != given) {
      // Made a second time without the ANSI limit to find the cause: a difference from the given
      // name is due to XML's rules, a difference from out to the encoding.
      const std::string any = TXmlWriter::MakeXmlName(given, false);
      if (any != given)
        reason =
            ", since an XML name holds only letters, digits, \"_\", \"-\" and \".\" and begins with a letter or \"_\"";
      if (ansi && any != out) reason = BothReasons(reason, AnsiLossReason());
    }
    // Added after the name is made; the numbering's "_" and digits are allowed in an XML name.
    out += suffix;
    // An attribute of that name declares the record's namespace: readers would lose the field.
    if (attributes && out == "xmlns") {
      out += '_';
      reason = BothReasons(reason, ", since an attribute named xmlns declares a namespace");
    }
    if (why) *why = reason;
    return out;
  };
  rule.Key = [](std::string_view written) { return std::string(written); };
  rule.TwinReason = ", since two fields are given one name";
  return rule;
}

}  // namespace lds
