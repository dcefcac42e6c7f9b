// TSqlCreator: the statement template of an SQL run and each record's values as SQL literals.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/DateTime.h"
#include "core/FieldType.h"
#include "core/StringList.h"
#include "core/UNumberFormatParser.h"
#include "core/URttiUtil.h"
#include "engine/UDataReader.h"
#include "engine/UTableStruct.h"
#include "engine/outputs/UDBHelper.h"
#include "engine/outputs/UNamer.h"

namespace lds {

/// Builds the template once per run; per record it keeps one literal per column and writes the
/// statement by filling the template's slots in place, so no value is ever read as SQL text.
class TSqlCreator : public TObject {
public:
  TSqlCreator();
  ~TSqlCreator() override;
  const char* ClassName() const override { return "TSqlCreator"; }

  /// Keeps the structure (not owned) and makes the helper of its dialect.
  void SetTableStruct(TTableStruct* tableStruct);
  /// The source's field type of each column, in column order (kept when the field map renames them).
  void SetSourceFieldTypes(const std::vector<TFieldType>& fieldTypes);
  void ReadSourceSample(const TSampleRows& rows);
  /// Prepares the run and gives the template for the write mode, values shown as parameter tokens.
  std::string GetSql();
  /// "delete from " and the full table name.
  std::string GetDeleteSql() const;

  // Virtual operations, in slot order.
  /// Column i's value becomes its literal in the current record.
  virtual void FillParam(int column, const std::string& value);

  /// A typed value becomes its literal by its own kind, whatever the sample made of its column: a
  /// string byte for byte (line breaks and U+0000 in the dialect's way), a Boolean the dialect's
  /// literal, a number its digits (a NaN, an infinity or a negative zero the dialect's literal where it
  /// has one), a date the dialect's UTC literal where it has one, else its date expression (a date
  /// column's own); none of the rules for texts (the null word, "'&") applies. Only a date goes into
  /// a date column's expression: any other kind stands in place of the whole expression.
  void FillTypedParam(int column, const TValue& value);
  /// TValueLoss bits of the last value filled.
  uint8_t ValueLoss = 0;

  /// Every column of the new record starts as null.
  void ClearValues();
  /// Refuses the current record of an update or upsert whose key is null (or missing).
  void CheckKeyValue() const;
  /// Appends the current record's statement (without ";").
  void AppendStatement(std::string& out) const;
  /// The value as a number text, in the kind the column's first number had.
  std::string ParseNumber(int column, const std::string& value);

  TTableStruct* TableStruct = nullptr;
  std::unique_ptr<TDBHelper> DBHelper;
  TStringList ParamNames;
  /// The column names as the statements write them, distinct as the dialect's engine compares names.
  TStringList SqlNames;
  /// Each column the statements name otherwise than its field, with the reason.
  std::vector<TRename> Renamed;
  /// The script is written in Windows-1252: names hold only what it holds.
  bool AnsiNames = false;
  TStringList ParamTokens;
  TStringList DateColumns;
  TStringList NumericColumns;
  std::vector<TFieldType> SourceTypes;  ///< per column, ftUnknown when the source gives none
  TNumberFormatParser NumberParser;
  std::vector<TNumberFormat> NumberFormats;
  /// The update key's column in an update or upsert; -1 otherwise.
  int KeyColumn = -1;

private:
  enum class TColumnKind : uint8_t { Text, Numeric, Date };
  struct TColumn {
    TColumnKind Kind = TColumnKind::Text;
    bool HasNullIf = false;
    std::string NullIf;
    std::string DateFormat;
  };
  /// One piece of the template: text, or the place of a column's literal, or the bounds of a
  /// column's date expression (a null or current-date value replaces the whole expression).
  struct TSegment {
    enum TKind : uint8_t { Literal, Param, DateBegin, DateEnd } Kind = Literal;
    int Column = 0;
    size_t Skip = 0;  ///< DateBegin: index of its DateEnd
    std::string Text;
  };

  void PrepareRun();
  void NameColumns();
  std::string DateToken(int column, const std::string& param) const;
  /// The dialect's date expression of the format around `param`; `param` alone where it has none.
  std::string DateExpression(const std::string& format, const std::string& param) const;
  /// The template of the write mode with the given token per column.
  std::string BuildTemplate(const TStringList& tokens) const;
  void CompileTemplate(const std::string& marked);
  void FillDate(int column, std::string_view value);
  /// Refuses the record of a date the dialect's dates cannot hold, naming the column and the date.
  void CheckHeldDate(int column, TDateTime date, const std::string& text) const;
  /// A typed date outside a date column: the literal in the date expression of typed dates.
  void FillTypedDate(int column, const std::string& isoDate);
  void FillNumber(int column, std::string_view value);
  void FillText(int column, std::string_view value);
  /// The text between quotes exactly, line breaks in the dialect's way.
  void FillExactText(int column, std::string_view value);
  /// What opens the text's literal: "'", or the dialect's opening of texts beyond ASCII.
  const char* TextOpening(std::string_view text) const;

  std::vector<TColumn> Columns;
  std::vector<TSegment> Segments;
  std::vector<std::string> Literals;  ///< per column, the current record's literal
  std::vector<char> Whole;            ///< per column: the literal replaces the whole date expression
  std::string Prepared;               ///< work text of FillParam
  /// The dialect's format of typed dates and its expression before and after their literal, made
  /// when a typed date first comes outside a date column.
  std::string TypedDateFormat, TypedDateBefore, TypedDateAfter;
  bool TypedDateReady = false;
  TDateSpan DateSpan;           ///< the dates the dialect holds
  bool MarksWideTexts = false;  ///< the dialect opens texts beyond ASCII otherwise
};

}  // namespace lds
