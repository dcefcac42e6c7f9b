// Conversion session.
#include "engine/UConvertSession.h"

#include <filesystem>

#include "core/UFileUtils.h"
#include "core/UMyIniFile.h"
#include "engine/UEngineLog.h"
#include "engine/USessionObjectFactory.h"

namespace lds {

// Builds the six option models of a conversion from its convert type, moves them to and from a
// session file, and points the one conversion item at each source item in turn. The factory
// supplies the source set, destination set and item map for the type, and the map is then given
// the two sets it works on. Models holds plain pointers to models the session owns, and its order
// is that of saving, loading, comparing and logging. ConfigOne has to run before Item is used,
// because the item's option pointers are null until then.
TConvertSession::TConvertSession(std::unique_ptr<TConvertTypeOptions> convertTypeOptions)
    : ConvertTypeOptions(std::move(convertTypeOptions)) {
  TSessionObjectFactory& factory = SessionFactory();
  SourceSetOptions = factory.NewSourceSetOptions(*ConvertTypeOptions);
  DestSetOptions = factory.NewDestSetOptions(*ConvertTypeOptions);
  ItemMapOptions = factory.NewItemMapOptions(*ConvertTypeOptions);
  RowsSelectOptions = std::make_unique<TConvertRowsSelectOptions>();
  MiscOptions = std::make_unique<TConvertMiscOptions>();
  ItemMapOptions->SetSourceSet(SourceSetOptions.get());
  ItemMapOptions->SetDestSet(DestSetOptions.get());
  Models = {ConvertTypeOptions.get(), SourceSetOptions.get(),  DestSetOptions.get(),
            ItemMapOptions.get(),     RowsSelectOptions.get(), MiscOptions.get()};
  Item = std::make_unique<TConvertItem>();
}

const std::string& TConvertSession::SectionName() {
  // An empty category becomes "Convert" at first use and stays so, which lets a later save and
  // load agree on the section.
  if (Category.empty()) Category = "Convert";
  return Category;
}

void TConvertSession::SaveOptions(const std::string& fileName) {
  const std::string& section = SectionName();
  for (TDataConvertModel* m : Models) m->SaveToFile(fileName, section);
}

void TConvertSession::LoadFromFile(const std::string& fileName) {
  TTaskSession::LoadFromFile(fileName);
  const std::string& section = SectionName();
  for (TDataConvertModel* m : Models) {
    m->LoadFromFile(fileName, section);
    // Each model is refreshed right after its own load, so its Refresh finds the models before it
    // loaded and those after it still as they were.
    m->Refresh();
  }
  // The column choice keys as every road reads them: the columns of a file per collection are chosen
  // by "MapColumns" or "Fields" alone, and numbers beside a choice that does not read them are dropped.
  // (Those of columns not chosen stay as saved: no item reads them, ClearSelectionUnlessMapped.)
  if (SourceSetOptions) {
    TSourceOptions& source = *SourceSetOptions->SourceOptions;
    TMyIniFile ini(ExpandFileName(fileName));
    const TChoiceKeys keys = ReadChoiceKeys(ini, section, source.SetType);
    if (keys.Chosen && !keys.NumbersRead) {
      source.SelectedColumns.Clear();
      source.ChosenFields.Clear();
    }
    source.MapColumns = keys.Chosen;
  }
  // A file that names no convert type gets it from its extension, passed with the leading dot.
  // Only ConvertType is filled here; SourceType and DestType stay as loaded.
  if (ConvertTypeOptions->ConvertType.empty())
    ConvertTypeOptions->ConvertType =
        SessionFactory().GetSessionKind(std::filesystem::path(fileName).extension().string());
}

bool TConvertSession::LoadRunItemKeys(const std::string& fileName) {
  auto* source = dynamic_cast<TNItemSourceSetOptions*>(SourceSetOptions.get());
  auto* dest = dynamic_cast<TNItemDestSetOptions*>(DestSetOptions.get());
  auto* map = dynamic_cast<TNToNItemMapOptions*>(ItemMapOptions.get());
  // All three casts must succeed before anything is read, so a session of another kind is left
  // untouched.
  if (!source || !dest || !map) return false;
  const std::string& section = SectionName();
  // Only the choice part of the source is loaded, and no Refresh follows.
  source->ChoiceOptions->LoadFromFile(fileName, section);
  dest->LoadFromFile(fileName, section);
  map->LoadFromFile(fileName, section);
  return true;
}

void TConvertSession::LoadDestKeys(const std::string& fileName) {
  DestSetOptions->LoadFromFile(fileName, SectionName());
}

std::vector<std::string> TConvertSession::LoadRunItemFiles(const std::string& fileName) {
  if (!LoadRunItemKeys(fileName)) return {};
  // The static casts here and below rely on LoadRunItemKeys: it gives true only after dynamic_cast
  // has found these very classes.
  auto& dest = static_cast<TNItemDestSetOptions&>(*DestSetOptions);
  return dest.ContainOptions->RunItemFiles(static_cast<TNToNItemMapOptions&>(*ItemMapOptions).RunItemNames());
}

bool TConvertSession::IsEqual(const TTaskSession& other) const {
  const auto& o = CheckedCast<TConvertSession>(other, "TConvertSession");
  if (Models.size() != o.Models.size()) return false;
  // Models are paired by position, so slot i must hold the same kind of model in both sessions;
  // the constructor's fixed order sees to that.
  for (size_t i = 0; i < Models.size(); ++i)
    if (!Models[i]->IsEqual(*o.Models[i])) return false;
  return true;
}

bool TConvertSession::IsBlank() const {
  // A session with a file name is never blank, however little it holds. One without a name stays
  // blank until it has both a destination description and at least one item.
  if (!FileName.empty()) return false;
  return DestSetOptions->GetDesc().empty() || GetItemCount() == 0;
}

std::unique_ptr<TTaskSession> TConvertSession::CreateNew() const {
  // Only the convert type is carried over, as a copy because each session owns its own; the other
  // models' settings are not handed on.
  return SessionFactory().NewSession(TConvertTypeOptions::CreateCopy(*ConvertTypeOptions));
}

std::string TConvertSession::GetExistingFileNote() const {
  const auto* one = dynamic_cast<const T1ItemDestSetOptions*>(DestSetOptions.get());
  return one ? one->GetExistingFileNote() : std::string();
}

std::string TConvertSession::GetDesc() const {
  return "From : " + SourceSetOptions->GetDesc() + "\r\nTo : " + DestSetOptions->GetDesc();
}

void TConvertSession::ConfigOne(int i) {
  // The map goes first, so that the log shows the options as set for item i and the pointers below
  // are those the sets own after the change.
  ItemMapOptions->ConfigItem(i);
  LogOptions();
  Item->SourceOptions = SourceSetOptions->SourceOptions.get();
  Item->DestOptions = DestSetOptions->DestOptions.get();
  Item->RowsSelectOptions = RowsSelectOptions.get();
  Item->MiscOptions = MiscOptions.get();
  if (auto* file = dynamic_cast<TFileSourceOptions*>(Item->SourceOptions))
    if (MiscOptions->LogFile == file->GetSourceDesc()) throw Exception("Log File can not set to Source Data File.");
}

void TConvertSession::LogOptions() const {
  for (const TDataConvertModel* m : Models) LogGlobalDebug(m->Describe());
}

}  // namespace lds
