// Destination options: the destination fields, the destination file and encoding, the format's
// own options that make the writer, and the folder container of one-file-per-item runs.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/StringList.h"
#include "core/UDateFormatMatcher.h"
#include "engine/UColumnChoice.h"
#include "engine/UDataConvertModel.h"
#include "engine/UDataWriter.h"
#include "engine/UTableStruct.h"

namespace lds {

/// One destination field as the field map page edits it.
struct TDestItemInfo {
  std::string FieldName;
  std::string DateFormat;
  std::string NullIf;
  bool IsNumeric = false;
  /// The source field the column was chosen from, whatever it is named in the file; "" when the
  /// session does not say (saved before the field was kept).
  std::string SourceField;
};

/// The pair of names a destination set receives for one item of a many-to-many run.
struct TReferableItems {
  std::string DestItemName;
  std::string SourceItemName;
  /// How many earlier items of the run name the same source: a collection listed twice is two items.
  int Repeat = 0;
};

class TDestOptions : public TDataConvertModel {
public:
  ~TDestOptions() override = default;
  /// Second phase of creation: the writer objects.
  void Init() override { CreateWriterObjects(); }
  const char* ClassName() const override { return "TDestOptions"; }

  bool IsEqual(const TDataConvertModel& other) const override;

  virtual void CreateWriterObjects() = 0;
  virtual void FreeWriter() {
    OwnedWriter.reset();
    DataWriter = nullptr;
  }
  virtual void PrepareWriter() = 0;
  virtual bool NeedConvert() const { return true; }
  virtual std::string GetDesc() const = 0;
  virtual std::string GetDestItemName() const = 0;
  /// In words, what the run does to a destination file that exists now; empty when there is none.
  virtual std::string GetExistingFileNote() const { return ""; }

  void ClearItems();
  /// Field map page: the date format is kept only for fields that may carry one.
  void AddItem(const TDestItemInfo& info);
  /// Session loading: as AddItem without the date test.
  void LoadItem(const TDestItemInfo& info);
  /// The chosen columns become these records; the lists below follow.
  void SetColumns(TColumnChoice columns);
  const TColumnChoice& GetColumns() const { return Columns; }
  std::string GetItemName(int i) const { return Columns[static_cast<size_t>(i)].Name; }
  std::string GetItemDateFormat(int i) const { return Columns[static_cast<size_t>(i)].DateFormat; }
  std::string GetItemNullIf(int i) const { return Columns[static_cast<size_t>(i)].NullIf; }
  bool IsItemNumeric(int i) const { return Columns[static_cast<size_t>(i)].IsNumeric; }
  /// The source field of destination field i; "" when not known.
  std::string GetItemSourceField(int i) const { return Columns[static_cast<size_t>(i)].Field; }
  int GetItemCount() const { return static_cast<int>(Columns.size()); }
  void PrepareConvert() {
    Refresh();
    PrepareWriter();
  }

  /// The lists of the destination fields, filled from the records (FillItemLists) and never edited
  /// apart: names in order; name=value lines of date formats and NullIfs; the numeric names.
  TStringList ItemNames;
  TStringList DateFormats;
  TStringList NullIfs;
  TStringList NumericItems;
  TDataWriter* DataWriter = nullptr;
  /// Decides whether a field may carry a date format (owned by the subclass that makes it).
  TDateFormatMatcher* DateFormatMatcher = nullptr;
  bool ManyToOne = false, FirstItem = false, LastItem = false;

protected:
  std::unique_ptr<TDataWriter> OwnedWriter;

private:
  void FillItemLists();
  /// The chosen columns, one record each, in their order: what every list above is made from.
  TColumnChoice Columns;
};

class TDestFileOptions : public TDataConvertModel {
public:
  const char* ClassName() const override { return "TDestFileOptions"; }
  void SaveToFile(const std::string& fileName, const std::string& section) override;
  void LoadFromFile(const std::string& fileName, const std::string& section) override;
  bool IsEqual(const TDataConvertModel& other) const override;

