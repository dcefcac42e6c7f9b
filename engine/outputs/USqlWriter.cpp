// SQL script writer.
#include "engine/outputs/USqlWriter.h"

#include "core/SysUtils.h"

namespace lds {

namespace {

// The kinds as the report names them.
const char* KindName(TValueKind kind) {
  switch (kind) {
    case TValueKind::String: return "string";
    case TValueKind::Integer:
    case TValueKind::Double: return "number";
    case TValueKind::Date: return "date";
    case TValueKind::Boolean: return "Boolean";
    case TValueKind::Document: return "document";
    case TValueKind::Array: return "array";
    default: return "text";
  }
}

std::string WithArticle(TValueKind kind) {
  return (kind == TValueKind::Array ? "an " : "a ") + std::string(KindName(kind));
}

}  // namespace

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

std::string TSqlWriter::ChangesHeldRows() const {
  if (!TableStruct) return {};
  const std::string mode = LowerCase(TableStruct->WriteMode);
  return mode == "update" || mode == "upsert" ? TableStruct->WriteMode : std::string();
}

void TSqlWriter::BeforeWork() {
  // What no table can take is refused before the file is touched, the old file as it was.
  if (!TableStruct || Trim(TableStruct->TableName).empty())
    throw Exception(
        "The SQL script names no table (\"DestTable\" is empty): its statements would name a table "
        "without a name; the file was not written");
  const int most = Creator->DBHelper ? Creator->DBHelper->MaxColumns() : 0;
  if (most > 0 && FieldNames.Count() > most)
    throw Exception("Field count (" + std::to_string(FieldNames.Count()) + ") is more than the " +
                    TableStruct->ProviderName + " table max column count " + std::to_string(most) +
                    "; the file was not written.");
  // The template is built before the file is touched: a mode that cannot be written leaves the
  // old file as it was and never a script that only deletes.
  Creator->AnsiNames = Encoding == "ANSI";
  Template = Creator->GetSql() + ";\r\n";
  OpenFile();
  if (!TableRename.empty()) NoteRenamed("Table name", TableRename, {{GivenTableName, TableStruct->TableName}});
  NoteRenamedFields(Creator->Renamed);
  if (LowerCase(TableStruct->WriteMode) == "replace") WriteText(Creator->GetDeleteSql() + ";\r\n");
  Kinds.assign(static_cast<size_t>(FieldNames.Count()), TColumnKinds{});
  OtherKindColumn = -1;
}

void TSqlWriter::BeginRecord() {
  DropRecord();
  Creator->ClearValues();
}

void TSqlWriter::SetValue(int column, const std::string& text) { Creator->FillParam(column, text); }

void TSqlWriter::SetTypedValue(int column, const TValue& value) {
  Creator->FillTypedParam(column, value);
  ValueLoss = Creator->ValueLoss;
  if (value.IsTyped() && !value.IsNull()) NoteKind(column, value.Kind);
}

void TSqlWriter::NoteKind(int column, TValueKind kind) {
  if (column < 0 || static_cast<size_t>(column) >= Kinds.size()) return;
  // Numbers of both widths are one kind: a number column holds them all.
  if (kind == TValueKind::Double) kind = TValueKind::Integer;
  TColumnKinds& k = Kinds[static_cast<size_t>(column)];
  if (kind == k.First) return;
  k.Seen |= static_cast<uint16_t>(1u << static_cast<unsigned>(kind));
  if (k.First == TValueKind::Null) {
    k.First = kind;
    return;
  }
  // Only the first other kind's place is asked for.
  if (k.At.empty()) {
    k.Other = kind;
    ValueLoss |= vlOtherKind;
    OtherKindColumn = column;
  }
}

void TSqlWriter::NoteOtherKindAt(const std::string& place) {
  if (OtherKindColumn >= 0 && static_cast<size_t>(OtherKindColumn) < Kinds.size())
    Kinds[static_cast<size_t>(OtherKindColumn)].At = place;
  OtherKindColumn = -1;
}

void TSqlWriter::Write() {
  Creator->CheckKeyValue();
  Line.clear();
  Creator->AppendStatement(Line);
  Line += ";\r\n";
  char* out = RecordRoom(Line.size());
  RecordGrown(PutText(out, Line));
  CommitRecord();
}

void TSqlWriter::AfterWork() {
  for (size_t c = 0; c < Kinds.size(); ++c) {
    const TColumnKinds& k = Kinds[c];
    if (k.At.empty()) continue;
    std::string kinds = KindName(k.First);
    for (unsigned kind = 0; kind <= static_cast<unsigned>(TValueKind::Array); ++kind)
      if ((k.Seen & (1u << kind)) && static_cast<TValueKind>(kind) != k.First)
        kinds += ", " + std::string(KindName(static_cast<TValueKind>(kind)));
    const int i = static_cast<int>(c);
    const std::string& name = i < Creator->SqlNames.Count() ? Creator->SqlNames[i] : FieldNames[i];
    Warnings.push_back("The column \"" + name + "\" in \"" + FileName +
                       "\" holds values of several kinds, while a table column holds one: the first is " +
                       WithArticle(k.First) + ", " + k.At + " holds " + WithArticle(k.Other) + " (kinds: " + kinds +
                       ")");
  }
  Kinds.clear();
  TFlatFileWriter::AfterWork();
}

}  // namespace lds
