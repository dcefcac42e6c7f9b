// The built-in empty workbook: its three streams in a compound file, read through the BIFF reader.
#include "xls/XLSTemplate.h"

#include "xls/BIFF5.h"
#include "xls/CompoundFile.h"
#include "workbook/XlManager.h"

namespace lds {

namespace {

constexpr size_t kStreamSize = 4096;  // each stream of the template is zero-padded to this size
// 00020820-0000-0000-C000-000000000046, the class of Excel workbooks
constexpr std::array<uint8_t, 16> kWorkbookCLSID = {0x20, 0x08, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
                                                    0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};
constexpr uint64_t kModified = 130081848730000000ull;  // 2013-03-19 16:41:13 UTC

void AddPaddedStream(TCompoundFile& file, std::string_view name, std::string_view data) {
  std::string bytes(data);
  if (bytes.size() < kStreamSize) bytes.resize(kStreamSize, '\0');
  file.Root().CreateStream(name)->Data = std::move(bytes);
}

}  // namespace

std::string XLSTemplateFile() {
  TCompoundFile file;
  file.Root().CLSID = kWorkbookCLSID;
  file.Root().Modified = kModified;
  AddPaddedStream(file, "Workbook", XLSTemplateWorkbookStream());
  AddPaddedStream(file, "\x05SummaryInformation", XLSTemplateSummaryStream());
  AddPaddedStream(file,
                  "\x05"
                  "DocumentSummaryInformation",
                  XLSTemplateDocSummaryStream());
  return file.SaveToBytes();
}

void LoadXLSTemplate(TBIFF5& container) {
  TXlManager* manager = container.Manager;
  if (!manager) throw EXLSError("The built-in XLS template needs a workbook model");
  manager->Clear();
  manager->BeforeRead();
  TMemoryStream stream(XLSTemplateFile());
  container.LoadFromStream(&stream);
  manager->AfterRead();
  TXlXFEditor& editor = *manager->StyleSheet->XFEditor;
  editor.MarkAllDefault();
  editor.MarkDefault(manager->StyleSheet->XFs);
}

}  // namespace lds
