// Open Packaging Conventions package over the zip back end: the relationship tree, content types,
// and the part kinds of a SpreadsheetML workbook.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "package/XLSZipBackend.h"
#include "package/xbParseOPC.h"

namespace lds {

/// A package that is malformed or used out of order.
class EOPCError : public Exception {
public:
  using Exception::Exception;
  // Overridden together with the exception type, so code that holds the error as an Exception
  // reference still gets this name from the virtual call.
  const char* ClassName() const override { return "EOPCError"; }
};

namespace opc {
// Has no slash at its end; R adds it, so a relationship type is R plus one word: R + "worksheet"
// gives ".../officeDocument/2006/relationships/worksheet".
inline constexpr const char* RelNs = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
// Must stay above the constants that append to it. These strings are built at start-up in the
// order of their definitions, so one moved above R would be made from a string that is not
// constructed yet.
inline const std::string R = std::string(RelNs) + "/";
// Ends in a dot as R ends in a slash, so whatever is appended brings no separator of its own.
inline const std::string S = "application/vnd.openxmlformats-officedocument.spreadsheetml.";
inline const std::string RelCore =
    "http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties";
inline const std::string RelChartStyle = "http://schemas.microsoft.com/office/2011/relationships/chartStyle";
inline const std::string RelChartColors = "http://schemas.microsoft.com/office/2011/relationships/chartColorStyle";
inline const std::string PackageRelsNs = XbPackageRelsNamespace;
inline const std::string ContentTypesNs = XbContentTypesNamespace;
inline const std::string RelOfficeDocument = R + "officeDocument";
/// The main part of a Strict Open XML package (ISO namespaces), which is not read.
inline const std::string RelStrictOfficeDocument =
    "http://purl.oclc.org/ooxml/officeDocument/relationships/officeDocument";
inline const std::string RelWorksheet = R + "worksheet";
inline const std::string RelChartsheet = R + "chartsheet";
inline const std::string RelDialogsheet = R + "dialogsheet";
inline const std::string RelTable = R + "table";
inline const std::string RelTheme = R + "theme";
inline const std::string RelPrinterSettings = R + "printerSettings";
// 256 MiB, or 268435456 bytes. The shift is done in 32-bit unsigned arithmetic before the result
// is widened, so a limit written as 4096u << 20 or more would lose its high bits; a larger one
// needs a 64-bit literal.
inline constexpr uint64_t MaxKeptPartSize = 256u << 20;
inline constexpr int MaxRelationshipDepth = 64;
inline constexpr size_t MaxItems = 100000;
}  // namespace opc

// Items point back to their container, and the container is defined after them, so the name has to
// be known here.
class TOPCContainer;

/// One relationship and the part it targets.
class TOPCItem {
public:
  // Sets the links and nothing else: the parent is not told of the new item, which still has to be
  // put into a TChild entry to be owned and found. Container and parent are borrowed and must
  // outlive the item.
  TOPCItem(TOPCContainer* container, TOPCItem* parent, int index)
      : FContainer(container), FParent(parent), FIndex(index) {}
  virtual ~TOPCItem() = default;
  // A copy would leave the children's FParent pointing at the item they were copied from, so items
  // are handled by pointer.
  TOPCItem(const TOPCItem&) = delete;
  TOPCItem& operator=(const TOPCItem&) = delete;
  virtual const char* ClassName() const { return "TOPCItem"; }

  int Count() const { return static_cast<int>(FChildren.size()); }
  // The item stays owned by this one. A bad index throws std::out_of_range, a negative one too: -1
  // turns into the largest size_t, which is past the end.
  TOPCItem* GetItems(int index) const { return FChildren.at(static_cast<size_t>(index)).Item.get(); }
  TOPCItem* FindByRId(std::string_view id) const;  ///< letter case ignored
  bool FindByType(std::string_view type, std::vector<TOPCItem*>& list) const;
  TOPCItem* FindSingleByType(std::string_view type) const;  ///< the first of that type
  TOPCItem* FindByTarget(std::string_view target) const;
  std::string GetTargetByRId(std::string_view id) const;
  std::string GetRId() const;
  std::string NewRId() const;
  std::string GetTarget() const;
  std::string GetPartName() const;
  std::string GetPath() const;
  std::string GetRelsName() const;
  void SetTarget(std::string_view target);
  TOPCItem* CreateChild(std::string_view type, std::string_view target);
  TOPCItem* CreateExternalChild(std::string_view type, std::string_view target);
  TOPCItem* AddRelationship(const TCT_Relationship& rel);
  /// Loads the relationship tree below this item; parts already on the current path are not entered again.
  void ReadRels(std::vector<std::string>* path = nullptr);
  void WriteRels();
  // Sets the flag of this item alone; the children keep theirs, so a whole branch needs
  // MarkTreeHandled.
  void MarkHandled() { FHandled = true; }
  void MarkTreeHandled();
  void ClearChildren();
  // Resets the state and nothing more: children, kept bytes and the handled flag stay, and no
  // stream is closed from here.
  void Close() { FState = 0; }

