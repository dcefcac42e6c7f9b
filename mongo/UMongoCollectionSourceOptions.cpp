// Source options of one MongoDB collection.
#include "mongo/UMongoCollectionSourceOptions.h"

#include "core/UFileUtils.h"
#include "core/UMyIniFile.h"
#include "mongo/UMongoObjectFactory.h"

namespace lds {

// Holds the settings of one MongoDB collection and drives the reader that queries it.
// CreateMongoDataReader takes that reader from SourceMongoConvertObjectFactory, ConfigDataReader
// then fills it from Collection and IncludeMongoID, and InitMongoTableStructWithTypes names and
// types the columns. Collection, SourceName and ItemName are given the same name, by SetCollection
// or by ConfigDataReader.
void RaiseAbstractError() { throw Exception("Abstract Error"); }

void CreateMongoDataReader(TSourceOptions& options) {
  if (!SourceMongoConvertObjectFactory) throw Exception("No MongoDB reader factory");
  options.DataReader = SourceMongoConvertObjectFactory->NewReader();
}

void InitMongoTableStructWithTypes(TSourceOptions& options) {
  // The selection must come first, because the names handed to the table structure are those of
  // the selected columns.
  options.SelectAllColumns();
  options.TableStruct->SetColumnNames(options.GetSelectedColumnNames());
  options.TableStruct->ReadSourceSampleForFieldTypes(options.SampleRows);
}

void TMongoCollectionSourceOptions::SaveToFile(const std::string& fileName, const std::string& section) {
  TSourceOptions::SaveToFile(fileName, section);
  TIniFile ini(fileName);
  ini.WriteString(section, "SourceCollection", Collection);
  ini.WriteBool(section, "IncludeMongoID", IncludeMongoID);
}

void TMongoCollectionSourceOptions::LoadFromFile(const std::string& fileName, const std::string& section) {
  TSourceOptions::LoadFromFile(fileName, section);
  TMyIniFile ini(ExpandFileName(fileName));
  // SetCollection touches only the three names, so options can be loaded before a reader exists.
  SetCollection(ini.ReadString(section, "SourceCollection", ""));
  IncludeMongoID = ini.ReadBool(section, "IncludeMongoID", false);
}

bool TMongoCollectionSourceOptions::IsEqual(const TDataConvertModel& other) const {
  const auto& o = CheckedCast<TMongoCollectionSourceOptions>(other, "TMongoCollectionSourceOptions");
  return Collection == o.Collection && IncludeMongoID == o.IncludeMongoID && TSourceOptions::IsEqual(other);
}

bool TMongoCollectionSourceOptions::IsEqualBesidesItem(const TSourceOptions& other) const {
  const auto& o = CheckedCast<TMongoCollectionSourceOptions>(other, "TMongoCollectionSourceOptions");
  return IncludeMongoID == o.IncludeMongoID && TSourceOptions::IsEqual(other);
}

void TMongoCollectionSourceOptions::CreateDataReader() { CreateMongoDataReader(*this); }

TMongoReader& TMongoCollectionSourceOptions::Reader() const {
  // DataReader is dereferenced without a null test, so CreateDataReader must have run before this.
  return CheckedCast<TMongoReader>(*DataReader, "TMongoReader");
}

void TMongoCollectionSourceOptions::ConfigDataReader() {
  TMongoReader& reader = Reader();
  reader.Kind = "Table";
  // The query is shell text built from the name: "orders" becomes "orders.find()".
  reader.QueryText = Collection + ".find()";
  reader.IncludeMongoID = IncludeMongoID;
  SourceName = ItemName = Collection;
}

void TMongoCollectionSourceOptions::InitTableStructWithTypes() { InitMongoTableStructWithTypes(*this); }

void TMongoCollectionSourceOptions::SetSourceName(const std::string& name) {
  Collection = name;
  // Passes the new name on to the reader's query text, which is why this setter needs a reader
  // while SetCollection does not.
  ConfigDataReader();
}

void TMongoCollectionSourceOptions::SetParam(const std::string&, const std::string&) { RaiseAbstractError(); }

std::string TMongoCollectionSourceOptions::GetParam(const std::string&) const { RaiseAbstractError(); }

void TMongoCollectionSourceOptions::SetCollection(const std::string& name) {
  Collection = SourceName = ItemName = name;
}

}  // namespace lds
