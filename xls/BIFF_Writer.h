// Writes a workbook as BIFF8 records: the globals and every sheet, from the raw record lists of the XLS
// side and the shared workbook model.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "xls/BIFF_Stream.h"
#include "workbook/XlUtils.h"

namespace lds {

class TBIFF5;
class TSheet;
class TXlManager;
class TXlDataWorksheet;
class TXlXF;
class TXlFont;
struct TRecordData;

/// One sheet entry of the workbook globals and where its BOUNDSHEET offset field lies in the stream.
class TBoundsheetData {
public:
  const char* ClassName() const { return "TBoundsheetData"; }
  uint8_t Kind = 0;  ///< 0 worksheet, 1 chart sheet, 2 and 3 the other XLS-side sheet kinds
  int Index = 0;     ///< sheet index; a chart sheet kept whole is a sheet of the workbook too
  std::string Name;
  uint8_t Hidden = 0;  ///< 0 visible, 1 hidden, 2 very hidden
  int64_t StreamPos = -1;
};

/// The sheet entries of one write, owned.
class TBoundsheetList {
public:
  const char* ClassName() const { return "TBoundsheetList"; }
  TBoundsheetData* Add();
  int Count() const { return int(items_.size()); }
  TBoundsheetData* GetItems(int index) const { return items_.at(size_t(index)).get(); }
  void Clear() { items_.clear(); }
  /// The entry of a sheet, of any kind; nullptr when none.
  TBoundsheetData* FindSheet(int sheetIndex) const;

private:
  std::vector<std::unique_ptr<TBoundsheetData>> items_;
};

/// BIFF font index of each model font, both ways: BIFF has no font 4, and the model keeps an empty
/// placeholder at font 4 when it was filled from a BIFF file.
class TBIFFFontMap {
public:
  /// Builds the map for the model fonts; the model fonts to write as FONT records, in order, go to `written`.
  void Build(const TXlManager& manager, std::vector<int>& written);
  /// BIFF index of a model font (0 for fonts that get no record of their own).
  uint16_t ToBIFF(int modelFont) const;

private:
  std::vector<uint16_t> toBIFF_;
};

/// The palette index of a colour: its own index for an indexed colour without tint, BIFF's automatic
/// colour (64) for an automatic one, else the nearest of entries 8 to 63.
uint16_t XlColorToPaletteIndex(const TXlColor& color, const TXlPalette& palette);
/// The RK value of a number; false when the number has no RK form that reads back exactly.
bool NumberToRK(double value, uint32_t& rk);

/// Writes XF records.
class THelperWriteXF {
public:
  THelperWriteXF(TXlManager* manager, uint8_t* buffer, TXLSStream* stream, const TXlPalette& palette,
                 const TBIFFFontMap& fonts)
      : manager_(manager), buffer_(buffer), stream_(stream), palette_(palette), fonts_(fonts) {}
  const char* ClassName() const { return "THelperWriteXF"; }
  /// One XF record of the XF with its kept type-and-protection word.
  void Write(const TXlXF& xf, uint16_t typeWord);

private:
  TXlManager* manager_;
  uint8_t* buffer_;  ///< the writer's scratch buffer
  TXLSStream* stream_;
  const TXlPalette& palette_;
  const TBIFFFontMap& fonts_;
};

/// The EXTSST entries: stream position of a string and its offset from the start of its record.
class THelperWriteExtSST {
public:
  const char* ClassName() const { return "THelperWriteExtSST"; }
  void Add(uint32_t streamPos, uint16_t offset) { items_.push_back({streamPos, offset}); }
  int Count() const { return int(items_.size()); }
  void Write(TXLSStream& stream, std::vector<uint8_t>& buffer) const;
  uint16_t BucketSize = 8;

private:
  struct TEntry {
    uint32_t Pos;
    uint16_t Offset;
  };
  std::vector<TEntry> items_;
};

/// Writes the SST, with CONTINUE pieces, and the EXTSST after it.
class THelperWriteSST {
public:
  THelperWriteSST(TXlManager* manager, std::vector<uint8_t>& buffer, TXLSStream* stream, const TBIFFFontMap& fonts)
      : manager_(manager), buffer_(buffer), stream_(stream), fonts_(fonts) {}
  const char* ClassName() const { return "THelperWriteSST"; }
  void Write();

private:
  void WriteBytes(const void* data, size_t count);
  void WriteCharacters(const uint8_t* chars, size_t count, bool wide);
  void EndPiece();
  void StartContinue();

