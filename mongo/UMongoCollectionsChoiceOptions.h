// The collections chosen for a many-collection run, and the model that keeps their names.
#pragma once

#include <memory>
#include <string>

#include "core/StringList.h"
#include "engine/UDataConvertModel.h"
#include "engine/USourceSetOptions.h"

namespace lds {

/// A list of item names kept under "SelectedItems".
class TSourceItemsOptions : public TDataConvertModel {
public:
  TSourceItemsOptions() { Items.CaseSensitive = true; }
  const char* ClassName() const override { return "TSourceItemsOptions"; }

  void SaveToFile(const std::string& fileName, const std::string& section) override;
  /// "SelectedItems", else "Tables", else "Collections", else the older "TableMaps".
  void LoadFromFile(const std::string& fileName, const std::string& section) override;
  bool IsEqual(const TDataConvertModel& other) const override;

  void SetItems(const TStringList& list) { Items.Assign(list); }
  /// Entries "flag#name" separated by "|"; names whose flag reads as true are taken.
  void LoadTableMaps(const std::string& text);

  TStringList Items;
};

class TMongoCollectionsChoiceOptions : public TSourceSetChoiceOptions {
public:
  TMongoCollectionsChoiceOptions() : ItemsOptions(std::make_unique<TSourceItemsOptions>()) {}
  const char* ClassName() const override { return "TMongoCollectionsChoiceOptions"; }

  void SaveToFile(const std::string& fileName, const std::string& section) override;
  void LoadFromFile(const std::string& fileName, const std::string& section) override;
  bool IsEqual(const TDataConvertModel& other) const override;
  std::string GetFirstItem() const override;
  int GetItemCount() const override { return ItemsOptions->Items.Count(); }
  void ConfigSourceOptions(TSourceOptions& sourceOptions, int i) override;
  int IndexOfItem(const std::string& name) const override;
  std::vector<int> IndexesOfItems(const std::vector<std::string>& names) const override;
  TStringList GetItems() const override { return ItemsOptions->Items; }
  /// The database name of the source connection.
  std::string GetDesc() const override;

  TStringList& GetItemList() { return ItemsOptions->Items; }

  std::unique_ptr<TSourceItemsOptions> ItemsOptions;
};

/// The collection names of a session's list key ("SelectedItems", "Collections"), split at commas
/// only: blanks around a name are dropped, and a name in double quotes (as the windows write one
/// holding a blank or a comma) is taken whole, a doubled quote standing for one. An empty entry
/// without quotes raises an error ("The session has ...") naming the key and the entry.
TStringList ReadCollectionList(const std::string& text, const std::string& key);

/// The platform's text-to-Boolean conversion: "True"/"False" in any letter case or an integer
/// (non-zero is true); raises EConvertError otherwise.
bool StrToBool(const std::string& text);

}  // namespace lds
