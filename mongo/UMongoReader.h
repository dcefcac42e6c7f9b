// The engine's record reader over MongoDB: a collection or the result of a shell-syntax find query,
// read through a server cursor, with the columns and field types of a sample of its first documents.
#pragma once

#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "core/StringList.h"
#include "engine/UDataReader.h"
#include "mongo/UMongoConnection.h"
#include "mongo/UMongoLink.h"

namespace lds {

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

  void SetConnection(TMongoConnection* connection) { Connection = connection; }
  /// The text of QueryText before its first ".find".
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
  void OpenCursor(const char* caller, int batchSize);
  /// Raises, naming the collection and the database, when the collection read does not exist.
  void CheckCollectionExists();
  void CalcRecordCount();
  void LoadColumnNames();
  /// Reads up to MongoColumnSampleSize documents ahead; a document that cannot be read ends the
  /// sample and fails when its turn comes, so the records before it are converted.
  void FillSample();
  bool ReadDocument(const IBSONDocumentPtr& doc, int number);
  /// Counts the keys of a document read after the sample that are no column.
  void NoteLaterFields();
  /// The value of column i with its kind, its text into `out` (emptied first); failures are logged.
  void ReadValue(int i, TValue& value, std::string& out) const;
  void ValueText(int i, TValue& value, std::string& out) const;
  /// The current document's value of column i, found by entry number after the first lookup.
  const Variant& ColumnItem(int i) const;

  mutable const IBSONDocument* resolvedDoc_ = nullptr;  ///< the document columnEntries_ belong to
  mutable TBSONDocument* resolvedBson_ = nullptr;
  mutable std::vector<int> columnEntries_;      ///< entry number per column, -1 while unknown
  mutable std::shared_ptr<IInterface> castOf_;  ///< the last subdocument value written, held
  mutable IBSONDocumentPtr castDoc_;
  mutable TBSONDocument* castBson_ = nullptr;

  std::vector<IBSONDocumentPtr> sampleDocs_;  ///< the documents read ahead for the columns
  size_t sampleNext_ = 0;                     ///< the next sample document to hand out
  std::exception_ptr sampleError_;            ///< the failure that ended the sample early
  IBSONDocumentPtr streamDoc_;                ///< loaded again for every document after the sample
  TBSONDocument* streamBson_ = nullptr;       ///< streamDoc_ as our document
  std::vector<TFieldType> columnTypes_;       ///< per column, from the sample's values
  struct TLaterField {
    std::string Name;
    int Entry;
    long long Documents;
  };
  std::vector<TLaterField> laterFields_;  ///< keys first met after the sample, in the order met
  int checkedEntries_ = 0;                ///< entries of streamDoc_ already sorted into columns or later fields
};

/// Documents per reply in a conversion.
inline constexpr int MongoConvertBatchSize = 111;
/// Documents whose keys make the columns.
inline constexpr int MongoColumnSampleSize = 100;

}  // namespace lds
