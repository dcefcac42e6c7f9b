// The engine's view of a source: a forward cursor over text records, and the decorators that
// narrow it to selected columns or a window of rows.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/FieldType.h"
#include "core/StringList.h"
#include "core/URttiUtil.h"

namespace lds {

/// What a value is as its source says: Text for sources whose values are only texts (files), else
/// the kind of the typed value. A field the record lacks is Null, as the source's own null.
enum class TValueKind : uint8_t { Text, Null, String, Integer, Double, Date, Boolean, Document, Array };

/// Where a value writes its own text: room in the writer's record, the writer's quote byte doubled
/// on the way. The writer gives more room through Grow.
class TTextSink {
public:
  [[gnu::always_inline]] void Put(char c) {
    if (End - Cur < 2) [[unlikely]]
      Grow(2);
    Cur[0] = c;
    Cur[1] = c;
    Cur += Doubles && c == Quote ? 2 : 1;
  }
  [[gnu::always_inline]] void Append(const char* p, size_t n) {
    if (static_cast<size_t>(End - Cur) < 2 * n) [[unlikely]]
      Grow(2 * n);
    if (!Doubles || (n > 16 && !std::memchr(p, Quote, n))) {
      std::memcpy(Cur, p, n);
      Cur += n;
      return;
    }
    // short pieces (keys, punctuation) byte by byte: cheaper than a search
    for (size_t i = 0; i < n; ++i) {
      const char c = p[i];
      Cur[0] = c;
      Cur[1] = c;
      Cur += c == Quote ? 2 : 1;
    }
  }

  /// Bytes the caller knows to hold no Quote.
  [[gnu::always_inline]] void AppendFree(const char* p, size_t n) {
    if (static_cast<size_t>(End - Cur) < n) [[unlikely]]
      Grow(n);
    std::memcpy(Cur, p, n);
    Cur += n;
  }
  /// The first n (at most 8) bytes of `word` in memory order, which the caller knows to hold no Quote.
  [[gnu::always_inline]] void AppendFreeWord(uint64_t word, size_t n) {
    if (End - Cur < 8) [[unlikely]]
      Grow(8);
    std::memcpy(Cur, &word, 8);  // the room past the text is the sink's to overwrite
    Cur += n;
  }

  char* Cur = nullptr;
  char* End = nullptr;
  char Quote = 0;
  bool Doubles = false;  ///< Quote is doubled

protected:
  ~TTextSink() = default;
  /// At least n bytes of room from Cur on.
  virtual void Grow(size_t n) = 0;
};

/// A value that writes its text itself (a document's or an array's JSON): the text goes into the
/// writer's record without being made first and copied after. Same text as the reader's; it holds
/// no line break (JSON escapes them), which the writer therefore leaves as it is.
class TTextSource {
public:
  virtual void WriteText(TTextSink& sink) const = 0;

protected:
  ~TTextSource() = default;
};

/// A TTextSink into a string, for a caller that needs the text itself.
class TStringTextSink final : public TTextSink {
public:
  std::string Text() const { return Cur ? std::string(Buffer.data(), static_cast<size_t>(Cur - Buffer.data())) : ""; }

private:
  void Grow(size_t n) override {
    const size_t used = Cur ? static_cast<size_t>(Cur - Buffer.data()) : 0;
    Buffer.resize(std::max(Buffer.size() * 2, used + n + 64));
    Cur = Buffer.data() + used;
    End = Buffer.data() + Buffer.size();
  }
  std::string Buffer;
};

/// One value on its way from the reader to the writer: its kind, its text (what the text formats
/// write; "null" for a null) and, for numbers, dates and Booleans, the value itself. Filled in place
/// for every value of every record, without an allocation.
struct TValue {
  TValueKind Kind = TValueKind::Text;
  bool Boolean = false;
  /// Set by the caller: false lets the reader leave Text null for a scalar (IsScalar), whose text
  /// the caller makes from the value with FormatScalarText when it needs it.
  bool WantsScalarText = true;
  int64_t Integer = 0;
  double Number = 0;  ///< Double: the value; Date: the TDateTime
  const std::string* Text = nullptr;
  /// Set by the caller: true lets the reader give a document or an array as Source, Text null.
  bool TakesTextSource = false;
  /// The value writes its own text (Text is then null); valid until the reader moves.
  const TTextSource* Source = nullptr;

