// TDateTextForm: a date form in the notation of the date format names ("dd/mm/yyyy hh24:mi:ss"),
// which writes a date-time in that form and names the spreadsheet number format that shows it so.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/DateTime.h"

namespace lds {

class TDateTextForm {
public:
  /// The form read from its text; nullopt when some of it names no date part, `why` then says what.
  /// Parts: yyyy yy mm mon dd dy hh24 hh mi ss f..fffffffff AM/PM TZR, the words T Z UTC GMT and
  /// any character that is no letter as itself; "ISODate" and the three "Excel ..." serial forms whole.
  static std::optional<TDateTextForm> Read(std::string_view form, std::string& why);

  /// No form chosen: empty, "Auto Detect" or "detect per record" (letter case ignored).
  static bool NamesNoForm(std::string_view form);

  /// Appends the date-time (UTC, as it is stored) in the form.
  void Write(TDateTime value, std::string& out) const;
  /// The spreadsheet number format that shows a date cell in the form ("dd/mm/yyyy hh:mm:ss").
  std::string ExcelNumberFormat() const;
  /// The number a sheet's cell holds for the date (a serial number) so that its number format shows
  /// what Write writes: the whole days of "Excel Date", the fraction of the day of "Excel Time", else
  /// the serial itself.
  double SheetValue(TDateTime serial) const;
  const std::string& Text() const { return Form; }

private:
  enum class TPart : uint8_t {
    Literal,
    Year4,
    Year2,
    Month,
    MonthName,
    Day,
    DayName,
    Hour24,
    Hour12,
    Minute,
    Second,
    Fraction,
    AmPm,
    Zone,
    ExcelDateTime,
    ExcelDate,
    ExcelTime
  };
  struct TItem {
    TPart Part;
    int Digits = 0;    ///< Fraction: how many
    std::string Text;  ///< Literal: the text
  };
  /// False, with `why`, when a sheet's number format would show the form otherwise than the text.
  bool ReadsAsWritten(std::string& why) const;

  std::string Form;
  std::vector<TItem> Items;
};

/// Why a column's chosen date form cannot be written ("" when it can, or when none is chosen): names
/// the column and the form.
std::string DateFormRefusal(const std::string& column, const std::string& form);

}  // namespace lds
