// Everything of a workbook that is not a sheet, a style or a shared string: file version, workbook
// properties and protection, book views, sheet entries, defined names, calculation properties and the
// lesser workbook-level lists, each with the defaults of the workbook part's schema.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "workbook/XLSClassFactory.h"
#include "workbook/XlFileData.h"
#include "workbook/XlUtils.h"
#include "package/xbPSimpleDOM.h"

namespace lds {

/// Owning list of cleared items; Add appends a new cleared item.
template <class T>
class TXlList {
public:
  virtual ~TXlList() = default;
  T* Add() {
    items_.push_back(std::make_unique<T>());
    return items_.back().get();
  }
  int Count() const { return int(items_.size()); }
  T* GetItems(int index) const {
    if (index < 0 || index >= Count()) throw Exception("List index out of bounds (" + std::to_string(index) + ")");
    return items_[size_t(index)].get();
  }
  T* operator[](int index) const { return GetItems(index); }
  void Delete(int index) {
    GetItems(index);
    items_.erase(items_.begin() + index);
  }
  virtual void Clear() { items_.clear(); }

protected:
  std::vector<std::unique_ptr<T>> items_;
};

/// CT_FileVersion; a read may change the texts but never empty them.
class TXlFileVersion {
public:
  void Clear() { *this = TXlFileVersion(); }
  const std::string& GetAppName() const { return appName_; }
  const std::string& GetLastEdited() const { return lastEdited_; }
  const std::string& GetLowestEdited() const { return lowestEdited_; }
  const std::string& GetRupBuild() const { return rupBuild_; }
  const std::string& GetCodeName() const { return codeName_; }
  void SetAppName(const std::string& v) { SetNotEmpty(appName_, v); }
  void SetLastEdited(const std::string& v) { SetNotEmpty(lastEdited_, v); }
  void SetLowestEdited(const std::string& v) { SetNotEmpty(lowestEdited_, v); }
  void SetRupBuild(const std::string& v) { SetNotEmpty(rupBuild_, v); }
  void SetCodeName(const std::string& v) { SetNotEmpty(codeName_, v); }

private:
  static void SetNotEmpty(std::string& field, const std::string& v) {
    if (!v.empty()) field = v;
  }
  std::string appName_ = "xl";
  std::string lastEdited_ = "4";
  std::string lowestEdited_ = "4";
  std::string rupBuild_ = "5246";
  std::string codeName_;
};

/// A password kept as its salted hash (algorithm name, hash and salt in base64, spin count).
struct TXlPasswordHash {
  std::string AlgorithmName, HashValue, SaltValue;
  int32_t SpinCount = 0;
  bool Empty() const { return AlgorithmName.empty() && HashValue.empty() && SaltValue.empty() && SpinCount == 0; }
};

struct TXlFileSharing {
  void Clear() { *this = TXlFileSharing(); }
  bool ReadOnlyRecommended = false;
  std::string UserName;
  uint16_t ReservationPassword = 0;
  TXlPasswordHash Hash;
};

struct TXlWorkbookPr {
  /// Every field back to the schema default, the date system and object display included.
  void Clear() { *this = TXlWorkbookPr(); }
  bool Date1904 = false;
  uint8_t ShowObjects = 0;  ///< all
  bool ShowBorderUnselectedTables = true;
  bool FilterPrivacy = false;
  bool PromptedSolutions = false;
  bool ShowInkAnnotation = true;
  bool BackupFile = false;
  bool SaveExternalLinkValues = true;
  uint8_t UpdateLinks = 0;  ///< userSet
  std::string CodeName;
  bool HidePivotFieldList = false;
  bool ShowPivotChartFilter = false;
  bool AllowRefreshQuery = false;
  bool PublishItems = false;
  bool CheckCompatibility = false;
  bool AutoCompressPictures = true;
  bool RefreshAllConnections = false;
  int32_t DefaultThemeVersion = 124226;
};

struct TXlWorkbookProtection {
  void Clear() { *this = TXlWorkbookProtection(); }
  uint16_t WorkbookPassword = 0;
  uint16_t RevisionsPassword = 0;
  bool LockStructure = false;
  bool LockWindows = false;
  bool LockRevision = false;
  TXlPasswordHash RevisionsHash;
  TXlPasswordHash WorkbookHash;
};

struct TXlBookView {
  void Clear() { *this = TXlBookView(); }
  uint8_t Visibility = 0;
  bool Minimized = false;
  bool ShowHorizontalScroll = true;
  bool ShowVerticalScroll = true;
  bool ShowSheetTabs = true;
  int32_t XWindow = 0;
  int32_t YWindow = 0;
  int32_t WindowWidth = 0;
  int32_t WindowHeight = 0;
  int32_t TabRatio = 600;
  int32_t FirstSheet = 0;
  int32_t ActiveTab = 0;
  bool AutoFilterDateGrouping = true;
};

class TXlBookViews : public TXlList<TXlBookView> {
public:
  /// Keeps the first and the active tab on their sheets when sheets from `index` move by `delta`; a view
  /// whose sheet was deleted shows the sheet now in its place (`count` sheets remain).
  void MoveSheets(int index, int delta, int count);
  /// Empties the list; with the flag adds one default view.
  void Reset(bool addDefault) {
    Clear();
    if (addDefault) Add();
  }
};

struct TXlSheet {
  std::string Name;
  int32_t SheetId = -1;
  uint8_t State = 0;
  std::string RId;
};
using TXlSheets = TXlList<TXlSheet>;

class TXlFunctionGroups {
public:
  void Clear() {
    names_.clear();
    BuiltInGroupCount = 16;
  }
  void Add(const std::string& name) { names_.push_back(name); }
  int GetCount() const { return int(names_.size()); }
  const std::string& GetItems(int index) const { return names_.at(size_t(index)); }
  int32_t BuiltInGroupCount = 16;

private:
  std::vector<std::string> names_;
};

struct TXlCalcPr {
  void Clear() { *this = TXlCalcPr(); }
  int32_t CalcId = 125725;
  uint8_t CalcMode = 1;  ///< auto
  bool FullCalcOnLoad = false;
  uint8_t RefMode = 0;  ///< A1
  bool Iterate = false;
  int32_t IterateCount = 100;
  double IterateDelta = 0.001;
  bool FullPrecision = true;
  bool CalcCompleted = true;
  bool CalcOnSave = true;
  bool ConcurrentCalc = true;
  int32_t ConcurrentManualCount = 0;
  bool ForceFullCalc = false;
};

struct TXlCustomWorkbookView {
  std::string Name;
  std::string Guid;
  bool AutoUpdate = false;
  int32_t MergeInterval = 0;
  bool ChangesSavedWin = false;
  bool OnlySync = false;
  bool PersonalView = false;
  bool IncludePrintSettings = true;
  bool IncludeHiddenRowCol = true;
  bool Maximized = false;
  bool Minimized = false;
  bool ShowHorizontalScroll = true;
  bool ShowVerticalScroll = true;
  bool ShowSheetTabs = true;
  int32_t XWindow = 0;
  int32_t YWindow = 0;
  int32_t WindowWidth = 0;
  int32_t WindowHeight = 0;
  int32_t TabRatio = 600;
  int32_t ActiveSheetId = 0;
  bool ShowFormulaBar = true;
  bool ShowStatusbar = true;
  uint8_t ShowComments = 1;  ///< comment indicators
  uint8_t ShowObjects = 0;
  std::string ExtLst;  ///< extension list, kept as read
};
using TXlCustomWorkbookViews = TXlList<TXlCustomWorkbookView>;

struct TXlSmartTagPr {
  void Clear() { *this = TXlSmartTagPr(); }
  bool Embed = false;
  uint8_t Show = 0;  ///< all
};

struct TXlSmartTagType {
  std::string NamespaceUri;
  std::string Name;
  std::string Url;
};
using TXlSmartTagTypes = TXlList<TXlSmartTagType>;

struct TXlWebPublishing {
  void Clear() { *this = TXlWebPublishing(); }
  bool Css = true;
  bool Thicket = true;
  bool LongFileNames = true;
  bool Vml = false;
  bool AllowPng = false;
  uint8_t TargetScreenSize = 3;  ///< 800x600
  int32_t Dpi = 96;
  int32_t CodePage = 0;
  std::string CharacterSet;
};

struct TXlFileRecoveryPr {
  bool AutoRecover = true;
  bool CrashSave = false;
  bool DataExtractLoad = false;
  bool RepairLoad = false;
};
using TXlFileRecoveryPrs = TXlList<TXlFileRecoveryPr>;

struct TXlWebPublishObject {
  int32_t Id = 0;
  std::string DivId;
  std::string SourceObject;
  std::string DestinationFile;
  std::string Title;
  bool AutoRepublish = false;
};
using TXlWebPublishObjects = TXlList<TXlWebPublishObject>;

/// Built-in kinds of defined names.
enum : uint8_t {
  bnConsolidateArea = 0,
  bnExtract = 1,
  bnDatabase = 2,
  bnCriteria = 3,
  bnPrintArea = 4,
  bnPrintTitles = 5,
  bnSheetTitle = 6,
  bnFilterDatabase = 7,
  bnNone = 8
};

class TXlDefinedName : public TXLSFactoryObject {
public:
  const char* ClassName() const override { return "TXlDefinedName"; }
  virtual std::string GetContent() const { return content_; }
  void SetContent(const std::string& v) { content_ = v; }
  void Clear();
  /// A "_xlnm." name sets the built-in kind and leaves the name empty.
  void SetName(const std::string& text);
  const std::string& GetName() const { return name_; }

