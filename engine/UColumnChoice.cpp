// A choice of columns.
#include "engine/UColumnChoice.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <optional>
#include <unordered_set>

#include "core/SysUtils.h"

namespace lds {

namespace {

// Cuts at each separator and keeps empty pieces, so n separators give n+1 parts and an empty text
// gives one empty part. Callers read parts by position, so dropping empties would shift them:
// "a##x" must give "a", "" and "x".
std::vector<std::string> SplitKeepEmpty(const std::string& s, char sep) {
  std::vector<std::string> parts;
  size_t pos = 0;
  for (;;) {
    size_t at = s.find(sep, pos);
    parts.push_back(s.substr(pos, at == std::string::npos ? std::string::npos : at - pos));
    if (at == std::string::npos) break;
    // After a separator at the very end, pos equals the text's length; substr accepts that and
    // yields the empty last part.
    pos = at + 1;
  }
  return parts;
}

std::string Quoted(const std::string& s) { return "\"" + s + "\""; }

// The value 0 to 15 of a hex digit in either letter case, or -1 for any other character, which the
// caller takes as "no code here".
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// What a "Fields" value cannot hold as it is: its separators, the escape's own sign, and a line break,
// which would end the session file's line.
bool CodedAnywhere(char c) { return c == '%' || c == '|' || c == '#' || c == '\r' || c == '\n'; }

// What the reader's trimming takes from either end of a part: blanks and control characters.
bool TrimmedAtEnds(char c) { return c != '\0' && static_cast<unsigned char>(c) <= ' '; }

}  // namespace

// Works in two passes, because whether a blank's code is undone depends on its place: only an
// unbroken run of such codes at either end counts. "%20a%20b%20" becomes " a%20b ", the middle
// code staying as written. Each code is undone once and its result is not read again, so "%2541"
// gives "%41".
std::string UnescapeFieldsPart(const std::string& text) {
  if (text.find('%') == std::string::npos) return text;
  // The text as literal characters and codes ("%" and two hex digits), read from the left.
  struct TToken {
    char Char;
    bool Code;
    size_t At;  ///< where it is written
  };
  std::vector<TToken> tokens;
  tokens.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // Both digits must lie within the text, so a "%" among the last two characters is literal.
    // When the digits do not fit, only the "%" is consumed and the next character may start a code
    // of its own.
    if (text[i] == '%' && i + 2 < text.size()) {
      const int high = HexValue(text[i + 1]), low = HexValue(text[i + 2]);
      if (high >= 0 && low >= 0) {
        // For "%7C" this is 7 * 16 + 12 = 124, the character "|".
        tokens.push_back({static_cast<char>(high * 16 + low), true, i});
        i += 2;
        continue;
      }
    }
    tokens.push_back({text[i], false, i});
  }
  // The two counts are in tokens, not characters. The trailing one stops where the leading one
  // ended, so a text made only of blank codes, such as "%20%20", is counted once: lead 2, trail 0.
  auto blankCode = [](const TToken& t) { return t.Code && TrimmedAtEnds(t.Char); };
  size_t lead = 0, trail = 0;
  while (lead < tokens.size() && blankCode(tokens[lead])) ++lead;
  while (trail < tokens.size() - lead && blankCode(tokens[tokens.size() - 1 - trail])) ++trail;
  std::string r;
  r.reserve(text.size());
  for (size_t i = 0; i < tokens.size(); ++i) {
    const TToken& t = tokens[i];
    if (!t.Code) {
      r += t.Char;
    } else if (CodedAnywhere(t.Char) || i < lead || i >= tokens.size() - trail) {
      r += t.Char;
    } else {
      r += text.substr(t.At, 3);  // a code of another character is text as written ("%41" stays)
    }
  }
  return r;
}

// Leaves a text alone when trimming and unescaping would both give it back and it holds no
// separator or line break. "50%" and "%41" therefore stay as they are, while "%7C" would be read
// as "|" and is written "%257C".
std::string EscapeFieldsPart(const std::string& text) {
  const bool plain = Trim(text) == text &&
                     std::none_of(text.begin(), text.end(), [](char c) { return c != '%' && CodedAnywhere(c); }) &&
                     UnescapeFieldsPart(text) == text;
  if (plain) return text;
  // From here every "%" is coded, even one that would be harmless alone: "50%|x" becomes
  // "50%25%7Cx". Blanks are coded only in the runs at the ends, so " a b " becomes "%20a b%20".
  size_t lead = 0, trail = 0;
  while (lead < text.size() && TrimmedAtEnds(text[lead])) ++lead;
  while (trail < text.size() - lead && TrimmedAtEnds(text[text.size() - 1 - trail])) ++trail;
  std::string r;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (CodedAnywhere(c) || i < lead || i >= text.size() - trail)
      r += "%" + IntToHex(static_cast<unsigned char>(c), 2);
    else
      r += c;
  }
  return r;
}