  TOPCContainer* Container() const { return FContainer; }
  TOPCItem* Parent() const { return FParent; }
  int Index() const { return FIndex; }
  // Just the value 0 counts as external. FTargetMode starts at 1, so an item is internal until
  // something sets it otherwise.
  bool IsExternal() const { return FTargetMode == 0; }
  bool Handled() const { return FHandled; }

  // Uses the same three values as FMode of the container, but for the one item.
  int FState = 0;  ///< 0 closed, 1 reading, 2 writing
  std::string FPath;
  std::string FName;
  std::string FRelType;
  int FTargetMode = 1;  ///< 1 internal, 0 external
  bool FHandled = false;
  // Null as long as no bytes are held for the part. The item owns the stream, so a pointer taken
  // from it ends with the item.
  std::unique_ptr<TMemoryStream> FKeptData;
  std::string FKeptContentType;  ///< from the part's Override
  std::string FKeptDefaultType;  ///< from the Default of its extension

private:
  TOPCItem* AddChild(std::string id);
  // The id is kept beside the child, since the item has no field for it. The entry owns the item:
  // destroying an entry destroys the whole branch below it, and pointers into that branch dangle.
  struct TChild {
    std::string Id;
    std::unique_ptr<TOPCItem> Item;
  };
  TOPCContainer* FContainer;
  TOPCItem* FParent;
  int FIndex;
  // Growing the vector moves the entries but not the items they point to, so a TOPCItem* stays
  // valid while siblings are added.
  std::vector<TChild> FChildren;
  // Holds positions in FChildren, so the two must change together: removing or reordering children
  // without rebuilding the map would make ids lead to the wrong child. "rId1" and "RID1" share one
  // key.
  std::unordered_map<std::string, size_t> FIdIndex;  ///< lower-cased id -> first child with it
};

// IsDefault decides how Key is read: "xml" applies to an extension, "/xl/workbook.xml" to that one
// part.
struct TOPC_ContentType {
  bool IsDefault = true;
  std::string Key;  ///< extension, or part name with a leading "/"
  std::string ContentType;
};

/// Default and Override entries in order.
class TOPC_ContentTypes {
public:
  // SetDefaults runs in the body, when FXLSX already has its value and the list exists.
  explicit TOPC_ContentTypes(bool xlsx = true) : FXLSX(xlsx) { SetDefaults(); }
  void AddDefault(std::string_view extension, std::string_view contentType);
  void AddOverride(std::string_view partName, std::string_view contentType);
  void SetDefaults();
  // Goes back to the default entries instead of promising an empty list, so Count may be above
  // zero afterwards.
  void Clear() { SetDefaults(); }
  // Changes the flag alone. Entries already in the list stay as they are until SetDefaults or
  // Clear runs again.
  void SetXLSX(bool xlsx) { FXLSX = xlsx; }
  int Count() const { return static_cast<int>(FItems.size()); }
  const TOPC_ContentType& GetItems(int index) const { return FItems.at(static_cast<size_t>(index)); }
  std::string FindOverride(std::string_view partName) const;  ///< "" when none
  std::string FindDefault(std::string_view extension) const;  ///< "" when none

private:
  bool FXLSX;
  std::vector<TOPC_ContentType> FItems;
};

/// A package: mode, zip back end, relationship tree and content types.
class TOPCContainer {
public:
  TOPCContainer();
  virtual ~TOPCContainer();
  // The items hold a raw pointer to their container; a copied or moved one would leave them
  // pointing at the old object.
  TOPCContainer(const TOPCContainer&) = delete;
  TOPCContainer& operator=(const TOPCContainer&) = delete;
  virtual const char* ClassName() const { return "TOPCContainer"; }

