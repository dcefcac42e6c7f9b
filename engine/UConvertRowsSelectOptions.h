// Which records of each item to convert, and how a run behaves (error limit, log file).
#pragma once

#include <string>

#include "engine/UDataConvertModel.h"

namespace lds {

class TConvertRowsSelectOptions : public TDataConvertModel {
public:
  const char* ClassName() const override { return "TConvertRowsSelectOptions"; }
  void SaveToFile(const std::string& fileName, const std::string& section) override;
  void LoadFromFile(const std::string& fileName, const std::string& section) override;
  bool IsEqual(const TDataConvertModel& other) const override;

  std::string LoadRowsType;  ///< "part" (any letter case) selects the window
  int LoadRows = 0;
  int SkipRows = 0;
};

class TConvertMiscOptions : public TDataConvertModel {
public:
  const char* ClassName() const override { return "TConvertMiscOptions"; }
  void SaveToFile(const std::string& fileName, const std::string& section) override;
  void LoadFromFile(const std::string& fileName, const std::string& section) override;
  bool IsEqual(const TDataConvertModel& other) const override;

  int ErrorsToAllow = 0;  ///< 0 = no limit
  std::string LogFile;
};

}  // namespace lds
