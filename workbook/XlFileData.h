// What an XLSX file holds beyond the workbook's content: the package, core and extended document
// properties, the default theme, and the parts of a read file that no reader interpreted.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "package/XLSOPCPackage.h"
#include "workbook/XLSUtils.h"
#include "package/xbPSimpleDOM.h"
#include "package/xbParseDocPropsApp.h"

namespace lds {

/// A kept part: relationship type, target relative to its parent, content types and bytes.
class TXLSSavedFileData {
public:
  std::string RelType;
  std::string Target;
  std::string ContentType;         ///< from the part's Override (may be empty)
  std::string DefaultContentType;  ///< from the Default of its extension (may be empty)
  std::string RId;                 ///< its relationship id in the file it was read from
  bool External = false;           ///< a relationship to a target outside the package (no data)
  std::unique_ptr<TMemoryStream> Data;
  /// Kept parts that were related from this one.
  std::vector<std::unique_ptr<TXLSSavedFileData>> Children;
};

class TXLSSavedFileDataList {
public:
  TXLSSavedFileData* Add(std::string relType, std::string target, std::unique_ptr<TMemoryStream> data,
                         std::string contentType);
  TXLSSavedFileData* FindByType(std::string_view relType) const;
  int Count() const { return static_cast<int>(FItems.size()); }
  TXLSSavedFileData* GetItems(int index) const { return FItems.at(static_cast<size_t>(index)).get(); }
  void Clear() { FItems.clear(); }

private:
  std::vector<std::unique_ptr<TXLSSavedFileData>> FItems;
};

/// Kept parts of one worksheet: tables apart from the rest.
class TXLSSavedFileDataSheet {
public:
  TXLSSavedFileDataList Parts;
  TXLSSavedFileDataList Tables;
};

/// Bytes of a pivot cache records part.
using TXLSPivotCacheRecords = TMemoryStream;

/// A pivot cache definition part kept as a tree, with its records part and use count.
class TXLSPivotCacheDefinition : public TIndexObject {
public:
  const char* ClassName() const override { return "TXLSPivotCacheDefinition"; }
  void AddUse() { ++UseCount; }
  int UseCount = 0;
  TXbSimpleDOM Definition;
  int32_t CacheId = 0;
  TXLSPivotCacheRecords Records;
};

class TXLSPivotCacheDefinitions : public TIndexObjectList {
public:
  const char* ClassName() const override { return "TXLSPivotCacheDefinitions"; }
  TXLSPivotCacheDefinition* Add();
  /// The first definition with that cache id, or nullptr.
  TXLSPivotCacheDefinition* FindByCacheId(int32_t cacheId) const;
  TXLSPivotCacheDefinition* GetItems(int index) const { return static_cast<TXLSPivotCacheDefinition*>(Get(index)); }
};

/// A pivot table part kept as a tree; its cache definition is not owned.
class TXLSPivotTable {
public:
  TXLSPivotCacheDefinition* CacheDefinition = nullptr;
  TXbSimpleDOM PivotTable;
};

class TXLSPivotTables {
public:
  TXLSPivotTable* Add() {
    FItems.push_back(std::make_unique<TXLSPivotTable>());
    return FItems.back().get();
  }
  TXLSPivotTable* GetItems(int index) const { return FItems.at(static_cast<size_t>(index)).get(); }
  int Count() const { return static_cast<int>(FItems.size()); }
  void Clear() { FItems.clear(); }

private:
  std::vector<std::unique_ptr<TXLSPivotTable>> FItems;
};

class TXlFileData {
public:
  TXlFileData();
  virtual ~TXlFileData() = default;
  TXlFileData(const TXlFileData&) = delete;
  TXlFileData& operator=(const TXlFileData&) = delete;
  virtual const char* ClassName() const { return "TXlFileData"; }

  void Clear();
  void SetDefaults();
  void OpenWrite(TStream& stream);
  void WriteDocPropsCore();
  /// Relationship ids of kept parts: as read, and as written.
  using TRIdMap = std::vector<std::pair<std::string, std::string>>;
  /// Writes the parts kept under a sheet; ids, when given, receives each part's read and written id. With
  /// keepIds the parts keep the ids they were read with (the sheet's part is written back unchanged).
  void WriteSheetParts(int sheetIndex, TOPCItem* sheetItem, TRIdMap* ids = nullptr, bool keepIds = false);
  /// Writes the parts kept under the workbook now rather than at CloseWrite, so that workbook.xml can
  /// refer to them by their new ids.
  void WriteKeptWorkbookParts(TRIdMap* ids = nullptr);
  void CloseWrite();
  void WriteDefaultTheme();
  void WriteKeptParts();
  void OpenRead(TStream& stream);
  void AddSheet(std::string_view relationshipId);
  void KeepUnhandledParts();

  TOPC_XLSX& Package() { return FPackage; }
  TXBDocDocPropsApp& ExtendedProperties() { return FExtendedProperties; }
  TXbSimpleDOM& CoreProperties() { return FCoreProperties; }
  TXLSSavedFileDataList& KeptPackageParts() { return FKeptPackageParts; }
  TXLSSavedFileDataList& KeptWorkbookParts() { return FKeptWorkbookParts; }
  /// Position of the read sheet with that relationship id among the sheets kept parts belong to; -1 when none.
  int SheetIndexOf(std::string_view relationshipId) const {
    for (size_t i = 0; i < FSheets.size(); ++i)
      if (!relationshipId.empty() && FSheets[i].Id == relationshipId) return static_cast<int>(i);
    return -1;
  }
  int SheetCount() const { return static_cast<int>(FSheets.size()); }
  TXLSSavedFileDataSheet* SheetHolder(int index) const { return FSheets.at(static_cast<size_t>(index)).Holder.get(); }

  /// Warnings of the package (parts that could not be kept); the model owner hands them to its error manager.
  std::function<void(const std::string&)> OnWarning;

  static const std::string& DefaultTheme();
  static const char* CorePropertiesSkeleton();

private:
  std::string WriteKeptPart(TOPCItem* parent, const TXLSSavedFileData& part, bool keepId = false);
  struct TSheet {
    std::string Id;
    std::unique_ptr<TXLSSavedFileDataSheet> Holder;
  };
  TOPC_XLSX FPackage;
  TXBDocDocPropsApp FExtendedProperties;
  TXbSimpleDOM FCoreProperties;
  TXLSSavedFileDataList FKeptPackageParts;
  TXLSSavedFileDataList FKeptWorkbookParts;
  std::vector<TSheet> FSheets;
  bool FWorkbookPartsWritten = false;
};

}  // namespace lds
