// The one decision of a workbook file's format, shared by the workbook component, the Excel writer and the
// Excel options, with the limits of each format.
#pragma once

#include <cstdint>
#include <string>

namespace lds {

enum class TExcelFileFormat { Xls, Xlsx };

/// Rows and columns a sheet of the format holds.
constexpr int32_t XLS_SHEET_ROWS = 65536;
constexpr int32_t XLSX_SHEET_ROWS = 1048576;
constexpr int32_t XLS_SHEET_COLUMNS = 256;
/// Destination fields an XLS export takes at most.
constexpr int XLS_MAX_FIELDS = 255;
/// Destination fields an XLSX export takes at most: columns A to XFD.
constexpr int XLSX_MAX_FIELDS = 16384;

/// The format of a workbook file. The extension decides in any letter case: ".xlsx" and ".xlsm" are
/// XLSX, ".xls", ".xlt", ".xlm" and ".xla" XLS, ".xlsb" is refused. With any other extension, or none, the
/// content of an existing file decides ("PK\3\4" XLSX, "D0 CF 11 E0" XLS); else XLS.
TExcelFileFormat ExcelFileFormat(const std::string& fileName);
/// The format an existing file's content is in, by its first bytes; the extension decides (as above) when
/// the content is neither signature or the file cannot be read.
TExcelFileFormat ExcelContentFormat(const std::string& fileName);
/// True when `ExcelFileFormat` gives XLSX.
bool IsXlsx(const std::string& fileName);
/// True for a macro-enabled package name (".xlsm" in any letter case).
bool IsXlsm(const std::string& fileName);
/// Raises when the file name asks for a format that is not written (".xlsb").
void CheckExcelFileName(const std::string& fileName);
/// Rows per sheet of the format.
inline int32_t ExcelSheetRows(TExcelFileFormat f) {
  return f == TExcelFileFormat::Xlsx ? XLSX_SHEET_ROWS : XLS_SHEET_ROWS;
}

}  // namespace lds