  std::string DestFile;
  std::string Encoding;
  /// The destination is a text file in an encoding; a workbook has none, and saves no "Encoding".
  bool HasEncoding = true;
};

/// Date formats of file destinations: every column may carry one, in the notation of the
/// format options' table structure.
class TFileDateFormatMatcher : public TDateFormatMatcher {
public:
  explicit TFileDateFormatMatcher(TTableStruct* tableStruct) : TableStruct(tableStruct) {}
  const char* ClassName() const override { return "TFileDateFormatMatcher"; }
  TDateFormatParser* GetParser() override { return TableStruct->DateFormatParser.get(); }
  /// Off for formats that write their dates in their own one form: no date format is offered.
  bool IsEnabled() override { return Enabled; }
  bool IsDateColumn(const std::string&) override { return true; }
  std::string DetectColumnFormat(int index, const TSampleRows& rows) override;

  TTableStruct* TableStruct;  ///< not owned
  bool Enabled = true;
};

/// The format options of a file destination: they keep the format settings and make the writer.
class TFileExportOptions : public TDataConvertModel {
public:
  const char* ClassName() const override { return "TFileExportOptions"; }

  virtual void Assign(const TFileExportOptions& other) = 0;
  virtual void CreateWriter() = 0;
  virtual void ConfigureWriter() = 0;
  virtual void SetItemName(const std::string& /*name*/) {}
  /// SetItemName for an item of a set whose items are named `setNames` (each once), written in
  /// `encoding`: formats whose items' names meet in one place (a set's tables in one database) make
  /// them distinct there.
  virtual void SetSetItemName(const std::string& name, const std::vector<std::string>& /*setNames*/,
                              const std::string& /*encoding*/) {
    SetItemName(name);
  }
  virtual std::string GetDesc() const { return ""; }
  virtual std::string GetExtraDesc() const { return ""; }
  virtual std::string GetDefaultExt() const { return ""; }
  /// In words, what the run does to the existing file of that name (replaced whole, the old one kept).
  virtual std::string ExistingFileNote(const std::string& fileName) const;
  /// The format is text in an encoding (a workbook is not).
  virtual bool HasEncoding() const { return true; }
  /// The format writes each date of a field in the form chosen for it (a text, or a workbook
  /// cell's number format); JSON and SQL have one date form of their own.
  virtual bool WritesDateForms() const { return true; }

  void SetWriterColumns(const TStringList& names, const TStringList& dateFormats, const TStringList& numericNames,
                        const TStringList& nullIfs);
  /// The lists from the chosen columns' records, which the table structure also keeps.
  void SetWriterColumns(const TColumnChoice& columns, const TStringList& names, const TStringList& dateFormats,
                        const TStringList& numericNames, const TStringList& nullIfs);
  void FreeWriter() { Writer.reset(); }
  std::unique_ptr<TFileDateFormatMatcher> CreateDateFormatMatcher() {
    auto matcher = std::make_unique<TFileDateFormatMatcher>(&TableStruct);
    matcher->Enabled = WritesDateForms();
    return matcher;
  }

  std::string DestFile;
  std::unique_ptr<TFileWriter> Writer;
  TTableStruct TableStruct;
};

class TFileDestOptions : public TDestOptions {
public:
  explicit TFileDestOptions(std::string destType) : DestType(std::move(destType)) {}
  ~TFileDestOptions() override;
  /// Second phase: file options and the format options from the session object factory.
  void Init() override;
  const char* ClassName() const override { return "TFileDestOptions"; }

  void SaveToFile(const std::string& fileName, const std::string& section) override;
  void LoadFromFile(const std::string& fileName, const std::string& section) override;
  bool IsEqual(const TDataConvertModel& other) const override;
  void CreateWriterObjects() override {}
  void FreeWriter() override;
  void PrepareWriter() override;
  std::string GetDesc() const override;
  std::string GetExistingFileNote() const override;
  std::string GetDestItemName() const override;
  std::string GetDestFileName() const { return DestFileOptions->DestFile; }

