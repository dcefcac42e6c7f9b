// Reads an XLS workbook (BIFF8, and BIFF2 to BIFF5 as far as plain cells go) into the workbook model and
// the XLS-side record lists.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "xls/BIFF5.h"

namespace lds {

class TXlDataWorksheet;

/// Model font of a BIFF font index through the reader's layout: BIFF index 4 does not exist, so the
/// fourth FONT record (index 3) is model font 5 and model font 4 is an empty placeholder; -1 for index 4.
int BIFFFontToModelFont(int biffIndex);
/// The BIFF font index a model font is written with (0 stays 0); -1 for the placeholder model font 4.
int ModelFontToBIFFFont(int modelIndex);

class TXLSReadII {
public:
  explicit TXLSReadII(TBIFF5& container);
  ~TXLSReadII();
  TXLSReadII(const TXLSReadII&) = delete;
  TXLSReadII& operator=(const TXLSReadII&) = delete;
  const char* ClassName() const { return "TXLSReadII"; }

  /// Reads the whole workbook from the stream, or from the container's file when it is nil.
  void Read(TStream* source);

private:
  struct TSheetEntry {
    std::string Name;
    uint8_t Hidden = 0;
    uint8_t Kind = 0;
    int SheetIndex = -1;  ///< XLS-side sheet made for it, -1 for charts and modules
  };
  struct TSharedFormula {
    int32_t Row1, Row2, Col1, Col2;
    std::string Tokens;
  };

  void ReadBIFF4();
  void ReadRecordData();
  void HandleRecord();
  void SkipSubstream(bool keep, const std::string& what = "a chart");
  bool KeepDrawings() const;
  /// Notes that drawing records of the sheet were dropped although the container asked to keep them.
  void DrawingDropped();
  void WarnDrawings(const std::string& where);
  void ReportProgress();

  // records of the workbook globals
  void ReadBOF();
  bool SubstreamIsDialog();
  void KeepSheetWhole(const char* what);
  void ReadEOF();
  void ReadPROTECT();
  void ReadBOUNDSHEET();
  void ReadFONT();
  void ReadFONT34();
  void ReadFORMAT();
  void ReadXF();
  void ReadXF5();
  void ReadXF34();
  void ReadPALETTE();
  void ReadSST();
  void ReadWINDOW1();
  void ReadWRITEACCESS();
  void PadXFs();

  // records of a sheet
  void ReadDIMENSIONS();
  void ReadROW();
  void ReadCOLINFO();
  void ReadWINDOW2();
  void ReadPANE();
  void ReadSELECTION();
  void ReadSETUP();
  void ReadPageBreaks(bool rows);
  void ReadMERGEDCELLS();
  void ReadHEADERFOOTER(bool header);
  void ReadSHEETEXT();
  void ReadFEATHDR();

  // cells
  void ReadBLANK();
  void ReadMULBLANK();
  void ReadNUMBER();
  void ReadRK();
  void ReadMULRK();
  void ReadBOOLERR();
  void ReadLABEL();
  void ReadLABELSST();
  void ReadCell2(int kind);
  void ReadFORMULA();
  void ReadSHRFMLA();

  /// True when the cell lies in the sheet; a cell outside is counted and skipped.
  bool CellInSheet(int32_t col, int32_t row);
  uint16_t CellStyle(uint16_t xf);
  TXlDataWorksheet& Sheet();
  TXlXF* NewXF(uint16_t typeProt);
  void AddOldFormats();
  void WarnSkipped(const std::string& what);

  TBIFF5& container_;
  TXlManager& manager_;
  std::unique_ptr<TXLSStream> stream_;
  std::string buf_;
  uint16_t id_ = 0;
  uint16_t size_ = 0;
  bool keep_ = false;
  bool lastKept_ = true;
  TRecordStorageDefault* current_ = nullptr;
  int sheetIndex_ = -1;
  TXlDataWorksheet* worksheet_ = nullptr;
  bool inSheet_ = false;
  bool done_ = false;
  bool inCustomView_ = false;
  std::vector<TSheetEntry> entries_;
  int nextEntry_ = -1;
  std::vector<TSharedFormula> shared_;
  TSharedFormula array_{-1, -1, -1, -1, {}};
  std::vector<int> fontMap_;  ///< BIFF font index -> model font, -1 where none
  int xfRead_ = 0;
  bool biff4_ = false;  ///< the records of a BIFF4 file are read, whatever the container's version
  int oldFormatBase_ = -1;
  int oldFormatNext_ = 0;
  int skippedCells_ = 0;
  int badStyles_ = 0;
  int lastPercent_ = -1;
  bool drawingsDropped_ = false;
};

}  // namespace lds
