// TDBHelper: what SQL dialects differ in (name quoting, string escaping, upsert statements, date functions).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/FieldType.h"
#include "core/StringList.h"
#include "core/URttiUtil.h"
#include "core/WideText.h"

namespace lds {

/// The dates a dialect's date type holds, by day: from the first day to the end of the last year.
/// Years count as the reader's dates do: year 0 is 1 BC, -1 is 2 BC.
struct TDateSpan {
  int FirstYear = 1, FirstMonth = 1, FirstDay = 1;
  int LastYear = 9999;
  bool Holds(int year, int month, int day) const {
    if (year != FirstYear) return year > FirstYear && year <= LastYear;
    return month > FirstMonth || (month == FirstMonth && day >= FirstDay);
  }
  /// "0001-01-01 to 9999-12-31"; a year before 1 as its BC year ("4714-11-24 BC").
  std::string Text() const;
};

/// What a dialect's engine takes as a column name: its length and the characters it refuses.
struct TNameLimits {
  enum TUnit : uint8_t { Characters, Bytes, Utf16Units };
  size_t MaxLength = 0;  ///< 0: no limit of the dialect's own
  TUnit Unit = Characters;
  bool NoLeadingBlanks = false;
  bool NoTrailingBlanks = false;
  bool BmpOnly = false;      ///< no character beyond U+FFFF
  bool NoControls = false;   ///< no character below U+0020
  std::string_view Refused;  ///< ASCII characters no name holds (U+0000 is refused everywhere)
  /// How the warning says it: "MySQL takes no column name that ...".
  const char* Text = "";
};

/// The dialect helper; one subclass per SQL dialect, created by name.
// Each code point of the name through `fold`; bytes that are no UTF-8 stay as they are, so two
// invalid names never become one.
template <class TFold>
std::string FoldEachCodePoint(std::string_view name, TFold fold) {
  std::string out;
  out.reserve(name.size());
  size_t pos = 0;
  while (pos < name.size()) {
    const size_t start = pos;
    const char32_t cp = NextCodePoint(name, pos);
    const char32_t folded = fold(cp);
    if (folded == cp)
      out.append(name, start, pos - start);
    else
      AppendUtf8(out, folded);
  }
  return out;
}

class TDBHelper : public TObject {
public:
  const char* ClassName() const override { return "TDBHelper"; }

  // Virtual operations, in slot order.
  /// The name between the dialect's quotes, its closing quote doubled inside.
  virtual std::string QuoteName(std::string_view name) const;
  /// The text as it goes between single quotes.
  virtual std::string EscapeString(std::string_view text) const;
  virtual bool IsBoolAsInteger() const { return true; }
  virtual int GetBatchSize() const { return 1000; }
  /// The statement that inserts a new row or updates the row of the key; tokens stand for the values.
  virtual std::string GetUpsertSql(const std::string& schema, const std::string& table, const TStringList& tokens,
                                   const TStringList& columns, const std::string& updateKey) const = 0;
  virtual std::string GetTypedParam(const std::string& name, const std::string& typeName) const;
  virtual std::string GetBlobParam(const std::string& name, const std::string& typeName) const;
  /// The word that stands for the current date ("" when the dialect has none).
  virtual std::string GetCurrentDateText() const { return ""; }
  virtual bool NeedStringToDateFunction() const = 0;
  virtual std::string GetStringToDateFunction(TFieldType fieldType) const;
  virtual std::string GetTestSql() const { return ""; }
  virtual std::string GetLimitSql(const std::string& query, int count) const;
  virtual std::string GetDateSelectColumn(const std::string& name, const std::string& format) const;
  virtual std::string GetTrimmedSelectColumn(const std::string& name, const std::string& format) const;
  virtual std::string GetBlobTypeName() const { return "BLOB"; }
  virtual std::string GetMemoTypeName() const { return "CLOB"; }
  virtual int GetLoadMode() const { return 0; }
  virtual bool CheckFeature(const std::string& /*query*/) const { return true; }

