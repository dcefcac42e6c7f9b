// The engine's record reader over MongoDB: a collection or the result of a shell-syntax find query,
// read through a server cursor, with the columns of the first document.
#pragma once

#include <memory>
#include <string>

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
  int RecordCount() const override { return FRecordCount; }
  int ColumnCount() const override { return ColumnNames.Count(); }
  std::string GetDesc() const override;
  std::string GetBadFileName() const override;

  void SetConnection(TMongoConnection* connection) { Connection = connection; }
  /// The text of QueryText before its first ".find".
  std::string GetCollectionName() const;
  /// The next document of the cursor into CurrentDoc; a document that cannot be read fails with
  /// the collection, the document's number, its _id when read, and the field and type at fault.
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
  void CalcRecordCount();
  void LoadColumnNames();
  void ValueText(int i, std::string& out) const;
  /// The current document's value of column i, found by entry number after the first lookup.
  const Variant& ColumnItem(int i) const;

  mutable const IBSONDocument* resolvedDoc_ = nullptr;  ///< the document columnEntries_ belong to
  mutable TBSONDocument* resolvedBson_ = nullptr;
  mutable std::vector<int> columnEntries_;      ///< entry number per column, -1 while unknown
  mutable std::shared_ptr<IInterface> castOf_;  ///< the last subdocument value written, held
  mutable IBSONDocumentPtr castDoc_;
  mutable TBSONDocument* castBson_ = nullptr;
};

/// Documents per reply in a conversion.
inline constexpr int MongoConvertBatchSize = 111;

}  // namespace lds