  TXlManager* manager_;
  std::vector<uint8_t>& buffer_;
  TXLSStream* stream_;
  const TBIFFFontMap& fonts_;
  int32_t written_ = 0;
  int32_t count_ = 0;
  int32_t bytesLeft_ = 0;
  int64_t sizePos_ = -1;
  int64_t piecePos_ = -1;
  THelperWriteExtSST extSST_;
};

/// The writer of one XLS workbook.
class TXLSWriteII {
public:
  explicit TXLSWriteII(TBIFF5& container);
  ~TXLSWriteII();
  TXLSWriteII(const TXLSWriteII&) = delete;
  TXLSWriteII& operator=(const TXLSWriteII&) = delete;
  const char* ClassName() const { return "TXLSWriteII"; }

  /// Writes the whole workbook into the stream (nullptr: the file named by the container).
  void Write(TStream* target);

private:
  // globals
  void WriteGlobalsRecord(const TRecordData& r);
  void WriteWRITEACCESS();
  void WriteTABID();
  void WriteWorkbookPASSWORD();
  void WriteWINDOW1();
  void WriteBOOKBOOL();
  void WriteStyleRecords();
  void WriteFONT(const TXlFont& font);
  void WriteFORMATs();
  void WriteXFs();
  void WriteSTYLEs();
  void WritePALETTE();
  void WriteBOUNDSHEETs();
  void WriteSST();
  // sheets
  void WriteSheet(int index);
  void WriteSheetRecord(const TRecordData& r);
  void WriteSheetPASSWORD();
  void WriteDEFCOLWIDTH();
  void WriteGUTS();
  void WriteWSBOOL();
  void WriteSETUP();
  void WriteDIMENSIONS();
  void WriteDEFAULTROWHEIGHT();
  void WriteWINDOW2();
  void WritePageBreaks();
  void WriteHeaderFooter();
  void WriteMargins();
  void WriteCOLINFOs();
  void WriteROWs();
  void WriteCells();
  void WriteViewRecords();
  void WritePANE();
  void WriteSELECTIONs();
  void WriteMERGEDCELLs();
  // cells
  void WriteFormulaCell(int32_t col, int32_t row, uint16_t xf);
  void FlushRK(int32_t row);
  void FlushBlank(int32_t row);
  // drawing records kept raw from the file read
  void PrepareDrawings();
  void WriteDrawingGroup();
  void WriteSheetDrawing();
  // records from the scratch buffer
  uint8_t* Begin(size_t size);
  void Put16(size_t offset, uint16_t v);
  void Put32(size_t offset, uint32_t v);
  void PutDouble(size_t offset, double v);
  void WriteRecord(uint16_t id, size_t size);
  void WriteWord(uint16_t id, uint16_t value);
  void WriteDoubleRecord(uint16_t id, double value);
  void WriteText(uint16_t id, const std::string& text);
  /// A 16-bit counted text of up to 32767 characters, in CONTINUE records past the first.
  void WriteLongText(uint16_t id, const std::string& text);
  uint16_t XFIndex(int style) const;

  TBIFF5& container_;
  TXlManager* manager_;
  TExcelVersion version_ = xvExcel97;
  std::vector<uint8_t> buffer_;
  int sheetIndex_ = -1;
  TXlDataWorksheet* sheet_ = nullptr;
  TSheet* xlsSheet_ = nullptr;
  std::unique_ptr<TXLSStream> stream_;
  std::unique_ptr<TBoundsheetList> boundsheets_;
  TBIFFFontMap fonts_;
  std::vector<int> writtenFonts_;
  // runs of numbers and blanks on one row
  struct TRKEntry {
    uint16_t XF;
    uint32_t RK;
  };
  std::vector<TRKEntry> rkCache_;
  int32_t rkFirst_ = -1, rkLast_ = -1;
  std::vector<uint16_t> blankCache_;
  int32_t blankFirst_ = -1, blankLast_ = -1;
  bool namesWritten_ = false;
  /// A sheet's kept drawing: its objects (with embedded charts) and notes, and its list entries.
  struct TSheetDrawing {
    std::vector<const TRecordData*> Objects, Notes;
    std::vector<char> Member;  ///< by record list index
    bool Dropped = false;
  };
  std::vector<TSheetDrawing> drawings_;                  ///< by sheet index
  std::vector<char> groupMember_;                        ///< globals entries of the drawing group, by index
  std::vector<std::pair<uint16_t, std::string>> group_;  ///< the group's records as written
  bool groupWritten_ = false, drawingWritten_ = false;
  int64_t cellsBeyondCols_ = 0, cellsBeyondRows_ = 0, rowsBeyond_ = 0;
};

}  // namespace lds
