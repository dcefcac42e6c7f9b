// TDateFormatParser: detects, translates, rewrites and parses date texts; the base of the dialect parsers.
#include "core/UDateFormatParser.h"

#include "core/SysUtils.h"

namespace lds {

namespace {

// Recognises date texts against a table of generic formats and turns them into dialect format
// names, rewritten texts or date-time values. Init must follow construction, since it fills the
// lookup tables through virtual calls; conversion and parsing throw until then. Rewriting works on
// shared state: ConvertDateText sets Value and CurrentFormat, then overridable hooks can apply the
// small steps that edit Value in place, so an object handles one conversion at a time. Parsing
// leaves that state alone and reads capture groups through readers prepared by Init.
constexpr std::string_view kCannotDetect = "CANNOT DETECT";
constexpr double kMinDateTime = -693593.0;  // 0001-01-01
constexpr double kMaxDateTime = 2958466.0;  // the day after 9999-12-31

bool Contains(std::string_view s, std::string_view part) { return s.find(part) != std::string_view::npos; }

bool IsExcelFormatName(std::string_view format) {
  return format == "Excel DateTime" || format == "Excel Date" || format == "Excel Time";
}

// An Excel serial number as a date-time; nullopt when the text is no number.
std::optional<TDateTime> ReadExcelSerial(std::string_view text) {
  const std::optional<double> v = TryStrToFloat(text);
  if (!v) return std::nullopt;
  // Written as a negated range test so that NaN, which fails both comparisons, is rejected too.
  if (!(*v >= kMinDateTime && *v < kMaxDateTime))
    throw EConvertError("'" + FloatToStrGeneral(*v) + "' is not a valid date and time");
  return *v;
}

// "5" -> 500, "123456" -> 123: the first three digits as thousandths of a second.
int FractionToMilliseconds(std::string_view digits) {
  std::string ms(digits.substr(0, 3));
  // Zeros go on the right to keep the place value; an empty fraction becomes "000" and so 0.
  ms.resize(3, '0');
  return StrToIntDef(ms, 0);
}

}  // namespace

// ---- TFormatNameMap

void TFormatNameMap::Set(std::string_view key, std::string_view value) {
  // The size before insertion is the place the new item will take. An existing key keeps its place
  // and its first spelling, and only the value changes.
  auto [it, added] = index_.try_emplace(LowerCase(key), items_.size());
  if (added)
    items_.emplace_back(std::string(key), std::string(value));
  else
    items_[it->second].second = std::string(value);
}

const std::string* TFormatNameMap::Find(std::string_view key) const {
  const int i = IndexOf(key);
  return i < 0 ? nullptr : &items_[static_cast<size_t>(i)].second;
}

int TFormatNameMap::IndexOf(std::string_view key) const {
  auto it = index_.find(LowerCase(key));
  return it == index_.end() ? -1 : static_cast<int>(it->second);
}

// ---- construction

TDateFormatParser::TDateFormatParser()
    : detector_(std::make_unique<TDateFormatDetector>()), translator_(std::make_unique<TDateLocaleTranslator>()) {
  // Keys are the literal texts of capture groups as they stand inside the format patterns.
  // BuildFormatReaders looks groups up by that text, so a group spelled differently here and in a
  // pattern gets no date part.
  static constexpr std::pair<const char*, const char*> kTokens[] = {
      {R"((\d{4}))", "YEAR_4_REG"},
      {R"((\d{2}))", "YEAR_2_REG"},
      {R"((1[0-2]|0?[0-9]))", "MONTH_D_REG"},
      {R"((1[0-2]|0[0-9]))", "MONTH_D_2_REG"},
      {R"(([^\d\s\-\\]*))", "MONTH_W_REG"},
      {R"(([1|2][0-9]|3[0-1]|0?[0-9]))", "DAY_REG"},
      {R"(([1|2][0-9]|3[0-1]|0[0-9]))", "DAY_2_REG"},
      {R"((2[0-4]|1[0-9]|0?[0-9]))", "HOUR_REG"},
      {R"(([0-5]?[0-9]))", "MINUTE_REG"},
      {R"((0?[0-9]|[1-5][0-9]))", "SECOND_REG"},
      {R"((\d{3}))", "F3_REG"},
      {R"((\d{6}))", "F6_REG"},
      {R"((\d{7}))", "F7_REG"},
      {R"((\d{9}))", "F9_REG"},
  };
  for (const auto& [pattern, token] : kTokens) tokenRegexes_.Set(pattern, token);
}

TDateFormatParser::~TDateFormatParser() = default;

// The order matters: the readers are sized and indexed by formatRegexes_, and the name list is
// copied from dialectFormats_. The flag is set last, so an exception on the way leaves the object
// unusable instead of half built. A second call does nothing.
void TDateFormatParser::Init() {
  if (initialized_) return;
  const auto& rows = detector_->Formats();
  for (const auto& row : rows) formatRegexes_.Set(row.FormatName, row.Regex.Pattern());
  BuildFormatReaders();
  // Formats a dialect writes alike share one key: first place, last value.
  for (const auto& row : rows) dialectFormats_.Set(TranslateFormat(row.FormatName), row.FormatName);
  InitConvertibleFormats();
  formatNames_.Clear();
  formatNames_.Add(AutoDetect);
  for (int i = 0; i < dialectFormats_.Count(); ++i) formatNames_.Add(dialectFormats_.Key(i));
  initialized_ = true;
}

void TDateFormatParser::BuildFormatReaders() {
  // Finds a parenthesised group with no further opening parenthesis inside; in "(\d{4})-(\d{2})"
  // it yields "(\d{4})" first, and the search resumes at the end of that match.
  static const TRegex groupRegex(R"(\([^\(]*\))");
  const auto& rows = detector_->Formats();
  readers_.assign(static_cast<size_t>(formatRegexes_.Count()), TFormatReader{});
  for (const auto& row : rows) {
    TFormatReader reader;
    reader.Regex = &row.Regex;
    reader.IsExcelSerial = IsExcelFormatName(row.FormatName);
    bool hourSeen = false, minuteSeen = false;
    const std::string& pattern = row.Regex.Pattern();
    TRegexMatch m;
    for (size_t pos = 0; groupRegex.Match(pattern, m, pos); pos = m.Groups[0].second) {
      // A group missing from the token table still adds a None entry below, because
      // ReadDateTextParts pairs tokens with capture groups purely by position.
      const std::string* name = tokenRegexes_.Find(m.Group(0));
      TDateToken token = TDateToken::None;
      if (name) {
        if (*name == "YEAR_4_REG")
          token = TDateToken::Year4;
        else if (*name == "YEAR_2_REG")
          token = TDateToken::Year2;
        else if (*name == "MONTH_D_REG" || *name == "MONTH_D_2_REG")
          token = TDateToken::Month;
        else if (*name == "MONTH_W_REG")
          token = TDateToken::MonthWord;
        else if (*name == "DAY_REG" || *name == "DAY_2_REG")
          token = TDateToken::Day;
        else if (*name == "HOUR_REG")
          token = hourSeen ? TDateToken::None : TDateToken::Hour;  // not a zone's hour
        else if (*name == "MINUTE_REG")
          token = minuteSeen ? TDateToken::None : TDateToken::Minute;
        else if (*name == "SECOND_REG")
          token = TDateToken::Second;
        else if (Contains(*name, "F"))
          token = TDateToken::Fraction;
      }
      // Only the first hour and minute groups count. For hour, minute, second, hour, minute the
      // last two become None, so a zone offset such as +02:00 cannot overwrite the clock time.
      hourSeen = hourSeen || token == TDateToken::Hour;
      minuteSeen = minuteSeen || token == TDateToken::Minute;
      reader.Tokens.push_back(token);
    }
    // In a format with fraction digits the group right after the seconds is the fraction, whatever
    // its digit count: one digit would otherwise be ignored and two read as a year.
    if (Contains(row.FormatName, "f")) {
      for (size_t i = 0; i + 1 < reader.Tokens.size(); ++i)
        if (reader.Tokens[i] == TDateToken::Second) {
          reader.Tokens[i + 1] = TDateToken::Fraction;
          break;
        }
    }
    // Placed by name so that readers_ runs parallel to formatRegexes_. The reader keeps a pointer
    // to the row's regex, which stays valid because the detector's table never changes.
    readers_[static_cast<size_t>(formatRegexes_.IndexOf(row.FormatName))] = std::move(reader);
  }
}

void TDateFormatParser::CheckInitialized() const {
  if (!initialized_) throw Exception(std::string(ClassName()) + " used before Init()");
}

// ---- virtual operations

void TDateFormatParser::InitConvertibleFormats() {}
void TDateFormatParser::ConvertByKnownFormat() {}
void TDateFormatParser::NormalizeValue() {}
std::string TDateFormatParser::TranslateFormat(const std::string& format) { return format; }

// The undetected marker passes through TranslateFormat before it is compared, so an override has
// to hand it back unchanged, apart from letter case, for the default to apply.
std::string TDateFormatParser::DetectFormat(std::string_view value) {
  std::string format = TranslateFormat(DetectValueFormat(value));
  if (UpperCase(format) == kCannotDetect) return GetDefaultFormat();
  return format;
}

std::string TDateFormatParser::GetSqlDateFormat(const std::string& format, TFieldType /*fieldType*/) { return format; }

// ---- detection

void TDateFormatParser::ResetFormatCache() {
  monthNameFormats_.Clear();
  amPmFormats_.Clear();
}

std::string TDateFormatParser::GetDefaultFormat() { return TranslateFormat("yyyy-mm-dd hh24:mi:ss"); }

std::string TDateFormatParser::DetectValueFormat(std::string_view value) {
  ResetFormatCache();
  return detector_->Detect(value);
}

// Later values override earlier ones, even when the later one is not recognised. The index is
// checked against the first record, and shorter records further down are skipped.
std::string TDateFormatParser::DetectColumnFormat(const TSampleRows& rows, int index) {
  std::string result(kCannotDetect);
  if (rows.empty() || index < 0 || index >= rows.front().Count()) return result;
  for (const auto& row : rows) {
    if (index >= row.Count() || row[index].empty()) continue;
    result = DetectValueFormat(row[index]);
  }
  return result;
}

std::string TDateFormatParser::DetectColumnFormatOrDefault(const TSampleRows& rows, int index) {
  const std::string defaultFormat = GetDefaultFormat();
  if (rows.empty() || index < 0 || index >= rows.front().Count()) return defaultFormat;
  // Starting from the default means a column with only empty or "N/A" values returns it unchanged.
  std::string result = defaultFormat;
  for (const auto& row : rows) {
    if (index >= row.Count()) continue;
    const std::string& v = row[index];
    if (v.empty() || UpperCase(v) == "N/A") continue;
    result = DetectValueFormat(v);
  }
  // The detector spells its marker in mixed case, hence the comparison without case. The default
  // is already in dialect form, so it skips the translation that a detected generic name still
  // needs.
  if (SameText(result, kCannotDetect)) result = defaultFormat;
  if (result != defaultFormat) result = TranslateFormat(result);
  return result;
}

std::string TDateFormatParser::GetIsoAwareDialectFormat(const std::string& format) {
  return TranslateFormat(Contains(UpperCase(format), "ISODATE") ? "yyyy-mm-ddThh24:mi:ss.fffTZR" : format);
}

// ---- rewriting and parsing

std::string TDateFormatParser::ConvertDateText(std::string_view value, std::string_view format) {
  CheckInitialized();
  // Stored before the empty check, so Value never keeps the previous text; GivenFormat and
  // CurrentFormat do keep their old contents when the value is empty.
  Value = value;
  if (value.empty()) return std::string();
  GivenFormat = format;
  if (LowerCase(format) == DetectPerRecord) {
    CurrentFormat = detector_->Detect(value);
  } else {
    // A dialect name is mapped back to its generic one, because the predicates and steps test
    // generic names. A format not found here is taken to be generic already.
    const std::string* generic = dialectFormats_.Find(format);
    CurrentFormat = generic ? *generic : std::string(format);
  }
  // A format the dialect converts itself takes precedence over the Excel handling. NormalizeValue
  // runs in either case, even when no format was detected.
  if (IsKnownFormat())
    ConvertByKnownFormat();
  else if (IsExcelFormatName(CurrentFormat))
    ConvertExcelSerial();
  NormalizeValue();
  return Value;
}

const TDateFormatParser::TFormatReader* TDateFormatParser::FindReader(std::string_view format) const {
  const int i = formatRegexes_.IndexOf(format);
  return i < 0 ? nullptr : &readers_[static_cast<size_t>(i)];
}

bool TDateFormatParser::ReadDateTextParts(std::string_view value, std::string_view format,
                                          TDateTextParts& parts) const {
  CheckInitialized();
  parts = TDateTextParts{};
  const TFormatReader* reader = FindReader(format);
  TRegexMatch m;
  // The parts were cleared beforehand, so a failed match leaves them empty and not filled from an
  // earlier call.
  if (!reader || !reader->Regex->Match(value, m)) return false;
  // Group 0 is the whole match, so token i belongs to group i + 1.
  for (size_t i = 0; i < reader->Tokens.size() && i + 1 < m.Groups.size(); ++i) {
    std::string part = Trim(m.Group(i + 1));
    switch (reader->Tokens[i]) {
      case TDateToken::Year4: parts.Year = std::move(part); break;
      // Two-digit years all fall in the 2000s: "24" gives 2024 and "99" gives 2099.
      case TDateToken::Year2: parts.Year = "20" + part; break;
      case TDateToken::Month: parts.Month = std::move(part); break;
      case TDateToken::MonthWord: parts.Month = translator_->MonthNamesToNumbers(part); break;
      case TDateToken::Day: parts.Day = std::move(part); break;
      case TDateToken::Hour: parts.Hour = std::move(part); break;
      case TDateToken::Minute: parts.Minute = std::move(part); break;
      case TDateToken::Second: parts.Second = std::move(part); break;
      case TDateToken::Fraction: parts.Fraction = std::move(part); break;
      case TDateToken::None: break;
    }
  }
  return true;
}

std::optional<TDateTime> TDateFormatParser::StrToDateTimeByFormat(std::string_view value, std::string_view format) {
  CheckInitialized();
  const TFormatReader* reader = FindReader(format);
  // Excel serials carry no date parts in their groups, so the number itself is the result. A
  // matching number outside the supported range throws instead of returning nullopt.
  if (reader && reader->IsExcelSerial) {
    if (!reader->Regex->IsMatch(value)) return std::nullopt;
    return ReadExcelSerial(value);
  }
  TDateTextParts parts;
  if (!ReadDateTextParts(value, format, parts)) return std::nullopt;
  int hour = StrToIntDef(parts.Hour, 0);
  const std::string upper = UpperCase(value);
  // Twelve-hour clock: 12 PM is noon, 12 AM midnight.
  if (Contains(upper, "PM")) {
    hour = StrToInt(parts.Hour);
    if (hour != 12) hour += 12;
  } else if (Contains(upper, "AM") && hour == 12) {
    hour = 0;
  }
  // Parts the format lacks fall back to 1900-01-01 and midnight, so a time-only "14:30" becomes
  // 1900-01-01 14:30.
  return EncodeDateTime(StrToIntDef(parts.Year, 1900), StrToIntDef(parts.Month, 1), StrToIntDef(parts.Day, 1), hour,
                        StrToIntDef(parts.Minute, 0), StrToIntDef(parts.Second, 0),
                        FractionToMilliseconds(parts.Fraction));
}

// ---- predicates

bool TDateFormatParser::IsKnownFormat() const { return convertibleFormats_.IndexOf(CurrentFormat) >= 0; }
bool TDateFormatParser::IsIsoDateFormat() const { return Contains(CurrentFormat, "ISODate"); }
// The search is case-sensitive: a lower-case "f" stands for fraction digits. ISODate formats count
// as having both a fraction and a zone.
bool TDateFormatParser::HasFraction() const { return Contains(CurrentFormat, "f") || IsIsoDateFormat(); }
bool TDateFormatParser::HasTimeZone() const { return Contains(CurrentFormat, "TZR") || IsIsoDateFormat(); }
bool TDateFormatParser::HasWeekday() const { return Contains(CurrentFormat, "dy"); }

bool TDateFormatParser::IsAmPmFormat() {
  // Once a value has confirmed the format, later values skip the locale check until
  // ResetFormatCache empties the list.
  if (amPmFormats_.IndexOf(CurrentFormat) >= 0) return true;
  if (Contains(CurrentFormat, "AM") && translator_->HasLocaleAmPm(Value)) {
    amPmFormats_.Add(CurrentFormat);
    return true;
  }
  return false;
}

bool TDateFormatParser::IsMonthNameFormat() {
  if (monthNameFormats_.IndexOf(CurrentFormat) >= 0) return true;
  if (Contains(UpperCase(CurrentFormat), "MON") && translator_->HasLocaleMonthName(Value)) {
    monthNameFormats_.Add(CurrentFormat);
    return true;
  }
  return false;
}

// ---- value steps

void TDateFormatParser::StripFraction() {
  // Only group 1 is removed, so "10:20:30.123 PM" keeps its " PM". The pattern also accepts a
  // colon, and a trailing offset such as "+02:00" would lose its ":00", so the zone has to be
  // stripped first.
  static const TRegex fractionRegex(R"(([\:|\.]\d{1,9})\s?[A|a|P|p]?[M|m]?$)");
  if (!HasFraction()) return;
  TRegexMatch m;
  // Removed where it matched: an equal text earlier in the value (a date part) stays.
  if (fractionRegex.Match(Value, m)) Value.erase(m.Position(1), m.Length(1));
}

void TDateFormatParser::StripTimeZone() {
  // The sign is optional, so bare digits at the end match too. Run this before RemoveTrailingZ:
  // without the Z, a value ending in "30.123" would lose its "123".
  static const TRegex zoneRegex(R"([+|-]?(2[0-4]|1[0-9]|0?[0-9]):?([0-5]?[0-9])?$)");
  if (!HasTimeZone()) return;
  TRegexMatch m;
  if (zoneRegex.Match(Value, m)) Value.erase(m.Position(0), m.Length(0));
  // Checked after the offset is gone, so "GMT+02:00" shrinks to "GMT" and then disappears.
  for (std::string_view marker : {"GMT", "UTC"}) {
    if (Value.size() >= marker.size() && Value.compare(Value.size() - marker.size(), marker.size(), marker) == 0) {
      Value.erase(Value.find(marker));
      break;
    }
  }
}

void TDateFormatParser::UnwrapIsoDate() {
  if (!IsIsoDateFormat()) return;
  static constexpr std::string_view open = "ISODate(\"", close = "\")";
  // Any letter case, as detection accepts it; a value without the wrapper stays as it is.
  const size_t start = FindText(Value, open);
  if (start == std::string::npos) return;
  const size_t from = start + open.size();
  const size_t stop = Value.find(close, from);
  if (stop == std::string::npos) return;
  Value = Value.substr(from, stop - from);
}

void TDateFormatParser::ReplaceTWithSpace() {
  // Takes the first capital T whatever the format, so weekday names such as "Tue" and zone names
  // such as "UTC" need to be stripped beforehand.
  const size_t pos = Value.find('T');
  if (pos != std::string::npos) Value[pos] = ' ';
}

void TDateFormatParser::RemoveTrailingZ() {
  if (!Value.empty() && Value.back() == 'Z') Value.pop_back();
}

void TDateFormatParser::StripWeekday() {
  if (!HasWeekday()) return;
  // The format decides the separator: with "dy," the text "Tue, 05 Mar" is cut at the comma,
  // otherwise at the first space.
  const size_t pos = Value.find(Contains(CurrentFormat, "dy,") ? ',' : ' ');
  if (pos != std::string::npos) Value = Trim(std::string_view(Value).substr(pos + 1));
}

void TDateFormatParser::TranslateAmPm() {
  if (IsAmPmFormat()) Value = translator_->TranslateAmPm(Value);
}

void TDateFormatParser::TranslateMonthNames() {
  if (IsMonthNameFormat()) Value = translator_->TranslateMonthNames(Value);
}

void TDateFormatParser::MonthNamesToNumbers() {
  // The translator lower-cases the whole text, so steps that look for a capital T or Z must come
  // earlier.
  if (Contains(UpperCase(CurrentFormat), "MON")) Value = translator_->MonthNamesToNumbers(Value);
}

void TDateFormatParser::ConvertExcelSerial() {
  // A text that is no number stays as it is rather than becoming day 0.
  const std::optional<TDateTime> serial = ReadExcelSerial(Value);
  if (!serial) return;
  // "0.5" gives "12:00:00", "45292" gives "2024-01-01" and "45292.25" gives "2024-01-01 06:00:00".
  // The point is sought in the text, so "45292.0" still shows a time.
  if (*serial < 1)
    Value = FormatDateTime("hh:nn:ss", *serial);
  else if (Contains(Value, "."))
    Value = FormatDateTime("yyyy-mm-dd hh:nn:ss", *serial);
  else
    Value = FormatDateTime("yyyy-mm-dd", *serial);
}

}  // namespace lds
