// The engine's view of a destination: the record writer, the file writer (field names, types,
// encoding, file name markers) and the flat file writer (backup, byte order mark, buffered text).
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <optional>

#include "core/StringList.h"
#include "core/SysUtils.h"
#include "core/UDateTextForm.h"
#include "core/UDestinationGuard.h"
#include "core/UFileUtils.h"
#include "core/URttiUtil.h"
#include "engine/UDataReader.h"
#include "engine/UTableStruct.h"
#include "engine/outputs/UNamer.h"

namespace lds {

/// Copies n bytes to `out` (room from RecordRoom) and returns the end: the writers' record builder.
inline char* PutText(char* out, const char* s, size_t n) {
  std::memcpy(out, s, n);
  return out + n;
}
inline char* PutText(char* out, const std::string& s) { return PutText(out, s.data(), s.size()); }

/// The destination file could not be written: the item ends at once, since the file now misses
/// text. The message names the file, the system's reason and the records that reached the file.
class EFileWriteError : public EInOutError {
public:
  using EInOutError::EInOutError;
  const char* ClassName() const override { return "EFileWriteError"; }
};

/// When set, asked before each write of a text file's bytes: a result other than 0 fails that write
/// with that error number, and the write is not made (tests only).
extern int (*TextWriteFailSeam)(std::string_view bytes);

/// The encoding name in its proper spelling when it is one of the five in any letter case; the
/// empty name stays empty. Any other name raises an error naming it and the accepted ones.
std::string CheckedEncodingName(const std::string& name);

/// What a writer could not keep of a value it was given, reported by the converter with the count
/// of such values and the first one's column and record. Bits of TDataWriter::ValueLoss.
enum TValueLoss : uint8_t {
  vlMilliseconds = 1,       ///< the dialect's date keeps whole seconds
  vlLineBreaks = 2,         ///< the dialect cannot write a line break: one blank each
  vlControlCharacters = 4,  ///< the format cannot hold a control character: left out
  vlDelimiters = 8,         ///< written without quotes, the value holds the delimiter or a line break
  /// No loss: the value's kind is not its column's first; the converter tells the writer where the
  /// value is (NoteOtherKindAt) and counts nothing.
  vlOtherKind = 16,
};
constexpr int VALUE_LOSS_KINDS = 4;

/// Where a failed end left the destination (TDataWriter::FailedEnd).
enum class TFailedEnd : uint8_t {
  None,          ///< no failed end (or the writer does not tell)
  NewFile,       ///< no file was there: the records that reached the file are in its place
  KeptPrevious,  ///< the previous file and its ".bak" stayed as they were; the records were not kept
  NoFile,        ///< no file was there and none could be put there; the records were not kept
};

/// How the end of a writer's work left its destination, reported alike by every writer: what stands
/// there after a failed end, whether the finished file could not take its place, and what was not sure
/// of a file in place. The executor turns it into the item's ending and words.
struct TFilePlacement {
  std::string File;                    ///< the destination ("" when no work ended)
  TFailedEnd Left = TFailedEnd::None;  ///< after a failed end (or a refused place): what stands there
  bool Refused = false;                ///< the finished file, every record in it, could not take its place
  std::string Why;                     ///< why it could not
  std::string FolderNote;              ///< in place, but its folder could not be synced: the sentence
};

/// What stands at the name of a file that could not take its place (or that a failed end left):
/// the previous file, or nothing.
TFailedEnd LeftAt(const std::string& fileName);

/// Receives records column by column between BeforeWork and AfterWork.
class TDataWriter : public TObject {
public:
  const char* ClassName() const override { return "TDataWriter"; }

