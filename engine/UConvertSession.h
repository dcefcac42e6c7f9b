// The conversion session: convert type, the option models of source, destination, item map,
// rows and run options, and the conversion item configured for each item in turn.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/UConvertItem.h"
#include "engine/UConvertRowsSelectOptions.h"
#include "engine/UConvertTypeOptions.h"
#include "engine/UDestSetOptions.h"
#include "engine/UItemMapOptions.h"
#include "engine/USourceSetOptions.h"
#include "engine/UTaskSession.h"

namespace lds {

class TConvertSession : public TTaskSession {
public:
  /// Takes the convert type options; the models come from the session object factory.
  explicit TConvertSession(std::unique_ptr<TConvertTypeOptions> convertTypeOptions);
  const char* ClassName() const override { return "TConvertSession"; }

  void LoadFromFile(const std::string& fileName) override;
  bool IsEqual(const TTaskSession& other) const override;
  void SaveOptions(const std::string& fileName) override;
  bool IsBlank() const override;
  std::unique_ptr<TTaskSession> CreateNew() const override;
  std::string GetDesc() const override;
  /// What the run does to the destination file when it exists already (one output file only).
  std::string GetExistingFileNote() const;

  int GetItemCount() const { return ItemMapOptions->GetItemCount(); }
  /// Points source and destination at item i and hands them to Item.
  void ConfigOne(int i);
  bool NeedConvertOne() const { return Item->NeedConvert(); }
  void AfterConvertOne(int i) { ItemMapOptions->AfterConvertItem(i); }
  void LogOptions() const;
  std::string GetSourceItemName() const { return SourceSetOptions->SourceOptions->GetItemName(); }
  std::string GetDestItemName() const { return DestSetOptions->DestOptions->GetDestItemName(); }
  /// The files a one-file-per-item session's run gives its items, named and numbered as the run
  /// names them; only the keys that name them are read from the file, without the sample reads a
  /// load makes. None for other sessions.
  std::vector<std::string> LoadRunItemFiles(const std::string& fileName);
  /// Reads only the keys LoadRunItemFiles reads, raising what a run's load would raise of them;
  /// false for a session that is not one file per item.
  bool LoadRunItemKeys(const std::string& fileName);
  /// Reads only the destination's keys (a one-file session's file, format options and Fields),
  /// raising what a run's load would raise of them, without the source's sample reads.
  void LoadDestKeys(const std::string& fileName);

  std::vector<TDataConvertModel*> Models;  ///< the six models in save and load order
  std::unique_ptr<TConvertTypeOptions> ConvertTypeOptions;
  std::unique_ptr<TSourceSetOptions> SourceSetOptions;
  std::unique_ptr<TDestSetOptions> DestSetOptions;
  std::unique_ptr<TItemMapOptions> ItemMapOptions;
  std::unique_ptr<TConvertRowsSelectOptions> RowsSelectOptions;
  std::unique_ptr<TConvertMiscOptions> MiscOptions;
  std::unique_ptr<TConvertItem> Item;

private:
  const std::string& SectionName();
};

}  // namespace lds
