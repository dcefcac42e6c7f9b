// JSON format options.
#include "engine/outputs/UJsonExportOptions.h"

#include "core/UFileUtils.h"
#include "core/UMyIniFile.h"

namespace lds {

// Keeps the JSON layout and array name in an ini section, copies them between option objects and
// passes them to the writer. CreateWriter has to run before ConfigureWriter, which writes through
// the JsonWriter pointer set there.
void TJsonExportOptions::SaveToFile(const std::string& fileName, const std::string& section) {
  TIniFile ini(fileName);
  ini.WriteString(section, "JsonFormat", JsonFormat);
  ini.WriteString(section, "ArrayName", ArrayName);
}

void TJsonExportOptions::LoadFromFile(const std::string& fileName, const std::string& section) {
  TMyIniFile ini(ExpandFileName(fileName));
  JsonFormat = ini.ReadString(section, "JsonFormat", "Array With Name");
  ArrayName = ini.ReadString(section, "ArrayName", "");
}

bool TJsonExportOptions::IsEqual(const TDataConvertModel& other) const {
  return JsonFormat == CheckedCast<TJsonExportOptions>(other, "TJsonExportOptions").JsonFormat;
}

void TJsonExportOptions::Assign(const TFileExportOptions& other) {
  const auto& o = CheckedCast<TJsonExportOptions>(other, "TJsonExportOptions");
  JsonFormat = o.JsonFormat;
  ArrayName = o.ArrayName;
}

void TJsonExportOptions::CreateWriter() {
  auto w = std::make_unique<TJsonWriter>();
  JsonWriter = w.get();
  // The raw pointer is taken first because the move leaves w null; Writer owns the object.
  Writer = std::move(w);
}

void TJsonExportOptions::ConfigureWriter() {
  JsonWriter->Layout = JsonFormat;
  JsonWriter->ArrayName = ArrayName;
  // The writer gets an address, not a copy, so this object must outlive its use there.
  JsonWriter->TableStruct = &TableStruct;
}

}  // namespace lds
