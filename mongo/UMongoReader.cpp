// MongoDB reader.
#include "mongo/UMongoReader.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <utility>

#include "core/SysUtils.h"
#include "core/UApp.h"
#include "core/UFileUtils.h"
#include "core/ULog.h"
#include "core/UStringUtils.h"
#include "mongo/UJsonBson.h"
#include "mongo/UJsonParser.h"
#include "mongo/UShellQuery.h"

namespace lds {

namespace {

TMongoLink& WireOf(TMongoConnection* connection) {
  if (!connection || !connection->Wire()) throw EMongoNotConnected("not connected to the server");
  return *connection->Wire();
}

void AppendScalarText(std::string& out, const TValue& value) {
  char text[ScalarTextBufferSize];
  out.append(text, FormatScalarText(text, value));
}

// The kind a value gives its column: ftUnknown for a null, which leaves the kind to the other values.
TFieldType FieldTypeOf(const Variant& v) {
  if (v.IsArray()) return ftArray;  // binary data too: its text is the array of its bytes
  switch (v.VarType()) {
    case varEmpty:
    case varNull: return ftUnknown;
    case varSmallint:
    case varInteger:
    case varShortInt:
    case varByte:
    case varWord: return ftInteger;
    case varLongWord:
    case varInt64: return ftLargeint;
    case varSingle:
    case varDouble:
    case varCurrency: return ftFloat;
    case varDate: return ftDateTime;
    case varBoolean: return ftBoolean;
    case varUnknown:
    case varDispatch: return ftADT;
    default: return ftString;
  }
}

// Numbers of both widths make a number column; any other mix of kinds is text.
TFieldType MergeFieldTypes(TFieldType a, TFieldType b) {
  if (a == ftUnknown || a == b) return b;
  if (b == ftUnknown) return a;
  auto rank = [](TFieldType t) { return t == ftInteger ? 1 : t == ftLargeint ? 2 : t == ftFloat ? 3 : 0; };
  if (rank(a) && rank(b)) return rank(a) > rank(b) ? a : b;
  return ftString;
}

// An _id as a query writes it: ObjectId("..."), a quoted text, a number.
std::string IdAsWritten(const Variant& id) {
  std::string text;
  AppendShellValue(text, id);
  return text;
}

std::string DocumentsText(long long n) { return std::to_string(n) + (n == 1 ? " document" : " documents"); }

// A file name part from a collection name that may hold anything the database allows.
std::string SafeFileNamePart(std::string name) {
  for (char& c : name)
    if (c == '/' || c == '\\' || c == '\0') c = '_';
  if (name == "." || name == "..") name = "_";
  return name;
}

// The collections of the wire's database listCollections names (all of them, or the one named);
// -1 when the server or the user cannot list them.
int ListedCollections(TMongoLink& wire, const std::string* name) {
  std::vector<Variant> items = {Variant::FromString("listCollections"), Variant::FromInt(1)};
  if (name)
    for (Variant v : {Variant::FromString("filter"), Variant::FromString("["), Variant::FromString("name"),
                      Variant::FromString(*name), Variant::FromString("]")})
      items.push_back(v);
  try {
    IBSONDocumentPtr reply;
    wire.RunWireCommand(BuildBsonDocument(items), reply);
    const Variant& cursor = reply->Get_Item("cursor");
    if (cursor.VarType() != varUnknown && cursor.VarType() != varDispatch) return -1;
    const Variant& batch = AsBsonDocument(cursor)->Get_Item("firstBatch");
    return batch.IsArray() ? static_cast<int>(batch.ArrayItems().size()) : -1;
  } catch (const std::exception& e) {
    TLog::GetGlobalLogger()->Debug(std::string("listCollections: ") + e.what());
    return -1;
  }
}

}  // namespace

void RaiseDocumentReadFailure(const std::string& collection, int number, const IBSONDocumentPtr& doc,
                              const std::exception& failure) {
  std::string where = "Collection \"" + collection + "\", document " + std::to_string(number);
  // Fields before the one at fault are loaded: the _id is known when it came first.
  const Variant& id = doc->Get_Item("_id");
  if (!id.IsNull() && !id.IsEmpty()) where += " (_id " + IdAsWritten(id) + ")";
  const auto* place = dynamic_cast<const TBSONFailurePlace*>(&failure);
  // What the user can act on is the field and its type; the reader's offsets say nothing to them.
  if (place && place->ElementType >= 0)
    throw EUnreadableDocument(where + ": field \"" + place->Field + "\" holds a " + BsonTypeName(place->ElementType) +
                              " value (BSON type " + std::to_string(place->ElementType) + "), which cannot be read");
  throw Exception(where + ": " + failure.what());
}

TMongoReader::TMongoReader() : CurrentDoc(NewBsonDocument()) { ColumnNames.CaseSensitive = true; }

TMongoReader::~TMongoReader() = default;

std::string TMongoReader::GetCollectionName() const {
  // A collection's name is taken whole, whatever it holds (quotes, brackets, blanks, ".find").
  constexpr std::string_view kFindAll = ".find()";
  if (Kind == "Table" && QueryText.ends_with(kFindAll)) return QueryText.substr(0, QueryText.size() - kFindAll.size());
  return GetTextBefore(QueryText, ".find");
}

TMongoReader::TOpenKey TMongoReader::CurrentKey() const {
  TOpenKey key{Kind, QueryText, "", IncludeMongoID, Connection};
  if (Connection) {
    key.Database = Connection->Database;
    key.Wire = Connection->Wire();
    if (key.Wire) key.ConnectionNumber = key.Wire->ConnectionNumber();
  }
  return key;
}

void TMongoReader::BeginItemReads() {
  keptCursor_.reset();
  holdForItem_ = true;
}

void TMongoReader::EndItemReads() {
  keptCursor_.reset();
  holdForItem_ = false;
}

bool TMongoReader::HoldsSample(int n) const {
  // As TakeKeptReply would take it, and the records of the sample are those read last.
  if (!keptCursor_ || !holdForItem_ || !lastOpenSampled_ || lastSampleSize_ != n || Cursor) return false;
  const TOpenKey key = CurrentKey();
  return key.Wire && key == keptKey_ && Connection->Wire()->Socket().Connected();
}

bool TMongoReader::TakeKeptReply() {
  if (!keptCursor_) return false;
  std::unique_ptr<TMongoLinkQuery> kept = std::move(keptCursor_);
  const TOpenKey key = CurrentKey();
  // another question, or the connection it was asked on is gone: the kept cursor is killed
  if (!holdForItem_ || !key.Wire || !(key == keptKey_) || !Connection->Wire()->Socket().Connected()) return false;
  Cursor = std::move(kept);
  return true;
}

std::string TMongoReader::SourceName() const {
  return Kind != "Table" ? "Query \"" + Trim(QueryText) + "\"" : "Collection \"" + GetCollectionName() + "\"";
}

std::string TMongoReader::SourceWords() const {
  std::string name = SourceName();
  if (!name.empty()) name[0] = static_cast<char>(name[0] - 'A' + 'a');
  return name;
}

void TMongoReader::RethrowNamingSource() const {
  try {
    throw;
  } catch (const EMongoNotConnected& e) {
    throw EMongoNotConnected(SourceName() + ": " + e.what());
  } catch (const EMongoException& e) {
    throw EMongoException(SourceName() + ": " + e.what());
  } catch (const ETcpSocketError& e) {
    throw EMongoException(SourceName() + ": " + e.what());
  }
}

void TMongoReader::StartQuery(int batchSize) {
  Cursor.reset();
  keptCursor_.reset();
  try {
    Cursor = std::make_unique<TMongoLinkQuery>(WireOf(Connection));
  } catch (...) {
    RethrowNamingSource();
  }
  Cursor->NumberToReturn = batchSize;
  HasRow = true;
  // A document per query: its entries are then this query's keys only.
  streamDoc_ = NewBsonDocument();
  streamBson_ = dynamic_cast<TBSONDocument*>(streamDoc_.get());
  sampleFilled_ = false;
  readPastSample_ = false;
  CurrentPastSample = false;
  ReadingWords = "reading " + SourceWords();
  try {
    // A sample read has said what it reads already.
    std::optional<TWaitActivity> activity;
    if (TWaitActivity::Current().empty()) activity.emplace(ReadingWords);
    if (Kind == "Table")
      Cursor->Query(GetCollectionName(), NewBsonDocument(), 0, NewBsonDocument());
    else
      PrepareShellQuery(*Cursor, QueryText);
  } catch (...) {
    RethrowNamingSource();
  }
  firstBatchCount_ = Cursor->BatchCount();
  firstCursorId_ = Cursor->CursorId();
  querySkip_ = Cursor->NumberToSkip;
}

void TMongoReader::OpenCursor(const char* caller, int batchSize) {
  TLogger* log = TLog::GetGlobalLogger();
  log->Debug(caller);
  log->Debug(QueryText);
  CurrentDoc = NewBsonDocument();  // nothing of an earlier read
  StartQuery(batchSize);
}

void TMongoReader::Open() {
  lastOpenSampled_ = false;
  const bool kept = TakeKeptReply();
  if (kept) {
    TLogger* log = TLog::GetGlobalLogger();
    log->Debug("TMongoReader.Open");
    log->Debug(QueryText);
    Cursor->NumberToReturn = MongoConvertBatchSize;
  } else {
    OpenCursor("TMongoReader.Open", MongoConvertBatchSize);
  }
  Cursor->ReadAhead = ReadAhead;
  if (kept) Cursor->StartReadAhead();
  CalcRecordCount();
  if (FRecordCount == 0) CheckCollectionExists();
  if (kept)
    RestartSample();
  else
    LoadColumnNames();
  CheckSomeColumn();
  CurrentIndex = 1;
}

void TMongoReader::CheckSomeColumn() {
  if (!HasRow || ColumnNames.Count() > 0) return;
  const bool query = Kind != "Table";
  std::string what = SourceName();
  const Variant& id = CurrentDoc->Get_Item("_id");
  if (id.IsNull() || id.IsEmpty()) throw Exception(what + ": no column to export: its documents hold no field");
  throw Exception(what + ": no column to export: its documents hold only \"_id\", which " +
                  (query ? "is never a column of a query" : "the session leaves out (IncludeMongoID)"));
}

void TMongoReader::CheckCollectionExists() {
  // A misspelt name reads as an empty collection: nothing would tell the export wrote nothing.
  TMongoLink* link = nullptr;
  try {
    link = &WireOf(Connection);
  } catch (...) {
    RethrowNamingSource();
  }
  TMongoLink& wire = *link;
  const std::string looking = "looking for " + SourceWords();
  TWaitActivity activity(looking);
  std::string name = Kind == "Table" ? GetCollectionName() : ParseShellFind(QueryText).Collection;
  if (name.empty() || ListedCollections(wire, &name) != 0) return;
  std::string database = Connection->Database;
  if (ListedCollections(wire, nullptr) == 0)
    throw Exception("Collection \"" + name + "\" does not exist: database \"" + database +
                    "\" does not exist or holds no collection");
  throw Exception("Collection \"" + name + "\" does not exist in database \"" + database + "\"");
}

void TMongoReader::OpenFirst(int n) {
  // The columns come from the sample a run reads, so that the field map offers the run's columns:
  // it comes in one reply, and the records shown stay the first n. A run's item reads it in the
  // reply that starts the conversion's query.
  lastOpenSampled_ = true;
  lastSampleSize_ = n;
  if (TakeKeptReply()) {
    TLogger* log = TLog::GetGlobalLogger();
    log->Debug("TMongoReader.OpenFirst");
    log->Debug(QueryText);
    FRecordCount = std::min(firstBatchCount_, n);
    RestartSample();
  } else {
    const std::string sampling = "reading the sample of " + SourceWords();
    TWaitActivity activity(sampling);
    OpenCursor("TMongoReader.OpenFirst", std::max(n, holdForItem_ ? MongoConvertBatchSize : MongoColumnSampleSize));
    FRecordCount = std::min(Cursor->BatchCount(), n);
    LoadColumnNames();
  }
  CurrentIndex = 1;
}

void TMongoReader::Close() {
  // A sample read of a run's item keeps its cursor, untouched past the sample, for the item's
  // later opens.
  if (holdForItem_ && lastOpenSampled_ && Cursor && sampleFilled_ && !readPastSample_) {
    keptKey_ = CurrentKey();
    keptCursor_ = std::move(Cursor);
    return;
  }
  Cursor.reset();
}

void TMongoReader::CalcRecordCount() {
  if (Kind == "Table") {
    // A first reply that closed the cursor held the whole collection: no count is asked for.
    if (firstCursorId_ == 0 && querySkip_ == 0) {
      FRecordCount = firstBatchCount_;
    } else {
      try {
        const std::string counting = "counting the documents of " + SourceWords();
        TWaitActivity activity(counting);
        FRecordCount = WireOf(Connection).CountDocuments(GetCollectionName());
      } catch (...) {
        RethrowNamingSource();
      }
    }
  } else if (Kind == "Query") {
    int limit = ReadShellFind(QueryText).Limit;
    int first = firstBatchCount_;
    // Only a cursor the server has closed says that the first batch is the whole result; a full
    // batch, or a short one the server cut for size, may be followed by more.
    if (firstCursorId_ != 0)
      FRecordCount = limit > 0 ? limit : -1;
    else
      FRecordCount = limit > 0 && limit < first ? limit : first;
  }
}

void TMongoReader::LoadColumnNames() {
  ColumnNames.Clear();
  sampleColumns_ = 0;
  added_.clear();
  columnEntries_.clear();
  columnTypes_.clear();
  laterFields_.clear();
  ClearRepeatedFields();
  checkedEntries_ = 0;
  sampleBytes_.clear();
  sampleEnds_.clear();
  if (FRecordCount == 0) {
    HasRow = false;
    return;
  }
  FillSample(true);
  // Nulls alone say nothing of the later values: text takes them all.
  for (TFieldType& type : columnTypes_)
    if (type == ftUnknown) type = ftString;
  sampleColumns_ = ColumnNames.Count();
  AddWantedColumns();
  HasRow = NextDocument(1);
}

std::vector<std::string> TMongoReader::ProjectedFields() const {
  std::vector<std::string> fields;
  if (Kind == "Table") return fields;
  try {
    const std::string selector = ParseShellFind(QueryText).SelectorJson;
    if (Trim(selector).empty()) return fields;
    for (const auto& [name, value] : JsonToBsonDoc(selector)->ToVarArray()) {
      // 0 and false leave a field out; any other value (1, true, an operator) brings it.
      const bool out =
          (value.IsNumeric() && value.ToDouble() == 0) || (value.VarType() == varBoolean && !value.ToBool());
      const std::string field = name.substr(0, name.find('.'));
      if (!out && !field.empty() && std::find(fields.begin(), fields.end(), field) == fields.end())
        fields.push_back(field);
    }
  } catch (const std::exception&) {
    return {};  // a projection not understood fails the query itself, which says so
  }
  return fields;
}

void TMongoReader::AddWantedColumns() {
  while (ColumnNames.Count() > sampleColumns_) ColumnNames.Delete(ColumnNames.Count() - 1);
  columnTypes_.resize(static_cast<size_t>(sampleColumns_));
  columnEntries_.clear();
  added_.clear();
  // The fields a query's projection names are its columns, filled where documents hold them, however
  // few of the first documents do.
  std::vector<std::string> wanted = ProjectedFields();
  for (const std::string& name : wanted_)
    if (std::find(wanted.begin(), wanted.end(), name) == wanted.end()) wanted.push_back(name);
  for (const std::string& name : wanted) {
    if ((!IncludeMongoID && SameText(name, "_id")) || ColumnNames.IndexOf(name) >= 0) continue;
    added_.push_back({ColumnNames.Add(name), 0});
    columnTypes_.push_back(ftString);
  }
}

void TMongoReader::RestartSample() {
  resolvedDoc_ = nullptr;
  columnEntries_.clear();
  laterFields_.clear();
  ClearRepeatedFields();
  checkedEntries_ = 0;
  sampleNext_ = 0;
  sampleErrorRaised_ = false;
  if (FRecordCount == 0) {
    ColumnNames.Clear();
    columnTypes_.clear();
    sampleColumns_ = 0;
    added_.clear();
    HasRow = false;
    return;
  }
  AddWantedColumns();
  HasRow = NextDocument(1);
}

void TMongoReader::FillSample(bool takeColumns) {
  // A new document may take the address of a freed one: entry numbers are looked up afresh.
  resolvedDoc_ = nullptr;
  columnEntries_.clear();
  entryColumns_.clear();
  sampleBytes_.clear();
  sampleEnds_.clear();
  sampleNext_ = 0;
  sampleError_ = nullptr;
  sampleErrorRaised_ = false;
  readPastSample_ = false;
  for (int n = 1; n <= MongoColumnSampleSize; ++n) {
    CurrentDoc = streamDoc_;  // where a failure finds the _id
    try {
      if (!ReadDocument(streamDoc_, n)) break;
    } catch (const EWaitStopped&) {
      throw;
    } catch (const std::exception&) {
      if (n == 1) throw;
      sampleError_ = std::current_exception();
      break;
    }
    sampleBytes_.append(Cursor->LastDocument());
    sampleEnds_.push_back(sampleBytes_.size());
    if (takeColumns) TakeColumns(n == 1);
  }
  sampleFilled_ = true;
}

void TMongoReader::TakeColumns(bool first) {
  TBSONDocument& doc = *streamBson_;
  auto excluded = [this](const std::string& name) { return !IncludeMongoID && SameText(name, "_id"); };
  auto take = [&](const std::string& name) {
    if (excluded(name)) return -1;
    int c = ColumnNames.IndexOf(name);
    if (c < 0) {
      c = ColumnNames.Add(name);
      columnTypes_.push_back(ftUnknown);
    }
    return c;
  };
  if (first) {
    // The first document's keys come in the order of a JSON member table, straight from the
    // document (a trip through JSON text would lose every column text cannot carry back: deep
    // nesting, the largest doubles); keys met in later documents follow as they are met.
    TJsonTableString members;
    doc.ForEachLive([&](const std::string& name, const Variant&) { members.PutO(name, nullptr); });
    for (const auto& [key, entry] : members) take(entry.Name);
  }
  // The document's entries in the order first met: a key new to this document follows those of
  // earlier documents, as it was met.
  const int entries = doc.EntryCount();
  for (int n = static_cast<int>(entryColumns_.size()); n < entries; ++n) entryColumns_.push_back(-2);
  for (int n = 0; n < entries; ++n) {
    if (!doc.IsLive(n)) continue;
    int& c = entryColumns_[static_cast<size_t>(n)];
    if (c == -2) c = take(doc.EntryKey(n));
    if (c >= 0)
      columnTypes_[static_cast<size_t>(c)] =
          MergeFieldTypes(columnTypes_[static_cast<size_t>(c)], FieldTypeOf(doc.ItemAt(n)));
  }
}

void TMongoReader::Next() {
  HasRow = Cursor && NextDocument(CurrentIndex + 1);
  ++CurrentIndex;
}

bool TMongoReader::NextDocument(int number) {
  CurrentDoc = streamDoc_;
  CurrentPastSample = false;
  if (sampleNext_ < sampleEnds_.size()) {
    const size_t begin = sampleNext_ ? sampleEnds_[sampleNext_ - 1] : 0;
    const size_t end = sampleEnds_[sampleNext_++];
    streamBson_->LoadFromBuffer(sampleBytes_.data() + begin, end - begin);
    return true;
  }
  if (sampleError_ && !sampleErrorRaised_) {
    sampleErrorRaised_ = true;
    std::rethrow_exception(sampleError_);
  }
  if (!readPastSample_) {
    // every key of the sample is a column or the _id left out
    readPastSample_ = true;
    checkedEntries_ = streamBson_->EntryCount();
  }
  if (!ReadDocument(streamDoc_, number)) return false;
  CurrentPastSample = true;
  return true;
}

void TMongoReader::RecordTaken() {
  // once per document, however often it is taken
  if (CurrentPastSample) NoteLaterFields();
  CurrentPastSample = false;
  if (streamBson_ && !streamBson_->RepeatedEntries().empty() && RepeatsNotedAt != CurrentIndex) NoteRepeatedFields();
  for (TAddedColumn& column : added_)
    if (HoldsValue(column.Column)) ++column.Documents;
}

bool TMongoReader::ReadDocument(const IBSONDocumentPtr& doc, int number) {
  try {
    TWaitActivity activity(ReadingWords);
    return Cursor->Next(doc);
  } catch (const EWaitStopped&) {
    throw;  // the person stopped the run; the document is not at fault
  } catch (const std::exception& e) {
    RaiseDocumentReadFailure(Trim(GetCollectionName()), number, doc, e);
  }
}

void TMongoReader::NoteLaterFields() {
  TBSONDocument* doc = streamBson_;
  if (!doc) return;
  for (int n = checkedEntries_; n < doc->EntryCount(); ++n) {
    const std::string& key = doc->EntryKey(n);
    if (ColumnNames.IndexOf(key) >= 0 || (!IncludeMongoID && SameText(key, "_id"))) continue;
    laterFields_.push_back({key, n, 0});
  }
  checkedEntries_ = doc->EntryCount();
  for (TLaterField& field : laterFields_)
    if (doc->IsLive(field.Entry)) ++field.Documents;
}

void TMongoReader::NoteRepeatedFields() {
  RepeatsNotedAt = CurrentIndex;
  for (int n : streamBson_->RepeatedEntries()) {
    const std::string& key = streamBson_->EntryKey(n);
    if (ColumnNames.IndexOf(key) < 0) continue;
    auto it = std::find_if(RepeatedFields.begin(), RepeatedFields.end(),
                           [&](const TRepeatedField& f) { return f.Name == key; });
    if (it == RepeatedFields.end()) {
      std::string at = "document " + std::to_string(CurrentIndex);
      const Variant& id = streamBson_->Get_Item("_id");
      if (!id.IsNull() && !id.IsEmpty()) at += " (_id " + IdAsWritten(id) + ")";
      it = RepeatedFields.insert(RepeatedFields.end(), {key, at, 0});
    }
    ++it->Documents;
  }
}

void TMongoReader::ClearRepeatedFields() {
  RepeatedFields.clear();
  RepeatsNotedAt = 0;
}

std::vector<std::string> TMongoReader::TakeWarnings() {
  std::vector<std::string> out;
  std::string list;
  for (const TLaterField& field : laterFields_)
    if (field.Documents > 0)
      list += (list.empty() ? "\"" : ", \"") + field.Name + "\" (" + DocumentsText(field.Documents) + ")";
  if (!list.empty())
    out.push_back("Collection \"" + Trim(GetCollectionName()) + "\": fields first met after the first " +
                  std::to_string(MongoColumnSampleSize) +
                  " documents, which make the columns, are not exported: " + list);
  laterFields_.clear();
  // A document keeps the last value of a name it holds twice: the reader never sees the others.
  for (const TRepeatedField& field : RepeatedFields)
    out.push_back(SourceName() + ", " + field.FirstAt + ": the field \"" + field.Name +
                  "\" comes more than once; only its last value is written" +
                  (field.Documents > 1 ? " (as in " + std::to_string(field.Documents - 1) + " more " +
                                             (field.Documents == 2 ? "document)" : "documents)")
                                       : ""));
  ClearRepeatedFields();
  std::string missing;
  int count = 0;
  for (const TAddedColumn& column : added_)
    if (column.Documents == 0) {
      missing += (missing.empty() ? "\"" : ", \"") + ColumnNames[column.Column] + "\"";
      ++count;
    }
  if (count > 0)
    out.push_back(SourceName() +
                  (count == 1 ? ": no document holds the chosen field " + missing + "; its column is empty"
                              : ": no document holds the chosen fields " + missing + "; their columns are empty"));
  added_.clear();
  return out;
}

TFieldType TMongoReader::ColumnFieldType(int i) const {
  return i >= 0 && static_cast<size_t>(i) < columnTypes_.size() ? columnTypes_[static_cast<size_t>(i)] : ftUnknown;
}

inline const Variant& TMongoReader::ColumnItem(int i) const {
  // Every value but a column's first in a document: its entry is known.
  if (CurrentDoc.get() == resolvedDoc_ && resolvedBson_ &&
      columnEntries_.size() == static_cast<size_t>(ColumnNames.Count())) {
    const int n = columnEntries_[static_cast<size_t>(i)];
    if (n >= 0) return resolvedBson_->ItemAt(n);
  }
  return LookUpColumnItem(i);
}

bool TMongoReader::HoldsValue(int i) const {
  // ColumnItem hands out the shared null for a field the document lacks.
  return &ColumnItem(i) != &TBSONDocument::NullValue();
}

void TMongoReader::GotoIndex(int i) {
  if (i < 1 || i == CurrentIndex) return;
  if (i < CurrentIndex) {
    int batchSize = Cursor ? Cursor->NumberToReturn : MongoConvertBatchSize;
    bool readAhead = Cursor && Cursor->ReadAhead;
    StartQuery(batchSize);
    Cursor->ReadAhead = readAhead;
    // The columns stay; the sample is read again so that the records come in the same order.
    FillSample(false);
    laterFields_.clear();
    ClearRepeatedFields();
    for (TAddedColumn& column : added_) column.Documents = 0;
    checkedEntries_ = 0;
    CurrentIndex = 0;
  }
  while (CurrentIndex < i) Next();
}

std::string TMongoReader::ColumnValue(int i) const {
  std::string out;
  FilteredValueTo(i, out);
  return out;
}

void TMongoReader::FilteredValueTo(int i, std::string& out) const {
  TValue value;
  ReadValue(i, value, out);
}

void TMongoReader::TypedValue(int i, TValue& value, std::string& scratch) const {
  // A string goes over as the document holds it, a scalar as its value (its text only when the
  // caller wants one); the other kinds are made into texts.
  const Variant& v = ColumnItem(i);
  value.Source = nullptr;
  switch (v.VarType()) {
    case varOleStr:
      value.Kind = TValueKind::String;
      value.Text = &v.AsStringRaw();
      return;
    case varInteger:
    case varInt64:
      value.Kind = TValueKind::Integer;
      value.Integer = v.AsInt64Raw();
      break;
    case varDouble:
      value.Kind = TValueKind::Double;
      value.Number = v.AsDoubleRaw();
      break;
    case varDate:
      value.Kind = TValueKind::Date;
      value.Number = v.AsDoubleRaw();
      break;
    case varBoolean:
      value.Kind = TValueKind::Boolean;
      value.Boolean = v.AsInt64Raw() != 0;
      break;
    case varUnknown:
      if (!value.TakesTextSource) return ReadValueText(i, value, scratch);
      return GiveJsonSource(i, v, TValueKind::Document, value);
    default:
      // an array of documents typed as such has a text of its own making
      if (!value.TakesTextSource || !v.IsArray() || v.VarType() == (varArray | varUnknown))
        return ReadValueText(i, value, scratch);
      return GiveJsonSource(i, v, TValueKind::Array, value);
  }
  if (!value.WantsScalarText) {
    value.Text = nullptr;
    return;
  }
  char text[ScalarTextBufferSize];
  scratch.assign(text, FormatScalarText(text, value));
  value.Text = &scratch;
}

void TMongoReader::GiveJsonSource(int i, const Variant& v, TValueKind kind, TValue& value) const {
  value.Kind = kind;
  value.Text = nullptr;
  jsonSource_.Reader = this;
  jsonSource_.Value = &v;
  jsonSource_.Column = i;
  value.Source = &jsonSource_;
}

void TMongoReader::ReadValueText(int i, TValue& value, std::string& scratch) const {
  ReadValue(i, value, scratch);
  value.Text = &scratch;
}

void TMongoReader::ReadValue(int i, TValue& value, std::string& out) const {
  out.clear();
  try {
    ValueText(i, value, out);
  } catch (const std::exception&) {
    LogValueFailure(i);
    throw;
  }
}

void TMongoReader::LogValueFailure(int i) const {
  std::string message = "TMongoReader.ColumnValue(" + std::to_string(i) + ") " + ColumnName(i);
  TLogger* log = TLog::GetGlobalLogger();
  log->Debug(message);
  log->Debug("VarType: " + std::to_string(CurrentDoc->Get_Item(ColumnName(i)).VarType()));
  try {
    log->Debug("CurrentDoc: " + BsonDocToShellText(CurrentDoc));
  } catch (const std::exception&) {
    log->Debug("CurrentDoc: (cannot be written as JSON)");
  }
}

void TMongoReader::CastDocument(const Variant& v) const {
  if (castOf_ && v.AsInterface() == castOf_) return;
  castDoc_ = AsBsonDocument(v);
  castBson_ = dynamic_cast<TBSONDocument*>(castDoc_.get());
  castOf_ = v.AsInterface();
}

void TMongoReader::TJsonSource::WriteText(TTextSink& sink) const {
  try {
    if (Value->IsArray()) {
      AppendValueJson(sink, *Value, true);
    } else {
      Reader->CastDocument(*Value);
      AppendBsonDocJson(sink, *Reader->castDoc_, Reader->castBson_, true);
    }
  } catch (const std::exception&) {
    Reader->LogValueFailure(Column);
    throw;
  }
}

const Variant& TMongoReader::LookUpColumnItem(int i) const {
  if (CurrentDoc.get() != resolvedDoc_) {
    resolvedDoc_ = CurrentDoc.get();
    resolvedBson_ = dynamic_cast<TBSONDocument*>(CurrentDoc.get());
    columnEntries_.clear();
  }
  if (!resolvedBson_) return CurrentDoc->Get_Item(ColumnNames[i]);
  if (columnEntries_.size() != static_cast<size_t>(ColumnNames.Count()))
    columnEntries_.assign(static_cast<size_t>(ColumnNames.Count()), -1);
  int& n = columnEntries_[static_cast<size_t>(i)];
  if (n < 0) n = resolvedBson_->EntryNumber(ColumnNames[i]);
  return n < 0 ? TBSONDocument::NullValue() : resolvedBson_->ItemAt(n);
}

void TMongoReader::ValueText(int i, TValue& value, std::string& out) const {
  const Variant& v = ColumnItem(i);
  const uint16_t type = v.VarType();
  if (type == (varArray | varUnknown)) {
    value.Kind = TValueKind::Array;
    out = VariantArrayToJson(v);
    return;
  }
  if (v.IsArray()) {
    // Its JSON, as inside a document: every item keeps its kind and its text reads back.
    value.Kind = TValueKind::Array;
    AppendValueJson(out, v, true);
    return;
  }
  switch (type) {
    case varNull:
      value.Kind = TValueKind::Null;
      out = "null";
      return;
    case varSmallint:
    case varInteger:
    case varShortInt:
    case varByte:
    case varWord:
    case varLongWord:
    case varInt64:
      value.Kind = TValueKind::Integer;
      value.Integer = v.ToInt64();
      AppendScalarText(out, value);
      return;
    case varSingle:
    case varDouble:
    case varCurrency:
      value.Kind = TValueKind::Double;
      value.Number = v.ToDouble();
      AppendScalarText(out, value);
      return;
    case varDate:
      value.Kind = TValueKind::Date;
      value.Number = v.ToDateTime();
      AppendScalarText(out, value);
      return;
    case varBoolean:
      value.Kind = TValueKind::Boolean;
      value.Boolean = v.ToBool();
      AppendScalarText(out, value);
      return;
    case varUnknown: {
      value.Kind = TValueKind::Document;
      // the same subdocument object comes back record after record: cast it once
      CastDocument(v);
      AppendBsonDocJson(out, *castDoc_, castBson_, true);
      return;
    }
    case varOleStr:
      value.Kind = TValueKind::String;
      out = v.AsStringRaw();
      return;
    default:
      value.Kind = TValueKind::String;
      out = VariantToText(v);
      return;
  }
}

std::string TMongoReader::GetDesc() const {
  if (Kind != "Table") return "From Mongo Query: " + QueryText;
  return "From Mongo Collection: " + GetCollectionName();
}

std::string TMongoReader::GetBadFileName() const {
  // Made once per reader: the rejected-rows file makes its folder again when it is missing then.
  // Without a Documents folder the name has no folder: the rejected-rows file picks one.
  if (badFolder_.empty()) {
    const std::string documents = GetMyDocumentsFolder();
    if (documents.empty()) return SafeFileNamePart(GetCollectionName()) + "_bad.csv";
    badFolder_ = documents + "/Lodestrand";
    CreateDirChain(badFolder_);
  }
  return badFolder_ + "/" + SafeFileNamePart(GetCollectionName()) + "_bad.csv";
}

}  // namespace lds
