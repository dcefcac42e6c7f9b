/*
 * Checks date forms from three sides: fixed dates written as text together with a sheet's number
 * format, offered format names whose written text goes to the detector, and the exact messages for
 * forms that are refused. The first two tests go through TDateTextForm::Read, which gives no form
 * but a reason when it refuses; the last calls DateFormRefusal, where an empty result means no
 * refusal. Texts, number formats and messages are compared character for character, so a change of
 * wording or quoting has to be matched in these tables.
 */
#include "core/UDateTextForm.h"

#include <gtest/gtest.h>

#include "core/UDateFormatParser.h"

using namespace lds;

namespace {

// A refused form is recorded as a failure with its reason. EXPECT_TRUE does not stop the test,
// hence the second look at `f` before Write; the caller then gets empty text and its loop goes on
// to the next form.
std::string Written(const std::string& form, TDateTime value) {
  std::string why;
  std::optional<TDateTextForm> f = TDateTextForm::Read(form, why);
  EXPECT_TRUE(f) << form << ": " << why;
  std::string out;
  if (f) f->Write(value, out);
  return out;
}

// A refusal comes back in place of the number format, so the caller's comparison fails and prints
// the reason.
std::string NumberFormat(const std::string& form) {
  std::string why;
  std::optional<TDateTextForm> f = TDateTextForm::Read(form, why);
  return f ? f->ExcelNumberFormat() : "(not read: " + why + ")";
}

}  // namespace

// Each form writes the date (kept as UTC) and names the number format that shows a cell so.
TEST(TDateTextForm, WritesTheDateAndItsNumberFormat) {
  // The 250 milliseconds exercise the fraction digits: "f" writes 2, "fff" 250 and "ffffff"
  // 250000. The hour tells the two clocks apart: 14 for "hh24", 02 with PM for "hh".
  const TDateTime afternoon = EncodeDateTime(2023, 1, 5, 14, 30, 0, 250);
  // Just after midnight the hour is 00 for "hh24" but 12 with AM for "hh", so 00:05 becomes
  // 12:05AM. The one-digit minute and second need their leading zeros.
  const TDateTime night = EncodeDateTime(1066, 10, 14, 0, 5, 9, 968);
  // In `numberFormat` both "hh24" and "hh" become "hh", with AM/PM choosing the 12-hour clock, and
  // "mi" becomes "mm", the same letters as the month. After three fraction digits the zeros are
  // quoted literals: "ffffff" gives .000"000".
  const struct {
    const char* form;
    TDateTime value;
    const char* text;
    const char* numberFormat;
  } cases[] = {
      {"dd/mm/yyyy hh24:mi:ss", afternoon, "05/01/2023 14:30:00", "dd/mm/yyyy hh:mm:ss"},
      {"DD/MM/YYYY HH24:MI:SS", afternoon, "05/01/2023 14:30:00", "dd/mm/yyyy hh:mm:ss"},
      {"yyyy-mm-ddThh24:mi:ss.fff", night, "1066-10-14T00:05:09.968", "yyyy-mm-dd\"T\"hh:mm:ss.000"},
      {"mon dd yyyy hh:miAM", afternoon, "Jan 05 2023 02:30PM", "mmm dd yyyy hh:mmAM/PM"},
      {"mon dd yyyy hh:miAM", night, "Oct 14 1066 12:05AM", "mmm dd yyyy hh:mmAM/PM"},
      {"dy, dd mon yyyy hh24:mi:ss TZR", afternoon, "Thu, 05 Jan 2023 14:30:00 +00:00",
       "ddd, dd mmm yyyy hh:mm:ss +\"00\":\"00\""},
      {"yyyymmddhh24miss", afternoon, "20230105143000", "yyyymmddhhmmss"},
      {"dd.mm.yy", afternoon, "05.01.23", "dd.mm.yy"},
      {"yyyy-mm-dd hh24:mi:ss.f", afternoon, "2023-01-05 14:30:00.2", "yyyy-mm-dd hh:mm:ss.0"},
      {"yyyy-mm-dd hh24:mi:ss.ffffff", afternoon, "2023-01-05 14:30:00.250000", "yyyy-mm-dd hh:mm:ss.000\"000\""},
      // Digits of a second show only after a point in a number format: these go with their separator.
      {"hh24:mi:ss:fff", afternoon, "14:30:00:250", "hh:mm:ss"},
      {"yyyy_mm_dd hh24_mi_ss", afternoon, "2023_01_05 14_30_00", "yyyy\"_\"mm\"_\"dd hh\"_\"mm\"_\"ss"},
      {"dy mon dd yyyy hh24:mi:ss GMTTZR", afternoon, "Thu Jan 05 2023 14:30:00 GMT+00:00",
       "ddd mmm dd yyyy hh:mm:ss \"GMT\"+\"00\":\"00\""},
      {"yyyy-mm-dd hh24:mi:ss UTC", afternoon, "2023-01-05 14:30:00 UTC", "yyyy-mm-dd hh:mm:ss \"UTC\""},
      {"ISODate", afternoon, "ISODate(\"2023-01-05T14:30:00.250Z\")",
       "\"ISODate\"(\\\"yyyy-mm-dd\"T\"hh:mm:ss.000\"Z\"\\\")"},
      {"Excel DateTime", EncodeDateTime(2023, 1, 5, 12, 0, 0, 0), "44931.5", "General"},
      {"Excel Date", EncodeDateTime(2023, 1, 5, 12, 0, 0, 0), "44931", "General"},
      {"Excel Time", EncodeDateTime(2023, 1, 5, 12, 0, 0, 0), "0.5", "General"},
      // The minutes beside the hour or the seconds, where a number format reads "mm" as minutes.
      {"hh24:mi", afternoon, "14:30", "hh:mm"},
      {"mi:ss", night, "05:09", "mm:ss"},
      {"hh:mi AM", afternoon, "02:30 PM", "hh:mm AM/PM"},
      {"yyyy/mm/dd AM hh:mi:ss", night, "1066/10/14 AM 12:05:09", "yyyy/mm/dd AM/PM hh:mm:ss"},
      {"hh24mi dd.mm.yy", afternoon, "1430 05.01.23", "hhmm dd.mm.yy"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Written(c.form, c.value), c.text) << c.form;
    EXPECT_EQ(NumberFormat(c.form), c.numberFormat) << c.form;
  }
}