  virtual void OpenRead(TStream& stream);
  virtual void OpenWrite(TStream& stream);
  virtual void Close();

  void Clear();
  TOPCItem* CreateItem(TOPCItem* parent, std::string_view relType, std::string_view contentType,
                       std::string_view target);
  TOPCItem* CreateExternalItem(TOPCItem* parent, std::string_view relType, std::string_view target);
  void WriteItem(TOPCItem* item, TStream& stream);
  TStream* BeginWriteItem(TOPCItem* item);
  void EndWriteItem(TStream* stream);
  void CloseItem(TOPCItem* item);
  TOPCItem* FindItem(TOPCItem* parent, std::string_view relType, std::string_view id);
  TOPCItem* FindSingleItem(TOPCItem* parent, std::string_view relType);
  std::unique_ptr<TStream> OpenItemStream(TOPCItem* item);
  void ReadContentTypes();
  std::unique_ptr<TStream> OpenContentTypes();
  void WriteContentTypes();
  void GetUnhandledItems(std::vector<TOPCItem*>& list);
  void ReadUnhandledItems(std::vector<TOPCItem*>& list);
  void ReadItemData(TOPCItem* item);

  // Dereferences FRoot without a test, so it may be called just while a root item exists.
  TOPCItem& Root() { return *FRoot; }
  TOPC_ContentTypes& ContentTypes() { return FContentTypes; }
  // Borrowed from FZip, and null when no back end is set; the pointer ends when FZip is replaced
  // or reset.
  TXLSZipArchiveIntf* Zip() { return FZip.get(); }
  int Mode() const { return FMode; }
  /// Receives the package's warnings (parts that could not be kept, relationship cycles).
  std::function<void(const std::string&)> OnWarning;
  void Warning(const std::string& text);
  size_t FItemCount = 0;

protected:
  int FMode = 0;  ///< 0 closed, 1 reading, 2 writing
  // Declared before FRoot and therefore destroyed after it, so the back end still exists while the
  // item tree is torn down.
  std::unique_ptr<TXLSZipArchiveIntf> FZip;
  bool FMarkHandled = false;
  std::unique_ptr<TOPCItem> FRoot;
  std::string FRelsNamespace;
  TOPC_ContentTypes FContentTypes;
  std::unordered_map<std::string, std::string> FFileDefaults;  // lower-case extension -> type, as read
};

/// The package of a SpreadsheetML workbook.
class TOPC_XLSX : public TOPCContainer {
public:
  TOPC_XLSX();
  const char* ClassName() const override { return "TOPC_XLSX"; }
  void OpenRead(TStream& stream) override;
  void OpenWrite(TStream& stream) override;
  void Close() override;
  // Hides the container's Clear, which is not virtual: a call through a TOPCContainer reference
  // runs the base one, which has no access to the workbook pointers and counters declared below.
  void Clear();
  void CheckWorkbookOpen() const;

  // Writing
  TOPCItem* CreateDocPropsCore(TStream& stream);
  TOPCItem* CreateDocPropsApp(TStream& stream);
  /// Creates the workbook part with WorkbookContentType.
  TOPCItem* CreateWorkbook();
  TOPCItem* CreateTheme(TStream& stream, int n);
  TOPCItem* CreateStyles();
  TOPCItem* CreateSharedStrings();
  TOPCItem* CreateConnections();
  TOPCItem* CreateWorksheet(int n);
  TOPCItem* CreateChartsheet(int n);
  TOPCItem* CreateDialogsheet(int n);
  TOPCItem* CreateExternalLink(int n);
  TOPCItem* CreatePivotCacheDefinition(TOPCItem* item, int n);
  TOPCItem* CreatePivotCacheRecords(TOPCItem* item, int n);
  TOPCItem* CreateComments(TOPCItem* item, int n);
  TOPCItem* CreateDrawing(TOPCItem* item, int n);
  TOPCItem* CreateVmlDrawing(TOPCItem* item, int n);
  TOPCItem* CreateTable(TOPCItem* item);
  TOPCItem* CreateQueryTable(TOPCItem* item);
  TOPCItem* CreatePivotTable();
  TOPCItem* CreateChart();
  TOPCItem* CreateChartStyle(TOPCItem* item);
  TOPCItem* CreateChartColors(TOPCItem* item);
  TOPCItem* CreateImage(int n, std::string_view extension);
  TOPCItem* CreateHyperlink(TOPCItem* item, std::string_view address);
  TOPCItem* CreateExternalLinkPath(TOPCItem* item, std::string_view path);
  std::string WritePrinterSettings(TOPCItem* item, TStream& stream);