  virtual const TStringList& GetFieldNames() const = 0;
  virtual void BeforeWork() {}
  virtual void AfterWork() {}
  virtual void BeginRecord() {}
  virtual void SetValue(int /*column*/, const std::string& /*text*/) {}
  /// The source's null (not the text "null"): formats with a null of their own write it.
  virtual void SetNull(int column) { SetValue(column, "null"); }
  /// A value with its kind. Writers that distinguish kinds override it (and TakesValueKinds); the
  /// others get the text, a null through SetNull.
  virtual void SetTypedValue(int column, const TValue& value) {
    if (value.IsNull())
      SetNull(column);
    else
      SetValue(column, *value.Text);
  }
  /// The converter hands this writer typed values through SetTypedValue.
  virtual bool TakesValueKinds() const { return false; }
  /// SetTypedValue makes the text of a scalar (TValue::IsScalar) from the value itself: the reader
  /// need not make it, and leaves TValue::Text null.
  virtual bool FormatsScalars() const { return false; }
  /// SetTypedValue takes a value that writes its own text (TValue::Source, Text null).
  virtual bool TakesTextSources() const { return false; }
  virtual void Write() {}
  /// Puts what the writer holds into the destination (many-to-one runs, after each item).
  virtual void Flush() {}
  virtual std::string GetDesc() const { return ""; }
  virtual bool NeedInitBySourceTableStruct() const { return true; }
  virtual void InitBySourceTableStruct(const TTableStruct& /*tableStruct*/) {}
  virtual bool NeedReadSourceSample() const { return false; }
  virtual void ReadSourceSample(const TSampleRows& /*rows*/) {}
  /// Hands over the warnings of the work so far that did not stop it (parts of a file it could not keep).
  virtual std::vector<std::string> TakeWarnings() { return {}; }
  /// After a failed item: ends what was begun so that its reader opens it, and puts the records
  /// that reached it where the destination is when no previous file is there (a previous file
  /// stays as it was). Never raises; nothing when nothing is open.
  virtual void EndFailedWork() {}
  /// A file of several collections that holds part of one (it failed part-way): ended as a failed
  /// item's file, in place only where no file of the name is (a workbook is then saved too). Raises
  /// what kept it from its place.
  virtual void EndPartialWork() { EndFailedWork(); }
  /// After a stopped run: drops what was begun; the destination stays as it was before the run.
  virtual void DiscardWork() {}
  /// Records in the destination file so far (-1: not known).
  virtual long long RecordsInFile() const { return -1; }
  /// How the end of the work (AfterWork, EndFailedWork, EndPartialWork, or one that raised) left the
  /// destination; a writer that does not tell reports nothing.
  virtual TFilePlacement Placement() const { return {}; }
  /// After a failed end: what stands where the destination is.
  TFailedEnd FailedEnd() const { return Placement().Left; }
  /// The finished file, every record in it, could not take the destination's place (its ".bak"
  /// could not be made, a rename failed).
  bool PlacingFailed() const { return Placement().Refused; }
  /// After a failed item: a previous file of the destination stayed where it was, so the records
  /// written were not kept.
  bool KeptPreviousFile() const { return FailedEnd() == TFailedEnd::KeptPrevious; }
  /// The file the records go to ("" when none).
  virtual std::string DestinationFileName() const { return ""; }
  /// The destination is text in the writer's encoding (not a workbook, which holds every character).
  virtual bool IsEncodedText() const { return false; }
  /// The dates of a field with a chosen form (TFileWriter::DateForms) are given as text in that form:
  /// the converter makes it.
  virtual bool WritesDateFormsAsText() const { return false; }
  /// The statement by which the records change rows a target holds already ("Update", "Upsert"):
  /// there a column none of the item's documents holds would set every row's value to null, so the
  /// converter refuses the item. "" for a writer whose records only add to its target.
  virtual std::string ChangesHeldRows() const { return {}; }
  /// The column whose value finds the row a record changes (a record without it is refused, never
  /// written with a null there); -1 for none. Known once the work has begun.
  virtual int RowKeyColumn() const { return -1; }

  std::string Describe() const;
  int GetFieldCount() const { return GetFieldNames().Count(); }

  /// Where the value that set vlOtherKind is: "record n", and the collection's name in a run of
  /// several collections into one file.
  virtual void NoteOtherKindAt(const std::string& /*place*/) {}

  /// TValueLoss bits of the value just given, set by the writer and cleared by the converter.
  uint8_t ValueLoss = 0;
};

/// What every file destination shares.
class TFileWriter : public TDataWriter {
public:
  const char* ClassName() const override { return "TFileWriter"; }

  const TStringList& GetFieldNames() const override { return FieldNames; }
  std::string GetDesc() const override { return "To File: " + FileName; }
  void InitBySourceTableStruct(const TTableStruct& tableStruct) override;