// A blank value is an empty choice, but an empty entry among others is an error: a trailing "|"
// leaves an entry with a single part, which raises.
TColumnChoice ParseFieldsValue(const std::string& value) {
  TColumnChoice columns;
  if (Trim(value).empty()) return columns;
  for (const std::string& entry : SplitKeepEmpty(value, '|')) {
    // The cuts come before the escapes are undone, so a "%23" or "%7C" inside a name cannot split
    // it. Parts may be empty: "city###" is a valid entry with no field.
    const std::vector<std::string> parts = SplitKeepEmpty(Trim(entry), '#');
    if (parts.size() < 4)
      throw Exception("The session's Fields value is not understood: \"" + Trim(entry) +
                      "\" is not a field's four parts joined by \"#\"");
    // Blanks typed around a part are no part of a name; a name's own are written as codes.
    TChosenColumn c;
    // Trimming must come before unescaping; the other way round, blanks that were written as codes
    // to keep them would be cut off. IsNumeric has no place in the text and keeps its default of
    // false.
    c.Name = UnescapeFieldsPart(Trim(parts[0]));
    c.Field = UnescapeFieldsPart(Trim(parts[1]));
    c.DateFormat = UnescapeFieldsPart(Trim(parts[2]));
    c.NullIf = UnescapeFieldsPart(Trim(parts[3]));
    columns.push_back(std::move(c));
  }
  return columns;
}

// Writes the name before the field, the order ParseFieldsValue reads, not the order of the
// record's members. Separators inside a part are escaped, so the "#" and "|" added here are the
// only bare ones. IsNumeric is not written.
std::string FieldsValueText(const TColumnChoice& columns) {
  std::string fields;
  for (size_t i = 0; i < columns.size(); ++i) {
    const TChosenColumn& c = columns[i];
    if (i) fields += "|";
    fields += EscapeFieldsPart(c.Name) + "#" + EscapeFieldsPart(c.Field) + "#" + EscapeFieldsPart(c.DateFormat) + "#" +
              EscapeFieldsPart(c.NullIf);
  }
  return fields;
}

// Turns the 1-based numbers of the text into 0-based ones: "1|3" gives 0 and 2, and "0" gives -1,
// which UnknownColumnReason later reports. The smallest 64-bit value is not lowered, as signed
// overflow is undefined.
std::vector<int64_t> ParseColumnsValue(const std::string& value) {
  std::vector<int64_t> numbers;
  const std::string text = Trim(value);
  if (text.empty()) return numbers;
  for (const std::string& part : SplitKeepEmpty(text, '|')) {
    const std::optional<int64_t> n = TryStrToInt64(Trim(part));
    if (!n)
      throw Exception("The session has \"Columns=" + text + "\", in which \"" + Trim(part) +
                      "\" is no column's number: each part is a whole number, the first column 1");
    // Kept as written, to be said where it is read: below 1 it names no column.
    numbers.push_back(*n == INT64_MIN ? *n : *n - 1);
  }
  return numbers;
}

// The reverse of ParseColumnsValue: 0 and 2 give "1|3". The largest 64-bit value is written
// unraised, since adding 1 would overflow.
std::string ColumnsValueText(const std::vector<int64_t>& numbers) {
  std::string text;
  for (size_t i = 0; i < numbers.size(); ++i)
    text += (i ? "|" : "") + std::to_string(numbers[i] == INT64_MAX ? numbers[i] : numbers[i] + 1);
  return text;
}

// A missing "MapColumns" differs from one set to false: for "SetTypeNTo1", missing leaves
// NumbersRead false, while either value makes it true. For "SetTypeNToN" with neither a true
// "MapColumns" nor "Fields", both flags stay false.
TChoiceKeys ReadChoiceKeys(const std::string& setType, std::optional<bool> mapColumns, bool hasFields) {
  TChoiceKeys keys;
  // A file per collection whose columns were not chosen gives each file all of its own; "Fields"
  // alone, as a person writes it, is a choice all the same.
  keys.Chosen = setType != "SetTypeNToN" || mapColumns.value_or(false) || hasFields;
  // A many-to-one session written before columns could be chosen (no "MapColumns") kept numbers that
  // were never chosen.
  keys.NumbersRead = keys.Chosen && (setType != "SetTypeNTo1" || mapColumns.has_value());
  return keys;
}

TChoiceKeys ReadChoiceKeys(TIniFile& ini, const std::string& section, const std::string& setType) {
  // Stays empty unless the key exists. Reading it straight with a default of false would make a
  // missing key look like a written one and switch on the numbers of a many-to-one session.
  std::optional<bool> mapColumns;
  if (ini.ValueExists(section, "MapColumns")) mapColumns = ini.ReadBool(section, "MapColumns", false);
  return ReadChoiceKeys(setType, mapColumns, !Trim(ini.ReadString(section, "Fields", "")).empty());
}

