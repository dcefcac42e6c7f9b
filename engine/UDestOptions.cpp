// Destination options.
#include "engine/UDestOptions.h"

#include <algorithm>
#include <filesystem>
#include <set>

#include "core/SysUtils.h"
#include "core/UConvertUtils.h"
#include "core/UDateTextForm.h"
#include "core/UFileUtils.h"
#include "core/UMyIniFile.h"
#include "engine/USessionObjectFactory.h"

namespace lds {

namespace {

// Shared by the load of folder options and by PickItemFile, so both refuse an empty folder in the
// same words.
[[noreturn]] void RaiseNoDestFolder() {
  throw Exception("The session names no destination folder (\"DestFolder\" is empty)");
}

// Accepts true and false in any letter case with blanks around them, or an integer, where anything
// but 0 is true ("-1" gives true). Other text raises, quoting it as it was given, before trimming.
bool ReadBoolText(const std::string& text) {
  std::string t = LowerCase(Trim(text));
  if (t == "true") return true;
  if (t == "false") return false;
  if (auto v = TryStrToInt(t)) return *v != 0;
  throw EConvertError("'" + text + "' is not a valid boolean value");
}

// A non-empty "Encoding" wins, and "UseUnicode" is then not even read, so a malformed value there
// does no harm. With neither key the default "0" leads to "ANSI"; the result is never empty.
std::string ReadEncoding(TIniFile& ini, const std::string& section) {
  std::string enc = ini.ReadString(section, "Encoding", "");
  if (!enc.empty()) return enc;
  return ReadBoolText(ini.ReadString(section, "UseUnicode", "0")) ? "Unicode" : "ANSI";
}

// The destination file or folder and its encoding; older files name the target "DataFile" or
// "DataFolder" and the encoding "UseUnicode".
void SaveTargetAndEncoding(const std::string& fileName, const std::string& section, const char* key,
                           const std::string& target, const std::string& encoding, bool hasEncoding = true) {
  // The target is written under its current key alone. Without hasEncoding the "Encoding" key is
  // not written, and one the section holds already is not touched.
  TIniFile ini(fileName);
  ini.WriteString(section, key, target);
  if (hasEncoding) ini.WriteString(section, "Encoding", encoding);
}

// The older key is asked when the current one is missing or empty. A target found under neither
// comes back empty without an error, so refusing that is up to the caller. An unknown encoding
// name raises, and by then `target` has already been overwritten.
void LoadTargetAndEncoding(const std::string& fileName, const std::string& section, const char* key, const char* oldKey,
                           std::string& target, std::string& encoding) {
  TMyIniFile ini(ExpandFileName(fileName));
  target = ini.ReadString(section, key, "");
  if (target.empty()) target = ini.ReadString(section, oldKey, "");
  encoding = CheckedEncodingName(ReadEncoding(ini, section));
}

}  // namespace

// Keeps the order of the text and any repeated names.
std::vector<std::string> FieldsValueNames(const std::string& fields) {
  std::vector<std::string> names;
  for (const TChosenColumn& c : ParseFieldsValue(fields)) names.push_back(c.Name);
  return names;
}

bool TDestOptions::IsEqual(const TDataConvertModel& other) const {
  const auto& o = CheckedCast<TDestOptions>(other, "TDestOptions");
  // What a save keeps of them (the numeric flag is the page's, not the session's).
  return FieldsValueText(Columns) == FieldsValueText(o.Columns);
}

// Goes through SetColumns so that the name lists are emptied along with the records.
void TDestOptions::ClearItems() { SetColumns({}); }

// Columns and the lists derived from them must change together: whatever alters Columns has to
// call FillItemLists afterwards, as AddItem and LoadItem do.
void TDestOptions::SetColumns(TColumnChoice columns) {
  Columns = std::move(columns);
  FillItemLists();
}

void TDestOptions::FillItemLists() {
  // The Parts' lists, for what reads them by name; every column's own values stay in its record.
  for (TStringList* list : {&ItemNames, &DateFormats, &NullIfs, &NumericItems}) {
    // Names that differ in letter case alone stay different columns when a list is searched.
    list->CaseSensitive = true;
    list->Clear();
  }
  // A column "born" with the date format "yyyy" adds "born" to ItemNames and "born=yyyy" to
  // DateFormats. Empty formats and null texts add no entry, so those lists can be shorter than
  // ItemNames and their positions do not match it.
  for (const TChosenColumn& c : Columns) {
    ItemNames.Add(c.Name);
    if (!c.DateFormat.empty()) DateFormats.Add(c.Name + "=" + c.DateFormat);
    if (!c.NullIf.empty()) NullIfs.Add(c.Name + "=" + c.NullIf);
    if (c.IsNumeric) NumericItems.Add(c.Name);
  }
}

// Unlike LoadItem, this keeps the date format just for a column the matcher knows as a date. An
// unnamed field, or options without a matcher, lose the format; the matcher is tested for null
// before it is asked.
void TDestOptions::AddItem(const TDestItemInfo& info) {
  TChosenColumn c{info.SourceField, info.FieldName, info.DateFormat, info.NullIf, info.IsNumeric};
  if (info.FieldName.empty() || !DateFormatMatcher || !DateFormatMatcher->IsDateColumn(info.FieldName))
    c.DateFormat.clear();
  Columns.push_back(std::move(c));
  FillItemLists();
}

// Takes the values as given, the date format included, so it needs no matcher and no sample of the
// source.
void TDestOptions::LoadItem(const TDestItemInfo& info) {
  Columns.push_back({info.SourceField, info.FieldName, info.DateFormat, info.NullIf, info.IsNumeric});
  FillItemLists();
}

void TDestFileOptions::SaveToFile(const std::string& fileName, const std::string& section) {
  SaveTargetAndEncoding(fileName, section, "DestFile", DestFile, Encoding, HasEncoding);
}

void TDestFileOptions::LoadFromFile(const std::string& fileName, const std::string& section) {
  LoadTargetAndEncoding(fileName, section, "DestFile", "DataFile", DestFile, Encoding);
}

// HasEncoding is left out of the comparison: it follows from the export format, not from what the
// user chose.
bool TDestFileOptions::IsEqual(const TDataConvertModel& other) const {
  const auto& o = CheckedCast<TDestFileOptions>(other, "TDestFileOptions");
  return DestFile == o.DestFile && Encoding == o.Encoding;
}

// An empty result means that no usable form was found: the parser gave up, named an Excel form, or
// answered "yyyymm". The first two are matched in any letter case, "yyyymm" exactly as spelled.
// Other forms are returned as the parser translates them.
std::string TFileDateFormatMatcher::DetectColumnFormat(int index, const TSampleRows& rows) {
  TDateFormatParser* parser = GetParser();
  std::string format = parser->DetectColumnFormat(rows, index);
  std::string upper = UpperCase(format);
  if (upper == "CANNOT DETECT" || upper.find("EXCEL") != std::string::npos || format == "yyyymm") return "";
  return parser->TranslateFormat(format);
}

void TFileExportOptions::SetWriterColumns(const TStringList& names, const TStringList& dateFormats,
                                          const TStringList& numericNames, const TStringList& nullIfs) {
  TableStruct.ColumnNames.Assign(names);
  TableStruct.DateFormats.Assign(dateFormats);
  TableStruct.NumericColumns.Assign(numericNames);
  TableStruct.NullIfs.Assign(nullIfs);
  // Records left from an earlier call would no longer belong to the new names, so they go.
  TableStruct.Chosen.clear();
}

void TFileExportOptions::SetWriterColumns(const TColumnChoice& columns, const TStringList& names,
                                          const TStringList& dateFormats, const TStringList& numericNames,
                                          const TStringList& nullIfs) {
  // Must come before Chosen is set, because the overload with the lists alone clears it.
  SetWriterColumns(names, dateFormats, numericNames, nullIfs);
  TableStruct.Chosen = columns;
}

// DestType has to be set by now, since the factory picks the export options by it.
// DateFormatMatcher merely points at the object FileDateFormatMatcher owns, and is what AddItem
// asks.
void TFileDestOptions::Init() {
  TDestOptions::Init();
  DestFileOptions = std::make_unique<TDestFileOptions>();
  ExportOptions = SessionFactory().NewFileExportOptions(DestType);
  DestFileOptions->HasEncoding = ExportOptions->HasEncoding();
  FileDateFormatMatcher = ExportOptions->CreateDateFormatMatcher();
  DateFormatMatcher = FileDateFormatMatcher.get();
}

TFileDestOptions::~TFileDestOptions() { FreeWriter(); }

// ExportOptions owns the writer and DataWriter just points at it, so both are let go together. The
// null test covers options destroyed before Init gave them export options.
void TFileDestOptions::FreeWriter() {
  if (ExportOptions) ExportOptions->FreeWriter();
  DataWriter = nullptr;
}

void TFileDestOptions::PrepareWriter() {
  ExportOptions->DestFile = DestFileOptions->DestFile;
  // Cleared before CreateWriter, which may replace the writer this points at, and set again as the
  // last step. If a step between raises, such as SetEncoding on an unknown name, no half-prepared
  // writer is left in DataWriter.
  DataWriter = nullptr;
  ExportOptions->CreateWriter();
  ExportOptions->Writer->SetFileName(ExportOptions->DestFile);
  ExportOptions->Writer->SetEncoding(DestFileOptions->Encoding);
  ExportOptions->SetWriterColumns(GetColumns(), ItemNames, DateFormats, NumericItems, NullIfs);
  ExportOptions->ConfigureWriter();
  DataWriter = ExportOptions->Writer.get();
}

std::string TFileDestOptions::GetDesc() const {
  return "File: " + DestFileOptions->DestFile + " " + ExportOptions->GetDesc();
}

std::string TFileExportOptions::ExistingFileNote(const std::string& fileName) const {
  return "The existing file \"" + fileName + "\" will be replaced; the old one is kept as \"" + fileName + ".bak\".";
}

// Date markers are filled in with the time of this call, so a run that starts on a later day may
// open another file than the one noted here. The result is empty when no file is named or none
// exists.
std::string TFileDestOptions::GetExistingFileNote() const {
  // The name the writer opens: date markers applied, made absolute.
  std::string name = ExpandFileName(ExpandDateMacros(Trim(DestFileOptions->DestFile)));
  if (Trim(DestFileOptions->DestFile).empty() || !FileExists(name)) return "";
  return ExportOptions->ExistingFileNote(name);
}

// The last part of the path with its date markers unreplaced: "/out/a.csv" gives "a.csv".
std::string TFileDestOptions::GetDestItemName() const {
  return std::filesystem::path(DestFileOptions->DestFile).filename().string();
}

void TFileDestOptions::SaveToFile(const std::string& fileName, const std::string& section) {
  DestFileOptions->SaveToFile(fileName, section);
  ExportOptions->SaveToFile(fileName, section);
  TIniFile ini(fileName);
  ini.WriteString(section, "Fields", FieldsValueText(GetColumns()));
}

void TFileDestOptions::LoadFromFile(const std::string& fileName, const std::string& section) {
  DestFileOptions->LoadFromFile(fileName, section);
  // Handed over before the export options load, so that they already know the file name while
  // reading their keys. PrepareWriter copies it again, as the name may have changed by then.
  ExportOptions->DestFile = DestFileOptions->DestFile;
  ExportOptions->LoadFromFile(fileName, section);
  TMyIniFile ini(ExpandFileName(fileName));
  LoadFieldsValue(*this, ini.ReadString(section, "Fields", ""), ExportOptions->WritesDateForms());
}

// Adds the parsed columns after those the options hold already, so loading twice without
// ClearItems doubles them. The work is done on a copy: a refused date form raises with the
// options' columns unchanged, and the name lists are rebuilt once instead of per column.
void LoadFieldsValue(TDestOptions& options, const std::string& fields, bool checkDateForms) {
  TColumnChoice columns = options.GetColumns();
  for (TChosenColumn& c : ParseFieldsValue(fields)) {
    // Refused with the session's load, before anything is written, rather than at the item.
    if (checkDateForms)
      if (std::string refusal = DateFormRefusal(c.Name, c.DateFormat); !refusal.empty())
        throw Exception(refusal + " (Fields)");
    columns.push_back(std::move(c));
  }
  options.SetColumns(std::move(columns));
}

// The base is called by its qualified name; a virtual call would come back to this method without
// end.
bool TFileDestOptions::IsEqual(const TDataConvertModel& other) const {
  const auto& o = CheckedCast<TFileDestOptions>(other, "TFileDestOptions");
  return DestFileOptions->IsEqual(*o.DestFileOptions) && ExportOptions->IsEqual(*o.ExportOptions) &&
         TDestOptions::IsEqual(other);
}

// This default lasts until a load: a section with neither folder key sets DestFolder to empty
// rather than keeping it.
TDestFolderOptions::TDestFolderOptions() : DestFolder(GetMyDocumentsFolder() + "/export_tables") {}

void TDestFolderOptions::SaveToFile(const std::string& fileName, const std::string& section) {
  SaveTargetAndEncoding(fileName, section, "DestFolder", DestFolder, Encoding, HasEncoding);
}

void TDestFolderOptions::LoadFromFile(const std::string& fileName, const std::string& section) {
  LoadTargetAndEncoding(fileName, section, "DestFolder", "DataFolder", DestFolder, Encoding);
}

bool TDestFolderOptions::IsEqual(const TDataConvertModel& other) const {
  const auto& o = CheckedCast<TDestFolderOptions>(other, "TDestFolderOptions");
  return DestFolder == o.DestFolder && Encoding == o.Encoding;
}

std::string TDestSetContainOptions::GetItemFileName(const std::string& name) const {
  // An empty name and "." become "_", and ".." becomes "__", as the dotted names stand for
  // folders.
  if (name.empty() || name == "." || name == "..") return std::string(std::max<size_t>(name.size(), 1), '_');
  std::string r = name;
  for (char& c : r) {
    // Without the unsigned cast, bytes from 0x80 on would be negative where char is signed, pass
    // the test below 0x20 and turn every non-ASCII letter into underscores.
    unsigned char u = static_cast<unsigned char>(c);
    if (c == '\\' || c == '/' || u < 0x20 || u == 0x7F) c = '_';
  }
  return r;
}

// Picks are remembered in ItemFiles, so an item keeps its path across calls and later items avoid
// it.
std::string TDestSetContainOptions::ItemFilePath(const std::string& folder, const TReferableItems& names,
                                                 const std::string& ext) {
  return PickItemFile(ItemFiles, folder, names, ext);
}

std::vector<std::string> TDestSetContainOptions::ItemFilePaths(const std::string& folder,
                                                               const std::vector<TReferableItems>& items,
                                                               const std::string& ext) const {
  // A table of its own, so asking for the paths reserves nothing in ItemFiles. The answers match
  // those of ItemFilePath if that starts with no picks and gets the items in the same order.
  TItemFiles files;
  std::vector<std::string> paths;
  for (const TReferableItems& names : items) paths.push_back(PickItemFile(files, folder, names, ext));
  return paths;
}

// Gives an item, known by its source name and repeat number, a path no other item in `files` has.
// Files already on disk are not looked at. In "/out" with "csv", items named "a/b" and "a_b" both
// want "/out/a_b.csv"; the first gets it and the second gets "/out/a_b_2.csv".
std::string TDestSetContainOptions::PickItemFile(TItemFiles& files, const std::string& folder,
                                                 const TReferableItems& names, const std::string& ext) const {
  if (Trim(folder).empty()) RaiseNoDestFolder();
  const std::string stem = folder + "/" + GetItemFileName(names.DestItemName);
  const std::string dot = "." + ext;
  const std::string wanted = stem + dot;
  const std::pair<std::string, int> item{names.SourceItemName, names.Repeat};
  auto mine = files.ByItem.find(item);
  if (mine != files.ByItem.end()) {
    // Compared with the path once wanted, not the one given, which may carry a number. A changed
    // folder, name or extension falls through: the old path is freed for others, before erasing
    // the entry that holds it, and a new one is picked.
    if (mine->second.Wanted == wanted) return mine->second.Path;
    files.Paths.erase(mine->second.Path);
    files.ByItem.erase(mine);
  }
  std::string path = wanted;
  for (int n = 2; files.Paths.contains(path); ++n) path = stem + "_" + std::to_string(n) + dot;
  files.ByItem[item] = {wanted, path};
  files.Paths.insert(path);
  return path;
}

void TFolderContainOptions::Init() {
  DestFolderOptions = std::make_unique<TDestFolderOptions>();
  ExportOptions = SessionFactory().NewFileExportOptions(DestType);
  DestFolderOptions->HasEncoding = ExportOptions->HasEncoding();
}

void TFolderContainOptions::SaveToFile(const std::string& fileName, const std::string& section) {
  DestFolderOptions->SaveToFile(fileName, section);
  ExportOptions->SaveToFile(fileName, section);
}

void TFolderContainOptions::LoadFromFile(const std::string& fileName, const std::string& section) {
  DestFolderOptions->LoadFromFile(fileName, section);
  // Without a folder every file would land in the file-system root. A load that only learns which
  // keys the options read goes on to the keys after it.
  if (Trim(DestFolderOptions->DestFolder).empty() && !TIniKeyRecorder::Active()) RaiseNoDestFolder();
  ExportOptions->LoadFromFile(fileName, section);
}

bool TFolderContainOptions::IsEqual(const TDataConvertModel& other) const {
  const auto& o = CheckedCast<TFolderContainOptions>(other, "TFolderContainOptions");
  return DestFolderOptions->IsEqual(*o.DestFolderOptions) && ExportOptions->IsEqual(*o.ExportOptions);
}

// Tells the files of a run beforehand without affecting the paths ConfigItem will pick.
std::vector<std::string> TFolderContainOptions::RunItemFiles(const std::vector<TReferableItems>& items) const {
  return ItemFilePaths(DestFolderOptions->DestFolder, items, ExportOptions->GetDefaultExt());
}

// Readies one item's options from the set's: its own path, the shared encoding and a copy of the
// export options. `destOptions` must be file options whose Init has run, since their parts are
// used without a null test.
void TFolderContainOptions::ConfigItem(TDestOptions& destOptions, const TReferableItems& names) {
  auto& file = CheckedCast<TFileDestOptions>(destOptions, "TFileDestOptions");
  file.DestFileOptions->DestFile = ItemFilePath(DestFolderOptions->DestFolder, names, ExportOptions->GetDefaultExt());
  file.DestFileOptions->Encoding = DestFolderOptions->Encoding;
  file.ExportOptions->Assign(*ExportOptions);
  // The names of the set's items, each once: one collection listed twice is one table.
  std::vector<std::string> setNames;
  std::set<std::string> seen;
  for (const TReferableItems& item : RunItems)
    if (seen.insert(item.SourceItemName).second) setNames.push_back(item.SourceItemName);
  // The item itself may be missing from RunItems, so it is added last if not seen. RunItems of A,
  // B, A with item C give A, B, C.
  if (seen.insert(names.SourceItemName).second) setNames.push_back(names.SourceItemName);
  file.ExportOptions->SetSetItemName(names.SourceItemName, setNames, DestFolderOptions->Encoding);
}

}  // namespace lds
