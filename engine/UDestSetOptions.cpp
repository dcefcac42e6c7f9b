// Destination sets.
#include "engine/UDestSetOptions.h"

#include "core/UFileUtils.h"
#include "core/UMyIniFile.h"
#include "engine/USessionObjectFactory.h"

namespace lds {

// Creates a set's destination options through the session factory, then saves, loads and compares
// them. Init must run first, because the other methods dereference what it creates. A many-item
// set adds a container, which has its own keys, and stores its columns beside them under "Fields".
void TDestSetOptions::Init() { DestOptions = SessionFactory().NewDestOptions(DestType); }

bool T1ItemDestSetOptions::IsEqual(const TDataConvertModel& other) const {
  const auto& o = CheckedCast<T1ItemDestSetOptions>(other, "T1ItemDestSetOptions");
  return DestOptions->IsEqual(*o.DestOptions);
}

void TNItemDestSetOptions::Init() {
  TDestSetOptions::Init();
  ContainOptions = SessionFactory().NewDestSetContainOptions(DestType);
}

namespace {

// Destination fields that the field map made: each knows the source field it was chosen from.
bool ChosenOnFieldMap(const TDestOptions& options) {
  // No columns means nothing was chosen, so an empty list must not pass the loop below as true.
  if (options.GetItemCount() == 0) return false;
  for (const TChosenColumn& c : options.GetColumns())
    if (c.Field.empty()) return false;
  return true;
}

}  // namespace

void TNItemDestSetOptions::SaveToFile(const std::string& fileName, const std::string& section) {
  ContainOptions->SaveToFile(fileName, section);
  if (!ChosenOnFieldMap(*DestOptions)) return;
  TIniFile ini(fileName);
  ini.WriteString(section, "Fields", FieldsValueText(DestOptions->GetColumns()));
}

void TNItemDestSetOptions::LoadFromFile(const std::string& fileName, const std::string& section) {
  ContainOptions->LoadFromFile(fileName, section);
  // LoadFieldsValue appends, so without this a second load would double the columns.
  DestOptions->ClearItems();
  TMyIniFile ini(ExpandFileName(fileName));
  // The cast gives null for any other container, and date forms then go unchecked.
  const auto* folder = dynamic_cast<const TFolderContainOptions*>(ContainOptions.get());
  LoadFieldsValue(*DestOptions, ini.ReadString(section, "Fields", ""),
                  folder && folder->ExportOptions && folder->ExportOptions->WritesDateForms());
}

bool TNItemDestSetOptions::IsEqual(const TDataConvertModel& other) const {
  const auto& o = CheckedCast<TNItemDestSetOptions>(other, "TNItemDestSetOptions");
  // The qualified call bypasses subclass overrides, so only the base part of the options is
  // compared. Columns that lack a source field are not saved, so they do not count here.
  return ContainOptions->IsEqual(*o.ContainOptions) &&
         (!ChosenOnFieldMap(*DestOptions) || DestOptions->TDestOptions::IsEqual(*o.DestOptions));
}

}  // namespace lds