// Returns the first problem found, as a phrase starting with "has", so the caller puts the subject
// before it. Entries without any numbers pass, as "Fields" alone is a full choice.
std::string ChoiceKeysProblem(const TColumnChoice& columns, const std::vector<int64_t>& numbers) {
  const std::string how =
      "choose the columns on the destination page and save the session, or write each chosen column in "
      "\"Fields\" as <name>#<field>#<date format>#<NullIf>, <field> the name of the field it is taken from";
  for (size_t k = 0; k < columns.size(); ++k)
    if (columns[k].Field.find('.') != std::string::npos)
      return "has " + Quoted(columns[k].Field) + " in entry " + std::to_string(k + 1) +
             " of \"Fields\", a path into a document: a column is a top-level field of the documents, exported "
             "whole (an embedded document as its JSON); write the top-level field " +
             Quoted(columns[k].Field.substr(0, columns[k].Field.find('.')));
  // Tested before the lengths are compared, because that test would also catch this case but with
  // a less fitting message.
  if (!numbers.empty() && columns.empty())
    return "has \"Columns\" without \"Fields\": numbers alone say nothing of the fields they stand for, which move "
           "as the data changes; " +
           how;
  if (!numbers.empty() && numbers.size() != columns.size())
    return "has " + std::to_string(numbers.size()) + (numbers.size() == 1 ? " number" : " numbers") +
           " in \"Columns\" and " + std::to_string(columns.size()) + (columns.size() == 1 ? " entry" : " entries") +
           " in \"Fields\": each chosen column has one of each, so which field each column holds cannot be known; " +
           how;
  return {};
}

// Adds one element to Fields for each column, known or not, so index k means the same column in
// the entries, the numbers and the result. With source fields id, name, city, an older entry
// "city" with number 2 is known; once that position holds "zip", k goes to Unknown. A field the
// entry names itself is taken without a look at sourceFields.
TChoiceReading ReadChoice(const TColumnChoice& columns, const std::vector<int64_t>& numbers,
                          const TStringList& sourceFields) {
  TChoiceReading reading;
  std::unordered_set<std::string> fields(sourceFields.begin(), sourceFields.end());
  // Numbers without entries (an older .ula kept numbers alone) are columns whose field nothing names.
  const size_t count = std::max(columns.size(), numbers.size());
  for (size_t k = 0; k < count; ++k) {
    const TChosenColumn none;
    const TChosenColumn& c = k < columns.size() ? columns[k] : none;
    std::string field;
    if (!c.Field.empty()) {
      field = c.Field;
    } else if (numbers.empty()) {
      // No numbers: an entry named as a field of the data is that field.
      if (!c.Name.empty() && fields.contains(c.Name)) field = c.Name;
    } else if (k < numbers.size()) {
      // An older entry is known where its number still holds the field of its name; a renamed column,
      // or one whose number holds another field now, cannot be told from the data.
      const int64_t n = numbers[k];
      // The range tests must precede the lookup; they also ensure that n fits the int index, being
      // below Count().
      if (!c.Name.empty() && n >= 0 && n < sourceFields.Count() && sourceFields[static_cast<int>(n)] == c.Name)
        field = c.Name;
    }
    if (field.empty()) reading.Unknown.push_back(k);
    reading.Fields.push_back(field);
  }
  return reading;
}

// Prefers the saved name, then the entry's position, and uses the kept number only when there is
// no name. Positions and numbers are shown from 1, so a kept 2 reads "column 3".
std::string ChoiceColumnText(const TColumnChoice& columns, const std::vector<int64_t>& numbers, size_t k) {
  if (k < columns.size() && !columns[k].Name.empty()) return "the column " + Quoted(columns[k].Name);
  if (k >= numbers.size()) return "the column of entry " + std::to_string(k + 1) + " of \"Fields\"";
  return "column " + std::to_string(numbers[k] == INT64_MAX ? numbers[k] : numbers[k] + 1) + " of \"Columns\"";
}

