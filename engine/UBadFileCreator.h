// The rejected-rows file: records the writer refused, as the source holds them, in a CSV file of
// the item's own. The rows go to a file of no name as they come; with its first row it takes a name
// no file has yet (an earlier run's file stays, the new one is numbered), so no name is ever empty
// and an item that rejected nothing leaves none. A file that cannot hold its rows (a full disk)
// goes, and what it held goes on at the next place.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/URttiUtil.h"
#include "engine/UDataReader.h"
#include "engine/outputs/UTxtWriter.h"

namespace lds {

/// Leads the note of an item whose rejected rows did not all reach a rejected-rows file; the reason follows.
inline constexpr const char* kRejectedRowsNotWritten = "The rejected rows could not be written: ";

class TBadFileCreator : public TObject {
public:
  TBadFileCreator();
  ~TBadFileCreator() override;
  const char* ClassName() const override { return "TBadFileCreator"; }

  /// Once per item after the reader is opened.
  void SetReader(TDataReader* reader);
  /// The file takes the destination's encoding ("" for a destination that is no text, a workbook);
  /// ANSI, which cannot hold every character of a refused record, and no encoding give UTF-8 with a
  /// byte-order mark.
  void SetDestinationEncoding(const std::string& encoding);
  void StartCreate() {
    Written = false;
    Failure.clear();
    Place = 0;
    Tried.clear();
    Reasons.clear();
  }
  /// Writes the reader's current record; failures are logged and kept in Failure, never raised.
  void WriteRecord();
  /// Closes the file; removes it when nothing was written. When the file cannot hold its rows,
  /// they go to the next place; where none holds them, Written is false and Failure says why.
  void Close();

  std::string BadFileName;
  /// Where the file goes when neither the reader's folder nor the Documents folder can hold it: the
  /// destination's folder.
  std::string FallbackFolder;
  /// Why rejected rows of the item could not be written; empty when every one was.
  std::string Failure;
  /// Whether the rows are in the file BadFileName names (once Close has ended well, for good).
  bool Written = false;
  bool Opened = false;
  TDataReader* Reader = nullptr;  ///< not owned
  std::unique_ptr<TTxtWriter> Writer;
  int ColumnCount = 0;

private:
  /// Opens a file for the rows at the first place from Place on that can hold one, holding first what
  /// the file of the place before held (Carried).
  void Open();
  void WriteRow(const std::vector<std::string>& row);
  /// The rows reach the file, and with its first row the file takes its name.
  void FlushRows();
  /// The file of no name becomes the first free name of the place's folder.
  void Publish();
  /// The open file failed (`why`): what it holds goes on at the next place; false when none takes it.
  bool MoveOn(std::string why);
  /// Drops the file of the place given up: its name goes, its bytes stay in Carried.
  void GiveUpFile();
  /// The file of the current place, read and named through this descriptor (the writer has its own).
  int Fd = -1;
  std::string TempName;  ///< where the system makes no file without a name: its temporary name
  bool Published = false;
  /// What the given-up file held, carried to the next place (-1: nothing).
  int Carried = -1;
  std::filesystem::path Folder;  ///< the current place's folder
  /// The place tried next: the reader's folder, the Documents folder, the destination's folder.
  int Place = 0;
  std::string WantedName;  ///< the reader's name for the file
  bool Header = false;     ///< the reader's columns head the file
  std::vector<std::filesystem::path> Tried;
  /// Why the files made before could not hold the rows.
  std::string Reasons;
};

}  // namespace lds
