// Source sets.
#include "engine/USourceSetOptions.h"

#include <exception>

#include "engine/UEngineLog.h"
#include "engine/USessionObjectFactory.h"

namespace lds {

namespace {

// The sample a load reads shows the first item's columns; a run reads each item's sample again
// when it prepares the item. A source that cannot be read then fails that item alone, with its
// reason, and the other items run: it does not stop the whole session at its load.
bool RefreshLoadedItem(TSourceOptions& sourceOptions) {
  try {
    sourceOptions.Refresh();
    return true;
  } catch (const std::exception& e) {
    LogGlobalDebug(std::string("The first item's sample was not read at the load: ") + e.what());
    return false;
  }
}

}  // namespace

void TSourceSetOptions::Init() { SourceOptions = SessionFactory().NewSourceOptions(SourceType); }

void T1ItemSourceSetOptions::LoadFromFile(const std::string& fileName, const std::string& section) {
  SourceOptions->LoadFromFile(fileName, section);
  RefreshLoadedItem(*SourceOptions);
}

bool T1ItemSourceSetOptions::IsEqual(const TDataConvertModel& other) const {
  const auto& o = CheckedCast<T1ItemSourceSetOptions>(other, "T1ItemSourceSetOptions");
  return SourceOptions->IsEqual(*o.SourceOptions);
}

void TNItemSourceSetOptions::Init() {
  TSourceSetOptions::Init();
  ChoiceOptions = SessionFactory().NewSourceSetChoiceOptions(SourceType);
  SourceOptions->SetType = SetType;
}

void TNItemSourceSetOptions::SaveToFile(const std::string& fileName, const std::string& section) {
  ChoiceOptions->SaveToFile(fileName, section);
  SourceOptions->SaveToFile(fileName, section);
}

void TNItemSourceSetOptions::LoadFromFile(const std::string& fileName, const std::string& section) {
  ChoiceOptions->LoadFromFile(fileName, section);
  // Which column choice keys count is the session's to say (ReadChoiceKeys), with "Fields" beside them.
  SourceOptions->LoadFromFile(fileName, section);
  // The columns shown are those of the first item that has documents, as a run's shared header takes
  // them; an item that can not be read ends the search (its run says why).
  const TStringList items = ChoiceOptions->GetItems();
  for (int i = 0; i < items.Count(); ++i) {
    SourceOptions->SetSourceName(items[i]);
    if (!RefreshLoadedItem(*SourceOptions) || SourceOptions->SourceColumnNames.Count() > 0) return;
  }
  SourceOptions->SetSourceName(ChoiceOptions->GetFirstItem());
  if (items.Count() > 1) RefreshLoadedItem(*SourceOptions);
}

bool TNItemSourceSetOptions::IsEqual(const TDataConvertModel& other) const {
  const auto& o = CheckedCast<TNItemSourceSetOptions>(other, "TNItemSourceSetOptions");
  // The item the source options are configured for is no part of the session: a run leaves its last
  // item there, a load the first, so a session just saved after a run reads as unchanged.
  return ChoiceOptions->IsEqual(*o.ChoiceOptions) && SourceOptions->IsEqualBesidesItem(*o.SourceOptions);
}

void TNItemSourceSetOptions::ConfigItem(int i) {
  ChoiceOptions->ConfigSourceOptions(*SourceOptions, i);
  // An unmapped selection is all of one item's columns, by position. Many-to-one too: a later item's
  // rows go under the header by name, so all of its own columns are read and every field the header
  // lacks is named, never cut at the first item's column count.
  if (SetType == "SetTypeNToN" || SetType == "SetTypeNTo1") SourceOptions->ClearSelectionUnlessMapped();
  SourceOptions->Refresh();
}

int TNItemSourceSetOptions::ConfigFirstItemWithColumns() {
  // An item that cannot be read fails alone when it runs: the columns come from the first readable one.
  std::exception_ptr firstFailure;
  int firstRead = -1;
  for (int i = 0; i < GetItemCount(); ++i) {
    try {
      ConfigItem(i);
    } catch (const std::exception&) {
      if (!firstFailure) firstFailure = std::current_exception();
      continue;
    }
    if (SourceOptions->SourceColumnNames.Count() > 0) return i;
    if (firstRead < 0) firstRead = i;
  }
  // None can be read: the first item's reason is said.
  if (firstRead < 0 && firstFailure) std::rethrow_exception(firstFailure);
  if (GetItemCount() > 1) ConfigItem(firstRead < 0 ? 0 : firstRead);
  return -1;
}

}  // namespace lds
