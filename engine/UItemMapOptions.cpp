// Item maps.
#include "engine/UItemMapOptions.h"

#include <algorithm>

#include "engine/UConvertTypeOptions.h"
#include "engine/UEngineLog.h"
#include "engine/USessionObjectFactory.h"

namespace lds {

// Source items share one destination here, so the flags tell it where the run begins and ends.
// With three items, i = 0 sets FirstItem, i = 2 sets LastItem and i = 1 neither; a single item
// sets both. Both are assigned on each call, so nothing lingers from the item before.
void TNTo1ItemMapOptions::ConfigItem(int i) {
  SourceSet->ConfigItem(i);
  TDestOptions& dest = *DestSet->DestOptions;
  dest.ManyToOne = true;
  dest.FirstItem = i == 0;
  dest.LastItem = GetItemCount() == i + 1;
}

TStringList TItemMapSourceColumnOptions::GetItemNames() const {
  TStringList r;
  for (const TItemMapItem& row : *Rows) r.Add(row.SourceName);
  return r;
}

// Replaces the rows the item map and both columns share, so row numbers taken earlier no longer
// hold. DestName starts empty and is filled by ConfigItem.
void TItemMapSourceColumnOptions::SetItemNames(const TStringList& names) {
  Rows->clear();
  for (const std::string& n : names) Rows->push_back({true, n, ""});
}

// A row outside the list, a negative one included, makes at() throw std::out_of_range.
std::string TFileItemMapDestColumnOptions::GetDestItemName(int row) const {
  const auto& set = CheckedCast<TNItemSourceSetOptions>(*SourceSet, "TNItemSourceSetOptions");
  return set.CaptionOfItem(Rows->at(static_cast<size_t>(row)).SourceName);
}

void TFileItemMapDestColumnOptions::SyncWithSource(const std::string&) {
  TSourceOptions& source = *SourceSet->SourceOptions;
  // With MapColumns set, the columns the destination already has are left alone.
  if (source.MapColumns) return;
  // Each file its own columns under their own names; no field is kept, so no choice is saved.
  TColumnChoice own;
  for (const std::string& name : source.SourceColumnNames) own.push_back({"", name, "", "", false});
  DestSet->DestOptions->SetColumns(std::move(own));
}

TNToNItemMapOptions::TNToNItemMapOptions(const TConvertTypeOptions& options)
    : SourceType(options.SourceType), DestType(options.DestType) {}

// Must run before SetSourceSet and SetDestSet, which write through both column models. The models
// point at this object's own Rows, so those pointers hold only while the map stays where it is.
void TNToNItemMapOptions::Init() {
  SourceColumn = SessionFactory().NewItemMapSourceColumnOptions(SourceType);
  DestColumn = SessionFactory().NewItemMapDestColumnOptions(DestType);
  SourceColumn->Rows = &Rows;
  DestColumn->Rows = &Rows;
}

void TNToNItemMapOptions::SetSourceSet(TSourceSetOptions* set) {
  TItemMapOptions::SetSourceSet(set);
  SourceColumn->SourceSet = set;
  DestColumn->SourceSet = set;
}

void TNToNItemMapOptions::SetDestSet(TDestSetOptions* set) {
  TItemMapOptions::SetDestSet(set);
  DestColumn->DestSet = set;
}

void TNToNItemMapOptions::SaveToFile(const std::string& fileName, const std::string& section) {
  SourceColumn->SaveToFile(fileName, section);
  DestColumn->SaveToFile(fileName, section);
}

void TNToNItemMapOptions::LoadFromFile(const std::string& fileName, const std::string& section) {
  SourceColumn->LoadFromFile(fileName, section);
  DestColumn->LoadFromFile(fileName, section);
}

// Row order and DestName count as well as the sources, and ConfigItem writes DestName, so
// configuring an item can change the result.
bool TNToNItemMapOptions::IsEqual(const TDataConvertModel& other) const {
  const auto& o = CheckedCast<TNToNItemMapOptions>(other, "TNToNItemMapOptions");
  return Rows == o.Rows && DestColumn->IsEqual(*o.DestColumn);
}

int TNToNItemMapOptions::GetItemCount() const {
  int n = 0;
  for (const TItemMapItem& row : Rows) n += row.Enabled ? 1 : 0;
  return n;
}

// Turns an item number of the run into a row number by counting enabled rows. With rows on, off,
// on, k = 1 passes row 0, skips row 1 and returns 2.
int TNToNItemMapOptions::GetOriginIndex(int k) const {
  int seen = 0;
  for (size_t r = 0; r < Rows.size(); ++r) {
    if (!Rows[r].Enabled) continue;
    if (seen == k) return static_cast<int>(r);
    ++seen;
  }
  // Reached when k is negative or not below GetItemCount.
  throw Exception("TNToNItemMapOptions.GetOriginIndex(" + std::to_string(k) + ")");
}

std::string TNToNItemMapOptions::DestNameOfRow(int r) const {
  std::string dest = DestColumn->GetDestItemName(r);
  const auto& set = CheckedCast<TNItemSourceSetOptions>(*SourceSet, "TNItemSourceSetOptions");
  if (SameText(dest, "To Be Created")) dest = set.CaptionOfItem(Rows[static_cast<size_t>(r)].SourceName);
  // When GetDestName throws, the assignment never happens: dest keeps the name it had, the error
  // is logged and the item goes on.
  try {
    dest = DestColumn->GetDestName(dest);
  } catch (const std::exception& e) {
    LogGlobalError(e.what());
  }
  return dest;
}

std::vector<TReferableItems> TNToNItemMapOptions::RunItemNames() const {
  const auto& set = CheckedCast<TNItemSourceSetOptions>(*SourceSet, "TNItemSourceSetOptions");
  const TStringList choice = set.GetChoiceItems();
  std::vector<TReferableItems> names;
  // the enabled rows in order, as the run's items are
  std::vector<size_t> rows;
  std::vector<std::string> sources;
  for (size_t r = 0; r < Rows.size(); ++r) {
    if (!Rows[r].Enabled) continue;
    rows.push_back(r);
    sources.push_back(Rows[r].SourceName);
  }
  // One lookup for all the rows: found[k], sources[k] and rows[k] speak of the same enabled row.
  const std::vector<int> found = set.IndexesOfItems(sources);
  for (size_t k = 0; k < rows.size(); ++k) {
    // the source is named after the chosen item the row finds; a row that finds none fails unwritten
    const int i = found[k];
    // A row left out makes the list shorter than GetItemCount, so a position in it need not be the
    // item number k.
    if (i >= 0 && i < choice.Count())
      names.push_back({DestNameOfRow(static_cast<int>(rows[k])), choice[i], RepeatOfRow(static_cast<int>(rows[k]))});
  }
  return names;
}

// Tells apart items that read the same source. With rows A, B, A (disabled), A, row 3 gives 1: row
// 0 counts, the disabled row 2 does not.
int TNToNItemMapOptions::RepeatOfRow(int r) const {
  int repeat = 0;
  for (int before = 0; before < r; ++before) {
    const TItemMapItem& row = Rows[static_cast<size_t>(before)];
    if (row.Enabled && row.SourceName == Rows[static_cast<size_t>(r)].SourceName) ++repeat;
  }
  return repeat;
}

void TNToNItemMapOptions::ConfigItem(int k) {
  int r = GetOriginIndex(k);
  std::string source = Rows[static_cast<size_t>(r)].SourceName;
  auto& set = CheckedCast<TNItemSourceSetOptions>(*SourceSet, "TNItemSourceSetOptions");
  // The source goes first: the steps below read ItemName from its options, and a file
  // destination's column takes SourceColumnNames from them.
  set.ConfigItem(set.IndexOfItem(source));
  std::string dest = DestNameOfRow(r);
  Rows[static_cast<size_t>(r)].DestName = dest;
  // The run's items, once per run (again when this item's source is not among them).
  if (k == 0 || std::none_of(RunItems.begin(), RunItems.end(), [&](const TReferableItems& item) {
        return item.SourceItemName == SourceSet->SourceOptions->ItemName;
      })) {
    RunItems = RunItemNames();
    // The destination set gets the whole list before it is configured for an item of it.
    DestSet->SetRunItems(RunItems);
  }
  DestSet->ConfigItem({dest, SourceSet->SourceOptions->ItemName, RepeatOfRow(r)});
  DestColumn->SyncWithSource(source);
}

}  // namespace lds
