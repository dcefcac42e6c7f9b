// Source options of one MongoDB shell-syntax query.
#pragma once

#include <string>

#include "engine/USourceOptions.h"
#include "mongo/UMongoReader.h"

namespace lds {

class TMongoQuerySourceOptions : public TSourceOptions {
public:
  const char* ClassName() const override { return "TMongoQuerySourceOptions"; }

  void SaveToFile(const std::string& fileName, const std::string& section) override;
  void LoadFromFile(const std::string& fileName, const std::string& section) override;
  bool IsEqual(const TDataConvertModel& other) const override;
  void CreateDataReader() override;
  void ConfigDataReader() override;
  void InitTableStructWithTypes() override;
  /// The query, or its first 80 characters and " ..." from 85 characters on.
  std::string GetSourceDesc() const override;
  /// A query source names no item and takes no source name.
  std::string GetItemName() const override;
  void SetSourceName(const std::string& name) override;
  void SetParam(const std::string& name, const std::string& value) override;
  std::string GetParam(const std::string& name) const override;

  /// Query := text; SourceName and ItemName := GetQueryCollectionName.
  void SetQuery(const std::string& text);
  /// The text before ".find" without a leading "db.", or "data" when that leaves nothing.
  std::string GetQueryCollectionName() const;

  std::string Query;
};

/// One INI line of a query: CR LF as "{<br>}", a lone CR as "{<cr>}" and a lone LF as "{<lf>}".
std::string QueryToIniText(const std::string& query);
/// The query back from its INI line.
std::string QueryFromIniText(const std::string& text);

}  // namespace lds
