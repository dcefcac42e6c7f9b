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

/// Escapes "|" and "#" in a "Fields" part; a text without them is returned unchanged.
std::string EscapeFieldsPart(const std::string& text);
std::string UnescapeFieldsPart(const std::string& text);

/// The records a "Fields" value holds, in its order: entries cut at "|", each at "#" into name, field,
/// date form and NullIf (blanks around each part removed, escapes undone; parts past the fourth are
/// ignored). Raises naming the entry when one has fewer than four parts.
TColumnChoice ParseFieldsValue(const std::string& value);
/// The "Fields" value of the records: `<name>#<field>#<date form>#<NullIf>` joined by "|".
std::string FieldsValueText(const TColumnChoice& columns);
/// The numbers (0-based) a "Columns" value keeps; a part that is no number is -1.
std::vector<int64_t> ParseColumnsValue(const std::string& value);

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
  int Unknown = -1;                 ///< the first column whose field cannot be known
  bool Known() const { return Unknown < 0; }
};
TChoiceReading ReadChoice(const TColumnChoice& columns, const std::vector<int64_t>& numbers,
                          const TStringList& sourceFields);
/// The refusal of a reading with a column not known: the column, and the mend.
std::string ChoiceRefusal(const TColumnChoice& columns, const std::vector<int64_t>& numbers,
                          const TChoiceReading& reading, const TStringList& sourceFields,
                          const std::string& sessionText, const std::string& sourceDesc);

}  // namespace lds
