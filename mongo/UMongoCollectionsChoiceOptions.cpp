// Chosen collections of a many-collection run.
#include "mongo/UMongoCollectionsChoiceOptions.h"

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/UStringUtils.h"
#include "core/UFileUtils.h"
#include "core/UMyIniFile.h"
#include "mongo/UMongoCollectionSourceOptions.h"
#include "mongo/UMongoObjectFactory.h"

namespace lds {

namespace {
// Keeps the ordered list of collections picked for a run and hands them out one by one.
// TMongoCollectionsChoiceOptions leaves storage to its TSourceItemsOptions, whose load tries
// several session keys in turn and splits their text with ReadCollectionList or LoadTableMaps. A
// run then asks for the count and lets ConfigSourceOptions put the name at an index into the
// source options. Names are matched by exact letter case throughout.
[[noreturn]] void RaiseListIndexError(int index) {
  throw Exception("List index out of bounds (" + std::to_string(index) + ")");
}
}  // namespace

bool StrToBool(const std::string& text) {
  // Blanks around the text are ignored, but the error quotes it untrimmed. "0" is false, while "1"
  // and "-1" are both true.
  std::string t = Trim(text);
  if (SameText(t, "True")) return true;
  if (SameText(t, "False")) return false;
  if (auto v = TryStrToInt64(t)) return *v != 0;
  throw EConvertError("'" + text + "' is not a valid boolean value");
}

TStringList ReadCollectionList(const std::string& text, const std::string& key) {
  TStringList names;
  names.CaseSensitive = true;
  // A missing or blank key means no collections and is not an error; without this return the loop
  // would report entry 1 as empty.
  if (Trim(text).empty()) return names;
  auto blank = [](char c) { return c == ' ' || c == '\t'; };
  size_t i = 0;
  for (int entry = 1;; ++entry) {
    while (i < text.size() && blank(text[i])) ++i;
    std::string name;
    const bool quoted = i < text.size() && text[i] == '"';
    if (quoted) {
      // Takes characters up to the closing quote, commas included. For "x,y", z with the quotes as
      // shown, the name becomes x,y and i stops on the comma after the quote; the next round skips
      // the blank and reads z. A quote that is never closed takes the rest of the text.
      for (++i; i < text.size(); ++i) {
        if (text[i] != '"') {
          name += text[i];
        } else if (i + 1 < text.size() && text[i + 1] == '"') {
          name += '"';
          ++i;
        } else {
          ++i;
          break;
        }
      }
    }
    const size_t comma = text.find(',', i);
    // For an unquoted entry this is the whole name. After a quoted one it adds whatever stands
    // between the closing quote and the comma, normally nothing.
    name += Trim(text.substr(i, comma == std::string::npos ? std::string::npos : comma - i));
    // A name in quotes is as written, even an empty one; an entry of nothing is a slip.
    if (name.empty() && !quoted)
      throw Exception("The session has \"" + key + "=" + text + "\", whose entry " + std::to_string(entry) +
                      " is empty: it names collections separated by \",\", each once");
    names.Add(name);
    if (comma == std::string::npos) break;
    // The position may now equal the text's size, as in "a,". The loop still runs once more, so
    // the trailing comma is reported as an empty entry 2.
    i = comma + 1;
  }
  return names;
}

void TSourceItemsOptions::SaveToFile(const std::string& fileName, const std::string& section) {
  TIniFile ini(fileName);
  ini.WriteString(section, "SelectedItems", Items.CommaText());
}

void TSourceItemsOptions::LoadFromFile(const std::string& fileName, const std::string& section) {
  TMyIniFile ini(ExpandFileName(fileName));
  Items.Assign(ReadCollectionList(ini.ReadListString(section, "SelectedItems", ""), "SelectedItems"));
  // Each further key is read only while the list is still empty, so the first key that yields
  // names wins and the others are not merged in.
  if (Items.Empty()) Items.Assign(ReadCollectionList(ini.ReadListString(section, "Tables", ""), "Tables"));
  if (Items.Empty()) Items.Assign(ReadCollectionList(ini.ReadListString(section, "Collections", ""), "Collections"));
  if (Items.Empty()) LoadTableMaps(ini.ReadString(section, "TableMaps", ""));
}

bool TSourceItemsOptions::IsEqual(const TDataConvertModel& other) const {
  return Items.Items() == CheckedCast<TSourceItemsOptions>(other, "TSourceItemsOptions").Items.Items();
}

void TSourceItemsOptions::LoadTableMaps(const std::string& text) {
  Items.Clear();
  size_t pos = 0;
  // For "1#orders|0#users" the first round cuts "1#orders", reads the flag 1 and adds "orders";
  // the second reads 0 and skips "users". Even an empty text goes through one round, with an empty
  // flag.
  for (;;) {
    size_t bar = text.find('|', pos);
    std::string entry = text.substr(pos, bar == std::string::npos ? std::string::npos : bar - pos);
    size_t hash = entry.find('#');
    // Without a "#" the whole entry is taken as the flag, so a bad flag raises the conversion
    // error before the missing name is noticed.
    bool taken = StrToBool(entry.substr(0, hash));
    if (hash == std::string::npos) RaiseListIndexError(1);
    if (taken) Items.Add(entry.substr(hash + 1));
    if (bar == std::string::npos) break;
    pos = bar + 1;
  }
}

void TMongoCollectionsChoiceOptions::SaveToFile(const std::string& fileName, const std::string& section) {
  ItemsOptions->SaveToFile(fileName, section);
}

void TMongoCollectionsChoiceOptions::LoadFromFile(const std::string& fileName, const std::string& section) {
  ItemsOptions->LoadFromFile(fileName, section);
}

bool TMongoCollectionsChoiceOptions::IsEqual(const TDataConvertModel& other) const {
  const auto& o = CheckedCast<TMongoCollectionsChoiceOptions>(other, "TMongoCollectionsChoiceOptions");
  return ItemsOptions->IsEqual(*o.ItemsOptions);
}

std::string TMongoCollectionsChoiceOptions::GetFirstItem() const {
  if (ItemsOptions->Items.Empty()) RaiseListIndexError(0);
  return ItemsOptions->Items[0];
}

void TMongoCollectionsChoiceOptions::ConfigSourceOptions(TSourceOptions& sourceOptions, int i) {
  auto& collection = CheckedCast<TMongoCollectionSourceOptions>(sourceOptions, "TMongoCollectionSourceOptions");
  // The range test must precede the lookup, and it also covers an empty list, where even index 0
  // is refused.
  if (i < 0 || i >= ItemsOptions->Items.Count()) RaiseListIndexError(i);
  const std::string& name = ItemsOptions->Items[i];
  collection.SetCollection(name);
  sourceOptions.SourceName = sourceOptions.ItemName = name;
}

int TMongoCollectionsChoiceOptions::IndexOfItem(const std::string& name) const {
  // Collection names are case-sensitive: "setA" and "SetA" are two collections.
  const std::vector<std::string>& items = ItemsOptions->Items.Items();
  for (size_t i = 0; i < items.size(); ++i)
    if (items[i] == name) return static_cast<int>(i);
  return -1;
}

std::vector<int> TMongoCollectionsChoiceOptions::IndexesOfItems(const std::vector<std::string>& names) const {
  // The first item of exactly each name, as IndexOfItem finds it.
  const std::vector<std::string>& items = ItemsOptions->Items.Items();
  // The keys are views into the item strings, so the list must not change while this map is in
  // use. One pass builds it, which spares a scan of the list for each name.
  std::unordered_map<std::string_view, int> first;
  first.reserve(items.size());
  // emplace leaves an existing key alone, so a duplicate name keeps its lowest index.
  for (size_t i = 0; i < items.size(); ++i) first.emplace(items[i], static_cast<int>(i));
  std::vector<int> indexes;
  indexes.reserve(names.size());
  for (const std::string& name : names) {
    auto it = first.find(name);
    // The result runs parallel to names, with -1 holding the place of a name that is not chosen.
    indexes.push_back(it == first.end() ? -1 : it->second);
  }
  return indexes;
}

std::string TMongoCollectionsChoiceOptions::GetDesc() const {
  if (!SourceMongoObjectFactory) return std::string();
  return SourceMongoObjectFactory->GetConnection()->Database;
}

}  // namespace lds