  std::string DestType;
  std::unique_ptr<TDestFileOptions> DestFileOptions;
  std::unique_ptr<TFileExportOptions> ExportOptions;
  std::unique_ptr<TFileDateFormatMatcher> FileDateFormatMatcher;
};

class TDestFolderOptions : public TDataConvertModel {
public:
  TDestFolderOptions();
  const char* ClassName() const override { return "TDestFolderOptions"; }
  void SaveToFile(const std::string& fileName, const std::string& section) override;
  void LoadFromFile(const std::string& fileName, const std::string& section) override;
  bool IsEqual(const TDataConvertModel& other) const override;

  std::string DestFolder;
  std::string Encoding;
  /// The files are text in an encoding; workbooks have none, and save no "Encoding".
  bool HasEncoding = true;
};

/// What fills each item's destination options in a many-to-many run.
class TDestSetContainOptions : public TDataConvertModel {
public:
  const char* ClassName() const override { return "TDestSetContainOptions"; }
  virtual void ConfigItem(TDestOptions& destOptions, const TReferableItems& names) = 0;
  virtual bool TestItem(const std::string& /*name*/) { return false; }
  virtual std::string GetDesc() const = 0;
  /// The name with every "\", "/", NUL and control character replaced by "_", so it stays one
  /// file in the folder; "", "." and ".." become underscores.
  virtual std::string GetItemFileName(const std::string& name) const;
  /// The files a run gives the items named, in run order, numbered as ConfigItem numbers them; none
  /// for options that give an item no file of its own.
  virtual std::vector<std::string> RunItemFiles(const std::vector<TReferableItems>& /*items*/) const { return {}; }

  /// The items of the run being configured, in run order.
  std::vector<TReferableItems> RunItems;

protected:
  /// The file of an item in the folder: the item's file name and the extension, with "_2", "_3"...
  /// added when another item already got that file, so no item overwrites another. An item keeps
  /// its file for as long as folder, name and extension stay the same.
  std::string ItemFilePath(const std::string& folder, const TReferableItems& names, const std::string& ext);
  /// ItemFilePath for each item in turn, as a run that starts now would get them.
  std::vector<std::string> ItemFilePaths(const std::string& folder, const std::vector<TReferableItems>& items,
                                         const std::string& ext) const;

private:
  struct TItemFile {
    std::string Wanted;  ///< the path before any number was added
    std::string Path;
  };
  struct TItemFiles {
    std::map<std::pair<std::string, int>, TItemFile> ByItem;  ///< by source item name and repeat
    std::set<std::string> Paths;                              ///< the paths given, each once
  };
  std::string PickItemFile(TItemFiles& files, const std::string& folder, const TReferableItems& names,
                           const std::string& ext) const;
  TItemFiles ItemFiles;
};

/// One file per item in a destination folder.
class TFolderContainOptions : public TDestSetContainOptions {
public:
  explicit TFolderContainOptions(std::string destType) : DestType(std::move(destType)) {}
  /// Second phase: the format options from the session object factory.
  void Init() override;
  const char* ClassName() const override { return "TFolderContainOptions"; }

  void SaveToFile(const std::string& fileName, const std::string& section) override;
  void LoadFromFile(const std::string& fileName, const std::string& section) override;
  bool IsEqual(const TDataConvertModel& other) const override;
  void ConfigItem(TDestOptions& destOptions, const TReferableItems& names) override;
  std::vector<std::string> RunItemFiles(const std::vector<TReferableItems>& items) const override;
  std::string GetDesc() const override { return DestFolderOptions->DestFolder; }

  std::string DestType;
  std::unique_ptr<TDestFolderOptions> DestFolderOptions;
  std::unique_ptr<TFileExportOptions> ExportOptions;
};

/// The field names a "Fields" value lists, in its order (empty for an empty value).
std::vector<std::string> FieldsValueNames(const std::string& fields);
/// Appends the records of a "Fields" value; with `checkDateForms` a date form that names no date is
/// refused, naming the field.
void LoadFieldsValue(TDestOptions& options, const std::string& fields, bool checkDateForms);

}  // namespace lds
