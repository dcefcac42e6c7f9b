// Test equipment: an in-memory source registered by name like a real one, a factory that
// registers it with the delimited text destination, a log recorder and a scratch folder.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/UDataReader.h"
#include "engine/UConvertSession.h"
#include "core/UFileUtils.h"
#include "core/ULog.h"
#include "engine/USessionExecutor.h"
#include "engine/USourceSetOptions.h"
#include "engine/outputs/UTxtExportOptions.h"
#include "TestSupport.h"
#include "engine/USessionFileSetting.h"
#include "engine/USessionObjectFactory.h"

namespace lds::test {

/// A table of texts: column names and rows. A value "!read" fails when it is read.
struct TMemoryTable {
  std::vector<std::string> Columns;
  std::vector<std::vector<std::string>> Rows;
  bool CountUnknown = false;
};

/// The tables the memory sources read, by name.
std::map<std::string, TMemoryTable>& MemoryTables();

class TMemoryDataReader : public TDataReader {
public:
  const char* ClassName() const override { return "TMemoryDataReader"; }
  void Open() override;
  void Close() override {
    Opened = false;
    Current = nullptr;
  }
  void OpenFirst(int n) override {
    Reads += 'o';
    Open();
    Reads.pop_back();
    SampledRows = n;
    SampledTable = TableName;
  }
  /// As a reader that keeps its item's sample reply: held from a sample read of n rows until the next open.
  bool HoldsSample(int n) const override {
    return KeepsSample && !Opened && SampledRows == n && SampledTable == TableName;
  }
  void BeginItemReads() override { Reads += '['; }
  void EndItemReads() override { Reads += ']'; }
  void GotoIndex(int i) override { CurrentIndex = i; }
  bool HasNext() override { return CurrentIndex >= 1 && static_cast<size_t>(CurrentIndex) <= Table().Rows.size(); }
  void Next() override { ++CurrentIndex; }
  std::string ColumnName(int i) const override { return Table().Columns.at(static_cast<size_t>(i)); }
  std::string ColumnValue(int i) const override;
  void FilteredValueTo(int i, std::string& out) const override { out = FilteredValueRef(i, out); }
  const std::string& FilteredValueRef(int i, std::string& scratch) const override;
  int RecordCount() const override {
    const TMemoryTable& t = Table();
    return t.CountUnknown ? -1 : static_cast<int>(t.Rows.size());
  }
  int ColumnCount() const override { return static_cast<int>(Table().Columns.size()); }
  std::string GetDesc() const override { return "Memory: " + TableName; }
  std::string GetBadFileName() const override { return BadFolder + "/" + TableName + "_bad.csv"; }

  const TMemoryTable& Table() const { return Current ? *Current : NamedTable(); }
  const TMemoryTable& NamedTable() const;
  std::string TableName;
  const TMemoryTable* Current = nullptr;  ///< the table while open
  std::string BadFolder;
  bool Opened = false;
  std::string Reads;  ///< "[" and "]" around a run's item, "o" a sample read, "O" an open
  bool KeepsSample = false;
  int SampledRows = 0;
  std::string SampledTable;
};

class TMemorySourceOptions : public TSourceOptions {
public:
  const char* ClassName() const override { return "TMemorySourceOptions"; }
  void CreateDataReader() override { DataReader = std::make_unique<TMemoryDataReader>(); }
  void ConfigDataReader() override;
  void SaveToFile(const std::string& fileName, const std::string& section) override;
  void LoadFromFile(const std::string& fileName, const std::string& section) override;
  std::string GetSourceDesc() const override { return SourceName; }
  std::string GetItemName() const override { return ItemName; }
  void SetSourceName(const std::string& name) override { SourceName = ItemName = name; }
  void SetParam(const std::string&, const std::string&) override {}
  std::string GetParam(const std::string&) const override { return ""; }
};

/// The chosen tables of a many-item memory source (key "Collections", names joined by "|").
class TMemorySetChoiceOptions : public TSourceSetChoiceOptions {
public:
  const char* ClassName() const override { return "TMemorySetChoiceOptions"; }
  void SaveToFile(const std::string& fileName, const std::string& section) override;
  void LoadFromFile(const std::string& fileName, const std::string& section) override;
  bool IsEqual(const TDataConvertModel& other) const override;
  std::string GetFirstItem() const override { return Items.Empty() ? "" : Items[0]; }
  int GetItemCount() const override { return Items.Count(); }
  void ConfigSourceOptions(TSourceOptions& sourceOptions, int i) override { sourceOptions.SetSourceName(Items[i]); }
  int IndexOfItem(const std::string& name) const override { return Items.IndexOf(name); }
  TStringList GetItems() const override { return Items; }
  std::string GetDesc() const override { return Items.DelimitedText(); }
  std::string CaptionOfItem(const std::string& name) const override { return name; }

