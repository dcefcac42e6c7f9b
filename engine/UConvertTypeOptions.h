// The convert type of a session: source, destination and store type names.
#pragma once

#include <memory>
#include <string>

#include "engine/UDataConvertModel.h"

namespace lds {

class TConvertTypeOptions : public TDataConvertModel {
public:
  const char* ClassName() const override { return "TConvertTypeOptions"; }

  void SaveToFile(const std::string& fileName, const std::string& section) override;
  void LoadFromFile(const std::string& fileName, const std::string& section) override;
  bool IsEqual(const TDataConvertModel& other) const override;

  /// "XToY": source "X", destination "Y".
  static std::unique_ptr<TConvertTypeOptions> CreateFromConvertType(const std::string& convertType);
  /// From the first of the sections Load, Unload, Import, Export, Convert the file holds; none
  /// when there is none or the section lacks SourceType or DestType.
  static std::unique_ptr<TConvertTypeOptions> CreateFromSessionFile(const std::string& fileName);
  /// The destination type of old session files whose destination was chosen at run time.
  static std::string ReadUnloadDestType(const std::string& fileName);
  static std::unique_ptr<TConvertTypeOptions> CreateCopy(const TConvertTypeOptions& options);

  bool Is1To1() const { return !IsSetType(SourceType) && !IsSetType(DestType); }
  bool IsNTo1() const { return IsSetType(SourceType) && !IsSetType(DestType); }
  bool IsNToN() const { return IsSetType(SourceType) && IsSetType(DestType); }
  std::string GetTypeText() const;

  std::string ConvertType;
  std::string SourceType;
  std::string DestType;
  std::string SourceStoreType;
};

}  // namespace lds
