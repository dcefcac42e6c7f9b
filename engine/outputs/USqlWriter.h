// SQL script writer: one statement per record for a dialect and write mode.
#pragma once

#include <memory>
#include <string>

#include "engine/UDataWriter.h"
#include "engine/outputs/USqlCreator.h"

namespace lds {

class TSqlWriter : public TFlatFileWriter {
public:
  TSqlWriter();
  const char* ClassName() const override { return "TSqlWriter"; }

  /// Hands the structure to the statement builder; the field names become its column names.
  void SetTableStruct(TTableStruct* tableStruct);
  void InitBySourceTableStruct(const TTableStruct& tableStruct) override;
  bool NeedReadSourceSample() const override { return true; }
  void ReadSourceSample(const TSampleRows& rows) override;
  void BeforeWork() override;
  void BeginRecord() override;
  void SetValue(int column, const std::string& text) override;
  void SetTypedValue(int column, const TValue& value) override;
  bool TakesValueKinds() const override { return true; }
  void Write() override;

  std::unique_ptr<TSqlCreator> Creator;
  std::string Template;  ///< the template shown with parameter tokens, ending in ";" and CR LF
  std::string Line;      ///< the statement of the current record

private:
  TTableStruct* TableStruct = nullptr;
};

}  // namespace lds
