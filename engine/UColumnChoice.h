// A choice of columns: one record per chosen column, the one reader and writer of its "Fields" text,
// and the one rule that finds each column's field in today's data.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/StringList.h"
#include "core/UMyIniFile.h"

namespace lds {

/// One chosen column: the field it is taken from, the name it gets, its date form, NullIf text and
/// numeric flag. Sessions saved before the field was kept leave `Field` empty.
struct TChosenColumn {
  std::string Field;
  std::string Name;
  std::string DateFormat;
  std::string NullIf;
  bool IsNumeric = false;
  bool operator==(const TChosenColumn&) const = default;
};
using TColumnChoice = std::vector<TChosenColumn>;

/// One part of a "Fields" entry (name, field, date form or NullIf) as the session keeps it: as it is
/// when the reader gives it back so, else with each "%" written "%25", "|" "%7C", "#" "%23", a line
/// break "%0D" / "%0A", and each blank or control character at either end "%" and its two hex digits.
std::string EscapeFieldsPart(const std::string& text);
/// The part a kept text stands for (its surrounding blanks already removed): "%25", "%7C", "%23",
/// "%0D" and "%0A" anywhere, and the codes of blanks and control characters at either end, are
/// their characters (hex digits in any letter case); any other text is itself.
std::string UnescapeFieldsPart(const std::string& text);

/// The records a "Fields" value holds, in its order: entries cut at "|", each at "#" into name, field,
/// date form and NullIf (blanks around each part removed, escapes undone; parts past the fourth are
/// ignored). Raises naming the entry when one has fewer than four parts.
TColumnChoice ParseFieldsValue(const std::string& value);
/// The "Fields" value of the records: `<name>#<field>#<date form>#<NullIf>` joined by "|".
std::string FieldsValueText(const TColumnChoice& columns);
/// The numbers (0-based) a "Columns" value keeps, "|" between them and blanks around each removed; a
/// number below 1 names no column, and is kept to be said where it is read. Raises naming a part that
/// is no whole number.
std::vector<int64_t> ParseColumnsValue(const std::string& value);
/// The "Columns" value of the numbers (0-based): from 1, joined by "|".
std::string ColumnsValueText(const std::vector<int64_t>& numbers);

/// Which of a session's column choice keys a run takes: the one rule of the command line's check before
/// the logon, the session's load (what the window shows) and the run's first item.
struct TChoiceKeys {
  bool Chosen = false;       ///< the columns are chosen: "Fields", and "Columns" where read, are the choice
  bool NumbersRead = false;  ///< "Columns" is read beside "Fields"
};
/// By the kind of set the session runs (`SetType`: "SetType1To1", "SetTypeNTo1", "SetTypeNToN"), its
/// "MapColumns" (none when the session has no such key) and whether its "Fields" holds an entry.
TChoiceKeys ReadChoiceKeys(const std::string& setType, std::optional<bool> mapColumns, bool hasFields);
/// The same of the keys in a session file's section.
TChoiceKeys ReadChoiceKeys(TIniFile& ini, const std::string& section, const std::string& setType);

/// What the choice's keys say before any data is seen: "" when they can be run, else what is wrong
/// and its mend (a nested path, Columns and Fields of different lengths, Columns without Fields).
std::string ChoiceKeysProblem(const TColumnChoice& columns, const std::vector<int64_t>& numbers);

/// Each chosen column's field in today's data, by the one rule: a column that names its field is
/// that field; an older entry (no field) is the field at its number when that field bears its name,
/// and without numbers the field of its name; any other column's field cannot be known.
struct TChoiceReading {
  std::vector<std::string> Fields;  ///< per column, its field; "" where it cannot be known
  std::vector<size_t> Unknown;      ///< the columns whose field cannot be known, in their order
  bool Known() const { return Unknown.empty(); }
};
TChoiceReading ReadChoice(const TColumnChoice& columns, const std::vector<int64_t>& numbers,
                          const TStringList& sourceFields);
/// How words name column k of a choice: the column "<name>", or column <number> of "Columns" for a
/// number the session keeps without its entry.
std::string ChoiceColumnText(const TColumnChoice& columns, const std::vector<int64_t>& numbers, size_t k);
/// Why the field of column k cannot be known in the data of `sourceDesc` (its fields `sourceFields`).
std::string UnknownColumnReason(const TColumnChoice& columns, const std::vector<int64_t>& numbers, size_t k,
                                const TStringList& sourceFields, const std::string& sourceDesc);
/// The shortest mend of a reading: the "Fields" value naming each column's field, its saved name,
/// date form and NullIf kept; a column not known takes the field of its name where the data has one
/// (its field unless it was renamed), else "<field>". `placeholders` says whether one is left.
std::string MendedFieldsValue(const TColumnChoice& columns, const std::vector<int64_t>& numbers,
                              const TChoiceReading& reading, const TStringList& sourceFields, bool& placeholders);
/// The refusal of a reading with columns not known: every such column once, with why, and the mend.
std::string ChoiceRefusal(const TColumnChoice& columns, const std::vector<int64_t>& numbers,
                          const TChoiceReading& reading, const TStringList& sourceFields,
                          const std::string& sessionText, const std::string& sourceDesc);

}  // namespace lds
