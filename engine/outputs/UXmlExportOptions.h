// Format options of the XML destination: root name, record name and field node type.
#pragma once

#include <string>

#include "engine/UDestOptions.h"
#include "engine/outputs/UXmlWriter.h"

namespace lds {

class TXmlExportOptions : public TFileExportOptions {
public:
  const char* ClassName() const override { return "TXmlExportOptions"; }

  void SaveToFile(const std::string& fileName, const std::string& section) override;
  void LoadFromFile(const std::string& fileName, const std::string& section) override;
  bool IsEqual(const TDataConvertModel& other) const override;
  void Assign(const TFileExportOptions& other) override;
  void CreateWriter() override;
  void ConfigureWriter() override;
  /// Root and record names from an item name: Categories/category, Users/User, Category/Categories.
  void SetItemName(const std::string& name) override;
  std::string GetDefaultExt() const override { return "xml"; }

  std::string RootName;
  std::string RecordName;
  std::string FieldNodeType;
  TXmlWriter* XmlWriter = nullptr;  ///< the writer it created, also held as Writer
};

}  // namespace lds
