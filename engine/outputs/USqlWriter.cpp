// SQL script writer.
#include "engine/outputs/USqlWriter.h"

#include "core/SysUtils.h"

namespace lds {

TSqlWriter::TSqlWriter() : Creator(std::make_unique<TSqlCreator>()) {}

void TSqlWriter::SetTableStruct(TTableStruct* tableStruct) {
  TableStruct = tableStruct;
  Creator->SetTableStruct(tableStruct);
  SetFieldNames(tableStruct->ColumnNames);
}

void TSqlWriter::InitBySourceTableStruct(const TTableStruct& tableStruct) {
  TFlatFileWriter::InitBySourceTableStruct(tableStruct);
  // A session without a field list writes the source's columns, as the text writers do, rather
  // than statements without a column.
  if (TableStruct && TableStruct->ColumnNames.Empty()) TableStruct->SetColumnNames(tableStruct.ColumnNames);
  if (TableStruct) SetFieldNames(TableStruct->ColumnNames);
  if (TableStruct) TableStruct->TakeSourceTypes(tableStruct);
  std::vector<TFieldType> types;
  for (const std::string& name : tableStruct.ColumnNames) {
    auto it = tableStruct.FieldTypes.find(name);
    types.push_back(it == tableStruct.FieldTypes.end() ? ftUnknown : it->second);
  }
  Creator->SetSourceFieldTypes(types);
}

void TSqlWriter::ReadSourceSample(const TSampleRows& rows) { Creator->ReadSourceSample(rows); }

void TSqlWriter::BeforeWork() {
  // The template is built before the file is touched: a mode that cannot be written leaves the
  // old file as it was and never a script that only deletes.
  Template = Creator->GetSql() + ";\r\n";
  OpenFile();
  NoteRenamedFields(", since no SQL column can be nameless", Creator->RenamedColumns);
  if (LowerCase(TableStruct->WriteMode) == "replace") WriteText(Creator->GetDeleteSql() + ";\r\n");
}

void TSqlWriter::BeginRecord() {
  DropRecord();
  Creator->ClearValues();
}

void TSqlWriter::SetValue(int column, const std::string& text) { Creator->FillParam(column, text); }

void TSqlWriter::SetTypedValue(int column, const TValue& value) {
  Creator->FillTypedParam(column, value);
  ValueLoss = Creator->ValueLoss;
}

void TSqlWriter::Write() {
  Line.clear();
  Creator->AppendStatement(Line);
  Line += ";\r\n";
  char* out = RecordRoom(Line.size());
  RecordGrown(PutText(out, Line));
  CommitRecord();
}

}  // namespace lds