  virtual void SetFieldNames(const TStringList& names);
  /// The format writes each date of a field in the form the field map chose for it (DateForms).
  virtual bool TakesDateForms() const { return false; }
  /// Takes one of the encoding names in any letter case (kept in its proper spelling); the empty
  /// name means UTF-16 little-endian without a mark. Raises on any other name.
  void SetEncoding(const std::string& name) { Encoding = CheckedEncodingName(name); }
  /// Keeps the template and replaces its date markers with the time of this call.
  void SetFileName(const std::string& name);
  /// Creates the missing folders of FileName; failures show when the file is opened.
  void ForceFileDir() const;
  std::string DestinationFileName() const override { return FileName; }
  /// Takes the lock beside FileName that keeps two runs from writing one file: raises, naming the
  /// file, when another run holds it. Held until UnlockDestination or destruction. Makes the
  /// file's missing folders when the lock cannot be made without them.
  void LockDestination();
  /// Removes the lock; with `keepForRun`, within a TDestinationLockRun the lock is kept for the
  /// run's next destination instead.
  void UnlockDestination(bool keepForRun = false) noexcept;
  /// In a catch block of a failed ending: removes the lock and raises the failure again, adding which
  /// of the run's files a folder that takes no removal (made read-only meanwhile) kept.
  [[noreturn]] void UnlockAndRethrow();
  ~TFileWriter() override;

  std::string TableName;
  /// The field types by field name. They belong to the source column: when the field map renames
  /// the fields (SetFieldNames with as many names), each type moves to its field's new name.
  std::map<std::string, TFieldType> FieldTypes;
  std::string Encoding;
  std::string FileNameTemplate;
  std::string FileName;
  TStringList FieldNames;
  /// Per field: the form its dates are written in; none (or no entry) for the format's own form.
  std::vector<std::optional<TDateTextForm>> DateForms;

protected:
  /// Within a TFileGroupRun: the finished file waits in the run's group with this destination's lock,
  /// which goes once the file is in place. False, nothing taken, when no group lives.
  bool DeferToGroup(std::shared_ptr<TFileReplace> replace, std::string backupName);

private:
  TDestinationGuard Guard;
};

class TFileReplaceGroup;

/// While one lives on this thread (a run of items), a text file finished whole does not go into place
/// at once: it waits, with its destination's lock, in a group that puts many files in place with one
/// sync (TFileReplaceGroup). It keeps the run's bookkeeping of them: which item each file is of, when
/// the waiting files go into place (as many as a group holds, or the first has waited a second: then
/// the group's own thread begins them, whatever the run does meanwhile), and which items are done. An
/// item whose file waits is done only once its files are in place; items are told so on this thread,
/// in the order they ended. What still waits when the object goes is discarded, the targets as they were.
class TFileGroupRun {
public:
  /// The done of an item: how its files took their place (refused: the first that could not).
  using TItemDone = std::function<void(const TFilePlacement&)>;

  TFileGroupRun();
  ~TFileGroupRun();
  TFileGroupRun(const TFileGroupRun&) = delete;
  TFileGroupRun& operator=(const TFileGroupRun&) = delete;

  /// How many files came so far: the next one's number.
  size_t Came() const { return Count; }
  /// The item whose files came from `firstFile` on (Came() before its work) has ended: `done` is told
  /// once they are all in place or failed. False, nothing kept, when no file of it came.
  bool ItemEnded(size_t firstFile, TItemDone done);
  /// Tells the items whose files are in place by now; begins the waiting files when a group's worth
  /// waits (first waiting for the group before when the run holds as many files as it may keep open).
  void Hear();
  /// Puts every waiting file in place and tells every waiting item.
  void PlaceAll();
  /// The files a group holds under an open-file limit of `limit` descriptors.
  static size_t GroupFilesFor(uint64_t limit);

  /// Hands a finished file over to this thread's group with `letGo`, which lets its destination's lock
  /// go once the file is in place or discarded; false, nothing taken, when no group lives.
  static bool Defer(std::shared_ptr<TFileReplace> replace, std::string backupName, std::function<void()> letGo);
  /// Before a destination is taken (`fileName`: links followed): when a file of that name waits or is
  /// going into place, the group goes into place first (its items are told at the next Hear).
  static void PlaceWaiting(const std::string& fileName);
  /// The files of this thread's group: how many locks of finished files the run may keep (1 without one).
  static size_t KeptLocks();

private:
  struct TItem {
    size_t FilesEnd;  ///< its files are the numbers below this
    TFilePlacement Placement;
    TItemDone Done;
  };
  void FileEnded(size_t index, TFilePlacement placement);
  void TellDone();