// Meant for a k that ReadChoice put in Unknown: the last message takes it as settled that the
// field at the number does not bear the column's name. Each result is a clause without a full
// stop, as ChoiceRefusal sets it in brackets.
std::string UnknownColumnReason(const TColumnChoice& columns, const std::vector<int64_t>& numbers, size_t k,
                                const TStringList& sourceFields, const std::string& sourceDesc) {
  const std::string number =
      k < numbers.size() ? std::to_string(numbers[k] == INT64_MAX ? numbers[k] : numbers[k] + 1) : std::string();
  if (k >= columns.size()) {
    // The kept number is 0-based, so with 5 fields a kept 5, shown as 6, is already past the end.
    const bool past = k < numbers.size() && numbers[k] >= sourceFields.Count();
    return "the session keeps only its number, " + number + ", in \"Columns\", " +
           (past ? "past the last column of the data of " + Quoted(sourceDesc) + ", which has " +
                       std::to_string(sourceFields.Count()) + (sourceFields.Count() == 1 ? " column" : " columns")
                 : std::string("and a number says nothing of the field it stood for"));
  }
  const std::string& name = columns[k].Name;
  if (k >= numbers.size())
    return "it names no field it is taken from, and the data of " + Quoted(sourceDesc) + " has no field " +
           Quoted(name);
  const int64_t n = numbers[k];
  if (n < 0) return "its number, " + number + ", names no column: the first column is 1";
  if (n >= sourceFields.Count())
    return "its number, " + number + ", is past the last column of the data of " + Quoted(sourceDesc) + ", which has " +
           std::to_string(sourceFields.Count()) + (sourceFields.Count() == 1 ? " column" : " columns");
  return "its number, " + number + ", holds the field " + Quoted(sourceFields[static_cast<int>(n)]) +
         " in the data of " + Quoted(sourceDesc) + " now";
}

// Takes the field from the reading first, then the column's own name if the data has such a field,
// else a placeholder. An entry "city" whose number now holds "zip" is given "city" if the data
// still has it; a column kept by number alone and not known becomes "<name>#<field>##".
std::string MendedFieldsValue(const TColumnChoice& columns, const std::vector<int64_t>& numbers,
                              const TChoiceReading& reading, const TStringList& sourceFields, bool& placeholders) {
  std::unordered_set<std::string> fields(sourceFields.begin(), sourceFields.end());
  // Set on every call, so what the caller's variable held before does not matter.
  placeholders = false;
  TColumnChoice mended;
  const size_t count = std::max({columns.size(), numbers.size(), reading.Fields.size()});
  for (size_t k = 0; k < count; ++k) {
    TChosenColumn c = k < columns.size() ? columns[k] : TChosenColumn{};
    const std::string known = k < reading.Fields.size() ? reading.Fields[k] : std::string();
    if (!known.empty()) {
      c.Field = known;
      if (c.Name.empty()) c.Name = known;  // a column kept by its number alone is named as its field
    } else if (!c.Name.empty() && fields.contains(c.Name)) {
      // A column that kept its field's name: where no column was renamed, "Fields" alone mends it.
      c.Field = c.Name;
    } else {
      c.Field = "<field>";
      if (c.Name.empty()) c.Name = "<name>";
      placeholders = true;
    }
    mended.push_back(std::move(c));
  }
  return FieldsValueText(mended);
}

std::string ChoiceRefusal(const TColumnChoice& columns, const std::vector<int64_t>& numbers,
                          const TChoiceReading& reading, const TStringList& sourceFields,
                          const std::string& sessionText, const std::string& sourceDesc) {
  // An empty text means there is nothing to refuse. Past this line Unknown holds at least one
  // column, which the call to front() below relies on.
  if (reading.Known()) return {};
  const bool one = reading.Unknown.size() == 1;
  std::string text = sessionText + " cannot run its chosen columns as saved: ";
  if (one) {
    const size_t k = reading.Unknown.front();
    text += "the field of " + ChoiceColumnText(columns, numbers, k) + " cannot be known (" +
            UnknownColumnReason(columns, numbers, k, sourceFields, sourceDesc) + ")";
  } else {
    text += "the fields of " + std::to_string(reading.Unknown.size()) + " of its " +
            std::to_string(reading.Fields.size()) + " columns cannot be known: ";
    for (size_t u = 0; u < reading.Unknown.size(); ++u) {
      const size_t k = reading.Unknown[u];
      text += (u ? "; " : "") + ChoiceColumnText(columns, numbers, k) + " (" +
              UnknownColumnReason(columns, numbers, k, sourceFields, sourceDesc) + ")";
    }
  }
  bool placeholders = false;
  // Must run before the sentence is finished, since it sets the flag that picks the wording of the
  // advice after the value.
  const std::string fields = MendedFieldsValue(columns, numbers, reading, sourceFields, placeholders);
  text += ". To mend it, write Fields=" + fields + " in the session file (";
  text += placeholders ? "each \"<field>\" the field that column is taken from; a column given the field of its name "
                         "has it right unless it was renamed"
                       : std::string(one ? "the column is" : "each column is") +
                             " given the field of its name, which is its field unless it was renamed";
  text += "), or open the session, choose " + std::string(one ? "that column's field" : "those columns' fields") +
          " on the destination page and save the session.";
  return text;
}

}  // namespace lds
