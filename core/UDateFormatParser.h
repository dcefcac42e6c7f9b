// TDateFormatParser: detects, translates, rewrites and parses date texts; the base of the dialect parsers.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/DateTime.h"
#include "core/StringList.h"
#include "core/URttiUtil.h"
#include "core/UDateFormatDetector.h"
#include "core/UDateLocaleTranslator.h"

namespace lds {

/// Sample records, one string list per record, columns by index.
using TSampleRows = std::vector<TStringList>;

/// Name-to-text map whose keys ignore ASCII case and keep their first insertion place.
class TFormatNameMap {
public:
  /// Adds the pair, or gives an existing key the new value in its old place.
  void Set(std::string_view key, std::string_view value);
  const std::string* Find(std::string_view key) const;
  int IndexOf(std::string_view key) const;
  int Count() const { return static_cast<int>(items_.size()); }
  const std::string& Key(int i) const { return items_.at(static_cast<size_t>(i)).first; }
  const std::string& Value(int i) const { return items_.at(static_cast<size_t>(i)).second; }

private:
  std::vector<std::pair<std::string, std::string>> items_;
  std::unordered_map<std::string, size_t> index_;  // lower-cased key -> place
};

/// The date parts a value holds under its format, as texts; empty when the format has no such part.
struct TDateTextParts {
  std::string Year, Month, Day, Hour, Minute, Second, Fraction;
};

class TDateFormatParser : public TObject {
public:
  static constexpr const char* AutoDetect = "Auto Detect";
  static constexpr const char* DetectPerRecord = "detect per record";

  /// First phase; the tables are built by Init(), which every creator calls next.
  TDateFormatParser();
  ~TDateFormatParser() override;
  TDateFormatParser(const TDateFormatParser&) = delete;
  TDateFormatParser& operator=(const TDateFormatParser&) = delete;

  /// Second phase: builds the tables through the virtual operations of the final class.
  void Init() override;
  bool Initialized() const { return initialized_; }

  const char* ClassName() const override { return "TDateFormatParser"; }

  // Virtual operations, in slot order.
  /// Adds the generic formats the dialect rewrites itself to ConvertibleFormats.
  virtual void InitConvertibleFormats();
  /// Rewrites Value, whose CurrentFormat is one of ConvertibleFormats.
  virtual void ConvertByKnownFormat();
  /// The dialect's sequence of value steps.
  virtual void NormalizeValue();
  /// Generic format name -> the dialect's form.
  virtual std::string TranslateFormat(const std::string& format);
  /// Dialect format of one value; the default format when it cannot be detected.
  virtual std::string DetectFormat(std::string_view value);
  /// Format text or SQL expression for a column of that format and field type (a TFieldType code).
  virtual std::string GetSqlDateFormat(const std::string& format, int fieldType);

  void ResetFormatCache();
  std::string GetDefaultFormat();
  /// Empties the format caches, then the generic format of the value or "Cannot Detect".
  std::string DetectValueFormat(std::string_view value);
  /// Generic format of the last non-empty value of the column, or "CANNOT DETECT".
  std::string DetectColumnFormat(const TSampleRows& rows, int index);
  /// Dialect format of the last usable value of the column, or the default format.
  std::string DetectColumnFormatOrDefault(const TSampleRows& rows, int index);
  std::string GetIsoAwareDialectFormat(const std::string& format);

  /// The value rewritten for the dialect; `format` is a dialect format, a generic one or "detect per record".
  std::string ConvertDateText(std::string_view value, std::string_view format);
  /// The date-time the value holds under the generic format; nullopt when the value does not match it.
  /// Parts outside the calendar or the clock raise EConvertError.
  std::optional<TDateTime> StrToDateTimeByFormat(std::string_view value, std::string_view format);
  /// Fills the parts of a value that matches the generic format's pattern; false when it does not match.
  bool ReadDateTextParts(std::string_view value, std::string_view format, TDateTextParts& parts) const;

  // Predicates on CurrentFormat.
  bool IsKnownFormat() const;
  bool IsIsoDateFormat() const;
  bool HasFraction() const;
  bool HasTimeZone() const;
  bool HasWeekday() const;
  bool IsAmPmFormat();
  bool IsMonthNameFormat();

  // Value steps: each rewrites Value and does nothing when its condition fails.
  void StripFraction();
  void StripTimeZone();
  void UnwrapIsoDate();
  void ReplaceTWithSpace();
  void RemoveTrailingZ();
  void StripWeekday();
  void TranslateAmPm();
  void TranslateMonthNames();
  void MonthNamesToNumbers();
  /// Rewrites an Excel serial number as "hh:nn:ss", "yyyy-mm-dd hh:nn:ss" or "yyyy-mm-dd".
  void ConvertExcelSerial();

  const TDateFormatDetector& Detector() const { return *detector_; }
  const TDateLocaleTranslator& Translator() const { return *translator_; }
  const TFormatNameMap& TokenRegexes() const { return tokenRegexes_; }
  const TFormatNameMap& FormatRegexes() const { return formatRegexes_; }
  const TFormatNameMap& DialectFormats() const { return dialectFormats_; }
  const TStringList& ConvertibleFormats() const { return convertibleFormats_; }
  const TStringList& MonthNameFormats() const { return monthNameFormats_; }
  const TStringList& AmPmFormats() const { return amPmFormats_; }
  /// "Auto Detect", then the dialect format names.
  const TStringList& FormatNames() const { return formatNames_; }

  // Work state of the value being converted.
  std::string GivenFormat;
  std::string CurrentFormat;
  std::string Value;

protected:
  std::unique_ptr<TDateFormatDetector> detector_;
  std::unique_ptr<TDateLocaleTranslator> translator_;
  TFormatNameMap tokenRegexes_;
  TFormatNameMap formatRegexes_;
  TFormatNameMap dialectFormats_;
  TStringList convertibleFormats_;
  TStringList monthNameFormats_;
  TStringList amPmFormats_;
  TStringList formatNames_;

private:
  enum class TDateToken : uint8_t { None, Year4, Year2, Month, MonthWord, Day, Hour, Minute, Second, Fraction };
  /// A format's compiled pattern and the date part of each capture group, built once in Init.
  struct TFormatReader {
    const TRegex* Regex = nullptr;
    std::vector<TDateToken> Tokens;
    bool IsExcelSerial = false;
  };
  void BuildFormatReaders();
  const TFormatReader* FindReader(std::string_view format) const;
  void CheckInitialized() const;

  std::vector<TFormatReader> readers_;  // by index in formatRegexes_
  bool initialized_ = false;
};

}  // namespace lds
