// BIFF record stream: records with CONTINUE pieces over the workbook stream of a compound file.
#include "xls/BIFF_Stream.h"

#include <algorithm>
#include <cstring>

#include "core/ByteReader.h"
#include "core/UFileUtils.h"
#include "core/WideText.h"

namespace lds {

namespace {

// Records whose data may go on in the following record.
bool IsContinueId(uint16_t id) {
  // Read takes any of these ids as the next piece, so a run of MSODRAWINGGROUP records reads as
  // one block, just as CONTINUE records do.
  return id == BIFFRECID_CONTINUE || id == BIFFRECID_MSODRAWINGGROUP || id == BIFFRECID_HFPICTURE ||
         id == BIFFRECID_GELFRAME;
}

std::string ReadWholeStream(TStream& s) {
  std::string bytes;
  // Starts from the beginning wherever the caller left the position, and rewinds again afterwards.
  s.Seek(0, TSeekOrigin::soBeginning);
  char buf[65536];
  while (size_t n = s.Read(buf, sizeof buf)) bytes.append(buf, n);
  s.Seek(0, TSeekOrigin::soBeginning);
  return bytes;
}

}  // namespace

TXLSStream::TXLSStream(void* vbaHolder) : vbaHolder_(vbaHolder) {}

TXLSStream::~TXLSStream() {
  // A write that never reached Close failed half-way: nothing of it is stored.
  Abandon();
}

// ---- opening and closing ----

TExcelVersion TXLSStream::OpenRead(const std::string& fileName) {
  // Finishes whatever was open before: a pending write is stored here, before the new file is
  // read.
  Close();
  fileName_ = fileName;
  std::string bytes;
  if (SourceStream) {
    bytes = ReadWholeStream(*SourceStream);
  } else if (!ReadFileBytes(fileName, bytes)) {
    throw EInOutError("Cannot open file \"" + fileName + "\"");
  }
  if (SourceStream || TCompoundFile::IsCompoundFile(bytes)) {
    auto file = std::make_unique<TCompoundFile>();
    file->LoadFromBytes(bytes);
    // "Workbook" is preferred, so a file that holds both streams is read as xvExcel97. A storage
    // of that name does not count as the stream.
    TCompoundEntry* stream = file->Root().Find("Workbook");
    version_ = xvExcel97;
    if (!stream || stream->IsStorage()) {
      stream = file->Root().Find("Book");
      version_ = xvExcel50;
    }
    if (!stream || stream->IsStorage()) {
      version_ = xvNone;
      throw EXLSError("The file is not an Excel workbook");
    }
    data_.Data() = std::move(stream->Data);
    if (ExtraObjects) {
      // The workbook data has been moved out by now, so its entries are dropped and only the rest
      // of the file is kept, for Close to copy beside a newly written workbook stream. The stream
      // pointer must not be used after this.
      file->Root().Remove("Workbook");
      file->Root().Remove("Book");
      ExtraObjects->SetStorage(std::move(file));
    }
  } else {
    data_.Data() = std::move(bytes);
    version_ = xvNone;
    if (data_.Size() >= 4 && uint8_t(data_.Data()[0]) == 0x09) {
      // The second byte of the BOF id tells the version: bytes 09 00 load as 0x0009 (xvExcel21),
      // 09 02 as 0x0209 (xvExcel30) and 09 04 as 0x0409 (xvExcel40). Other values leave xvNone,
      // which is returned to the caller rather than raised.
      uint16_t v = LoadLE16(data_.Data().data());
      if (v < 0x100)
        version_ = xvExcel21;
      else if (v >= 0x200 && v <= 0x2FF)
        version_ = xvExcel30;
      else if (v >= 0x400 && v <= 0x4FF)
        version_ = xvExcel40;
    }
  }
  data_.Seek(0, TSeekOrigin::soBeginning);
  streamSize_ = data_.Size();
  mode_ = TMode::ReadMode;
  return version_;
}

void TXLSStream::OpenWrite(const std::string& fileName, TExcelVersion version) {
  Close();
  version_ = version;
  fileName_ = fileName;
  // Raised while the mode is still Closed, so a later Close or the destructor stores nothing.
  if (version >= xvExcel50 && !TargetStream && fileName.empty()) throw EXLSError("Filename is missing");
  data_.Clear();
  mode_ = version < xvExcel50 ? TMode::WritePlain : TMode::WriteCompound;
}

void TXLSStream::OpenWriteMemory() {
  Close();
  data_.Clear();
  version_ = xvExcel97;
  mode_ = TMode::WriteMemory;
}

void TXLSStream::Close() {
  TMode mode = mode_;
  // Closed is set before saving, so a save that throws is not tried again by the next Close or
  // open.
  mode_ = TMode::Closed;
  continueActive_ = false;
  splitSize_ = -1;
  if (mode == TMode::WritePlain) {
    if (TargetStream)
      TargetStream->Write(data_.DataString().data(), data_.DataString().size());
    else
      WriteFileAtomic(fileName_, data_.DataString());
  } else if (mode == TMode::WriteCompound) {
    TCompoundFile file;
    // Copied rather than moved, so the kept storage can serve further saves.
    if (ExtraObjects && ExtraObjects->Storage()) file.CopyFrom(*ExtraObjects->Storage());
    TCompoundEntry* stream = file.Root().CreateStream(version_ == xvExcel50 ? "Book" : "Workbook");
    stream->Data = std::move(data_.Data());
    if (TargetStream)
      file.SaveToStream(*TargetStream);
    else
      file.SaveToFile(fileName_);
  }
  // After OpenWriteMemory the bytes stay in the buffer for the caller to use; the next open clears
  // them.
  if (mode != TMode::WriteMemory) data_.Clear();
}

void TXLSStream::Abandon() {
  mode_ = TMode::Closed;
  data_.Clear();
}

// ---- reading ----

int TXLSStream::ReadHeader(uint16_t& id, uint16_t& size) {
  // Zeroed so that a header cut off by the end of the stream gives defined values; callers must
  // test for a result of 4.
  uint8_t h[4] = {};
  size_t n = data_.Read(h, 4);
  id = LoadLE16(h);
  size = LoadLE16(h + 2);
  // Remembers the record's size as the first piece for a continued read; a short header leaves the
  // former piece as it was.
  if (n == 4) {
    pieceSize_ = size;
    piecePos_ = 0;
  }
  return int(n);
}

size_t TXLSStream::ReadPiece(void* buffer, size_t count) { return data_.Read(buffer, count); }

size_t TXLSStream::Read(void* buffer, size_t count) {
  // Without a continued read, record borders are not observed and piecePos_ does not move.
  if (!continueActive_) return data_.Read(buffer, count);
  auto* out = static_cast<uint8_t*>(buffer);
  size_t total = 0;
  while (total < count) {
    // With 10 bytes left in the piece and 25 wanted, 10 are read, the next header is taken and the
    // other 15 come from its data. An empty piece simply leads on to the next header.
    size_t left = pieceSize_ > piecePos_ ? pieceSize_ - piecePos_ : 0;
    size_t want = std::min(left, count - total);
    size_t got = want ? ReadPiece(out + total, want) : 0;
    total += got;
    piecePos_ += uint32_t(got);
    if (got < want) break;  // the stream ended inside the piece
    // Stops before touching the next header, so a read that ends exactly at a piece's end leaves
    // the following record unread.
    if (total == count) break;
    // the piece is used up: the data goes on in the next record, which must be a continuation
    uint8_t h[4];
    if (data_.Read(h, 4) < 4) break;
    uint16_t id = LoadLE16(h);
    if (!IsContinueId(id)) {
      // Steps back over the header so that the foreign record can still be read as a record of its
      // own.
      data_.Seek(-4, TSeekOrigin::soCurrent);
      throw EXLSError("CONTINUE record is missing");
    }
    pieceSize_ = LoadLE16(h + 2);
    piecePos_ = 0;
  }
  return total;
}

size_t TXLSStream::ReadUnencrypted(void* buffer, size_t count) { return Read(buffer, count); }

uint16_t TXLSStream::PeekRecordId() {
  uint8_t h[4];
  size_t n = data_.Read(h, 4);
  // Goes back by the bytes actually read, so the position is also restored near the end of the
  // stream, where the result is 0. The piece state is untouched, unlike after ReadHeader.
  data_.Seek(-int64_t(n), TSeekOrigin::soCurrent);
  return n == 4 ? LoadLE16(h) : 0;
}

uint16_t TXLSStream::PeekRecordSize() {
  uint8_t h[4];
  size_t n = data_.Read(h, 4);
  data_.Seek(-int64_t(n), TSeekOrigin::soCurrent);
  return n == 4 ? LoadLE16(h + 2) : 0;
}

void TXLSStream::BeginContinueRead() {
  if (continueActive_) throw EXLSError("CONTINUE read active");
  // Call this straight after ReadHeader: the piece is counted from its full size, so data bytes
  // read earlier would not be deducted.
  continueActive_ = true;
  // the record whose header was read last is the first piece, with its own size
  piecePos_ = 0;
}

void TXLSStream::EndContinueRead() {
  // The position stays where the last read ended; unread bytes of the piece are not skipped.
  continueActive_ = false;
  piecePos_ = 0;
}

void TXLSStream::ResetContinuePos() { piecePos_ = 0; }

int64_t TXLSStream::Position() { return data_.Position(); }

int64_t TXLSStream::Seek(int64_t offset, TSeekOrigin origin) { return data_.Seek(offset, origin); }

// ---- writing ----

void TXLSStream::WriteHeader(uint16_t id, uint16_t size) {
  uint8_t h[4];
  StoreLE16(h, id);
  StoreLE16(h + 2, size);
  data_.Write(h, 4);
}

void TXLSStream::WriteData(const void* buffer, size_t count) {
  const auto* p = static_cast<const uint8_t*>(buffer);
  // Outside BeginSplit and EndSplit the data goes out unbroken, under whatever size the caller put
  // in the header.
  if (splitSize_ <= 0) {
    data_.Write(p, count);
    bytesWritten_ += uint32_t(count);
    return;
  }
  // With a limit of 100, 90 bytes written and 25 to come, 10 fill the record, its size is set to
  // 100, and 15 go into a new CONTINUE. A record filled exactly is not split until more data
  // arrives, so no empty CONTINUE is left at the end.
  while (bytesWritten_ + count > uint32_t(splitSize_)) {
    int64_t end = data_.Position();
    // The size word lies 2 bytes into the header, after the id; the position then returns to the
    // end so that writing goes on there.
    data_.Seek(headerPos_ + 2, TSeekOrigin::soBeginning);
    WriteWord(uint16_t(splitSize_));
    data_.Seek(end, TSeekOrigin::soBeginning);
    size_t fill = uint32_t(splitSize_) - bytesWritten_;
    data_.Write(p, fill);
    p += fill;
    count -= fill;
    headerPos_ = data_.Position();
    WriteHeader(BIFFRECID_CONTINUE, 0);
    bytesWritten_ = 0;
  }
  data_.Write(p, count);
  bytesWritten_ += uint32_t(count);
}

// Goes straight to the buffer without adding to bytesWritten_, as do WriteWord and WriteDWord;
// this lets WriteData patch a header size with WriteWord without disturbing its count.
void TXLSStream::WriteByte(uint8_t value) { data_.Write(&value, 1); }

void TXLSStream::WriteWord(uint16_t value) {
  uint8_t b[2];
  StoreLE16(b, value);
  data_.Write(b, 2);
}

void TXLSStream::WriteDWord(uint32_t value) {
  uint8_t b[4];
  StoreLE32(b, value);
  data_.Write(b, 4);
}

void TXLSStream::WriteWordRecord(uint16_t id, uint16_t value) {
  WriteHeader(id, 2);
  WriteWord(value);
}

void TXLSStream::WriteRecordContinued(uint16_t id, const void* data, size_t count) {
  const auto* p = static_cast<const uint8_t*>(data);
  // Zero bytes still give a record, with a header of size 0 and no CONTINUE.
  size_t first = std::min<size_t>(count, MAXRECSZ_97);
  WriteHeader(id, uint16_t(first));
  data_.Write(p, first);
  for (size_t off = first; off < count;) {
    size_t n = std::min<size_t>(count - off, MAXRECSZ_97);
    WriteHeader(BIFFRECID_CONTINUE, uint16_t(n));
    data_.Write(p + off, n);
    off += n;
  }
}

void TXLSStream::BeginSplit(int32_t size) {
  splitSize_ = size;
  bytesWritten_ = 0;
  // Must be called before the record's WriteHeader, because this position is taken as the header's
  // and its size is patched later.
  headerPos_ = data_.Position();
}

void TXLSStream::EndSplit() {
  // Sets the size of the last piece, which was unknown when its header was written. If nothing
  // went through WriteData, the header keeps the size it was given.
  if (bytesWritten_ > 0 && headerPos_ >= 0) {
    int64_t end = data_.Position();
    data_.Seek(headerPos_ + 2, TSeekOrigin::soBeginning);
    WriteWord(uint16_t(bytesWritten_));
    data_.Seek(end, TSeekOrigin::soBeginning);
  }
  splitSize_ = -1;
}

void TXLSStream::WriteByteString(const std::string& bytes, bool wide16) {
  // An empty string is a zero count alone, without the flag byte; wide16 chooses the width of the
  // count, not of the characters.
  if (bytes.empty()) {
    if (wide16)
      WriteWord(0);
    else
      WriteByte(0);
    return;
  }
  size_t chars = bytes.size() - 1;
  // The first byte is a flag, and 1 means two bytes per character: 5 bytes in all give (5 - 1) / 2
  // = 2 characters.
  if (bytes[0] == 1) chars /= 2;
  if (wide16)
    WriteWord(uint16_t(chars));
  else
    WriteByte(uint8_t(chars));
  WriteData(bytes.data(), bytes.size());
}

void TXLSStream::WriteByteString16(const std::string& bytes) { WriteByteString(bytes, true); }

void TXLSStream::WriteByteString8(const std::string& bytes) { WriteByteString(bytes, false); }

void TXLSStream::WriteWideString(const std::string& text, bool withCount) {
  std::string units = Utf8ToUtf16LEBytes(text);
  if (withCount) WriteWord(uint16_t(units.size() / 2));
  // Empty text gets no flag byte, and without a count it writes nothing at all.
  if (units.empty()) return;
  uint8_t flag = 1;
  WriteData(&flag, 1);
  WriteData(units.data(), units.size());
}

void TXLSStream::WriteFourWords(const uint16_t (&words)[4]) {
  if (version_ > xvExcel97) throw EXLSError("Unhandled Excel version");
  for (uint16_t w : words) WriteWord(w);
}

void TXLSStream::WriteDrawingHeader(uint16_t version, uint16_t instance, uint16_t type, uint32_t length) {
  uint8_t b[8];
  // The version takes the low 4 bits and the instance the upper 12: version 2 with instance 3
  // gives 0x0032.
  uint16_t vi = uint16_t((version & 0x0F) | (instance << 4));
  StoreLE16(b, vi);
  StoreLE16(b + 2, type);
  StoreLE32(b + 4, length);
  WriteData(b, 8);
}

double RKToDouble(uint32_t rk) {
  double d;
  // Bit 1 marks a signed 30-bit integer, otherwise the upper 30 bits are the top of a double; bit
  // 0 divides by 100. 0x0000134B is 1234 / 100 = 12.34, and 0x3FF00000 is 1.0.
  if (rk & 2) {
    d = double(int32_t(rk) >> 2);
  } else {
    uint64_t bits = uint64_t(rk & 0xFFFFFFFCu) << 32;
    std::memcpy(&d, &bits, 8);
  }
  return (rk & 1) ? d / 100 : d;
}

void RefuseFILEPASS(std::string_view data, bool havePassword, TXLSErrorManager& errors) {
  // Only data starting with bytes 01 00 counts as rc4; shorter data falls under 1002. For rc4 the
  // code depends on whether a password was given: 1004 with one, 1003 without. The function never
  // returns normally.
  bool rc4 = data.size() >= 2 && uint8_t(data[0]) == 1 && uint8_t(data[1]) == 0;
  int code = !rc4 ? 1002 : havePassword ? 1004 : 1003;
  errors.Error("", code);
  // reading stops here even when the error manager only collects its errors
  throw EXLSError("E" + errors.ErrorCodeText("", code));
}

}  // namespace lds
