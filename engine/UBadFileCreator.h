// The rejected-rows file: records the writer refused, as the source holds them, in a CSV file
// created at the first such record and removed when an item rejected nothing.
#pragma once

#include <memory>
#include <string>

#include "core/URttiUtil.h"
#include "engine/UDataReader.h"
#include "engine/outputs/UTxtWriter.h"

namespace lds {

class TBadFileCreator : public TObject {
public:
  TBadFileCreator();
  const char* ClassName() const override { return "TBadFileCreator"; }

  /// Once per item after the reader is opened.
  void SetReader(TDataReader* reader);
  void StartCreate() { Written = false; }
  /// Writes the reader's current record; failures are logged, never raised.
  void WriteRecord();
  /// Closes the file; removes it when nothing was written.
  void Close();

  std::string BadFileName;
  bool Written = false;
  bool Opened = false;
  TDataReader* Reader = nullptr;  ///< not owned
  std::unique_ptr<TTxtWriter> Writer;
  int ColumnCount = 0;

private:
  void Open();
};

}  // namespace lds
