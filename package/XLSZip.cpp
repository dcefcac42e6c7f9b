// Zip archives over a seekable stream: raw deflate at level 1 when writing (large entries in pieces
// compressed on other cores), stored and deflated entries when reading, with every offset, length
// and checksum checked.
#include "package/XLSZip.h"

#include <zlib.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <functional>
#include <mutex>
#include <thread>

#include "core/ByteReader.h"
#include "core/WideText.h"

namespace lds {

namespace {

// The signatures are written and compared as little-endian numbers, so 0x04034B50 stands in the
// file as the bytes 50 4B 03 04.
constexpr uint32_t LocalSig = 0x04034B50;
constexpr uint32_t CentralSig = 0x02014B50;
constexpr uint32_t EndSig = 0x06054B50;
constexpr uint16_t FlagEncrypted = 0x0001;
constexpr uint16_t FlagDataDescriptor = 0x0008;
constexpr uint16_t FlagUtf8 = 0x0800;
// Lengths of the fixed part of each record; name, extra field and comment follow it. For the local
// header that is the signature (4), three 16-bit fields (6), time, checksum and two sizes (16) and
// two lengths (4), in all 30.
constexpr size_t LocalSize = 30, CentralSize = 46, EndSize = 22;

// Marked as not returning, so that functions with a result, such as the Read of the compression
// stream, may end in a call to it.
[[noreturn]] void Fail(const std::string& msg) { throw EXLSZipError(msg); }

// Packs local time into the two 16-bit DOS fields. Seconds are kept in steps of two: 14:30:11
// gives 28672 + 960 + 5 = 29637, and the odd second is lost. The year field counts from 1980, so
// an earlier clock is raised to 1980 instead of going negative.
uint32_t DosNow() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  int year = std::max(1980, tm.tm_year + 1900);
  uint32_t date = static_cast<uint32_t>(((year - 1980) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
  uint32_t time = static_cast<uint32_t>((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
  // The date takes the high half because the value is written little-endian: the time then comes
  // first in the file, as zip headers have it.
  return (date << 16) | time;
}

// The cast matters where char is signed: there a byte from 0x80 up is negative and would pass as
// ASCII.
bool IsAscii(std::string_view s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

// Stored names are UTF-8 with flag bit 11, else usually UTF-8 anyway; other bytes read as Windows-1252.
std::string StoredNameToUtf8(std::string_view raw, uint16_t flags) {
  if ((flags & FlagUtf8) || IsValidUtf8(raw)) return std::string(raw);
  return AnsiToUtf8(raw);
}

// Some programs name entries "xl\workbook.xml": a backslash separates folders as "/" does.
std::string EntryNameOf(std::string_view raw, uint16_t flags) {
  std::string name = StoredNameToUtf8(raw, flags);
  // Done after the conversion to UTF-8, where the byte of a backslash does not occur inside a
  // longer character, so no letter is damaged.
  std::replace(name.begin(), name.end(), '\\', '/');
  return name;
}

// Sets the position on each call. All entry streams of an archive share its one stream, and
// another reader may have moved it since the last read.
void ReadAt(TStream& s, uint64_t offset, void* buf, size_t count) {
  s.SetPosition(static_cast<int64_t>(offset));
  s.ReadBuffer(buf, count);
}

}  // namespace

// ---- compression stream

namespace {

constexpr size_t kWindow = 32768;  // what deflate can refer back to

// One piece as raw deflate at level 1, primed with the bytes before it; a piece that is not the
// last ends with a sync flush, so that the pieces joined are one deflate stream.
TCompressionStream::TChunk DeflateChunk(const std::string& data, const std::string& dictionary, bool last) {
  TCompressionStream::TChunk chunk;
  chunk.InSize = data.size();
  // The checksum covers this piece alone and starts afresh, which lets the pieces be computed in
  // parallel and joined later by Emit.
  chunk.Crc =
      static_cast<uint32_t>(crc32_z(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(data.data()), data.size()));
  z_stream zs{};
  // The negative window size asks for raw deflate, without the zlib header and trailer that a zip
  // entry must not have. 15 bits make a window of 32768 bytes, the same as kWindow.
  if (deflateInit2(&zs, 1, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    Fail("Can not initialise the zip compressor");
  // Lets the piece refer back to bytes compressed by another call; a reader has them in its window
  // because the pieces follow each other. The first piece has no bytes before it and skips this.
  if (!dictionary.empty() && deflateSetDictionary(&zs, reinterpret_cast<const Bytef*>(dictionary.data()),
                                                  static_cast<uInt>(dictionary.size())) != Z_OK) {
    // z_stream frees nothing by itself, so its memory is released before the exception leaves the
    // function.
    deflateEnd(&zs);
    Fail("Can not initialise the zip compressor");
  }
  // The bound does not count the marker that a sync flush adds, hence the spare 64 bytes. Should
  // the buffer fill up all the same, the loop doubles it.
  chunk.Bytes.resize(deflateBound(&zs, data.size()) + 64);
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  const int flush = last ? Z_FINISH : Z_SYNC_FLUSH;
  for (;;) {
    // Worked out again from total_out on each pass, since a resize may have moved the buffer.
    zs.next_out = reinterpret_cast<Bytef*>(chunk.Bytes.data() + zs.total_out);
    zs.avail_out = static_cast<uInt>(chunk.Bytes.size() - zs.total_out);
    const int rc = deflate(&zs, flush);
    if (rc == Z_STREAM_ERROR) {
      deflateEnd(&zs);
      Fail("Zip compression failed");
    }
    // The last piece is complete at Z_STREAM_END. The others are complete when all input is taken
    // and room is left in the output; a full buffer may mean that part of the flush is still
    // waiting, so the loop goes round once more.
    if (last ? rc == Z_STREAM_END : zs.avail_in == 0 && zs.avail_out != 0) break;
    if (zs.avail_out == 0) chunk.Bytes.resize(chunk.Bytes.size() * 2);
  }
  chunk.Bytes.resize(zs.total_out);
  deflateEnd(&zs);
  return chunk;
}

// The threads that compress pieces, started once for the process: a large entry hands them
// thousands of pieces, and a thread each would cost more than the piece.
class TDeflatePool {
public:
  static TDeflatePool& Instance() {
    // Built on the first call, so no threads start in a process that never hands over a piece. The
    // language makes this initialisation happen once even if several threads arrive together.
    static TDeflatePool pool(kThreads);
    return pool;
  }
  // An exception thrown by the work is stored in the future and comes out of its get(), so a
  // failed compression surfaces on the writing thread, in Submit or Drain.
  std::future<TCompressionStream::TChunk> Run(std::function<TCompressionStream::TChunk()> work) {
    std::packaged_task<TCompressionStream::TChunk()> task(std::move(work));
    std::future<TCompressionStream::TChunk> result = task.get_future();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      tasks_.push_back(std::move(task));
    }
    wake_.notify_one();
    return result;
  }
  ~TDeflatePool() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Changed under the lock: otherwise a worker that has just found it false but is not asleep
      // yet would miss the wake-up, and the join below would wait for ever.
      stop_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : threads_) t.join();
  }
  static constexpr size_t kThreads = 4;

private:
  explicit TDeflatePool(size_t count) {
    // The threads start in the constructor's body, when every member, stop_ included, is
    // initialised; Work uses them at once.
    for (size_t i = 0; i < count; ++i) threads_.emplace_back([this] { Work(); });
  }
  void Work() {
    for (;;) {
      std::packaged_task<TCompressionStream::TChunk()> task;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait(lock, [this] { return stop_ || !tasks_.empty(); });
        // Tested instead of stop_: after a stop the workers still empty the queue, so each future
        // handed out gets its result.
        if (tasks_.empty()) return;
        task = std::move(tasks_.front());
        tasks_.pop_front();
      }
      // Runs outside the lock, or the pieces would be compressed one after another.
      task();
    }
  }
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::packaged_task<TCompressionStream::TChunk()>> tasks_;
  std::vector<std::thread> threads_;
  bool stop_ = false;
};

}  // namespace

TCompressionStream::TCompressionStream(TStream& target) : target_(target) {
  crc_ = static_cast<uint32_t>(crc32(0L, Z_NULL, 0));
  // the writer keeps producing while up to this many pieces are compressed elsewhere
  inFlight_ = std::min<size_t>(std::thread::hardware_concurrency(), TDeflatePool::kThreads);
  // One core gains nothing from a second thread, and hardware_concurrency may return 0 when it
  // does not know. Both cases compress on the calling thread. With 8 cores the limit is 4, the
  // size of the pool.
  if (inFlight_ <= 1) inFlight_ = 0;
}

// Does not complete the entry: bytes still in in_ and pieces not yet emitted are lost unless
// Finish ran before. A get() that threw leaves its spent future in the queue, hence the test with
// valid().
TCompressionStream::~TCompressionStream() {
  // pieces still compressing own their data; wait for them, their results are dropped
  for (auto& f : pending_)
    if (f.valid()) f.wait();
}

size_t TCompressionStream::Read(void*, size_t) { Fail("Not implemented, read"); }

int64_t TCompressionStream::Seek(int64_t offset, TSeekOrigin origin) {
  // Answers just the question for the current position, which is also the end: the bytes handed to
  // Submit plus those still buffered. Real movement is impossible, as earlier data is already
  // compressed.
  if (offset == 0 && origin != TSeekOrigin::soBeginning) return static_cast<int64_t>(totalIn_ + in_.size());
  Fail("Not implemented, seek");
}

size_t TCompressionStream::Write(const void* buffer, size_t count) {
  if (finished_) Fail("Write to a finished zip entry");
  const char* p = static_cast<const char*>(buffer);
  size_t left = count;
  while (left > 0) {
    // Submit leaves in_ without its buffer, so the full piece size is reserved again here and the
    // appends below do not reallocate.
    if (in_.capacity() < ChunkSize) in_.reserve(ChunkSize);
    // Never takes more than the piece has room for, so the size reaches ChunkSize exactly and the
    // equality test below cannot be jumped over.
    const size_t n = std::min(left, ChunkSize - in_.size());
    in_.append(p, n);
    p += n;
    left -= n;
    if (in_.size() == ChunkSize) Submit(false);
  }
  return count;
}

// Turns the buffered bytes into one piece. The bytes are counted here, the checksum is joined in
// Emit, so the two agree again once nothing is pending.
void TCompressionStream::Submit(bool last) {
  totalIn_ += in_.size();
  std::string data = std::move(in_);
  in_ = std::string();
  // Copied before window_ changes: the piece must be primed with what precedes it, not with its
  // own end.
  std::string dictionary = window_;
  // Keeps the last 32768 bytes of input for the next piece. A piece of 100000 bytes supplies them
  // alone, from offset 67232. A short one, as Flush can cause, is appended: 30000 old and 5000 new
  // bytes make 35000, and the oldest 2232 are dropped.
  if (data.size() >= kWindow) {
    window_.assign(data, data.size() - kWindow, kWindow);
  } else {
    window_ += data;
    if (window_.size() > kWindow) window_.erase(0, window_.size() - kWindow);
  }
  if (last || inFlight_ == 0) {
    // the last piece is compressed here while the others finish
    TChunk chunk = DeflateChunk(data, dictionary, last);
    // Earlier pieces must reach the target before this one, because their order in the file is the
    // order of the data. Without worker threads nothing is pending and this does nothing.
    Drain();
    Emit(std::move(chunk));
    return;
  }
  pending_.push_back(TDeflatePool::Instance().Run(
      [data = std::move(data), dictionary = std::move(dictionary)] { return DeflateChunk(data, dictionary, false); }));
  // Limits the memory held by waiting pieces: with a limit of 4, handing over the fifth waits for
  // the first. It takes the oldest even if a later one is ready, which keeps the order.
  while (pending_.size() > inFlight_) {
    TChunk done = pending_.front().get();
    pending_.pop_front();
    Emit(std::move(done));
  }
}

void TCompressionStream::Drain() {
  while (!pending_.empty()) {
    TChunk done = pending_.front().get();
    pending_.pop_front();
    Emit(std::move(done));
  }
}

// Brings everything written so far to the target, ending at a byte boundary. Each call closes a
// piece early and so costs some compression; an empty buffer adds no piece.
void TCompressionStream::Flush() {
  if (finished_) Fail("Flush of a finished zip entry");
  if (!in_.empty()) Submit(false);
  Drain();
}

// Joins data that is already raw deflate. Here size counts compressed bytes, while inSize and crc
// describe the uncompressed data. The source must end at a byte boundary and hold no block marked
// as final, since a reader would stop there and Finish still adds the closing piece.
void TCompressionStream::WriteDeflated(TStream& source, uint64_t size, uint32_t crc, uint64_t inSize) {
  // What was written before ends at a byte boundary, and nothing after refers back into the joined bytes.
  Submit(false);
  Drain();
  // The bytes before the next piece are now the joined ones, known here in compressed form only,
  // so that piece starts without a dictionary.
  window_.clear();
  std::string buffer(std::min<uint64_t>(size, 1 << 20), '\0');
  for (uint64_t left = size; left > 0;) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(left, buffer.size()));
    if (source.Read(buffer.data(), n) != n) Fail("Can not read the compressed rows back");
    target_.Write(buffer.data(), n);
    left -= n;
  }
  // Gives the checksum of both parts in a row without reading the data; it needs the uncompressed
  // length of the second part.
  crc_ = static_cast<uint32_t>(crc32_combine(crc_, crc, static_cast<z_off_t>(inSize)));
  totalIn_ += inSize;
}

// Must be called in the order of the data: both the bytes in the target and the combined checksum
// depend on it.
void TCompressionStream::Emit(TChunk chunk) {
  crc_ = static_cast<uint32_t>(crc32_combine(crc_, chunk.Crc, static_cast<z_off_t>(chunk.InSize)));
  if (!chunk.Bytes.empty()) target_.Write(chunk.Bytes.data(), chunk.Bytes.size());
}

void TCompressionStream::Finish() {
  if (finished_) return;
  finished_ = true;
  // Called even when nothing is buffered, because the deflate stream needs its final block; an
  // entry without data gets one too. Crc32 and the length of the output are not final before this.
  Submit(true);
}

// ---- entry reading

struct TXLSZipEntryStream::TZState {
  z_stream zs{};
  // Tells whether inflateEnd is due. It stays false for stored entries, which use no decompressor.
  bool init = false;
};

TXLSZipEntryStream::TXLSZipEntryStream(const TXLSZipFile& file) : file_(file), z_(std::make_unique<TZState>()) {
  const auto& c = file.CentralHeader;
  if (c.Flags & FlagEncrypted) Fail("ZIP entry \"" + c.Name + "\" is encrypted");
  // Method 0 is stored and 8 is deflate, the two that Read can decode.
  if (c.Method != 0 && c.Method != 8) Fail("ZIP file is not open");
  Restart();
}

TXLSZipEntryStream::~TXLSZipEntryStream() {
  if (z_->init) inflateEnd(&z_->zs);
}

void TXLSZipEntryStream::Corrupt(const std::string& what) const {
  Fail("ZIP entry \"" + file_.Name() + "\" is corrupt: " + what);
}

// Goes back to the first byte of the entry; the constructor uses it for the first set-up as well.
// Inflating runs forwards only, so this is also how Seek reaches an earlier position.
void TXLSZipEntryStream::Restart() {
  if (z_->init) inflateEnd(&z_->zs);
  z_->zs = z_stream{};
  z_->init = false;
  if (file_.CentralHeader.Method == 8) {
    if (inflateInit2(&z_->zs, -15) != Z_OK) Fail("Can not initialise the zip decompressor");
    z_->init = true;
  }
  // With the buffer empty and inPos_ at 0, the next Read sees used-up input and fetches the first
  // block.
  in_.clear();
  inPos_ = 0;
  inOffset_ = 0;
  outPos_ = 0;
  crc_ = static_cast<uint32_t>(crc32(0L, Z_NULL, 0));
  streamEnd_ = false;
}

size_t TXLSZipEntryStream::Read(void* buffer, size_t count) {
  const auto& c = file_.CentralHeader;
  const uint64_t usize = c.UncompressedSize, csize = c.CompressedSize;
  if (outPos_ >= usize || count == 0) return 0;
  // Limits the request to the recorded size, so no more than that is ever delivered, whatever the
  // compressed data would expand to.
  count = static_cast<size_t>(std::min<uint64_t>(count, usize - outPos_));
  TStream& arc = file_.Archive().Stream();
  auto refill = [&]() -> bool {
    if (inOffset_ >= csize) return false;
    // Takes at most 64 KiB and stops at the recorded compressed size, so the bytes of the next
    // entry are not read as part of this one.
    size_t want = static_cast<size_t>(std::min<uint64_t>(65536, csize - inOffset_));
    in_.resize(want);
    ReadAt(arc, file_.LocalHeader.DataOffset + inOffset_, in_.data(), want);
    inOffset_ += want;
    inPos_ = 0;
    return true;
  };
  size_t produced = 0;
  auto* out = static_cast<unsigned char*>(buffer);
  if (c.Method == 0) {
    while (produced < count) {
      if (inPos_ >= in_.size() && !refill()) Corrupt("stored data ends early");
      size_t n = std::min(count - produced, in_.size() - inPos_);
      std::memcpy(out + produced, in_.data() + inPos_, n);
      inPos_ += n;
      produced += n;
    }
  } else {
    auto& zs = z_->zs;
    while (produced < count) {
      if (streamEnd_) Corrupt("data ends before its recorded size");
      if (inPos_ >= in_.size() && !refill()) Corrupt("compressed data ends early");
      zs.next_in = reinterpret_cast<unsigned char*>(in_.data() + inPos_);
      zs.avail_in = static_cast<uInt>(in_.size() - inPos_);
      zs.next_out = out + produced;
      // avail_out is a 32-bit field while count may be larger; the cap keeps the value in range,
      // and the loop fetches the rest.
      zs.avail_out = static_cast<uInt>(std::min<size_t>(count - produced, 1u << 30));
      uInt before = zs.avail_out;
      int rc = inflate(&zs, Z_NO_FLUSH);
      // Input that inflate did not take stays in in_ for the next pass or the next call.
      inPos_ = in_.size() - zs.avail_in;
      produced += before - zs.avail_out;
      // Z_BUF_ERROR only says that no progress was possible. With the input used up that is no
      // damage, and the loop goes on to fetch more; any other result besides Z_OK is treated as
      // corrupt data.
      if (rc == Z_STREAM_END)
        streamEnd_ = true;
      else if (rc == Z_BUF_ERROR && zs.avail_in == 0)
        continue;
      else if (rc != Z_OK)
        Corrupt("invalid compressed data");
    }
  }
  crc_ = static_cast<uint32_t>(crc32_z(crc_, out, produced));
  outPos_ += produced;
  // Checked in the call that delivers the last byte, so a caller who stops earlier gets no verdict
  // on the checksum. An empty entry returns at the top and does not come here.
  if (outPos_ == usize && crc_ != c.Crc32) Corrupt("CRC-32 mismatch");
  return produced;
}

size_t TXLSZipEntryStream::Write(const void*, size_t) { Fail("Not implemented, write"); }

int64_t TXLSZipEntryStream::Size() { return file_.CentralHeader.UncompressedSize; }

// Moves by decoding: forwards it reads and discards, backwards it starts again. In an entry of
// 1000 bytes, going from 600 to 200 restarts and reads 200 bytes. Targets outside the entry are
// moved to its nearest end.
int64_t TXLSZipEntryStream::Seek(int64_t offset, TSeekOrigin origin) {
  int64_t base = origin == TSeekOrigin::soBeginning ? 0
                 : origin == TSeekOrigin::soCurrent ? static_cast<int64_t>(outPos_)
                                                    : Size();
  int64_t target = std::clamp<int64_t>(base + offset, 0, Size());
  if (static_cast<uint64_t>(target) == outPos_) return target;
  if (static_cast<uint64_t>(target) < outPos_) Restart();
  char skip[16384];
  while (outPos_ < static_cast<uint64_t>(target)) {
    size_t n = Read(skip, static_cast<size_t>(std::min<uint64_t>(sizeof skip, target - outPos_)));
    if (n == 0) break;
  }
  return static_cast<int64_t>(outPos_);
}

// ---- entry

TXLSZipFile::~TXLSZipFile() = default;

// The entry is itself a stream with one reader, made at the first use and keeping its position
// between calls. Streams from OpenStream have positions of their own.
size_t TXLSZipFile::Read(void* buffer, size_t count) {
  if (!reader_) reader_ = std::make_unique<TXLSZipEntryStream>(*this);
  return reader_->Read(buffer, count);
}

size_t TXLSZipFile::Write(const void*, size_t) { Fail("Not implemented, write"); }

int64_t TXLSZipFile::Seek(int64_t offset, TSeekOrigin origin) {
  if (!reader_) reader_ = std::make_unique<TXLSZipEntryStream>(*this);
  return reader_->Seek(offset, origin);
}

// The new stream refers to this entry and reads through the archive's stream, so both must outlive
// it.
std::unique_ptr<TStream> TXLSZipFile::OpenStream() const { return std::make_unique<TXLSZipEntryStream>(*this); }

void TXLSZipFile::ExtractToStream(TStream& stream) {
  // Opens a stream of its own, so the copy begins at the first byte even if Read has already been
  // used on the entry.
  auto in = OpenStream();
  char buf[4095];
  uint64_t left = CentralHeader.UncompressedSize;
  while (left > 0) {
    size_t n = in->Read(buf, sizeof buf);
    if (n == 0) Fail("ZIP entry \"" + Name() + "\" is corrupt: data ends early");
    stream.Write(buf, n);
    left -= n;
  }
}

// ---- archive

TXLSZipArchive::~TXLSZipArchive() = default;

// Makes a relative name from a path. "C:\data\a.xml" becomes "C:/data/a.xml" and then
// "data/a.xml"; "\\server\share\x.xml" becomes "x.xml". What is left must still pass IsSafeName.
std::string TXLSZipArchive::NormalizeName(std::string_view name) {
  std::string s(name);
  std::replace(s.begin(), s.end(), '\\', '/');
  size_t drive = s.find(":/");
  if (drive != std::string::npos) s.erase(0, drive + 2);
  size_t unc = s.find("//");
  if (unc != std::string::npos) {
    // drop "//server/share/"
    size_t p = unc + 2;
    for (int i = 0; i < 2 && p != std::string::npos; ++i) {
      p = s.find('/', p);
      if (p != std::string::npos) ++p;
    }
    // If server or share is missing, as in "//server", the whole name is erased, and the empty
    // result is refused below.
    s.erase(0, p == std::string::npos ? s.size() : p);
  }
  if (!IsSafeName(s)) Fail("Unsafe file name \"" + std::string(name) + "\" in Zip");
  return s;
}

// Refuses names that could lead out of the folder they are unpacked into: absolute ones, those
// with a drive letter and those with ".." as a whole segment. "a/../b" fails, "a..b" passes. Both
// kinds of slash separate segments.
bool TXLSZipArchive::IsSafeName(std::string_view name) {
  if (name.empty() || name.front() == '/' || name.front() == '\\') return false;
  if (name.size() >= 2 && name[1] == ':') return false;
  size_t start = 0;
  for (;;) {
    size_t e = name.find_first_of("/\\", start);
    std::string_view seg = name.substr(start, e == std::string_view::npos ? std::string_view::npos : e - start);
    if (seg == "..") return false;
    if (e == std::string_view::npos) break;
    start = e + 1;
  }
  return name.find('\0') == std::string_view::npos;
}

int TXLSZipArchive::IndexOf(std::string_view name) const {
  auto it = index_.find(LowerCase(name));
  return it == index_.end() ? -1 : it->second;
}

// emplace keeps an existing key, so if an archive holds two entries whose names differ at most in
// case, lookups give the first. When writing, NewEntry refuses the second before it gets here.
void TXLSZipArchive::AddIndex(const std::string& name, int index) { index_.emplace(LowerCase(name), index); }

// Writes the central directory and the end record of an archive being written, then drops all
// state. The destructor does not call it, so without Close a written archive has no directory.
void TXLSZipArchive::Close() {
  if (mode_ == TMode::Writing && stream_ && active_) {
    // An unfinished entry: no directory is written, so the broken archive is never taken for complete.
    active_.reset();
    activeFile_ = nullptr;
    stream_ = nullptr;
    files_.clear();
    index_.clear();
    mode_ = TMode::Closed;
    Fail("There is an active zip");
  }
  if (mode_ == TMode::Writing && stream_) {
    stream_->Seek(0, TSeekOrigin::soEnd);
    std::string cd;
    for (const auto& f : files_) {
      const auto& c = f->CentralHeader;
      cd.clear();
      AppendLE32(cd, CentralSig);
      AppendLE16(cd, c.VersionMadeBy);
      AppendLE16(cd, c.VersionNeeded);
      AppendLE16(cd, c.Flags);
      AppendLE16(cd, c.Method);
      AppendLE32(cd, c.DosTime);
      AppendLE32(cd, c.Crc32);
      AppendLE32(cd, c.CompressedSize);
      AppendLE32(cd, c.UncompressedSize);
      AppendLE16(cd, static_cast<uint16_t>(c.Name.size()));
      AppendLE16(cd, static_cast<uint16_t>(c.Extra.size()));
      AppendLE16(cd, static_cast<uint16_t>(c.Comment.size()));
      AppendLE16(cd, c.DiskNumberStart);
      AppendLE16(cd, c.InternalAttributes);
      AppendLE32(cd, c.ExternalAttributes);
      AppendLE32(cd, c.LocalHeaderOffset);
      cd += c.Name;
      cd += c.Extra;
      cd += c.Comment;
      stream_->WriteString(cd);
    }
    // The entries end at nextOffset_ and the directory starts there, so the distance to the
    // current position is its size.
    uint64_t cdSize = static_cast<uint64_t>(stream_->Position()) - nextOffset_;
    CheckLimits(nextOffset_ + cdSize + EndSize, "the central directory");
    end_.CentralDirSize = static_cast<uint32_t>(cdSize);
    end_.CentralDirOffset = static_cast<uint32_t>(nextOffset_);
    std::string e;
    AppendLE32(e, EndSig);
    AppendLE16(e, end_.DiskNumber);
    AppendLE16(e, end_.CentralDirDisk);
    AppendLE16(e, end_.EntriesOnDisk);
    AppendLE16(e, end_.EntriesTotal);
    AppendLE32(e, end_.CentralDirSize);
    AppendLE32(e, end_.CentralDirOffset);
    AppendLE16(e, 0);
    stream_->WriteString(e);
  }
  active_.reset();
  activeFile_ = nullptr;
  stream_ = nullptr;
  files_.clear();
  index_.clear();
  mode_ = TMode::Closed;
}

// Finishes an archive still open, then starts at offset 0 of the new stream. The stream is
// borrowed and has to live until Close.
void TXLSZipArchive::OpenWrite(TStream& stream) {
  Close();
  stream_ = &stream;
  mode_ = TMode::Writing;
  end_ = TXLSZipEndRecord{};
  nextOffset_ = 0;
  stream_->SetPosition(0);
}

// Takes the full 64-bit value, so callers must ask before they cut a size or offset down to its
// 32-bit field.
void TXLSZipArchive::CheckLimits(uint64_t value, const std::string& what) const {
  if (value > 0xFFFFFFFFull) Fail("ZIP archive would pass the 4 GiB limit at " + what + " (ZIP64 is not supported)");
}

TXLSZipFile& TXLSZipArchive::NewEntry(std::string_view name, uint16_t method) {
  if (mode_ != TMode::Writing) Fail("ZIP archive is not open for writing");
  // Comes before the duplicate test, so that "xl\a.xml" and "XL/a.xml" are recognised as the same
  // entry.
  std::string n = NormalizeName(name);
  if (IndexOf(n) >= 0) Fail("Duplicate file \"" + n + "\" in Zip");
  if (files_.size() >= MaxEntries) Fail("ZIP archive would pass the limit of 65535 entries");
  if (n.size() > 0xFFFF) Fail("File name too long for Zip: \"" + n.substr(0, 64) + "...\"");
  auto f = std::make_unique<TXLSZipFile>(*this);
  auto& l = f->LocalHeader;
  auto& c = f->CentralHeader;
  l.Name = c.Name = n;
  l.Flags = c.Flags = IsAscii(n) ? 0 : FlagUtf8;
  l.Method = c.Method = method;
  l.DosTime = c.DosTime = DosNow();
  // The offset may be cut off here; AddFile and BeginWrite check nextOffset_ right after this
  // call, before they write anything.
  c.LocalHeaderOffset = static_cast<uint32_t>(nextOffset_);
  AddIndex(n, static_cast<int>(files_.size()));
  files_.push_back(std::move(f));
  ++end_.EntriesOnDisk;
  ++end_.EntriesTotal;
  // The entry lives on the heap, so the reference, and activeFile_ taken from it, stay valid while
  // files_ grows.
  return *files_.back();
}

void TXLSZipArchive::WriteLocalHeader(const TXLSZipFile& f) {
  const auto& l = f.LocalHeader;
  std::string h;
  AppendLE32(h, LocalSig);
  AppendLE16(h, l.VersionNeeded);
  AppendLE16(h, l.Flags);
  AppendLE16(h, l.Method);
  AppendLE32(h, l.DosTime);
  AppendLE32(h, l.Crc32);
  AppendLE32(h, l.CompressedSize);
  AppendLE32(h, l.UncompressedSize);
  AppendLE16(h, static_cast<uint16_t>(l.Name.size()));
  AppendLE16(h, 0);
  h += l.Name;
  // Goes to the header's recorded place, so the method serves twice: first to reserve the space,
  // later to fill in checksum and sizes. The length is the same both times, as the name does not
  // change. The second caller must return to the end of the stream.
  stream_->SetPosition(static_cast<int64_t>(f.CentralHeader.LocalHeaderOffset));
  stream_->WriteString(h);
}

void TXLSZipArchive::AddFile(std::string_view name, TStream& source) {
  if (active_) Fail("There is an active zip");
  // Copies from the source's current position to its end, not from its beginning.
  int64_t size = source.Size() - source.Position();
  CheckLimits(static_cast<uint64_t>(std::max<int64_t>(size, 0)), "entry \"" + std::string(name) + "\"");
  // Without data the entry is stored, and the one header written below is already final.
  TXLSZipFile& f = NewEntry(name, size > 0 ? 8 : 0);
  CheckLimits(nextOffset_, "entry \"" + f.Name() + "\"");
  f.LocalHeader.UncompressedSize = f.CentralHeader.UncompressedSize = static_cast<uint32_t>(std::max<int64_t>(size, 0));
  WriteLocalHeader(f);
  if (size > 0) {
    uint64_t dataStart = static_cast<uint64_t>(stream_->Position());
    TCompressionStream z(*stream_);
    z.CopyFrom(source, size);
    // Must come before the position is read: until then pieces may still be compressing and the
    // last one is not written.
    z.Finish();
    uint64_t csize = static_cast<uint64_t>(stream_->Position()) - dataStart;
    CheckLimits(dataStart + csize, "entry \"" + f.Name() + "\"");
    f.LocalHeader.Crc32 = f.CentralHeader.Crc32 = z.Crc32();
    f.LocalHeader.CompressedSize = f.CentralHeader.CompressedSize = static_cast<uint32_t>(csize);
    WriteLocalHeader(f);
    stream_->Seek(0, TSeekOrigin::soEnd);
  }
  nextOffset_ = static_cast<uint64_t>(stream_->Position());
}

// The stream returned stays the archive's and has to be given back to EndWrite. Until then neither
// AddFile nor another BeginWrite is accepted, as the entries share one target.
TCompressionStream* TXLSZipArchive::BeginWrite(std::string_view name) {
  if (active_) Fail("There is an active zip");
  TXLSZipFile& f = NewEntry(name, 8);
  CheckLimits(nextOffset_, "entry \"" + f.Name() + "\"");
  WriteLocalHeader(f);
  activeDataStart_ = static_cast<uint64_t>(stream_->Position());
  activeFile_ = &f;
  active_ = std::make_unique<TCompressionStream>(*stream_);
  return active_.get();
}

void TXLSZipArchive::EndWrite(TCompressionStream* stream) {
  if (!active_ || stream != active_.get()) Fail("Stream is not the active zip entry");
  // Size, checksum and end position are final only after this, and they must be read before the
  // stream is released below.
  active_->Finish();
  TXLSZipFile& f = *activeFile_;
  uint64_t usize = active_->TotalIn();
  uint32_t crc = active_->Crc32();
  active_.reset();
  activeFile_ = nullptr;
  uint64_t end = static_cast<uint64_t>(stream_->Position());
  CheckLimits(usize, "entry \"" + f.Name() + "\"");
  CheckLimits(end, "entry \"" + f.Name() + "\"");
  f.LocalHeader.Crc32 = f.CentralHeader.Crc32 = crc;
  // With the first header at 0 and a name of 19 bytes the data starts at 49; if it ends at 549,
  // the compressed size is 500.
  f.LocalHeader.CompressedSize = f.CentralHeader.CompressedSize = static_cast<uint32_t>(end - activeDataStart_);
  f.LocalHeader.UncompressedSize = f.CentralHeader.UncompressedSize = static_cast<uint32_t>(usize);
  WriteLocalHeader(f);
  stream_->Seek(0, TSeekOrigin::soEnd);
  nextOffset_ = static_cast<uint64_t>(stream_->Position());
}

void TXLSZipArchive::OpenRead(TStream& stream) {
  Close();
  stream_ = &stream;
  mode_ = TMode::Reading;
  end_ = TXLSZipEndRecord{};
  streamSize_ = static_cast<uint64_t>(stream.Size());
  if (streamSize_ < EndSize) {
    RebuildDirectory();
    return;
  }
  // Backward scan for the end record over the largest possible comment.
  uint64_t from = streamSize_ - EndSize;
  // A comment can have up to 65535 bytes, so the end record may start that much earlier. In a
  // stream of 100000 bytes the search runs from 99978 down to 34443.
  uint64_t lowest = from > 0xFFFF ? from - 0xFFFF : 0;
  std::string tail(static_cast<size_t>(streamSize_ - lowest), '\0');
  ReadAt(stream, lowest, tail.data(), tail.size());
  // Tests from first and lowest last. Decrementing inside the condition avoids the wrap-around
  // that an unsigned "pos >= lowest" loop would meet at 0.
  for (uint64_t pos = from + 1; pos-- > lowest;) {
    const char* p = tail.data() + (pos - lowest);
    if (LoadLE32(p) != EndSig) continue;
    uint16_t commentLen = LoadLE16(p + 20);
    uint32_t cdSize = LoadLE32(p + 12), cdOffset = LoadLE32(p + 16);
    // The signature may also occur by chance, for instance inside the comment. A candidate counts
    // only if its comment fits in the stream and its directory ends before it; otherwise the
    // search goes on.
    if (pos + EndSize + commentLen > streamSize_) continue;
    if (static_cast<uint64_t>(cdOffset) + cdSize > pos) continue;
    ReadDirectory(pos);
    return;
  }
  RebuildDirectory();
}

void TXLSZipArchive::ReadDirectory(uint64_t endPos) {
  char e[EndSize];
  ReadAt(*stream_, endPos, e, EndSize);
  end_.DiskNumber = LoadLE16(e + 4);
  end_.CentralDirDisk = LoadLE16(e + 6);
  end_.EntriesOnDisk = LoadLE16(e + 8);
  end_.EntriesTotal = LoadLE16(e + 10);
  end_.CentralDirSize = LoadLE32(e + 12);
  end_.CentralDirOffset = LoadLE32(e + 16);
  end_.CommentLength = LoadLE16(e + 20);
  if (end_.DiskNumber != 0 || end_.CentralDirDisk != 0 || end_.EntriesOnDisk != end_.EntriesTotal)
    Fail("ZIP archives spanning several disks are not supported");
  if (end_.EntriesTotal == 0xFFFF || end_.CentralDirOffset == 0xFFFFFFFF) {
    // Those values may be real; a ZIP64 locator right before the end record says they are not.
    char loc[4];
    if (endPos >= 20) {
      ReadAt(*stream_, endPos - 20, loc, 4);
      if (LoadLE32(loc) == 0x07064B50) Fail("ZIP64 archives are not supported");
    }
  }
  // OpenRead has checked that the directory lies before the end record, so this size cannot exceed
  // that of the stream.
  std::string cd(end_.CentralDirSize, '\0');
  ReadAt(*stream_, end_.CentralDirOffset, cd.data(), cd.size());
  size_t p = 0;
  for (uint32_t i = 0; i < end_.EntriesOnDisk; ++i) {
    // The subtraction cannot wrap, because the test of the variable lengths below keeps p within
    // the directory.
    if (cd.size() - p < CentralSize || LoadLE32(cd.data() + p) != CentralSig) Fail("File is not a valid ZIP file");
    const char* h = cd.data() + p;
    auto f = std::make_unique<TXLSZipFile>(*this);
    auto& c = f->CentralHeader;
    c.VersionMadeBy = LoadLE16(h + 4);
    c.VersionNeeded = LoadLE16(h + 6);
    c.Flags = LoadLE16(h + 8);
    c.Method = LoadLE16(h + 10);
    c.DosTime = LoadLE32(h + 12);
    c.Crc32 = LoadLE32(h + 16);
    c.CompressedSize = LoadLE32(h + 20);
    c.UncompressedSize = LoadLE32(h + 24);
    size_t nameLen = LoadLE16(h + 28), extraLen = LoadLE16(h + 30), commentLen = LoadLE16(h + 32);
    c.DiskNumberStart = LoadLE16(h + 34);
    c.InternalAttributes = LoadLE16(h + 36);
    c.ExternalAttributes = LoadLE32(h + 38);
    c.LocalHeaderOffset = LoadLE32(h + 42);
    p += CentralSize;
    if (cd.size() - p < nameLen + extraLen + commentLen) Fail("File is not a valid ZIP file");
    c.Name = EntryNameOf(std::string_view(cd.data() + p, nameLen), c.Flags);
    c.Extra.assign(cd.data() + p + nameLen, extraLen);
    c.Comment.assign(cd.data() + p + nameLen + extraLen, commentLen);
    p += nameLen + extraLen + commentLen;
    if (c.CompressedSize == 0xFFFFFFFF || c.UncompressedSize == 0xFFFFFFFF || c.LocalHeaderOffset == 0xFFFFFFFF)
      Fail("ZIP64 archives are not supported");
    if (!IsSafeName(c.Name)) Fail("Unsafe file name \"" + c.Name + "\" in ZIP");
    AddIndex(c.Name, static_cast<int>(files_.size()));
    files_.push_back(std::move(f));
  }
  // Every entry is checked against its local header when the archive is opened, so one bad entry
  // makes the whole opening fail.
  for (auto& f : files_) ReadLocalHeader(*f);
}

void TXLSZipArchive::ReadLocalHeader(TXLSZipFile& f) {
  const auto& c = f.CentralHeader;
  // Written as a subtraction after the size test, so that no sum can overflow.
  if (streamSize_ < LocalSize || c.LocalHeaderOffset > streamSize_ - LocalSize)
    Fail("ZIP entry \"" + c.Name + "\" lies outside the archive");
  char h[LocalSize];
  ReadAt(*stream_, c.LocalHeaderOffset, h, LocalSize);
  if (LoadLE32(h) != LocalSig) Fail("Unknown zip file");
  auto& l = f.LocalHeader;
  l.VersionNeeded = LoadLE16(h + 4);
  l.Flags = LoadLE16(h + 6);
  l.Method = LoadLE16(h + 8);
  l.DosTime = LoadLE32(h + 10);
  // The central directory is authoritative: a data-descriptor entry has zeros here.
  l.Crc32 = c.Crc32;
  l.CompressedSize = c.CompressedSize;
  l.UncompressedSize = c.UncompressedSize;
  uint64_t nameLen = LoadLE16(h + 26), extraLen = LoadLE16(h + 28);
  l.Name = c.Name;
  // The local header has its own name and extra lengths, which may differ from those in the
  // directory, so the data start must be worked out here: 100 + 30 + 8 + 28 = 166 for a header at
  // 100.
  l.DataOffset = c.LocalHeaderOffset + LocalSize + nameLen + extraLen;
  // The first test makes sure that the subtraction in the second cannot wrap.
  if (l.DataOffset > streamSize_ || c.CompressedSize > streamSize_ - l.DataOffset)
    Fail("ZIP entry \"" + c.Name + "\" lies outside the archive");
  if (c.Method == 0 && c.CompressedSize != c.UncompressedSize)
    Fail("ZIP entry \"" + c.Name + "\" is corrupt: stored sizes differ");
}

// Used when no end record is found: walks from local header to local header from offset 0 and
// stops at the first bytes that are none. A stream that does not start with one yields an archive
// without entries, not an error.
void TXLSZipArchive::RebuildDirectory() {
  uint64_t pos = 0;
  while (streamSize_ >= LocalSize && pos <= streamSize_ - LocalSize) {
    char h[LocalSize];
    ReadAt(*stream_, pos, h, LocalSize);
    if (LoadLE32(h) != LocalSig) break;
    auto f = std::make_unique<TXLSZipFile>(*this);
    auto& c = f->CentralHeader;
    c.VersionNeeded = LoadLE16(h + 4);
    c.Flags = LoadLE16(h + 6);
    c.Method = LoadLE16(h + 8);
    c.DosTime = LoadLE32(h + 10);
    c.Crc32 = LoadLE32(h + 14);
    c.CompressedSize = LoadLE32(h + 18);
    c.UncompressedSize = LoadLE32(h + 22);
    uint64_t nameLen = LoadLE16(h + 26), extraLen = LoadLE16(h + 28);
    if (nameLen + extraLen > streamSize_ - pos - LocalSize) Fail("File is not a valid ZIP file");
    std::string name(nameLen, '\0');
    ReadAt(*stream_, pos + LocalSize, name.data(), nameLen);
    c.Name = EntryNameOf(name, c.Flags);
    // Such an entry records its sizes after its data, so there is no way to tell where the next
    // header starts.
    if (c.Flags & FlagDataDescriptor)
      Fail("ZIP entry \"" + c.Name +
           "\" keeps its sizes in a data descriptor and the archive has no central directory");
    if (!IsSafeName(c.Name)) Fail("Unsafe file name \"" + c.Name + "\" in ZIP");
    // A name ending in a slash is a folder and gets the DOS directory attribute, other names the
    // one of a plain file.
    c.ExternalAttributes = !c.Name.empty() && c.Name.back() == '/' ? 0x10 : 0x20;
    if (pos > 0xFFFFFFFFull) Fail("ZIP64 archives are not supported");
    c.LocalHeaderOffset = static_cast<uint32_t>(pos);
    if (files_.size() >= MaxEntries) Fail("File is not a valid ZIP file");
    AddIndex(c.Name, static_cast<int>(files_.size()));
    files_.push_back(std::move(f));
    // Has to run before the next step, which needs the DataOffset it computes, and it checks that
    // the data lies within the stream.
    ReadLocalHeader(*files_.back());
    // The data starts at least 30 bytes after pos, so each round moves forward and the walk ends,
    // even over empty entries.
    pos = files_.back()->LocalHeader.DataOffset + c.CompressedSize;
  }
  // Fits in 16 bits because the loop refuses more than MaxEntries entries.
  end_.EntriesOnDisk = end_.EntriesTotal = static_cast<uint16_t>(files_.size());
}

}  // namespace lds
