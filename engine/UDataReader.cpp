// Record reader base and its column and row decorators.
#include "engine/UDataReader.h"

#include <charconv>
#include <cstring>

#include "core/DateTime.h"
#include "core/SysUtils.h"

namespace lds {

// Makes the text of scalar values and narrows a reader to chosen columns or a window of rows. The
// decorators translate a column or row number and pass the call on to Inner, so one can wrap
// another. One buffer size serves all scalar kinds, and this check stops the build if a float or
// date needs more.
static_assert(ScalarTextBufferSize >= FloatGeneralBufferSize && ScalarTextBufferSize >= IsoDateTextBufferSize);

size_t FormatScalarText(char* buf, const TValue& value) {
  switch (value.Kind) {
    case TValueKind::Integer:
      return static_cast<size_t>(std::to_chars(buf, buf + ScalarTextBufferSize, value.Integer).ptr - buf);
    case TValueKind::Double: return FormatFloatShortest(buf, value.Number);
    case TValueKind::Date: return FormatIsoDateText(buf, value.Number);
    case TValueKind::Boolean:
      if (value.Boolean) {
        std::memcpy(buf, "true", 4);
        return 4;
      }
      std::memcpy(buf, "false", 5);
      return 5;
    default: return 0;
  }
}

std::string TDataReader::GetPositionText() const { return " Row " + std::to_string(GetCurrentIndex()); }

std::string TDataReader::Describe() const {
  return std::string("DataReader class ") + ClassName() + "\r\n Desc: " + GetDesc();
}

std::string TFilterDataReader::Describe() const {
  return std::string("FilterDataReader class ") + ClassName() + "\r\n " + Inner->Describe();
}

TPartColumnDataReader::TPartColumnDataReader(TDataReader* inner, const TStringList* columns)
    : TFilterDataReader(inner), Columns(columns) {}

int TPartColumnDataReader::SourceColumn(int i) const {
  // Column entries are digits only in practice; parse without allocating on the hot path.
  const std::string& s = (*Columns)[i];
  int v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // The number counts only if it fills the whole entry; an entry such as "3x" goes on to StrToInt.
  if (ec == std::errc() && p == s.data() + s.size()) return v;
  return StrToInt(s);
}

TPartColumnDataReader* TPartColumnDataReaderAdapter::CreateReader(TDataReader* inner, const TStringList* columns) {
  // The previous decorator is destroyed here, so pointers returned by earlier calls are no longer
  // valid.
  Reader.reset();
  Reader = std::make_unique<TPartColumnDataReader>(inner, columns);
  return Reader.get();
}

int TPartRowDataReader::RecordCount() const {
  int inner = Inner->RecordCount();
  if (inner == -1) return -1;
  // With FirstRow 11, 25 source records leave 15, which a RowLimit of 10 cuts to 10; 5 source
  // records give -5, returned as 0.
  int n = inner - FirstRow + 1;
  if (RowLimit < n) n = RowLimit;
  return n < 0 ? 0 : n;
}

bool TPartRowDataReader::HasNext() {
  // The index is the window's own: with FirstRow 11 and RowLimit 10, source index 20 counts as 10
  // and still asks Inner, while 21 counts as 11 and ends the window.
  if (GetCurrentIndex() > RowLimit) return false;
  return Inner->HasNext();
}

}  // namespace lds
