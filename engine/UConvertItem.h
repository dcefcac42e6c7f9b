// One unit of work: one source item read into one destination, with its rejected-rows file.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/UDateTextForm.h"
#include "core/URttiUtil.h"
#include "engine/UBadFileCreator.h"
#include "engine/UConvertRowsSelectOptions.h"
#include "engine/UDestOptions.h"
#include "engine/USourceOptions.h"

namespace lds {

class TConvertItem : public TObject {
public:
  TConvertItem();
  const char* ClassName() const override { return "TConvertItem"; }

  bool NeedConvert() const { return DestOptions->NeedConvert(); }
  int GetErrorsToAllow() const { return MiscOptions->ErrorsToAllow; }
  /// Source sample, reader, writer, row window, writer initialisation.
  void Prepare();
  /// After the reader is open: the skip check of a row window.
  void CheckSkipRows() const;
  void DoAfterDataReaderOpen();
  void CheckColumnCount() const;
  void LogDescriptions() const;
  /// Refuses a destination file that is one of FilesNotToWrite.
  void CheckDestFile() const;
  void ConfigDataReaderWithConvertRowsSelectOptions();

  /// Many-to-one runs share one writer: prepared and begun by the first item that gets that far.
  bool IsManyToOne() const { return DestOptions && DestOptions->ManyToOne; }
  /// A later item of a many-to-one run: its rows go under the header an earlier item wrote.
  bool WritesUnderSharedHeader() const { return IsManyToOne() && SharedWriterBegun; }
  void ResetSharedWriter() {
    SharedWriterPrepared = false;
    SharedWriterBegun = false;
    SharedWriterAwaitsColumns = false;
    SharedHeaderSources.Clear();
    SharedHeaderMaker.clear();
  }
  bool SharedWriterPrepared = false;
  bool SharedWriterBegun = false;
  /// An item without documents ran before the shared writer was begun: it has no columns to make the
  /// file's header, so the next item prepared makes it; when none does, the file gets the frame of an
  /// empty collection at the end.
  bool SharedWriterAwaitsColumns = false;
  /// Per column of the shared header, the source field it was made from: later items' fields go
  /// under the column of exactly their name, whatever the field map named the column.
  TStringList SharedHeaderSources;
  /// The item that made the shared header when it is not the run's first; "" otherwise.
  std::string SharedHeaderMaker;
  /// The item's number in its run, from 0.
  int Index = 0;

  TSourceOptions* SourceOptions = nullptr;
  TDestOptions* DestOptions = nullptr;
  TConvertRowsSelectOptions* RowsSelectOptions = nullptr;
  TConvertMiscOptions* MiscOptions = nullptr;
  TDataReader* DataReader = nullptr;
  TDataWriter* DataWriter = nullptr;
  std::unique_ptr<TBadFileCreator> BadFileCreator;
  /// Files of the run itself that no destination may replace (the session file, the log files),
  /// each with the words that name it.
  std::vector<std::pair<std::string, std::string>> FilesNotToWrite;

private:
  /// Per destination field: the form the field map chose for its dates. A form found in the source's
  /// sample, or the ISO form every date is written in, is no choice; a form not understood raises.
  std::vector<std::optional<TDateTextForm>> ChosenDateForms() const;
  std::unique_ptr<TPartRowDataReader> RowWindow;
};

}  // namespace lds