  bool IsNull() const { return Kind == TValueKind::Null; }
  /// The source typed the value: writers take its kind from it, never from what its text looks like.
  bool IsTyped() const { return Kind != TValueKind::Text; }
  /// An Integer, Double, Date or Boolean: its text follows from the value alone.
  bool IsScalar() const {
    return Kind == TValueKind::Integer || Kind == TValueKind::Double || Kind == TValueKind::Date ||
           Kind == TValueKind::Boolean;
  }
};

/// Room FormatScalarText needs.
inline constexpr size_t ScalarTextBufferSize = 64;
/// The text of a scalar value (IsScalar) into `buf`, the one form every reader of typed values
/// gives it: the integer's digits, the shortest double that reads back the same, the ISO date with
/// milliseconds, "true" or "false". Gives the length; 0 for any other kind.
size_t FormatScalarText(char* buf, const TValue& value);

/// A forward cursor over records (numbered from 1) whose fields are texts (columns from 0).
class TDataReader : public TObject {
public:
  const char* ClassName() const override { return "TDataReader"; }

  virtual int GetCurrentIndex() const { return CurrentIndex; }
  /// " Row " and the current record number.
  virtual std::string GetPositionText() const;
  virtual bool HasHeader() const { return FHasHeader; }
  virtual std::string Describe() const;
  virtual void Open() = 0;
  virtual void Close() = 0;
  virtual void OpenAll() { Open(); }
  virtual void OpenFirst(int /*n*/) { Open(); }
  virtual void GotoIndex(int i) = 0;
  virtual bool HasNext() = 0;
  virtual void Next() = 0;
  virtual std::string ColumnName(int i) const = 0;
  virtual std::string ColumnValue(int i) const = 0;
  /// The value the converter hands to the writer.
  virtual std::string FilteredValue(int i) const { return ColumnValue(i); }
  /// FilteredValue into a string the caller reuses; readers override it to avoid an allocation per value.
  virtual void FilteredValueTo(int i, std::string& out) const { out = FilteredValue(i); }
  /// The filtered value, either held by the reader (valid until it moves) or put into `scratch`;
  /// readers that keep their values override it to hand them over without a copy.
  virtual const std::string& FilteredValueRef(int i, std::string& scratch) const {
    FilteredValueTo(i, scratch);
    return scratch;
  }
  /// The filtered value with its kind; the text is the reader's or `scratch`, as FilteredValueRef.
  /// A text source gives every value as Text.
  virtual void TypedValue(int i, TValue& value, std::string& scratch) const {
    value.Kind = TValueKind::Text;
    value.Source = nullptr;
    value.Text = &FilteredValueRef(i, scratch);
  }
  /// Number of records, -1 when not known.
  virtual int RecordCount() const = 0;
  virtual int ColumnCount() const = 0;
  virtual bool IsRecordCountUnknown() const { return RecordCount() == -1; }
  virtual std::string GetDesc() const = 0;
  /// Full path of the rejected-rows file for this source; the bare file name when the source knows no
  /// folder for it (the rejected-rows file then takes the destination's).
  virtual std::string GetBadFileName() const = 0;
  /// The field type the source itself gives column i, or ftUnknown where it gives none (text
  /// sources): the writers then judge the column by its texts.
  virtual TFieldType ColumnFieldType(int /*i*/) const { return ftUnknown; }
  /// The current record holds column i at all (a document may lack a field).
  virtual bool HoldsValue(int /*i*/) const { return true; }
  /// Hands over what the reading so far met that did not stop it (fields left out).
  virtual std::vector<std::string> TakeWarnings() { return {}; }
  /// The converter takes the current record into the export: what TakeWarnings counts is counted
  /// over these records only, not over records skipped or read ahead.
  virtual void RecordTaken() {}
  /// A run converts one item between these calls: a reader may keep the reply that the item's
  /// first sample read asked the source for, and let the item's later sample reads and its
  /// conversion go on with it instead of asking again. Outside them every open asks afresh.
  virtual void BeginItemReads() {}
  virtual void EndItemReads() {}
  /// Configured as it is now, the reader would read again the very sample of n records that its last
  /// OpenFirst(n) read and closed (it keeps that reply for the item): a second sample read can be left out.
  virtual bool HoldsSample(int /*n*/) const { return false; }
  /// Columns an export needs whatever the sample holds (the chosen fields, by name): a reader that
  /// can adds those its sample lacks after its own columns, filled from the records that hold them,
  /// and says at the end which of them no record held. Takes effect at the next open.
  virtual void WantColumns(const std::vector<std::string>& /*names*/) {}
  /// How many columns the last open added for WantColumns.
  virtual int AddedColumnCount() const { return 0; }

  bool FHasHeader = false;
  int CurrentIndex = 0;
};

/// Forwards every operation to the reader it wraps.
class TFilterDataReader : public TDataReader {
public:
  explicit TFilterDataReader(TDataReader* inner) : Inner(inner) {}
  const char* ClassName() const override { return "TFilterDataReader"; }

