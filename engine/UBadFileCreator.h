// The rejected-rows file: records the writer refused, as the source holds them, in a CSV file of
// the item's own, created at the first such record under a name no file has yet (an earlier run's
// file stays, the new one is numbered), and removed when the item rejected nothing. A file that
// cannot hold its rows (a full disk) is removed and the rows go to the next place.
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
    Rows.clear();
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
  /// Opens a file for the rows at the first place from Place on that can hold one.
  void Open();
  void WriteRow(const std::vector<std::string>& row);
  /// The open file failed (`why`): it goes, and the rows go to the next place; false when none
  /// holds them.
  bool MoveOn(std::string why);
  /// Removes the file this item made for its rows.
  void RemoveReserved();
  /// The file this item made (empty until its first rejected row): the only one Close may remove.
  std::string Reserved;
  /// The item's rejected rows, kept until a file is whole with them: a file that fails loses none.
  std::vector<std::vector<std::string>> Rows;
  /// The place tried next: the reader's folder, the Documents folder, the destination's folder.
  int Place = 0;
  std::string WantedName;  ///< the reader's name for the file
  std::vector<std::filesystem::path> Tried;
  /// Why the files made before could not hold the rows.
  std::string Reasons;
};

}  // namespace lds
