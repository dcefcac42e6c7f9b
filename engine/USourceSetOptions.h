// Source sets: one source item, or many chosen items that the source options visit in turn.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/StringList.h"
#include "engine/UDataConvertModel.h"
#include "engine/USourceOptions.h"

namespace lds {

/// The chosen items of a many-item source.
class TSourceSetChoiceOptions : public TDataConvertModel {
public:
  const char* ClassName() const override { return "TSourceSetChoiceOptions"; }

  virtual std::string SourceNameOfItem(const std::string& name) const { return name; }
  virtual std::string DestNameOfItem(const std::string& name) const { return name; }
  virtual std::string GetFirstItem() const = 0;
  virtual int GetItemCount() const = 0;
  virtual void ConfigSourceOptions(TSourceOptions& sourceOptions, int i) = 0;
  virtual int IndexOfItem(const std::string& name) const = 0;
  /// IndexOfItem of each name; options with many items find them all in one pass.
  virtual std::vector<int> IndexesOfItems(const std::vector<std::string>& names) const {
    std::vector<int> indexes;
    indexes.reserve(names.size());
    for (const std::string& name : names) indexes.push_back(IndexOfItem(name));
    return indexes;
  }
  virtual TStringList GetItems() const = 0;
  virtual std::string GetDesc() const = 0;
  virtual std::string CaptionOfItem(const std::string& name) const { return name; }
  virtual void SetConvertedItems(const TStringList& /*items*/) {}
};

class TSourceSetOptions : public TDataConvertModel {
public:
  explicit TSourceSetOptions(std::string sourceType) : SourceType(std::move(sourceType)) {}
  /// Second phase: the source options from the session object factory.
  void Init() override;
  const char* ClassName() const override { return "TSourceSetOptions"; }

  virtual void SetConvertedItems(const TStringList& /*items*/) {}
  virtual void ConfigItem(int i) = 0;
  virtual int GetItemCount() const = 0;
  virtual std::string GetDesc() const = 0;

  std::string SourceType;
  std::unique_ptr<TSourceOptions> SourceOptions;
};

class T1ItemSourceSetOptions : public TSourceSetOptions {
public:
  using TSourceSetOptions::TSourceSetOptions;
  const char* ClassName() const override { return "T1ItemSourceSetOptions"; }

  void SaveToFile(const std::string& fileName, const std::string& section) override {
    SourceOptions->SaveToFile(fileName, section);
  }
  void LoadFromFile(const std::string& fileName, const std::string& section) override;
  bool IsEqual(const TDataConvertModel& other) const override;
  void ConfigItem(int) override {}
  int GetItemCount() const override { return 1; }
  std::string GetDesc() const override { return SourceOptions->GetSourceDesc(); }
};

class TNItemSourceSetOptions : public TSourceSetOptions {
public:
  TNItemSourceSetOptions(std::string sourceItemType, std::string setType)
      : TSourceSetOptions(std::move(sourceItemType)), SetType(std::move(setType)) {}
  void Init() override;
  const char* ClassName() const override { return "TNItemSourceSetOptions"; }

  void SaveToFile(const std::string& fileName, const std::string& section) override;
  void LoadFromFile(const std::string& fileName, const std::string& section) override;
  bool IsEqual(const TDataConvertModel& other) const override;
  void Refresh() override { ChoiceOptions->Refresh(); }
  void SetConvertedItems(const TStringList& items) override { ChoiceOptions->SetConvertedItems(items); }
  void ConfigItem(int i) override;
  /// Configures the source options on the first item whose sample gives columns (an item without
  /// documents gives none), as a run's shared header is made; gives its index. An item that cannot be
  /// read is passed over; with none readable, the first item's failure is raised. With no columns,
  /// the first readable item, and -1.
  int ConfigFirstItemWithColumns();
  int GetItemCount() const override { return ChoiceOptions->GetItemCount(); }
  std::string GetDesc() const override { return ChoiceOptions->GetDesc(); }
  int IndexOfItem(const std::string& name) const { return ChoiceOptions->IndexOfItem(name); }
  std::vector<int> IndexesOfItems(const std::vector<std::string>& names) const {
    return ChoiceOptions->IndexesOfItems(names);
  }
  std::string CaptionOfItem(const std::string& name) const { return ChoiceOptions->CaptionOfItem(name); }
  TStringList GetChoiceItems() const { return ChoiceOptions->GetItems(); }

  std::string SetType;
  std::unique_ptr<TSourceSetChoiceOptions> ChoiceOptions;
};

}  // namespace lds
