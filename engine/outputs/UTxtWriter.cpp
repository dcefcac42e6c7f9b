// Delimited text writer.
#include "engine/outputs/UTxtWriter.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "core/SysUtils.h"
#include "core/UConvertUtils.h"
#include "engine/outputs/UNamer.h"

namespace lds {

void TTxtWriter::SetDelimiterName(const std::string& name) {
  if (name == "TAB")
    Delimiter.assign(1, '\t');
  else if (name == "WHITESPACE")
    Delimiter.assign(1, ' ');
  else
    Delimiter = name;
}

void TTxtWriter::InitBySourceTableStruct(const TTableStruct& tableStruct) {
  TFlatFileWriter::InitBySourceTableStruct(tableStruct);
  NumericMarksValid = false;
}

void TTxtWriter::SetFieldNames(const TStringList& names) {
  TFlatFileWriter::SetFieldNames(names);
  NumericMarksValid = false;
}

namespace {

/// Copies a delimiter or a quote; they are mostly one character.
inline char* Put(char* out, const std::string& s) {
  if (s.size() == 1) {
    *out = s[0];
    return out + 1;
  }
  if (!s.empty()) std::memcpy(out, s.data(), s.size());
  return out + s.size();
}

/// Flags the bytes of x that are the quote's first byte or a line break (no false flag below a
/// true one).
inline uint64_t SpecialBytes(uint64_t x, char quote) {
  constexpr uint64_t kOnes = 0x0101010101010101ULL;
  constexpr uint64_t kHighs = 0x8080808080808080ULL;
  // A byte of x equal to the pattern's byte gives a zero byte; flag zero bytes.
  uint64_t a = x ^ (kOnes * static_cast<unsigned char>(quote)), b = x ^ (kOnes * '\r'), c = x ^ (kOnes * '\n');
  return (((a - kOnes) & ~a) | ((b - kOnes) & ~b) | ((c - kOnes) & ~c)) & kHighs;
}

/// A word read or written at any address.
template <class T>
inline T Load(const char* p) {
  T x;
  std::memcpy(&x, p, sizeof x);
  return x;
}

template <class T>
inline void Store(char* p, T x) {
  std::memcpy(p, &x, sizeof x);
}

/// Sixteen bytes, which the compiler handles with vector instructions.
using TBytes16 = signed char __attribute__((vector_size(16)));

/// A lane of -1 for each byte of x that is the quote or a line break.
inline TBytes16 SpecialLanes(TBytes16 x, signed char quote) { return (x == quote) | (x == '\r') | (x == '\n'); }

inline bool AnyLane(TBytes16 lanes) {
  uint64_t low, high;
  std::memcpy(&low, &lanes, 8);
  std::memcpy(&high, reinterpret_cast<const char*>(&lanes) + 8, 8);
  return (low | high) != 0;
}

/// Copies n bytes and flags whether they hold a quote or a line break. Short texts go as a few
/// overlapping words, never reading or writing outside the n bytes.
inline uint64_t CopyAndFlag(char* out, const char* p, size_t n, char quote) {
  const auto q = static_cast<signed char>(quote);
  if (n >= 16) {
    TBytes16 x, lanes = {};
    for (size_t i = 0; i + 16 <= n; i += 16) {
      std::memcpy(&x, p + i, 16);
      std::memcpy(out + i, &x, 16);
      lanes |= SpecialLanes(x, q);
    }
    std::memcpy(&x, p + n - 16, 16);
    std::memcpy(out + n - 16, &x, 16);
    return AnyLane(lanes | SpecialLanes(x, q));
  }
  if (n >= 8) {
    const uint64_t a = Load<uint64_t>(p), b = Load<uint64_t>(p + n - 8);
    Store<uint64_t>(out, a);
    Store<uint64_t>(out + n - 8, b);
    TBytes16 x;
    std::memcpy(&x, &a, 8);
    std::memcpy(reinterpret_cast<char*>(&x) + 8, &b, 8);
    return AnyLane(SpecialLanes(x, q));
  }
  if (n >= 4) {
    uint32_t a = Load<uint32_t>(p), b = Load<uint32_t>(p + n - 4);
    Store<uint32_t>(out, a);
    Store<uint32_t>(out + n - 4, b);
    return SpecialBytes(a | uint64_t(b) << 32, quote);
  }
  if (n == 0) return 0;
  // Zero bytes fill the rest; a quote is never a zero byte.
  unsigned char a = static_cast<unsigned char>(p[0]), b = static_cast<unsigned char>(p[n / 2]),
                c = static_cast<unsigned char>(p[n - 1]);
  out[0] = static_cast<char>(a);
  out[n / 2] = static_cast<char>(b);
  out[n - 1] = static_cast<char>(c);
  return SpecialBytes(a | uint64_t(b) << 8 | uint64_t(c) << 16, quote);
}

// Kept out of line so the value path stays small.
[[noreturn, gnu::noinline, gnu::cold]] void ThrowIndexOutOfBounds(int column) {
  throw Exception(std::string("List index out of bounds (") + std::to_string(column) + ")");
}

/// Writes the text with each quote doubled (an empty quote doubles nothing) and, with replace,
/// each line break (CR LF, LF or CR) as one blank. Whole words go as they are; a one-byte quote is
/// doubled within its word, whose rest is then stored again after it. A word is always stored
/// whole, since the bytes after those it holds are written again (RoomFor has room for that).
char* Escape(char* out, const char* p, size_t n, std::string_view quote, bool replace) {
  const char q = quote.empty() ? '\n' : quote[0];
  const bool oneByteQuote = quote.size() == 1;
  size_t i = 0;
  while (i < n) {
    if (std::endian::native == std::endian::little && i + 8 <= n) {
      const uint64_t w = Load<uint64_t>(p + i);
      uint64_t flags = SpecialBytes(w, q);
      Store<uint64_t>(out, w);
      size_t done = 0;  // bytes of the word written
      // A flag above a true one may be false: the byte itself tells.
      for (; flags; flags &= flags - 1) {
        const size_t at = static_cast<size_t>(std::countr_zero(flags) / 8);
        const char c = p[i + at];
        if (c == q && oneByteQuote) {
          out += at + 1 - done;
          *out++ = c;
          done = at + 1;
          if (done < 8) Store<uint64_t>(out, w >> (8 * done));
        } else if (c == '\r' || c == '\n' || c == q) {
          break;  // a line break or a longer quote: byte by byte below
        }
      }
      out += (flags ? static_cast<size_t>(std::countr_zero(flags) / 8) : 8) - done;
      i += flags ? static_cast<size_t>(std::countr_zero(flags) / 8) : 8;
      if (!flags) continue;
    }
    const char c = p[i];
    if (!quote.empty() && c == q && (quote.size() == 1 || std::string_view(p + i, n - i).starts_with(quote))) {
      if (quote.size() == 1) {
        out[0] = out[1] = c;
        out += 2;
      } else {
        out = PutText(PutText(out, quote.data(), quote.size()), quote.data(), quote.size());
      }
      i += quote.size();
    } else if (replace && (c == '\r' || c == '\n')) {
      *out++ = ' ';
      i += c == '\r' && i + 1 < n && p[i + 1] == '\n' ? 2 : 1;
    } else {
      *out++ = c;
      ++i;
    }
  }
  return out;
}

}  // namespace

inline char* TTxtWriter::PutQuoted(char* out, std::string_view text) const {
  const char* p = text.data();
  const size_t n = text.size();
  out = Put(out, Quote);
  // Most values hold no quote or line break: the copy is then all there is to do.
  if (CopyAndFlag(out, p, n, QuoteByte())) return Put(Escape(out, p, n, Quote, ReplaceCRLF), Quote);
  return Put(out + n, Quote);
}

void TTxtWriter::BeforeWork() {
  OpenFile();
  // Without a column (a query that matched nothing) there is no header: an empty line would be read
  // as a record of one empty field.
  if (!Header || FieldNames.Count() == 0) return;
  DropRecord();
  int n = FieldNames.Count();
  // The header's names as a reader of the file compares them: one cell per field.
  const TDistinctNames distinct = MakeNamesDistinct(std::vector<std::string>(FieldNames.begin(), FieldNames.end()),
                                                    DelimitedHeaderRule(ReplaceCRLF, Encoding == "ANSI"));
  std::string broken;
  int brokenCount = 0;
  for (int i = 0; i < n; ++i) {
    // Header names follow the same quoting rule as values, so a name can't break the line.
    const std::string& name = distinct.Names[static_cast<size_t>(i)];
    const bool lineBreaks = name.find_first_of("\r\n") != std::string::npos;
    if (Quote.empty() &&
        ((!Delimiter.empty() && name.find(Delimiter) != std::string::npos) || (lineBreaks && !ReplaceCRLF))) {
      broken += (broken.empty() ? "\"" : ", \"") + name + "\"";
      ++brokenCount;
    }
    char* out = RecordRoom(RoomFor(name.size()));
    out = PutQuoted(out, name);
    if (i < n - 1 || Trailing) out = Put(out, Delimiter);
    RecordGrown(out);
  }
  char* out = RecordRoom(2);
  out[0] = '\r';
  out[1] = '\n';
  RecordGrown(out + 2);
  CommitRecord(false);  // the header line is no record
  NoteRenamedFields(distinct.Renamed);
  if (brokenCount > 0)
    Warnings.push_back(
        (brokenCount == 1 ? "The field name " + broken + " holds" : "The field names " + broken + " hold") +
        " the delimiter or a line break and " + (brokenCount == 1 ? "is" : "are") +
        " written without quotes in the header of \"" + FileName +
        "\", so a reader of the file finds more fields in its header");
}

void TTxtWriter::BuildNumericMarks() {
  // A field without a known type is written as text: sources such as MongoDB give no types, and
  // refusing every value would export nothing.
  NumericMarks.assign(static_cast<size_t>(FieldNames.Count()), 0);
  for (int i = 0; i < FieldNames.Count(); ++i) {
    auto it = FieldTypes.find(FieldNames[i]);
    if (it != FieldTypes.end()) NumericMarks[static_cast<size_t>(i)] = IsNumericFieldType(it->second) ? 1 : 0;
  }
  NumericMarksValid = true;
}

void TTxtWriter::SetTypedValue(int column, const TValue& value) {
  if (value.IsNull()) return SetNull(column);
  if (!value.IsTyped()) return SetValue(column, *value.Text);
  // A later value may be of another kind than the sample's: a text in a number column still needs
  // its quotes, or its delimiters and line breaks split the record.
  const bool quoted = QuotedNumber || (value.Kind != TValueKind::Integer && value.Kind != TValueKind::Double);
  if (value.Text) return PutField(column, *value.Text, quoted);
  if (value.Source) return PutSourceField(column, *value.Source, quoted);
  char text[ScalarTextBufferSize];
  PutField(column, std::string_view(text, FormatScalarText(text, value)), quoted);
}

bool TTxtWriter::ColumnQuoted(int column) {
  if (QuotedNumber) return true;
  if (!NumericMarksValid) BuildNumericMarks();
  if (column < 0 || static_cast<size_t>(column) >= NumericMarks.size()) ThrowIndexOutOfBounds(column);
  return NumericMarks[static_cast<size_t>(column)] != 1;
}

namespace {

// The open record as a sink: the record grows as the text comes.
template <class Room>
class TRecordSink final : public TTextSink {
public:
  explicit TRecordSink(Room room) : MoreRoom(room) {}

private:
  void Grow(size_t n) override {
    n = std::max(n, size_t{256});
    Cur = MoreRoom(Cur, n);
    End = Cur + n;
  }
  Room MoreRoom;
};

}  // namespace

void TTxtWriter::PutSourceField(int column, const TTextSource& source, bool quoted) {
  if (quoted && Quote.size() > 1) {
    // a quote of several bytes may span two pieces of the text: quoted from the whole text
    TStringTextSink text;
    source.WriteText(text);
    return PutField(column, text.Text(), quoted);
  }
  const size_t start = RecordText().size();
  auto room = [this](char* cur, size_t n) {
    RecordGrown(cur);
    return RecordRoom(n);
  };
  TRecordSink<decltype(room)> sink(room);
  sink.Cur = RecordRoom(RoomFor(256));
  sink.End = sink.Cur + 256;
  if (quoted) sink.Cur = Put(sink.Cur, Quote);
  sink.Quote = QuoteByte();
  sink.Doubles = quoted && !Quote.empty();
  source.WriteText(sink);
  // room for the closing quote and the delimiter
  char* out = room(sink.Cur, Quote.size() + Delimiter.size());
  if (quoted) out = Put(out, Quote);
  if (Quote.empty()) {
    RecordGrown(out);
    NoteBrokenRecord(RecordText().substr(start));
  }
  if (column != FieldNames.Count() - 1 || Trailing) out = Put(out, Delimiter);
  RecordGrown(out);
}

void TTxtWriter::PutField(int column, std::string_view text, bool quoted) {
  char* out = RecordRoom(RoomFor(text.size()));
  if (Quote.empty()) NoteBrokenRecord(text);
  if (quoted) {
    out = PutQuoted(out, text);
  } else {
    CopyAndFlag(out, text.data(), text.size(), QuoteByte());
    out += text.size();
  }
  if (column != FieldNames.Count() - 1 || Trailing) out = Put(out, Delimiter);
  RecordGrown(out);
}

void TTxtWriter::NoteBrokenRecord(std::string_view text) {
  // Without quotes nothing tells a reader that the value goes on past a delimiter or a line break.
  const bool delimiter = !Delimiter.empty() && text.find(Delimiter) != std::string_view::npos;
  if (delimiter || (!ReplaceCRLF && text.find_first_of("\r\n") != std::string_view::npos)) ValueLoss |= vlDelimiters;
}

void TTxtWriter::Write() {
  char* out = RecordRoom(2);
  out[0] = '\r';
  out[1] = '\n';
  RecordGrown(out + 2);
  CommitRecord();
}

}  // namespace lds
