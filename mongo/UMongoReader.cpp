// MongoDB reader.
#include "mongo/UMongoReader.h"

#include <charconv>
#include <cstdio>

#include "core/SysUtils.h"
#include "core/UFileUtils.h"
#include "core/ULog.h"
#include "core/UStringUtils.h"
#include "mongo/UJsonBson.h"
#include "mongo/UJsonParser.h"
#include "mongo/UShellQuery.h"

namespace lds {

namespace {

TMongoLink& WireOf(TMongoConnection* connection) {
  if (!connection || !connection->Wire()) throw EMongoNotConnected("MongoLink: not connected");
  return *connection->Wire();
}

// An array in the text form of VarArrayToText, except that an embedded document anywhere in it (an
// array that also holds other values, or arrays of arrays) is its compact JSON: the variant text of
// a document does not exist and would fail the whole record.
void AppendArrayText(std::string& out, const Variant& array) {
  out += '[';
  bool first = true;
  for (const Variant& item : array.ArrayItems()) {
    if (!first) out += ',';
    first = false;
    if (item.IsArray())
      AppendArrayText(out, item);
    else if (item.VarType() == varUnknown || item.VarType() == varDispatch)
      out += BsonDocToJson(AsBsonDocument(item));
    else
      out += VariantToText(item);
  }
  out += ']';
}

// VarArrayToText's text of an array without documents, appended in place.
void AppendPlainArrayText(std::string& out, const Variant& array) {
  out += '[';
  bool first = true;
  for (const Variant& item : array.ArrayItems()) {
    if (!first) out += ',';
    first = false;
    out += VariantToText(item);
  }
  out += ']';
}

bool HoldsDocument(const Variant& array) {
  if (array.IsByteArray()) return false;
  for (const Variant& item : array.ArrayItems()) {
    uint16_t type = item.VarType() & ~varArray;
    if (type == varUnknown || type == varDispatch || (item.IsArray() && HoldsDocument(item))) return true;
  }
  return false;
}

// Where a ".limit(" call can begin: after the find's own arguments, since a filter or projection
// may hold that text in a string and must neither cut the export short nor fail it.
size_t LimitSearchStart(const std::string& query) {
  size_t at = query.find(".find");
  if (at == std::string::npos) return 0;
  TShellFind find = ParseShellFind(query);
  for (const std::string* part : {&find.QueryJson, &find.SelectorJson}) {
    size_t p = part->empty() ? std::string::npos : query.find(*part, at);
    if (p != std::string::npos) at = p + part->size();
  }
  return at;
}

// A file name part from a collection name that may hold anything the database allows.
std::string SafeFileNamePart(std::string name) {
  for (char& c : name)
    if (c == '/' || c == '\\' || c == '\0') c = '_';
  if (name == "." || name == "..") name = "_";
  return name;
}

}  // namespace

TMongoReader::TMongoReader() : CurrentDoc(NewBsonDocument()) { ColumnNames.CaseSensitive = true; }

TMongoReader::~TMongoReader() = default;

std::string TMongoReader::GetCollectionName() const { return GetTextBefore(QueryText, ".find"); }

void TMongoReader::OpenCursor(const char* caller, int batchSize) {
  TLogger* log = TLog::GetGlobalLogger();
  log->Debug(caller);
  log->Debug(QueryText);
  TMongoLink& wire = WireOf(Connection);
  Cursor.reset();
  Cursor = std::make_unique<TMongoLinkQuery>(wire);
  Cursor->NumberToReturn = batchSize;
  CurrentDoc = NewBsonDocument();  // nothing of an earlier read
  HasRow = true;
  PrepareShellQuery(*Cursor, QueryText);
}

void TMongoReader::Open() {
  OpenCursor("TMongoReader.Open", MongoConvertBatchSize);
  Cursor->ReadAhead = ReadAhead;
  CalcRecordCount();
  LoadColumnNames();
  CurrentIndex = 1;
}

void TMongoReader::OpenFirst(int n) {
  OpenCursor("TMongoReader.OpenFirst", n);
  FRecordCount = Cursor->BatchCount();
  LoadColumnNames();
  CurrentIndex = 1;
}

void TMongoReader::Close() { Cursor.reset(); }

void TMongoReader::CalcRecordCount() {
  if (Kind == "Table") {
    FRecordCount = WireOf(Connection).CountDocuments(GetCollectionName());
  } else if (Kind == "Query") {
    int limit = 0;
    std::string lower = LowerCase(QueryText);
    size_t call = lower.find(".limit(", LimitSearchStart(QueryText));
    if (call != std::string::npos) limit = StrToInt(GetTextBetween(lower.substr(call), ".limit(", ")"));
    int first = Cursor->BatchCount();
    // Only a cursor the server has closed says that the first batch is the whole result; a full
    // batch, or a short one the server cut for size, may be followed by more.
    if (Cursor->CursorId() != 0)
      FRecordCount = limit > 0 ? limit : -1;
    else
      FRecordCount = limit > 0 && limit < first ? limit : first;
  }
}

void TMongoReader::LoadColumnNames() {
  ColumnNames.Clear();
  columnEntries_.clear();
  if (FRecordCount == 0) {
    HasRow = false;
    return;
  }
  HasRow = NextDocument(1);
  if (!HasRow) return;
  // The names go straight into a JSON member table for its member order: a trip through JSON text
  // would lose every column of a document that text cannot carry back (deep nesting, the largest
  // doubles).
  TJsonTableString members;
  for (const auto& [name, value] : CurrentDoc->ToVarArray()) members.PutO(name, nullptr);
  for (const auto& [key, entry] : members) {
    if (!IncludeMongoID && LowerCase(entry.Name) == "_id") continue;
    ColumnNames.Add(entry.Name);
  }
}

void TMongoReader::Next() {
  HasRow = Cursor && NextDocument(CurrentIndex + 1);
  ++CurrentIndex;
}

bool TMongoReader::NextDocument(int number) {
  try {
    return Cursor->Next(CurrentDoc);
  } catch (const std::exception& e) {
    std::string where = "Collection \"" + Trim(GetCollectionName()) + "\", document " + std::to_string(number);
    // Fields before the one at fault are loaded: the _id is known when it came first.
    const Variant& id = CurrentDoc->Get_Item("_id");
    if (!id.IsNull() && !id.IsEmpty()) where += " (_id " + VariantToText(id) + ")";
    const auto* place = dynamic_cast<const TBSONFailurePlace*>(&e);
    if (place && place->ElementType >= 0)
      where += ", field \"" + place->Field + "\" (BSON type " + IntToHex(place->ElementType, 2) + ", " +
               BsonTypeName(place->ElementType) + ")";
    throw Exception(where + ": " + e.what());
  }
}

void TMongoReader::GotoIndex(int i) {
  if (i < 1 || i == CurrentIndex) return;
  if (i < CurrentIndex) {
    int batchSize = Cursor ? Cursor->NumberToReturn : MongoConvertBatchSize;
    bool readAhead = Cursor && Cursor->ReadAhead;
    Cursor.reset();
    Cursor = std::make_unique<TMongoLinkQuery>(WireOf(Connection));
    Cursor->NumberToReturn = batchSize;
    Cursor->ReadAhead = readAhead;
    HasRow = true;
    PrepareShellQuery(*Cursor, QueryText);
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
  out.clear();
  try {
    ValueText(i, out);
  } catch (const std::exception&) {
    std::string message = "TMongoReader.ColumnValue(" + std::to_string(i) + ") " + ColumnName(i);
    TLogger* log = TLog::GetGlobalLogger();
    log->Debug(message);
    log->Debug("VarType: " + std::to_string(CurrentDoc->Get_Item(ColumnName(i)).VarType()));
    try {
      log->Debug("CurrentDoc: " + PrettyJson(BsonDocToJson(CurrentDoc)));
    } catch (const std::exception&) {
      log->Debug("CurrentDoc: (cannot be written as JSON)");
    }
    throw;
  }
}

const Variant& TMongoReader::ColumnItem(int i) const {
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

void TMongoReader::ValueText(int i, std::string& out) const {
  const Variant& v = ColumnItem(i);
  const uint16_t type = v.VarType();
  if (type == (varArray | varUnknown)) {
    out = VariantArrayToJson(v);
    return;
  }
  if (v.IsArray()) {
    if (v.IsByteArray())
      out = VarArrayToText(v, ',', '\r');
    else if (HoldsDocument(v))
      AppendArrayText(out, v);
    else
      AppendPlainArrayText(out, v);
    return;
  }
  switch (type) {
    case varNull: out = "null"; return;
    case varSmallint:
    case varInteger:
    case varShortInt:
    case varByte:
    case varWord:
    case varLongWord:
    case varInt64: {
      char buf[24];
      out.append(buf, std::to_chars(buf, buf + sizeof buf, v.ToInt64()).ptr);
      return;
    }
    case varSingle:
    case varDouble:
    case varCurrency: AppendFloatGeneral(out, v.ToDouble()); return;
    case varDate: AppendIsoDateText(out, v.ToDateTime()); return;
    case varBoolean: out = v.ToBool() ? "true" : "false"; return;
    case varUnknown: {
      // the same subdocument object comes back record after record: cast it once
      if (v.AsInterface() != castOf_) {
        castDoc_ = AsBsonDocument(v);
        castBson_ = dynamic_cast<TBSONDocument*>(castDoc_.get());
        castOf_ = v.AsInterface();
      }
      AppendBsonDocJson(out, *castDoc_, castBson_);
      return;
    }
    case varOleStr: out = v.AsStringRaw(); return;
    default: out = VariantToText(v); return;
  }
}

std::string TMongoReader::GetDesc() const {
  if (Kind != "Table") return "From Mongo Query: " + QueryText;
  return "Form Mongo Collection: " + GetCollectionName();
}

std::string TMongoReader::GetBadFileName() const {
  std::string folder = GetMyDocumentsFolder() + "/Lodestrand";
  CreateDirChain(folder);
  return folder + "/" + SafeFileNamePart(GetCollectionName()) + "_bad.csv";
}

}  // namespace lds
