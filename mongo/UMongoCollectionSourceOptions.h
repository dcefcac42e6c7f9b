// Source options of one MongoDB collection.
#pragma once

#include <string>

#include "engine/USourceOptions.h"
#include "mongo/UMongoReader.h"

namespace lds {

class TMongoCollectionSourceOptions : public TSourceOptions {
public:
  const char* ClassName() const override { return "TMongoCollectionSourceOptions"; }

  void SaveToFile(const std::string& fileName, const std::string& section) override;
  void LoadFromFile(const std::string& fileName, const std::string& section) override;
  bool IsEqual(const TDataConvertModel& other) const override;
  bool IsEqualBesidesItem(const TSourceOptions& other) const override;
  void CreateDataReader() override;
  void ConfigDataReader() override;
  void InitTableStructWithTypes() override;
  std::string GetSourceDesc() const override { return Trim(Collection); }
  std::string GetItemName() const override { return Trim(Collection); }
  void SetSourceName(const std::string& name) override;
  /// Not used by MongoDB sources.
  void SetParam(const std::string& name, const std::string& value) override;
  std::string GetParam(const std::string& name) const override;

  /// Collection, SourceName and ItemName := name.
  void SetCollection(const std::string& name);
  TMongoReader& Reader() const;

  std::string Collection;
  bool IncludeMongoID = false;
};

/// The call of an operation a class leaves abstract.
[[noreturn]] void RaiseAbstractError();
/// The reader of a MongoDB source, from SourceMongoConvertObjectFactory.
void CreateMongoDataReader(TSourceOptions& options);
/// Every column selected, their names and their field types from the sample.
void InitMongoTableStructWithTypes(TSourceOptions& options);

}  // namespace lds
