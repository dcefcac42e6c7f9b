// A choice of columns.
#include "engine/UColumnChoice.h"

#include <algorithm>
#include <unordered_set>

#include "core/SysUtils.h"

namespace lds {

namespace {

bool NeedsFieldsEscape(const std::string& s) {
  return s.find_first_of("|#") != std::string::npos || FindText(s, "%7C") != std::string::npos ||
         FindText(s, "%23") != std::string::npos || FindText(s, "%25") != std::string::npos;
}

std::vector<std::string> SplitKeepEmpty(const std::string& s, char sep) {
  std::vector<std::string> parts;
  size_t pos = 0;
  for (;;) {
    size_t at = s.find(sep, pos);
    parts.push_back(s.substr(pos, at == std::string::npos ? std::string::npos : at - pos));
    if (at == std::string::npos) break;
    pos = at + 1;
  }
  return parts;
}

std::string Quoted(const std::string& s) { return "\"" + s + "\""; }

}  // namespace

std::string EscapeFieldsPart(const std::string& text) {
  if (!NeedsFieldsEscape(text)) return text;
  std::string r;
  for (char c : text) {
    if (c == '%')
      r += "%25";
    else if (c == '|')
      r += "%7C";
    else if (c == '#')
      r += "%23";
    else
      r += c;
  }
  return r;
}

std::string UnescapeFieldsPart(const std::string& text) {
  if (text.find('%') == std::string::npos) return text;
  std::string r;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      const std::string code = UpperCase(text.substr(i + 1, 2));
      const char plain = code == "25" ? '%' : code == "7C" ? '|' : code == "23" ? '#' : '\0';
      if (plain) {
        r += plain;
        i += 2;
        continue;
      }
    }
    r += text[i];
  }
  return r;
}

TColumnChoice ParseFieldsValue(const std::string& value) {
  TColumnChoice columns;
  if (Trim(value).empty()) return columns;
  for (const std::string& entry : SplitKeepEmpty(value, '|')) {
    const std::vector<std::string> parts = SplitKeepEmpty(Trim(entry), '#');
    if (parts.size() < 4)
      throw Exception("The session's Fields value is not understood: \"" + Trim(entry) +
                      "\" is not a field's four parts joined by \"#\"");
    // Blanks typed around a part are no part of a name: " name " would be a field no document has.
    TChosenColumn c;
    c.Name = UnescapeFieldsPart(Trim(parts[0]));
    c.Field = UnescapeFieldsPart(Trim(parts[1]));
    c.DateFormat = UnescapeFieldsPart(Trim(parts[2]));
    c.NullIf = UnescapeFieldsPart(Trim(parts[3]));
    columns.push_back(std::move(c));
  }
  return columns;
}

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

std::vector<int64_t> ParseColumnsValue(const std::string& value) {
  std::vector<int64_t> numbers;
  const std::string text = Trim(value);
  if (text.empty()) return numbers;
  for (const std::string& part : SplitKeepEmpty(text, '|')) {
    const std::optional<int64_t> n = TryStrToInt64(Trim(part));
    numbers.push_back(n && *n >= 1 ? *n - 1 : -1);
  }
  return numbers;
}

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
  std::optional<bool> mapColumns;
  if (ini.ValueExists(section, "MapColumns")) mapColumns = ini.ReadBool(section, "MapColumns", false);
  return ReadChoiceKeys(setType, mapColumns, !Trim(ini.ReadString(section, "Fields", "")).empty());
}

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
      if (!c.Name.empty() && n >= 0 && n < sourceFields.Count() && sourceFields[static_cast<int>(n)] == c.Name)
        field = c.Name;
    }
    if (field.empty() && reading.Unknown < 0) reading.Unknown = static_cast<int>(k);
    reading.Fields.push_back(field);
  }
  return reading;
}

std::string ChoiceRefusal(const TColumnChoice& columns, const std::vector<int64_t>& numbers,
                          const TChoiceReading& reading, const TStringList& sourceFields,
                          const std::string& sessionText, const std::string& sourceDesc) {
  if (reading.Known()) return {};
  const size_t k = static_cast<size_t>(reading.Unknown);
  const std::string name = k < columns.size() ? columns[k].Name : std::string();
  const std::string column =
      name.empty() ? "column " + std::to_string(k + 1) + " of \"Columns\"" : "the column " + Quoted(name);
  std::string why;
  if (k < numbers.size()) {
    const int64_t n = numbers[k];
    if (n < 0 || n >= sourceFields.Count())
      why = "its number, " + std::to_string(n + 1) + ", is past the last column of the data of " + Quoted(sourceDesc) +
            ", which has " + std::to_string(sourceFields.Count()) +
            (sourceFields.Count() == 1 ? " column" : " columns");
    else
      why = "its number, " + std::to_string(n + 1) + ", holds the field " + Quoted(sourceFields[static_cast<int>(n)]) +
            " in the data of " + Quoted(sourceDesc) + " now";
  } else {
    why = "it names no field it is taken from, and the data of " + Quoted(sourceDesc) + " has no field " + Quoted(name);
  }
  return sessionText + " cannot run its chosen columns as saved: the field of " + column + " cannot be known (" + why +
         "). Open the session, choose that column's field on the destination page and save the session, or write "
         "its field in \"Fields\" as " +
         (name.empty() ? std::string("<name>") : EscapeFieldsPart(name)) + "#<field>#<date format>#<NullIf>.";
}

}  // namespace lds
