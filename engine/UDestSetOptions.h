// Destination sets: one destination, or a container that fills the destination per item.
#pragma once

#include <memory>
#include <string>

#include "engine/UDataConvertModel.h"
#include "engine/UDestOptions.h"

namespace lds {

class TDestSetOptions : public TDataConvertModel {
public:
  explicit TDestSetOptions(std::string destType) : DestType(std::move(destType)) {}
  /// Second phase: the destination options from the session object factory.
  void Init() override;
  const char* ClassName() const override { return "TDestSetOptions"; }

  virtual void ConfigItem(const TReferableItems& names) = 0;
  /// Before its items are configured: the names of every item of the run, in run order.
  virtual void SetRunItems(const std::vector<TReferableItems>& /*items*/) {}
  virtual std::string GetDesc() const = 0;

  std::string DestType;
  std::unique_ptr<TDestOptions> DestOptions;
};

class T1ItemDestSetOptions : public TDestSetOptions {
public:
  using TDestSetOptions::TDestSetOptions;
  const char* ClassName() const override { return "T1ItemDestSetOptions"; }

  void SaveToFile(const std::string& fileName, const std::string& section) override {
    DestOptions->SaveToFile(fileName, section);
  }
  void LoadFromFile(const std::string& fileName, const std::string& section) override {
    DestOptions->LoadFromFile(fileName, section);
    DestOptions->Refresh();
  }
  bool IsEqual(const TDataConvertModel& other) const override;
  void ConfigItem(const TReferableItems&) override {}
  std::string GetDesc() const override { return DestOptions->GetDesc(); }
  /// What the run does to the one destination file when it exists.
  std::string GetExistingFileNote() const { return DestOptions->GetExistingFileNote(); }
};

class TNItemDestSetOptions : public TDestSetOptions {
public:
  using TDestSetOptions::TDestSetOptions;
  void Init() override;
  const char* ClassName() const override { return "TNItemDestSetOptions"; }

  /// The container's keys, and "Fields" when the columns were chosen on the field map: the names,
  /// forms and NullIf texts of the first item's choice, with the fields they were chosen from.
  void SaveToFile(const std::string& fileName, const std::string& section) override;
  void LoadFromFile(const std::string& fileName, const std::string& section) override;
  bool IsEqual(const TDataConvertModel& other) const override;
  void Refresh() override { ContainOptions->Refresh(); }
  void ConfigItem(const TReferableItems& names) override {
    ContainOptions->ConfigItem(*DestOptions, names);
    DestOptions->Refresh();
  }
  std::string GetDesc() const override { return ContainOptions->GetDesc(); }
  void SetRunItems(const std::vector<TReferableItems>& items) override { ContainOptions->RunItems = items; }

  std::unique_ptr<TDestSetContainOptions> ContainOptions;
};

}  // namespace lds