  std::string Comment, CustomMenu, Description, Help, StatusBar;
  int32_t LocalSheetId = -1;
  bool Hidden = false, Function = false, VbProcedure = false, Xlm = false;
  int32_t FunctionGroupId = 0;
  bool PublishToServer = false, WorkbookParameter = false, Reserved = false;
  std::string ShortcutKey;
  bool FlagA = false, FlagB = false;
  uint8_t BuiltIn = bnNone;
  std::vector<uint8_t> Compiled;  ///< tokens of the sheet layer
  bool FreeEntry = false;

private:
  std::string name_;
  std::string content_;
};

class TXlDefinedNames : public TXLSFactoryObject {
public:
  explicit TXlDefinedNames(TXLSClassFactory* factory) : factory_(factory) {}
  const char* ClassName() const override { return "TXlDefinedNames"; }

  TXlDefinedName* Add(const std::string& name, int32_t localSheetId);
  TXlDefinedName* AddBuiltIn(uint8_t kind, int32_t localSheetId);
  int FindLocal(const std::string& name, int32_t sheetId) const;
  int Find(const std::string& name, int32_t sheetId);
  int Count() const { return int(items_.size()); }
  TXlDefinedName* GetItems(int index) const;
  void Clear();
  void InvalidateIndex() { indexValid_ = false; }
  /// Keeps each sheet-scoped name with its sheet when sheets from `index` move by `delta` (inserted when
  /// positive, deleted when negative); the names of deleted sheets go with them.
  void MoveSheets(int index, int delta);

private:
  TXlDefinedName* TakeItem();
  void RebuildIndex();
  TXLSClassFactory* factory_;
  std::vector<std::unique_ptr<TXlDefinedName>> items_;
  std::unordered_map<std::string, int> index_;
  bool indexValid_ = false;
};

/// A part child that the model holds no record for, kept as the XML it was read as and written back in its
/// place; relationship ids in it are those of the file it was read from.
struct TXlKeptXml {
  std::string Name;
  std::string Xml;
};
using TXlKeptXmls = std::vector<TXlKeptXml>;
/// The kept XML of an element, or nullptr.
const TXlKeptXml* FindKeptXml(const TXlKeptXmls& list, std::string_view name);

class TXlDataWorkbook {
public:
  explicit TXlDataWorkbook(TXLSClassFactory* factory);
  virtual ~TXlDataWorkbook();
  virtual const char* ClassName() const { return "TXlDataWorkbook"; }
  void Clear();

  TXlFileVersion FileVersion;
  TXlFileSharing FileSharing;
  TXlWorkbookPr WorkbookPr;
  TXlWorkbookProtection WorkbookProtection;
  TXlBookViews BookViews;
  TXlSheets Sheets;
  TXlFunctionGroups FunctionGroups;
  std::unique_ptr<TXlDefinedNames> DefinedNames;
  TXlCalcPr CalcPr;
  TXLSCellArea OleSize;
  TXlCustomWorkbookViews CustomWorkbookViews;
  TXLSPivotCacheDefinitions PivotCacheDefinitions;
  TXlSmartTagPr SmartTagPr;
  TXlSmartTagTypes SmartTagTypes;
  TXlWebPublishing WebPublishing;
  TXlFileRecoveryPrs FileRecoveryPrs;
  TXlWebPublishObjects WebPublishObjects;
  TXbSimpleDOM Connections;
  std::string WriteAccessUserName;
  /// Relationship ids of the external link parts as read; the parts stay with the workbook.
  std::vector<std::string> ExternalReferenceRIds;
  /// Children of workbook.xml kept as XML (features without a model record), by element name.
  TXlKeptXmls KeptXml;
  TXLSClassFactory* ClassFactory;  ///< not owned
};

}  // namespace lds