  std::unique_ptr<TFileReplaceGroup> Group;
  TFileGroupRun* Outer = nullptr;
  size_t Count = 0;
  size_t Files = 1;
  std::vector<TItem> Items;                              ///< waiting, in the order they ended
  size_t ItemsEnd = 0;                                   ///< files of items ended: the numbers below this
  size_t Told = 0;                                       ///< every file below this number was told how it ended
  std::vector<std::pair<size_t, TFilePlacement>> Ended;  ///< files told, not yet given to an item
};

/// A text file in one of the five encodings, written through a buffer.
class TFlatFileWriter : public TFileWriter {
public:
  ~TFlatFileWriter() override;
  const char* ClassName() const override { return "TFlatFileWriter"; }
  /// An encoded text file: the converter tells which values the encoding cannot hold.
  bool IsEncodedText() const override { return true; }

  /// Locks the destination and creates a temporary file beside it with the byte order mark; the
  /// destination itself is untouched until the work ends.
  void OpenFile();
  /// Appends UTF-8 text; it reaches the file in the chosen encoding.
  void WriteText(std::string_view text);
  /// Writes the closing part and what is buffered, closes the file and puts it in place (an
  /// existing target moved to ".bak" first, with BacksUpTarget); raises when any of it fails. A run
  /// stopped by a signal before the file is put in place leaves the target as it was and raises.
  void AfterWork() override;
  /// Ends the file as AfterWork does, but puts it in place only where no file of the name is (with
  /// BacksUpTarget): a previous file and its ".bak" stay as they were and the records go.
  void EndFailedWork() override;
  /// As EndFailedWork, but raises what kept the file from its place.
  void EndPartialWork() override;
  void DiscardWork() override;
  /// Writes what is buffered; EFileWriteError when the file cannot take it.
  void Flush() override;
  bool IsOpen() const { return Out >= 0; }
  /// The file being written beside the destination while the work goes on ("" otherwise).
  const std::string& TempFileName() const { return Replace ? Replace->TempFileName() : NoFile; }
  /// Records whose text is wholly in the file since it was opened, with the finished records still
  /// buffered on their way to it (header lines not counted).
  long long RecordsInFile() const override;
  TFilePlacement Placement() const override { return Placed; }
  std::vector<std::string> TakeWarnings() override { return std::exchange(Warnings, {}); }

  /// An existing target is moved to ".bak" when the new file takes its place.
  bool BacksUpTarget = true;
  /// When set before OpenFile: the text goes to this descriptor (a file its caller makes and names
  /// itself, taken over by the writer), after what the file holds already (the byte order mark only
  /// for an empty file); no lock, no temporary file, nothing put in place when the work ends.
  int GivenFd = -1;

protected:
  static constexpr size_t kFlushSize = 1 << 18;
  /// What the file holds otherwise than given without failing (fields renamed); emptied by OpenFile.
  std::vector<std::string> Warnings;
  /// Says which fields the file names otherwise: `reason` follows the file name, then each old and
  /// new name.
  void NoteRenamedFields(const std::string& reason, const std::vector<std::pair<std::string, std::string>>& renamed) {
    NoteRenamed("Fields", reason, renamed);
  }
  /// The namer's renames, one message per reason.
  void NoteRenamedFields(const std::vector<TRename>& renamed);
  /// The same for other names the file holds (`what`: "Root name"...).
  void NoteRenamed(const std::string& what, const std::string& reason,
                   const std::vector<std::pair<std::string, std::string>>& renamed);
  /// The format's closing part (array ends, root end tag...), written once before the file ends.
  virtual void WriteFooter() {}
  void FlushPending();
  void CloseOutput() noexcept;

  // A record is built in place after the finished text, so a line is copied once on its way to
  // the file; a record that fails half-way is dropped by the next BeginRecord.
  /// At least n writable bytes at the end of the open record.
  char* RecordRoom(size_t n) {
    if (Pending.size() - RecordEnd < n) GrowPending(n);
    return Pending.data() + RecordEnd;
  }
  /// The open record now ends at `end` (a pointer from RecordRoom).
  void RecordGrown(const char* end) { RecordEnd = static_cast<size_t>(end - Pending.data()); }
  void DropRecord() { RecordEnd = PendingSize; }
  /// The open record becomes finished text; a header or footer line is no record.
  void CommitRecord(bool isRecord = true) {
    PendingSize = RecordEnd;
    RecordsCounted = true;
    MarkPieceEnd(isRecord);
    if (PendingSize >= kFlushSize) FlushPending();
  }
  std::string_view RecordText() const { return {Pending.data() + PendingSize, RecordEnd - PendingSize}; }

