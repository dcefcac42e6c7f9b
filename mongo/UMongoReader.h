// The engine's record reader over MongoDB: a collection or the result of a shell-syntax find query,
// read through a server cursor, with the columns and field types of a sample of its first documents.
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "core/StringList.h"
#include "engine/UDataReader.h"
#include "mongo/UMongoConnection.h"
#include "mongo/UMongoLink.h"

namespace lds {

/// A document of the source that cannot be read (a value of a type the reader does not know): a fault
/// of the data, not of the program, which the windows say on their page.
class EUnreadableDocument : public Exception {
public:
  using Exception::Exception;
  const char* ClassName() const override { return "EUnreadableDocument"; }
};

/// Raises the failure to read the number'th document of the collection, whose fields before the one
/// at fault are in `doc`: "Collection "c", document n (_id x): " followed by the field and the type at
/// fault (EUnreadableDocument), or by the failure's own text (Exception).
[[noreturn]] void RaiseDocumentReadFailure(const std::string& collection, int number, const IBSONDocumentPtr& doc,
                                           const std::exception& failure);

class TMongoReader : public TDataReader {
public:
  TMongoReader();
  ~TMongoReader() override;
  const char* ClassName() const override { return "TMongoReader"; }

  void Open() override;
  void Close() override;
  void OpenFirst(int n) override;
  void GotoIndex(int i) override;
  bool HasNext() override { return HasRow; }
  void Next() override;
  std::string ColumnName(int i) const override { return ColumnNames[i]; }
  std::string ColumnValue(int i) const override;
  void FilteredValueTo(int i, std::string& out) const override;
  void TypedValue(int i, TValue& value, std::string& scratch) const override;
  int RecordCount() const override { return FRecordCount; }
  int ColumnCount() const override { return ColumnNames.Count(); }
  std::string GetDesc() const override;
  std::string GetBadFileName() const override;
  TFieldType ColumnFieldType(int i) const override;
  bool HoldsValue(int i) const override;
  std::vector<std::string> TakeWarnings() override;
  void RecordTaken() override;
  void BeginItemReads() override;
  void EndItemReads() override;
  bool HoldsSample(int n) const override;
  void WantColumns(const std::vector<std::string>& names) override { wanted_ = names; }
  int AddedColumnCount() const override { return ColumnNames.Count() - sampleColumns_; }

  void SetConnection(TMongoConnection* connection) { Connection = connection; }
  /// A collection's name (QueryText without its ".find()"); of a query, the text before its first ".find".
  std::string GetCollectionName() const;
  /// The next document (from the sample, then from the cursor) into CurrentDoc; a document that
  /// cannot be read fails with the collection, the document's number, its _id when read, and the
  /// field and type at fault.
  bool NextDocument(int number);

  std::string Kind;                        ///< "Table" or "Query"
  TMongoConnection* Connection = nullptr;  ///< not owned
  std::unique_ptr<TMongoLinkQuery> Cursor;
  IBSONDocumentPtr CurrentDoc;
  std::string QueryText;
  bool IncludeMongoID = false;
  int FRecordCount = 0;  ///< -1: unknown
  TStringList ColumnNames;
  bool HasRow = false;
  /// A conversion asks for the next batch while it converts the current one (see TMongoLinkQuery).
  bool ReadAhead = true;

private:
  /// What an open asks the server: a kept reply serves only an open that asks the same.
  struct TOpenKey {
    std::string Kind, QueryText, Database;
    bool IncludeMongoID = false;
    const TMongoConnection* Connection = nullptr;
    const TMongoLink* Wire = nullptr;
    uint64_t ConnectionNumber = 0;
    bool operator==(const TOpenKey&) const = default;
  };
  TOpenKey CurrentKey() const;
  /// The cursor kept by the item's last sample read back in Cursor, when it asks the same.
  bool TakeKeptReply();
  void OpenCursor(const char* caller, int batchSize);
  /// A new cursor on the query (the documents of an earlier one are gone).
  void StartQuery(int batchSize);
  /// Raises, naming the collection and the database, when the collection read does not exist.
  void CheckCollectionExists();
  /// Documents that give no column would make a file of blank lines: the item fails instead.
  void CheckSomeColumn();
  void CalcRecordCount();
  void LoadColumnNames();
  /// Hands out the kept sample again from its first document.
  void RestartSample();
  /// Reads up to MongoColumnSampleSize documents ahead, keeping their bytes, and with
  /// `takeColumns` makes the columns and their kinds of them; a document that cannot be read ends
  /// the sample and fails when its turn comes, so the records before it are converted.
  void FillSample(bool takeColumns);
  /// The columns of the sample document loaded last (the first one's in JSON member order).
  void TakeColumns(bool first);
  bool ReadDocument(const IBSONDocumentPtr& doc, int number);
  /// "Collection "<name>"" or "Query "<text>"": what a message about this source names first.
  std::string SourceName() const;
  /// The source as a wait names what it is done for: `collection "<name>"` or `query "<text>"`.
  std::string SourceWords() const;
  /// Inside a handler: a failure of the wire (a lost connection, a server's refusal) again with the
  /// source named first; any other failure as it came.
  [[noreturn]] void RethrowNamingSource() const;
  /// Counts the keys of the current document, read after the sample, that are no column.
  void NoteLaterFields();
  /// Notes the columns the current document holds more than once (the last value is the one read).
  void NoteRepeatedFields();
  void ClearRepeatedFields();
  /// After the sample's columns: a column for each wanted field the sample lacks.
  void AddWantedColumns();
  /// The top-level fields a query's projection brings (none for a collection or without a projection).
  std::vector<std::string> ProjectedFields() const;
  /// The value of column i with its kind, its text into `out` (emptied first); failures are logged.
  void ReadValue(int i, TValue& value, std::string& out) const;
  void ValueText(int i, TValue& value, std::string& out) const;
  /// Hands the document or array `v` of column i over as the value's TTextSource.
  void GiveJsonSource(int i, const Variant& v, TValueKind kind, TValue& value) const;
  /// ReadValue with the text in `scratch` as the value's.
  void ReadValueText(int i, TValue& value, std::string& scratch) const;
  /// Logs what the text of column i failed on (the caller goes on to throw).
  void LogValueFailure(int i) const;
  /// The subdocument value `v` as a document, cast once for the records that hand the same object.
  void CastDocument(const Variant& v) const;

