// Item maps: how many items a session has and, per item, where source and destination point.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/StringList.h"
#include "engine/UDataConvertModel.h"
#include "engine/UDestSetOptions.h"
#include "engine/USourceSetOptions.h"

namespace lds {

class TConvertTypeOptions;

/// One row of the many-to-many item map.
struct TItemMapItem {
  bool Enabled = true;
  std::string SourceName;
  std::string DestName;
  bool operator==(const TItemMapItem&) const = default;
};

using TItemMapRows = std::vector<TItemMapItem>;

class TItemMapOptions : public TDataConvertModel {
public:
  const char* ClassName() const override { return "TItemMapOptions"; }
  /// Second phase of creation.

  virtual void SetSourceSet(TSourceSetOptions* set) { SourceSet = set; }
  virtual void SetDestSet(TDestSetOptions* set) { DestSet = set; }
  virtual int GetItemCount() const { return SourceSet->GetItemCount(); }
  virtual void ConfigItem(int i) = 0;
  virtual void AfterConvertItem(int /*i*/) {}

  TSourceSetOptions* SourceSet = nullptr;  ///< not owned
  TDestSetOptions* DestSet = nullptr;      ///< not owned
};

/// Models that save nothing and always compare equal.
template <class Base>
class TStatelessModel : public Base {
public:
  using Base::Base;
  void SaveToFile(const std::string&, const std::string&) override {}
  void LoadFromFile(const std::string&, const std::string&) override {}
  bool IsEqual(const TDataConvertModel&) const override { return true; }
};

class T1To1ItemMapOptions : public TStatelessModel<TItemMapOptions> {
public:
  const char* ClassName() const override { return "T1To1ItemMapOptions"; }
  void ConfigItem(int) override {}
};

class TNTo1ItemMapOptions : public TStatelessModel<TItemMapOptions> {
public:
  const char* ClassName() const override { return "TNTo1ItemMapOptions"; }
  void ConfigItem(int i) override;
};

class TItemMapSourceColumnOptions : public TDataConvertModel {
public:
  const char* ClassName() const override { return "TItemMapSourceColumnOptions"; }
  void SaveToFile(const std::string&, const std::string&) override {}
  void LoadFromFile(const std::string&, const std::string&) override {}
  bool IsEqual(const TDataConvertModel&) const override { return true; }

  TStringList GetItemNames() const;
  /// One enabled row per name, in order.
  void SetItemNames(const TStringList& names);

  TItemMapRows* Rows = nullptr;  ///< shared with the item map
  TSourceSetOptions* SourceSet = nullptr;
};

class TItemMapDestColumnOptions : public TDataConvertModel {
public:
  const char* ClassName() const override { return "TItemMapDestColumnOptions"; }
  void SaveToFile(const std::string&, const std::string&) override {}
  void LoadFromFile(const std::string&, const std::string&) override {}
  bool IsEqual(const TDataConvertModel&) const override { return true; }

  virtual void SyncWithSource(const std::string& /*sourceName*/) {}
  virtual std::string GetDestName(const std::string& name) { return name; }
  virtual void AfterConfig() {}
  virtual std::string GetDestItemName(int row) const = 0;

  TItemMapRows* Rows = nullptr;  ///< shared with the item map
  TSourceSetOptions* SourceSet = nullptr;
  TDestSetOptions* DestSet = nullptr;
};

/// Destination column of file destinations: one file per source item.
class TFileItemMapDestColumnOptions : public TItemMapDestColumnOptions {
public:
  const char* ClassName() const override { return "TFileItemMapDestColumnOptions"; }
  std::string GetDestItemName(int row) const override;
  void SyncWithSource(const std::string& sourceName) override;
};

class TNToNItemMapOptions : public TItemMapOptions {
public:
  explicit TNToNItemMapOptions(const TConvertTypeOptions& options);
  /// Second phase: both column models from the session object factory.
  void Init() override;
  const char* ClassName() const override { return "TNToNItemMapOptions"; }

  void SaveToFile(const std::string& fileName, const std::string& section) override;
  void LoadFromFile(const std::string& fileName, const std::string& section) override;
  bool IsEqual(const TDataConvertModel& other) const override;
  void SetSourceSet(TSourceSetOptions* set) override;
  void SetDestSet(TDestSetOptions* set) override;
  int GetItemCount() const override;
  void ConfigItem(int k) override;
  void AfterConvertItem(int) override { DestColumn->AfterConfig(); }
  /// Row number of the (k + 1)-th enabled row.
  int GetOriginIndex(int k) const;
  /// The names ConfigItem gives each item's destination, in run order, without configuring a source.
  std::vector<TReferableItems> RunItemNames() const;

  std::string SourceType, DestType;
  TItemMapRows Rows;
  std::unique_ptr<TItemMapSourceColumnOptions> SourceColumn;
  std::unique_ptr<TItemMapDestColumnOptions> DestColumn;

private:
  std::vector<TReferableItems> RunItems;  ///< the names of the run's items, as RunItemNames gave them
  /// A row's destination name: its own, the source's caption for "To Be Created", as the column gives it.
  std::string DestNameOfRow(int r) const;
  /// How many enabled rows before row r name exactly its source, as the source set finds it.
  int RepeatOfRow(int r) const;
};

}  // namespace lds