  int GetCurrentIndex() const override { return Inner->GetCurrentIndex(); }
  std::string GetPositionText() const override { return Inner->GetPositionText(); }
  bool HasHeader() const override { return Inner->HasHeader(); }
  std::string Describe() const override;
  void Open() override { Inner->Open(); }
  void Close() override { Inner->Close(); }
  void GotoIndex(int i) override { Inner->GotoIndex(i); }
  bool HasNext() override { return Inner->HasNext(); }
  void Next() override { Inner->Next(); }
  std::string ColumnName(int i) const override { return Inner->ColumnName(i); }
  std::string ColumnValue(int i) const override { return Inner->ColumnValue(i); }
  std::string FilteredValue(int i) const override { return Inner->FilteredValue(i); }
  void FilteredValueTo(int i, std::string& out) const override { Inner->FilteredValueTo(i, out); }
  const std::string& FilteredValueRef(int i, std::string& scratch) const override {
    return Inner->FilteredValueRef(i, scratch);
  }
  void TypedValue(int i, TValue& value, std::string& scratch) const override { Inner->TypedValue(i, value, scratch); }
  int RecordCount() const override { return Inner->RecordCount(); }
  int ColumnCount() const override { return Inner->ColumnCount(); }
  std::string GetDesc() const override { return Inner->GetDesc(); }
  std::string GetBadFileName() const override { return Inner->GetBadFileName(); }
  TFieldType ColumnFieldType(int i) const override { return Inner->ColumnFieldType(i); }
  bool HoldsValue(int i) const override { return Inner->HoldsValue(i); }
  std::vector<std::string> TakeWarnings() override { return Inner->TakeWarnings(); }
  void RecordTaken() override { Inner->RecordTaken(); }

  TDataReader* Inner;  ///< not owned
};

/// Shows the selected source columns in the selected order.
class TPartColumnDataReader : public TFilterDataReader {
public:
  /// `columns`: 0-based source column numbers as decimal text (not owned).
  TPartColumnDataReader(TDataReader* inner, const TStringList* columns);
  const char* ClassName() const override { return "TPartColumnDataReader"; }

  std::string ColumnName(int i) const override { return Inner->ColumnName(SourceColumn(i)); }
  std::string ColumnValue(int i) const override { return Inner->ColumnValue(SourceColumn(i)); }
  std::string FilteredValue(int i) const override { return Inner->FilteredValue(SourceColumn(i)); }
  void FilteredValueTo(int i, std::string& out) const override { Inner->FilteredValueTo(SourceColumn(i), out); }
  const std::string& FilteredValueRef(int i, std::string& scratch) const override {
    return Inner->FilteredValueRef(SourceColumn(i), scratch);
  }
  void TypedValue(int i, TValue& value, std::string& scratch) const override {
    Inner->TypedValue(SourceColumn(i), value, scratch);
  }
  int ColumnCount() const override { return Columns->Count(); }
  TFieldType ColumnFieldType(int i) const override { return Inner->ColumnFieldType(SourceColumn(i)); }
  bool HoldsValue(int i) const override { return Inner->HoldsValue(SourceColumn(i)); }

  const TStringList* Columns;

private:
  int SourceColumn(int i) const;
};

/// Keeps the one column decorator of a source options object.
class TPartColumnDataReaderAdapter : public TObject {
public:
  const char* ClassName() const override { return "TPartColumnDataReaderAdapter"; }
  /// Replaces the previous decorator by a new one and returns it.
  TPartColumnDataReader* CreateReader(TDataReader* inner, const TStringList* columns);

  std::unique_ptr<TPartColumnDataReader> Reader;
};

/// A window of consecutive records: record 1 is source record FirstRow, at most RowLimit records.
class TPartRowDataReader : public TFilterDataReader {
public:
  TPartRowDataReader(TDataReader* inner, int firstRow, int rowLimit)
      : TFilterDataReader(inner), FirstRow(firstRow), RowLimit(rowLimit) {}
  const char* ClassName() const override { return "TPartRowDataReader"; }

  int GetCurrentIndex() const override { return Inner->GetCurrentIndex() - FirstRow + 1; }
  void GotoIndex(int i) override { Inner->GotoIndex(FirstRow - 1 + i); }
  /// Over a source of unknown size the window's size is unknown too (-1).
  int RecordCount() const override;
  /// Also ends once the window is full, so a window of unknown size stops in time.
  bool HasNext() override;

  int FirstRow;
  int RowLimit;
};

}  // namespace lds