  TStringList Items;
};

/// A delimited text writer that refuses values starting with "!set" and records holding "!write".
class TFailingTxtWriter : public TTxtWriter {
public:
  const char* ClassName() const override { return "TFailingTxtWriter"; }
  void SetValue(int column, const std::string& text) override;
  void Write() override;
  static inline bool FailAfterWork = false;
  void AfterWork() override;
};

/// Format options of the destination type "Bad": delimited text through TFailingTxtWriter.
class TFailingTxtExportOptions : public TTxtExportOptions {
public:
  const char* ClassName() const override { return "TFailingTxtExportOptions"; }
  void CreateWriter() override;
};

/// The engine's factory for the tests: session kinds ".uld" (one memory table to a text file), ".uls"
/// (many to one) and ".ulm" (many to many); source "MemoryCollection", destinations "Txt" (also "Csv",
/// "Tsv") and "Bad" (the refusing writer). Built on the engine alone.
class TTestSessionObjectFactory : public TSessionObjectFactory {
public:
  const char* ClassName() const override { return "TTestSessionObjectFactory"; }

  bool IsSessionFile(const std::string& fileName) const override;
  std::unique_ptr<TTaskSession> NewSessionFromFile(const std::string& fileName) override;
  std::unique_ptr<TSessionExecutor> NewSessionExecutor(const std::string& fileName) override;
  std::unique_ptr<TOutputer> NewOutputer(const std::string& sessionFile, const std::string& logFile) override;
  std::unique_ptr<TConvertSession> NewSession(std::unique_ptr<TConvertTypeOptions> options) override;
  std::string GetSessionKind(const std::string& extension) const override;
  TSessionFileSetting GetSessionFileSetting(const std::string& sessionKind) const;
  std::unique_ptr<TSourceSetOptions> NewSourceSetOptions(const TConvertTypeOptions& options) override;
  std::unique_ptr<TDestSetOptions> NewDestSetOptions(const TConvertTypeOptions& options) override;
  std::unique_ptr<TItemMapOptions> NewItemMapOptions(const TConvertTypeOptions& options) override;
  std::unique_ptr<TSourceOptions> NewSourceOptions(const std::string& itemType) override;
  std::unique_ptr<TSourceSetChoiceOptions> NewSourceSetChoiceOptions(const std::string& itemType) override;
  std::unique_ptr<TDestOptions> NewDestOptions(const std::string& itemType) override;
  std::unique_ptr<TFileExportOptions> NewFileExportOptions(const std::string& itemType) override;
  std::unique_ptr<TDestSetContainOptions> NewDestSetContainOptions(const std::string& itemType) override;
  std::unique_ptr<TItemMapSourceColumnOptions> NewItemMapSourceColumnOptions(const std::string&) override;
  std::unique_ptr<TItemMapDestColumnOptions> NewItemMapDestColumnOptions(const std::string&) override;
};

/// Installs the test factory as GlobalSessionObjectFactory for the fixture's lifetime, records
/// the engine's log lines and gives a fresh scratch folder.
class TEngineFixture {
public:
  TEngineFixture();
  ~TEngineFixture();
  std::string Path(const std::string& name) const { return Folder + "/" + name; }
  /// Lines logged on "Global" at the level, as "Global|text".
  std::vector<std::string> Logged(TLogLevel level) const;

  /// Keeps the lines of the "Global" logger with their levels.
  class TCapture : public TLogAppender {
  public:
    void Append(const std::string& line) override;
    std::vector<std::pair<TLogLevel, std::string>> Lines;
  };

  std::unique_ptr<TTestSessionObjectFactory> Factory;
  std::string Folder;
  TCapture Capture;
  std::vector<std::pair<TLogLevel, std::string>>& Lines = Capture.Lines;
};

/// A log outputer that keeps its lines instead of writing them.
class TLinesOutputer : public TLogConvertOutputer {
public:
  void Output(const std::string& text) override { Lines.push_back(text); }
  std::vector<std::string> Lines;
};

/// A one-item session from the memory table to a delimited file ("," and double quotes,
/// UTF-8, error limit 50). destType "Txt" or "Bad" (the refusing writer).
std::unique_ptr<TConvertSession> NewOneItemSession(const std::string& table, const std::string& destFile,
                                                   const std::string& destType = "Txt");
TTxtExportOptions& TxtOptions(TConvertSession& session);
TFileDestOptions& FileDest(TConvertSession& session);
/// Runs the session with a TLinesOutputer and returns its lines.
std::vector<std::string> RunSession(TConvertSession& session, TConvertSessionExecutor* executor = nullptr);
/// A table with columns id, name and the given number of records ("1","n1"...).
TMemoryTable PeopleTable(int records);

}  // namespace lds::test
