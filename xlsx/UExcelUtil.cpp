// Workbook file formats.
#include "xlsx/UExcelUtil.h"

#include <cstdio>
#include <cstring>

#include "core/SysUtils.h"
#include "core/UFileUtils.h"

namespace lds {

namespace {

// Tells XLS from XLSX by a name's extension and a file's first four bytes. ExcelFileFormat asks
// the extension first and ExcelContentFormat the content first, but both reach FormatOfExtension,
// so an .xlsb name raises either way.
enum class TExtensionSays { Xls, Xlsx, Nothing };

TExtensionSays FormatOfExtension(const std::string& fileName) {
  std::string ext = LowerCase(ExtractFileExt(fileName));
  if (ext == ".xlsb")
    throw Exception("Can not write \"" + fileName +
                    "\": binary workbooks (.xlsb) are not supported, please use .xlsx or .xls");
  if (ext == ".xlsx" || ext == ".xlsm") return TExtensionSays::Xlsx;
  if (ext == ".xls" || ext == ".xlt" || ext == ".xlm" || ext == ".xla") return TExtensionSays::Xls;
  return TExtensionSays::Nothing;
}

// The format the first bytes of a file show; false when they show neither.
bool FormatOfContent(const std::string& fileName, TExcelFileFormat& format) {
  std::FILE* f = std::fopen(fileName.c_str(), "rb");
  if (!f) return false;
  unsigned char head[4] = {0, 0, 0, 0};
  size_t n = std::fread(head, 1, sizeof head, f);
  std::fclose(f);
  // Too short for a signature, as an empty file is; format stays untouched, as on every false
  // return.
  if (n < 4) return false;
  static const unsigned char kZip[4] = {'P', 'K', 3, 4};
  static const unsigned char kCompound[4] = {0xD0, 0xCF, 0x11, 0xE0};
  if (std::memcmp(head, kZip, 4) == 0)
    format = TExcelFileFormat::Xlsx;
  else if (std::memcmp(head, kCompound, 4) == 0)
    format = TExcelFileFormat::Xls;
  else
    return false;
  return true;
}

}  // namespace

TExcelFileFormat ExcelFileFormat(const std::string& fileName) {
  switch (FormatOfExtension(fileName)) {
    case TExtensionSays::Xlsx: return TExcelFileFormat::Xlsx;
    case TExtensionSays::Xls: return TExcelFileFormat::Xls;
    case TExtensionSays::Nothing: break;
  }
  // This default stands when the content is not recognised: "report.dat" starting with PK 3 4
  // gives Xlsx, a missing one Xls.
  TExcelFileFormat format = TExcelFileFormat::Xls;
  FormatOfContent(fileName, format);
  return format;
}

TExcelFileFormat ExcelContentFormat(const std::string& fileName) {
  TExcelFileFormat format;
  if (FormatOfContent(fileName, format)) {
    // An .xlsb workbook is a zip package too and would pass as Xlsx by its signature, so the name
    // is still checked.
    CheckExcelFileName(fileName);
    return format;
  }
  return ExcelFileFormat(fileName);
}

bool IsXlsx(const std::string& fileName) { return ExcelFileFormat(fileName) == TExcelFileFormat::Xlsx; }

bool IsXlsm(const std::string& fileName) { return LowerCase(ExtractFileExt(fileName)) == ".xlsm"; }

// The result is dropped; the call is made for the exception it raises.
void CheckExcelFileName(const std::string& fileName) { FormatOfExtension(fileName); }

}  // namespace lds
