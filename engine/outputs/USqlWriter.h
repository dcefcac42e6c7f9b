// SQL script writer: one statement per record for a dialect and write mode.
#pragma once

#include <memory>
#include <string>
#include <vector>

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
  std::string ChangesHeldRows() const override;
  int RowKeyColumn() const override { return Creator->KeyColumn; }
  void NoteOtherKindAt(const std::string& place) override;
  void Write() override;
  /// Before the file ends, the warnings name each column whose values' kinds differ.
  void AfterWork() override;

  std::unique_ptr<TSqlCreator> Creator;
  std::string Template;  ///< the template shown with parameter tokens, ending in ";" and CR LF
  std::string Line;      ///< the statement of the current record
  /// A set's table named otherwise than its collection: the collection's name and why (", since ...").
  std::string GivenTableName, TableRename;

private:
  /// The kinds a column's values had: a table column holds one kind, so they are reported.
  struct TColumnKinds {
    TValueKind First = TValueKind::Null;  ///< the kind of its first value (Null before one)
    TValueKind Other = TValueKind::Null;  ///< the first other kind (Null before one)
    uint16_t Seen = 0;                    ///< bit per TValueKind
    std::string At;                       ///< where the first other kind was
  };
  void NoteKind(int column, TValueKind kind);

  TTableStruct* TableStruct = nullptr;
  std::vector<TColumnKinds> Kinds;  ///< per column
  int OtherKindColumn = -1;         ///< the column of the value that set vlOtherKind
};

}  // namespace lds