// Every format the field map offers is a form the program writes, and the detector reads each such
// text back as a date.
TEST(TDateTextForm, EveryOfferedFormatIsWritten) {
  // The same parser supplies the names and judges the texts, so a name added to its list is
  // covered here without a new row.
  TDateFormatParser parser;
  parser.Init();
  // Day 25 cannot pass for a month, nor hour 14 for a 12-hour reading, so the written text leaves
  // day and month order unambiguous.
  const TDateTime value = EncodeDateTime(2023, 11, 25, 14, 30, 45, 250);
  for (const std::string& name : parser.FormatNames()) {
    if (TDateTextForm::NamesNoForm(name)) continue;
    // Written comes before the Excel names are skipped, so those must still be readable as forms.
    const std::string text = Written(name, value);
    if (name.starts_with("Excel")) continue;  // a serial number: no date text
    // Only that some format is detected is checked, not that it is the one named `name`.
    EXPECT_NE(parser.DetectValueFormat(text), TDateFormatDetector::CannotDetect) << name << ": " << text;
  }
}

// A form that names no date is refused with what is not understood; no form is no refusal.
TEST(TDateTextForm, RefusesWhatNamesNoDate) {
  // An empty `refusal` marks an accepted form. Since a sheet reads "mm" by its place, "mm" right
  // after the hour or before the seconds is refused, whatever the separator or case, and so is
  // "mi" away from both. "hh" needs AM, while "hh24" may have it.
  const struct {
    const char* form;
    const char* refusal;
  } cases[] = {
      {"", ""},
      {"Auto Detect", ""},
      {"detect per record", ""},
      {"dd/mm/yyyy", ""},
      {"qq/mm/yyyy",
       "The date format \"qq/mm/yyyy\" of the column \"stamp\" is not understood: \"qq\" names no part of a date (the "
       "parts are yyyy, yy, mm, mon, dd, dy, hh24, hh, mi, ss, f to fffffffff, AM, TZR)"},
      {"dd/mm/yyyy hh:mm",
       "The date format \"dd/mm/yyyy hh:mm\" of the column \"stamp\" is not understood: it names the month twice "
       "(\"mm\" is the month, \"mi\" the minutes)"},
      {"T / Z", "The date format \"T / Z\" of the column \"stamp\" is not understood: it names no part of a date"},
      {"ss.ffffffffff",
       "The date format \"ss.ffffffffff\" of the column \"stamp\" is not understood: a second has at most nine "
       "fraction digits (\"fffffffff\")"},
      // Forms that a sheet's number format would show otherwise than the text.
      {"mm/dd/yyyy hh:mm",
       "The date format \"mm/dd/yyyy hh:mm\" of the column \"stamp\" is not understood: it names the month twice "
       "(\"mm\" is the month, \"mi\" the minutes)"},
      {"hh:mm",
       "The date format \"hh:mm\" of the column \"stamp\" is not understood: \"mm\" after the hour is the month, "
       "where the minutes are meant (\"mm\" is the month, \"mi\" the minutes)"},
      {"yyyy-dd HH24.MM",
       "The date format \"yyyy-dd HH24.MM\" of the column \"stamp\" is not understood: \"mm\" after the hour is the "
       "month, where the minutes are meant (\"mm\" is the month, \"mi\" the minutes)"},
      {"mm:ss",
       "The date format \"mm:ss\" of the column \"stamp\" is not understood: \"mm\" before the seconds is the month, "
       "where the minutes are meant (\"mm\" is the month, \"mi\" the minutes)"},
      {"yyyy-mm-dd mi",
       "The date format \"yyyy-mm-dd mi\" of the column \"stamp\" is not understood: \"mi\" stands with no hour "
       "before it and no seconds after it, where a sheet shows the month (write \"hh24:mi\" or \"mi:ss\")"},
      {"dd/mm/yyyy hh:mi:ss",
       "The date format \"dd/mm/yyyy hh:mi:ss\" of the column \"stamp\" is not understood: \"hh\" is the hour 01-12 "
       "and needs \"AM\" to say which half of the day (the hour 00-23 is \"hh24\")"},
      {"hh24:mi:ss AM", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(DateFormRefusal("stamp", c.form), c.refusal) << c.form;
}