  /// What stands inside a text literal for a run of line breaks (CR and LF) and, where HoldsNul,
  /// U+0000: an escape, or the end of the literal, the characters joined by the dialect's function
  /// and a new literal begun with `opening`. "" when the dialect has no way to write one.
  virtual std::string LineBreaksInLiteral(std::string_view breaks, std::string_view opening) const;
  /// What opens a text literal that holds a character outside ASCII: "'", or SQL Server's "N'",
  /// which its databases read as Unicode whatever their code page.
  virtual const char* WideTextOpening() const { return "'"; }
  /// The dialect's texts hold U+0000 and LineBreaksInLiteral writes it.
  virtual bool HoldsNul() const { return true; }
  /// The dialect's dates hold milliseconds.
  virtual bool KeepsMilliseconds() const { return true; }
  /// Appends the literal of a UTC date ("yyyy-mm-ddThh:mm:ss.zzz") that loads the same wall time into
  /// a date column and the same instant into a column with a time zone, whatever the loading
  /// session's time zone; false where the dialect's date expression is written instead.
  virtual bool AppendUtcDateLiteral(std::string_view /*isoDate*/, std::string& /*out*/) const { return false; }
  /// The literal of a NaN, an infinity or a negative zero that the dialect's doubles load as it is;
  /// "" where it has none (a negative zero is then written -0.0, a NaN or an infinity refused).
  virtual std::string SpecialDoubleLiteral(double /*value*/) const { return ""; }
  /// The dates its script can load into a date column: the common span of the dialects whose date
  /// types end with year 9999 and whose date expressions read four-digit years.
  virtual TDateSpan HeldDates() const { return {}; }
  /// The column name as the dialect's engine compares names: two names of one key are one column.
  /// Unicode's simple case folding unless the dialect's engine says otherwise.
  virtual std::string ColumnNameKey(std::string_view name) const;
  /// The most columns a table of the dialect holds (and a statement names), as its engine documents
  /// it; 0 where none is known.
  virtual int MaxColumns() const { return 0; }
  /// The limits of the dialect's column names, as its engine sets them.
  virtual TNameLimits NameLimits() const { return {}; }
  /// Why names of one key are renamed, after "since ": "<dialect> does not tell column names apart by
  /// letter case" where the dialect folds them.
  virtual std::string SameNamesText(const std::string& dialect) const;

  /// The name as the dialect takes it with `suffix` at its end: each character it refuses as "_",
  /// blanks it refuses dropped, cut where its length ends (a character is never cut in two).
  std::string FitName(std::string_view name, std::string_view suffix = {}) const;

  /// QuoteName of the trimmed table, after QuoteName of the trimmed schema and "." when there is one.
  std::string GetFullTableName(const std::string& schema, const std::string& table) const;

protected:
  /// The name with each character as Unicode's simple case folding gives it.
  static std::string FoldedName(std::string_view name);
  /// The name with A to Z as a to z, every other character as it is.
  static std::string AsciiFoldedName(std::string_view name);
  /// "'" + join + fn(13) + join + fn(10) ... + join + opening: the characters joined to the literal
  /// (fn(0) for U+0000).
  static std::string JoinedCharacters(std::string_view breaks, const char* join, const char* function,
                                      std::string_view opening);
  /// `open` + name with every `close` doubled + `close`.
  static std::string Enclose(std::string_view name, char open, char close);
  /// Index of the column the key names (FindKeyColumn: exactly, else the one column of its name in
  /// another letter case); raises when there is none.
  static int KeyColumnIndex(const TStringList& columns, const std::string& updateKey);
  /// The entries joined by "," without blanks.
  static std::string JoinList(const TStringList& list);
  /// "select top " + count + the query's text after its first "select".
  static std::string SelectTopSql(const std::string& query, int count);
  /// The length of the year of a UTC date text ("yyyy-mm-ddThh:mm:ss.zzz", a longer year after 9999,
  /// a signed one before year 0); npos for any other text.
  static size_t IsoDateYearEnd(std::string_view isoDate);
  /// Dialects without an upsert statement.
  [[noreturn]] static void RaiseNoUpsert(const char* className);
};

/// The error of an update or upsert whose key names no column.
[[noreturn]] void RaiseKeyColumnNotFound(const std::string& updateKey);
/// An update or upsert ("update", "upsert") whose only column is its key has nothing to set.
[[noreturn]] void RaiseOnlyKeyColumn(const std::string& updateKey, const char* statement);

}  // namespace lds
