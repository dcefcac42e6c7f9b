// TDateTextForm: writes date-times in a form of the date format notation.
#include "core/UDateTextForm.h"

#include <algorithm>
#include <cctype>

#include "core/SysUtils.h"
#include "core/UDateFormatParser.h"

namespace lds {

namespace {

// Tests ASCII only and ignores the C locale, so the bytes of a multi-byte character count as
// non-letters and Read copies them through one by one as literal text.
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Digits are gathered lowest first and then written backwards. The width is a minimum that pads
// with zeros and never cuts: 5 at width 2 gives "05", 12024 at width 4 stays "12024". The sign is
// not counted in the width, so -5 at width 2 gives "-05".
void PutDigits(std::string& out, int64_t value, int width) {
  char text[24];
  int n = 0;
  const bool negative = value < 0;
  // Negated as unsigned, because the lowest int64_t has no positive counterpart and negating it as
  // signed would overflow.
  uint64_t v = negative ? uint64_t(0) - uint64_t(value) : uint64_t(value);
  do {
    text[n++] = char('0' + v % 10);
    v /= 10;
  } while (v);
  if (negative) out += '-';
  for (int i = n; i < width; ++i) out += '0';
  while (n) out += text[--n];
}

void PutShortest(std::string& out, double value) {
  char text[FloatGeneralBufferSize];
  out.append(text, FormatFloatShortest(text, value));
}

// Characters a spreadsheet number format shows as they are; any other literal goes between quotes.
bool IsBareInNumberFormat(char c) {
  return c == ' ' || c == '/' || c == '-' || c == ':' || c == '.' || c == ',' || c == '(' || c == ')' || c == '+';
}

}  // namespace

// To be asked before Read, which refuses an empty text as naming no part of a date.
bool TDateTextForm::NamesNoForm(std::string_view form) {
  return form.empty() || SameText(form, TDateFormatParser::AutoDetect) ||
         SameText(form, TDateFormatParser::DetectPerRecord);
}

// Names are matched in the lower-cased copy, while literals and error words are cut from the
// original text at the same offsets, so both strings must keep their bytes in step. The items are
// stored in text order, and Write and ExcelNumberFormat later walk that same list.
std::optional<TDateTextForm> TDateTextForm::Read(std::string_view text, std::string& why) {
  TDateTextForm form;
  form.Form = std::string(text);
  const std::string lower = LowerCase(text);
  auto add = [&form](TPart part, int digits = 0) { form.Items.push_back({part, digits, {}}); };
  // Literals that follow each other grow one item, so ", " is a single item of two characters.
  // ExcelNumberFormat depends on this when it decides whether a lone separator stands before the
  // fraction.
  auto literal = [&form](std::string_view s) {
    if (form.Items.empty() || form.Items.back().Part != TPart::Literal) form.Items.push_back({TPart::Literal, 0, {}});
    form.Items.back().Text += s;
  };
  // A serial form is the whole text and gives exactly one item; SheetValue recognises it by that.
  if (lower == "excel datetime" || lower == "excel date" || lower == "excel time") {
    add(lower == "excel datetime" ? TPart::ExcelDateTime : lower == "excel date" ? TPart::ExcelDate : TPart::ExcelTime);
    return form;
  }
  if (lower == "isodate") {
    // The shell's notation of a date, as the date format names it.
    literal("ISODate(\"");
    // The comma operator runs these calls from left to right, so the items land in reading order.
    // The finished form writes, for example, ISODate("2024-03-05T14:07:09.000Z").
    add(TPart::Year4), literal("-"), add(TPart::Month), literal("-"), add(TPart::Day), literal("T");
    add(TPart::Hour24), literal(":"), add(TPart::Minute), literal(":"), add(TPart::Second), literal(".");
    add(TPart::Fraction, 3), literal("Z\")");
    return form;
  }
  struct TToken {
    std::string_view Name;
    TPart Part;
  };
  // Longer names first where one begins another.
  static constexpr TToken kTokens[] = {
      {"yyyy", TPart::Year4}, {"yy", TPart::Year2},    {"mon", TPart::MonthName}, {"mm", TPart::Month},
      {"mi", TPart::Minute},  {"dd", TPart::Day},      {"dy", TPart::DayName},    {"hh24", TPart::Hour24},
      {"hh", TPart::Hour12},  {"ss", TPart::Second},   {"tzr", TPart::Zone},      {"am", TPart::AmPm},
      {"pm", TPart::AmPm},    {"utc", TPart::Literal}, {"gmt", TPart::Literal},   {"t", TPart::Literal},
      {"z", TPart::Literal},
  };
  int months = 0, dateParts = 0;
  for (size_t i = 0; i < lower.size();) {
    if (!IsLetter(lower[i])) {
      literal(text.substr(i, 1));
      ++i;
      continue;
    }
    // A run of f is counted here because its length is the number of digits: "fff" becomes one
    // Fraction item with three. It counts as a date part, so a form of fractions alone is
    // accepted.
    if (lower[i] == 'f') {
      size_t n = 1;
      while (i + n < lower.size() && lower[i + n] == 'f') ++n;
      if (n > 9) {
        why = "a second has at most nine fraction digits (\"fffffffff\")";
        return std::nullopt;
      }
      add(TPart::Fraction, int(n));
      ++dateParts;
      i += n;
      continue;
    }
    const TToken* found = nullptr;
    // The first match wins, so the table's order matters: with "hh" ahead of "hh24", the text
    // "hh24" would read as a 12-hour item followed by the literal "24". Leftover letters are not
    // skipped: "yyy" takes "yy" and then fails on the last "y".
    for (const TToken& token : kTokens)
      if (std::string_view(lower).substr(i).starts_with(token.Name)) {
        found = &token;
        break;
      }
    if (!found) {
      // Takes the rest of the letter run, so the message quotes a whole word rather than its first
      // letter.
      size_t end = i;
      while (end < lower.size() && IsLetter(lower[end])) ++end;
      why = "\"" + std::string(text.substr(i, end - i)) +
            "\" names no part of a date (the parts are yyyy, yy, mm, mon, "
            "dd, dy, hh24, hh, mi, ss, f to fffffffff, AM, TZR)";
      return std::nullopt;
    }
    if (found->Part == TPart::Literal) {
      // Cut from the original text, so "T" or "utc" is written in the letter case the user gave.
      literal(text.substr(i, found->Name.size()));
    } else if (found->Part == TPart::Zone) {
      literal("+00:00");  // dates are kept as UTC
    } else {
      add(found->Part);
      ++dateParts;
      if (found->Part == TPart::Month || found->Part == TPart::MonthName) ++months;
    }
    i += found->Name.size();
  }
  // Reached by forms made of literals only, such as "--" or "T"; "TZR" alone ends here too, as it
  // was stored as literal text.
  if (dateParts == 0) {
    why = "it names no part of a date";
    return std::nullopt;
  }
  // The number and the name of the month count together, so "dd mon mm" is refused as well as
  // "mm:mm".
  if (months > 1) {
    why = "it names the month twice (\"mm\" is the month, \"mi\" the minutes)";
    return std::nullopt;
  }
  if (!form.ReadsAsWritten(why)) return std::nullopt;
  return form;
}

bool TDateTextForm::ReadsAsWritten(std::string& why) const {
  // A spreadsheet's number format reads "mm" as the minutes beside an hour or the seconds, and as the
  // month elsewhere; and it has one clock: AM/PM makes its hour 01-12, no AM/PM 00-23. Forms that
  // the sheet would show otherwise than the text are refused, so every output shows the same date.
  std::vector<TPart> parts;  // the date parts without the literals between them
  for (const TItem& item : Items)
    if (item.Part != TPart::Literal) parts.push_back(item.Part);
  const bool amPm = std::find(parts.begin(), parts.end(), TPart::AmPm) != parts.end();
  auto isHour = [](TPart p) { return p == TPart::Hour24 || p == TPart::Hour12; };
  // Neighbours are looked up in the list without literals, so "hh24:mm" and "hh24 - mm" are judged
  // alike.
  auto afterHour = [&](size_t i) { return i > 0 && isHour(parts[i - 1]); };
  auto beforeSeconds = [&](size_t i) { return i + 1 < parts.size() && parts[i + 1] == TPart::Second; };
  // In "dd/mm/yyyy hh24:mi:ss" the month stands between day and year and passes; in "hh24:mm:ss"
  // it follows the hour and is refused.
  for (size_t i = 0; i < parts.size(); ++i)
    if (parts[i] == TPart::Month && (afterHour(i) || beforeSeconds(i))) {
      why = std::string("\"mm\" ") + (afterHour(i) ? "after the hour" : "before the seconds") +
            " is the month, where the minutes are meant (\"mm\" is the month, \"mi\" the minutes)";
      return false;
    }
  for (size_t i = 0; i < parts.size(); ++i)
    if (parts[i] == TPart::Minute && !afterHour(i) && !beforeSeconds(i)) {
      why =
          "\"mi\" stands with no hour before it and no seconds after it, where a sheet shows the month "
          "(write \"hh24:mi\" or \"mi:ss\")";
      return false;
    }
  if (!amPm && std::find(parts.begin(), parts.end(), TPart::Hour12) != parts.end()) {
    why = "\"hh\" is the hour 01-12 and needs \"AM\" to say which half of the day (the hour 00-23 is \"hh24\")";
    return false;
  }
  return true;
}

void TDateTextForm::Write(TDateTime value, std::string& out) const {
  const TDateTimeParts p = DecodeDateTime(value);
  const TFormatSettings& names = FormatSettings();
  for (const TItem& item : Items) {
    switch (item.Part) {
      case TPart::Literal: out += item.Text; break;
      case TPart::Year4: PutDigits(out, p.Year, 4); break;
      // Adding 100 before the second remainder keeps the result within 0 to 99 for a negative
      // year: -1 gives 99.
      case TPart::Year2: PutDigits(out, (p.Year % 100 + 100) % 100, 2); break;
      case TPart::Month: PutDigits(out, p.Month, 2); break;
      // Months count from 1 and the name array from 0; the weekday below is shifted the same way.
      case TPart::MonthName: out += names.ShortMonthNames[p.Month - 1]; break;
      case TPart::Day: PutDigits(out, p.Day, 2); break;
      case TPart::DayName: out += names.ShortDayNames[p.DayOfWeek - 1]; break;
      case TPart::Hour24: PutDigits(out, p.Hour, 2); break;
      // Hours 0 and 12 both show as 12, and 13 shows as 01.
      case TPart::Hour12: PutDigits(out, p.Hour % 12 == 0 ? 12 : p.Hour % 12, 2); break;
      case TPart::Minute: PutDigits(out, p.Minute, 2); break;
      case TPart::Second: PutDigits(out, p.Second, 2); break;
      case TPart::Fraction: {
        // A date holds milliseconds: digits past them are zeros.
        std::string ms;
        // Padded to three digits before the length is set, so that 7 ms is "007" and not "7". The
        // resize then cuts without rounding or adds zeros: 7 ms gives "0" for "f" and "007000" for
        // "ffffff", and 999 ms gives "9" for "f".
        PutDigits(ms, p.MilliSecond, 3);
        ms.resize(size_t(item.Digits), '0');
        out += ms;
        break;
      }
      case TPart::AmPm: out += p.Hour < 12 ? names.TimeAMString : names.TimePMString; break;
      case TPart::Zone: break;  // read as its literal text
      case TPart::ExcelDateTime: PutShortest(out, value); break;
      case TPart::ExcelDate: {
        int64_t day = 0, ms = 0;
        SplitDateTime(value, day, ms);
        PutDigits(out, day, 1);
        break;
      }
      case TPart::ExcelTime: {
        int64_t day = 0, ms = 0;
        SplitDateTime(value, day, ms);
        // The cast avoids an integer division, which would drop the fraction: noon gives 0.5.
        // SheetValue computes the same number for the cell, so the two must change together.
        PutShortest(out, double(ms) / MSecsPerDay);
        break;
      }
    }
  }
}

// Month and minute both become "mm" here, and the sheet tells them apart by their neighbours; that
// is why Read lets a form through only after ReadsAsWritten.
std::string TDateTextForm::ExcelNumberFormat() const {
  std::string f;
  size_t lastLiteral = std::string::npos;  // where the latest literal's text began in f
  for (const TItem& item : Items) {
    const size_t start = f.size();
    switch (item.Part) {
      case TPart::Literal: {
        std::string quoted;
        // Characters that need quotes are gathered so that a word shares one pair. The pending
        // ones must be written before a bare character or an escaped quote, and once more after
        // the loop, or the text would come out in the wrong order or lose its end.
        auto flush = [&] {
          if (!quoted.empty()) f += "\"" + quoted + "\"";
          quoted.clear();
        };
        for (char c : item.Text) {
          if (IsBareInNumberFormat(c)) {
            flush();
            f += c;
          } else if (c == '"') {
            // A quote mark would end a quoted run, so it stands outside with a backslash: the
            // literal ISODate(" becomes "ISODate"(\" in the format.
            flush();
            f += "\\\"";
          } else {
            quoted += c;
          }
        }
        flush();
        break;
      }
      case TPart::Year4: f += "yyyy"; break;
      case TPart::Year2: f += "yy"; break;
      case TPart::Month: f += "mm"; break;
      case TPart::MonthName: f += "mmm"; break;
      case TPart::Day: f += "dd"; break;
      case TPart::DayName: f += "ddd"; break;
      case TPart::Hour24:
      case TPart::Hour12: f += "hh"; break;
      case TPart::Minute: f += "mm"; break;
      case TPart::Second: f += "ss"; break;
      case TPart::Fraction:
        // A number format shows up to three digits of a second, and only after a point; other
        // digits are zeros anyway.
        if (!f.empty() && f.back() == '.') {
          // Digits past the third follow as quoted zeros, so "ss.ffffff" becomes ss.000"000".
          f.append(size_t(std::min(item.Digits, 3)), '0');
          if (item.Digits > 3) f += "\"" + std::string(size_t(item.Digits - 3), '0') + "\"";
        } else if (lastLiteral != std::string::npos && f.size() - lastLiteral == 1) {
          f.resize(lastLiteral);  // the separator of digits that are not shown
        }
        break;
      case TPart::AmPm: f += "AM/PM"; break;
      case TPart::Zone: break;
      case TPart::ExcelDateTime:
      case TPart::ExcelDate:
      case TPart::ExcelTime: f += "General"; break;
    }
    // Kept only when the item just written was a literal, so a fraction can remove nothing but the
    // separator directly before it.
    lastLiteral = item.Part == TPart::Literal ? start : std::string::npos;
  }
  return f;
}

// The serial forms use the "General" format, which cannot hide a part of the number, so the cell
// itself must hold only the part wanted: 45000.75 becomes 45000 for the date form and 0.75 for the
// time form.
double TDateTextForm::SheetValue(TDateTime serial) const {
  if (Items.size() != 1 || (Items[0].Part != TPart::ExcelDate && Items[0].Part != TPart::ExcelTime)) return serial;
  int64_t day = 0, ms = 0;
  SplitDateTime(serial, day, ms);
  return Items[0].Part == TPart::ExcelDate ? double(day) : double(ms) / MSecsPerDay;
}

std::string DateFormRefusal(const std::string& column, const std::string& form) {
  // Asked first, because a column without a chosen form is no error although Read would refuse its
  // text.
  if (TDateTextForm::NamesNoForm(form)) return "";
  std::string why;
  // Read is run for its verdict alone; the form it returns is dropped, and `why` is used only when
  // it fails.
  if (TDateTextForm::Read(form, why)) return "";
  return "The date format \"" + form + "\" of the column \"" + column + "\" is not understood: " + why;
}

}  // namespace lds