  /// Where the text goes: the temporary file's descriptor, which stays its replace's (synced and
  /// closed when the file goes into place), or a given one, the writer's own; -1 when none is open.
  int Out = -1;
  bool OwnsOut = false;

private:
  void GrowPending(size_t n);
  /// Finished text up to PendingSize is one piece: a record or other text.
  void MarkPieceEnd(bool isRecord) {
    if (!Pieces.empty() && Pieces.back().End == PendingSize) return;
    Pieces.push_back({PendingSize, isRecord});
  }
  /// After a failed write: keeps in the file only the whole pieces that fit; no record is cut.
  void KeepWholePieces(std::string_view text);
  [[noreturn]] void FailWrite(int error);
  /// Footer and buffer into the file, then done with; raises what failed, the file done with all the same.
  void FinishOutput();
  /// Writes the bytes at the file's end: how many reached it (fewer, with errno, when a write failed).
  size_t WriteOut(std::string_view bytes);
  void EndWork(bool failed);
  /// The temporary file becomes the destination, an existing one moved to ".bak" first; after a
  /// failure only where there is no file of the name (with BacksUpTarget).
  void PutInPlace(bool failed);

  std::shared_ptr<TFileReplace> Replace;  ///< the file being written, beside the destination
  inline static const std::string NoFile;
  bool FooterWritten = false;
  bool Opened = false;        ///< OpenFile succeeded: the count of records in the file is known
  TFilePlacement Placed;      ///< how the end of the work left the destination
  bool EndingFailed = false;  ///< AfterWork runs for EndFailedWork

  struct TPiece {
    size_t End;  ///< end of the piece in Pending
    bool IsRecord;
  };
  std::vector<TPiece> Pieces;  ///< the pieces of the finished text in Pending, in order
  long long BytesWritten = 0;  ///< bytes in the file, all of them whole pieces
  long long RecordsWritten = 0;
  bool RecordsCounted = false;  ///< the writer ends its records with CommitRecord, so the count is known

  std::string Pending;  ///< UTF-8: [0, PendingSize) finished text, [PendingSize, RecordEnd) the open record
  size_t PendingSize = 0;
  size_t RecordEnd = 0;
  /// Set by a failed write: the file now misses text, so every later flush and AfterWork fail too.
  std::string FailedWrite;
};

/// True when no byte of the text is a control character (below 0x20), non-ASCII (from 0x80) or one
/// of `Cs`: such a text goes into markup as it is. Reads the text a word at a time.
template <char... Cs>
inline bool IsPlainAscii(const char* p, size_t n) {
  constexpr uint64_t kOnes = 0x0101010101010101ULL, kHighs = 0x8080808080808080ULL;
  auto flags = [](uint64_t x) {
    uint64_t f = (x | ((x - kOnes * 0x20) & ~x)) & kHighs;
    ((f |= ((x ^ (kOnes * static_cast<unsigned char>(Cs))) - kOnes) & ~(x ^ (kOnes * static_cast<unsigned char>(Cs))) &
           kHighs),
     ...);
    return f;
  };
  uint64_t x;
  if (n < 8) {
    x = kOnes * 'a';  // padding that is none of the flagged bytes
    std::memcpy(&x, p, n);
    return flags(x) == 0;
  }
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::memcpy(&x, p + i, 8);
    if (flags(x)) return false;
  }
  std::memcpy(&x, p + n - 8, 8);
  return flags(x) == 0;
}

/// The byte order mark of an encoding name ("" for none).
std::string EncodingPreamble(const std::string& encoding);
/// The bytes of UTF-8 text in an encoding: "ANSI" Windows-1252, "UTF-8" and "UTF-8 + BOM" as is,
/// "Unicode Big Endian" UTF-16BE, "Unicode" and the empty name UTF-16LE.
std::string EncodeText(const std::string& encoding, std::string_view text);

}  // namespace lds