  /// A document or an array of the current record as a TTextSource: its JSON, as ValueText makes it.
  class TJsonSource final : public TTextSource {
  public:
    void WriteText(TTextSink& sink) const override;
    const TMongoReader* Reader = nullptr;
    const Variant* Value = nullptr;
    int Column = 0;
  };
  /// The current document's value of column i, found by entry number after the first lookup.
  const Variant& ColumnItem(int i) const;
  /// ColumnItem of a column whose entry in the current document is not known yet.
  [[gnu::noinline]] const Variant& LookUpColumnItem(int i) const;

  mutable std::string badFolder_;                       ///< the rejected-rows files' folder, made when first named
  mutable const IBSONDocument* resolvedDoc_ = nullptr;  ///< the document columnEntries_ belong to
  mutable TBSONDocument* resolvedBson_ = nullptr;
  mutable std::vector<int> columnEntries_;      ///< entry number per column, -1 while unknown
  mutable std::shared_ptr<IInterface> castOf_;  ///< the last subdocument value written, held
  mutable IBSONDocumentPtr castDoc_;
  mutable TBSONDocument* castBson_ = nullptr;
  mutable TJsonSource jsonSource_;

  // The sample: the bytes of the documents read ahead, handed out again through streamDoc_.
  std::string sampleBytes_;
  std::vector<size_t> sampleEnds_;  ///< where each sample document ends in sampleBytes_
  size_t sampleNext_ = 0;           ///< the next sample document to hand out
  std::exception_ptr sampleError_;  ///< the failure that ended the sample early
  bool sampleErrorRaised_ = false;
  bool sampleFilled_ = false;            ///< the sample of the current cursor was read
  bool readPastSample_ = false;          ///< a document after the sample was taken from the cursor
  bool CurrentPastSample = false;        ///< the current document is one of those
  bool lastOpenSampled_ = false;         ///< the last open was OpenFirst
  int lastSampleSize_ = 0;               ///< its n
  int firstBatchCount_ = 0;              ///< documents in the cursor's first reply
  int64_t firstCursorId_ = 0;            ///< the cursor id of its first reply (0: it held all)
  int querySkip_ = 0;                    ///< documents the query skips
  IBSONDocumentPtr streamDoc_;           ///< one per query, loaded again for every document
  std::string ReadingWords;              ///< "reading <source>", what a wait for a batch is for
  TBSONDocument* streamBson_ = nullptr;  ///< streamDoc_ as our document
  std::vector<int> entryColumns_;        ///< the column of each entry of streamDoc_ while sampling, -1 none
  std::vector<TFieldType> columnTypes_;  ///< per column, from the sample's values
  struct TLaterField {
    std::string Name;
    int Entry;
    long long Documents;
  };
  std::vector<TLaterField> laterFields_;  ///< keys first met after the sample, in the order met
  int checkedEntries_ = 0;                ///< entries of streamDoc_ already sorted into columns or later fields
  std::vector<std::string> wanted_;       ///< fields that are columns whatever the sample holds
  int sampleColumns_ = 0;                 ///< the columns the sample made; added ones follow
  struct TAddedColumn {
    int Column;
    long long Documents;  ///< records taken that hold the field
  };
  std::vector<TAddedColumn> added_;  ///< the columns added for wanted fields
  struct TRepeatedField {
    std::string Name;
    std::string FirstAt;  ///< "document n (_id x)"
    long long Documents;
  };
  /// Columns a taken document held more than once, in the order first met.
  std::vector<TRepeatedField> RepeatedFields;
  int RepeatsNotedAt = 0;  ///< the record whose repeated fields were noted

  // Between BeginItemReads and EndItemReads a sample read's cursor is kept by Close.
  bool holdForItem_ = false;
  std::unique_ptr<TMongoLinkQuery> keptCursor_;
  TOpenKey keptKey_;
};

/// Documents per reply in a conversion.
inline constexpr int MongoConvertBatchSize = 111;
/// Documents whose keys make the columns.
inline constexpr int MongoColumnSampleSize = 100;

}  // namespace lds