  // Reading
  std::unique_ptr<TStream> OpenWorkbook();
  std::unique_ptr<TStream> OpenStyles();
  std::unique_ptr<TStream> OpenSharedStrings();
  std::unique_ptr<TStream> OpenConnections();
  std::unique_ptr<TStream> OpenDocPropsCore();
  std::unique_ptr<TStream> OpenWorksheet(std::string_view id);
  std::unique_ptr<TStream> OpenChartsheet(std::string_view id);
  bool IsChartsheet(std::string_view id) const;
  bool IsDialogsheet(std::string_view id) const;
  /// The bytes of a dialog sheet's part, which is kept as it is.
  std::string ReadDialogsheet(std::string_view id);
  std::unique_ptr<TStream> OpenComments(std::string_view id);
  std::unique_ptr<TStream> OpenDrawing(std::string_view id);
  std::unique_ptr<TStream> OpenVmlDrawing(std::string_view id);
  std::unique_ptr<TStream> OpenImage(std::string_view id, std::string& target);
  TOPCItem* FindChart(std::string_view id);
  std::unique_ptr<TStream> OpenChart(std::string_view id);
  std::unique_ptr<TStream> OpenChartStyle(TOPCItem* item, std::string_view id);
  std::unique_ptr<TStream> OpenChartColors(TOPCItem* item, std::string_view id);
  std::unique_ptr<TStream> OpenTable(std::string_view id);
  std::unique_ptr<TStream> OpenQueryTable();
  std::unique_ptr<TStream> OpenPrinterSettings(std::string_view id);
  std::unique_ptr<TStream> OpenPivotCacheDefinition(std::string_view id);
  std::unique_ptr<TStream> OpenPivotCacheRecords(std::string_view definitionId, std::string_view id);
  std::unique_ptr<TStream> OpenPivotTable(std::string_view id);
  std::unique_ptr<TStream> OpenExternalLink(std::string_view id);
  std::string GetSheetRelTarget(std::string_view sheetId, std::string_view id) const;
  bool GetDrawingImageIds(std::vector<std::string>& list) const;
  bool GetSheetPivotTableIds(std::vector<std::string>& list) const;
  void CloseSheet();
  void CloseDrawing();
  void CloseTable();

  TOPCItem* Workbook() const { return FWorkbook; }
  /// Content type of the workbook part written next; a macro-enabled package names its own.
  std::string WorkbookContentType = DefaultWorkbookContentType();
  // Being static, it can be called by the initialiser of WorkbookContentType while the object is
  // still under construction.
  static std::string DefaultWorkbookContentType();
  // Written out in full because it does not begin with the prefix in S. Assign it to
  // WorkbookContentType before CreateWorkbook, which takes the type from there.
  static std::string MacroEnabledWorkbookContentType() {
    return "application/vnd.ms-excel.sheet.macroEnabled.main+xml";
  }
  // This and the two getters below return null while no such part is current, so callers have to
  // test the result.
  TOPCItem* CurrentSheet() const { return FSheet; }
  TOPCItem* CurrentDrawing() const { return FDrawing; }
  TOPCItem* CurrentTable() const { return FTable; }

private:
  TOPCItem* Create(TOPCItem* parent, const std::string& relType, const std::string& contentType,
                   const std::string& target);
  std::unique_ptr<TStream> OpenAndClose(TOPCItem* item);
  // These four pointers are borrowed from the item tree under FRoot. When the tree is cleared they
  // must be set to null with it, or they would point at destroyed items.
  TOPCItem* FWorkbook = nullptr;
  TOPCItem* FSheet = nullptr;
  TOPCItem* FDrawing = nullptr;
  TOPCItem* FTable = nullptr;
  int FPrinterSettingsCount = 0;
  int FChartsCount = 0;
  int FTablesCount = 0;
  int FQueryTablesCount = 0;
  int FPivotTablesCount = 0;
};

}  // namespace lds
