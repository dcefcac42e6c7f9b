// Reads the BIFF records of an XLS workbook into the workbook model and the XLS-side record lists: records
// the model holds are taken apart, records of the templates are placed, all others are kept raw.
#include "xls/BIFF_Reader.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/ByteReader.h"
#include "core/SysUtils.h"
#include "core/UStringUtils.h"
#include "core/WideText.h"
#include "workbook/XlManager.h"

namespace lds {

namespace {

// Highest 0-based column an XLS sheet has, column IV. CellInSheet counts cells beyond it as
// skipped, ReadCOLINFO clips a range to it, and ReadMERGEDCELLS refuses an area that reaches past
// it.
constexpr int kMaxBIFFCol = 255;
// NewXF marks this many XFs, counted from the first one made during the read, as Default.
constexpr int kDefaultXFCount = 21;     // the XFs a new workbook starts with
constexpr int kMinXFCount = 16;         // XF 15 is the default cell format of every writer
constexpr uint8_t kChartSheetKind = 2;  // BOUNDSHEET kind of a chart sheet

const char* const kBadRecord = "Bad record in file";

// One place builds the message of a record whose fields do not fit.
[[noreturn]] void BadRecord(const std::string& detail) { throw EXLSError(std::string(kBadRecord) + ": " + detail); }

// A record's data too short for the field read.
void RecordTooShort(const TByteReader& r, size_t offset, size_t count) {
  // Handed to TByteReader as its handler for reads past the end. It leaves by an exception, so a
  // field that does not fit ends the record's handler instead of yielding a value.
  BadRecord(Format("%s of %zu bytes ends before its field at byte %zu (%zu bytes)", r.What(), r.Size(), offset, count));
}

// Checked little-endian reads of a record's data.
class TRecordView : public TByteReader {
public:
  // The size is passed apart from the string because buf_ is reused and often longer than the
  // record in it. Bytes past `size` belong to earlier records, so the view must end there.
  TRecordView(const std::string& data, size_t size, const char* name)
      : TByteReader(data.data(), size, name, &RecordTooShort) {}
  const char* Name() const { return What(); }

  /// A BIFF8 string of `count` characters at `off` starting with its flag byte; moves `off` past it.
  std::string UnicodeString(size_t& off, size_t count) const {
    // Flag bit 0x01 means 16-bit characters, 0x08 formatting runs and 0x04 extra data. The counts
    // of runs and extra bytes stand before the characters, their contents after them. With flag
    // 0x09, 3 characters and 2 runs, `off` moves 1 + 2 + 6 + 8 = 17 bytes.
    uint8_t flag = U8(off++);
    size_t runs = 0, ext = 0;
    if (flag & 0x08) runs = U16(off), off += 2;
    if (flag & 0x04) ext = U32(off), off += 4;
    size_t width = (flag & 0x01) ? 2 : 1;
    std::string_view chars = Bytes(off, count * width);
    off += chars.size();
    // Runs and extra data are passed over unread, yet both are checked against the record's end,
    // so that `off` still points inside the record, or just behind it, for the caller's next read.
    Need(off, runs * 4);
    off += runs * 4;
    Need(off, ext);
    off += ext;
    return width == 2 ? Utf16LEBytesToUtf8(chars) : Latin1ToUtf8(chars);
  }
  /// Characters of a BIFF2-5 string (code page bytes).
  std::string ByteString(size_t off, size_t count) const { return AnsiToUtf8(Bytes(off, count)); }

  // In a BIFF8 string an 8-bit character is the low byte of a UTF-16 unit, so it is widened as
  // Latin-1. The code page conversion of ByteString would change characters from 0x80 up.
  static std::string Latin1ToUtf8(std::string_view bytes) {
    std::string s;
    AppendLatin1AsUtf8(s, bytes);
    return s;
  }
};

// Codes outside the list give errUnknown. ReadBOOLERR stores that as it is, while ReadFORMULA
// turns it into errNA.
TXlCellError BIFFErrorToCellError(uint8_t code) {
  switch (code) {
    case 0x00: return errNull;
    case 0x07: return errDiv0;
    case 0x0F: return errValue;
    case 0x17: return errRef;
    case 0x1D: return errName;
    case 0x24: return errNum;
    case 0x2A: return errNA;
    default: return errUnknown;
  }
}

// The number format texts of BIFF2 to BIFF4 files before their own FORMAT records replace them.
const char* const kOldFormats[34] = {
    "General",
    "0",
    "0.00",
    "#,##0",
    "#,##0.00",
    "#,##0\\ _$;\\-#,##0\\ _$",
    "#,##0\\ _$;[Red]\\-#,##0\\ _$",
    "#,##0.00\\ _$;\\-#,##0.00\\ _$",
    "#,##0.00\\ _$;[Red]\\-#,##0.00\\ _$",
    "#,##0\\ \"kr\";\\-#,##0\\ \"kr\"",
    "#,##0\\ \"kr\";[Red]\\-#,##0\\ \"kr\"",
    "#,##0.00\\ \"kr\";\\-#,##0.00\\ \"kr\"",
    "#,##0.00\\ \"kr\";[Red]\\-#,##0.00\\ \"kr\"",
    "0%",
    "0.00%",
    "0.00E+00",
    "#\\ ?/?",
    "#\\ ?\?/?\?",
    "yyyy/mm/dd",
    "dd/mmm/yy",
    "dd/mmm",
    "mmm/yy",
    "h:mm\\ AM/PM",
    "h:mm:ss\\ AM/PM",
    "hh:mm",
    "hh:mm:ss",
    "yyyy/mm/dd\\ hh:mm",
    "##0.0E+0",
    "mm:ss",
    "@",
    "_-* #,##0\\ \"$\"_-;\\-* #,##0\\ \"$\"_-;_-* \"-\"\\ \"$\"_-;_-@_-",
    "_-* #,##0\\ _$_-;\\-* #,##0\\ _$_-;_-* \"-\"\\ _$_-;_-@_-",
    "_-* #,##0.00\\ \"kr\"_-;\\-* #,##0.00\\ \"kr\"_-;_-* \"-\"?\?\\ \"kr\"_-;_-@_-",
    "_-* #,##0.00\\ _$_-;\\-* #,##0.00\\ _$_-;_-* \"-\"?\?\\ _$_-;_-@_-",
};

// Bytes of the formula token at `pos` after its id; -1 for a token whose size is not known here.
int TokenSize(const std::string& t, size_t pos) {
  // The result leaves out the id byte, so a caller steps by 1 plus it. From 0x20 up an id also
  // carries the operand class in bits 5 and 6; folding that away lets one case serve three ids:
  // 0x24, 0x44 and 0x64 all become 0x24.
  uint8_t id = uint8_t(t[pos]);
  if (id >= 0x20) id = uint8_t((id & 0x1F) | 0x20);
  switch (id) {
    case 0x01:
    case 0x02: return 4;
    case 0x17: {  // string: count, flag, characters
      // The count and flag bytes must be there to work out the size, but the characters themselves
      // are not checked here; SharedToCell compares the result with what is left. Three 16-bit
      // characters give 2 + 3 * 2 = 8.
      if (pos + 2 >= t.size()) return -1;
      size_t n = uint8_t(t[pos + 1]);
      return int(2 + n * ((t[pos + 2] & 1) ? 2 : 1));
    }
    case 0x19: {  // attribute; a choose carries its jump table
      if (pos + 3 >= t.size()) return -1;
      uint8_t kind = uint8_t(t[pos + 1]);
      // The jump table has one entry more than the count says: a choose with n = 2 takes 3 + 2 * 3
      // = 9 bytes. Other attributes take 3.
      size_t n = LoadLE16(t.data() + pos + 2);
      return kind & 0x04 ? int(3 + 2 * (n + 1)) : 3;
    }
    case 0x1C:
    case 0x1D: return 1;
    case 0x1E: return 2;
    case 0x1F: return 8;
    case 0x20: return 7;
    case 0x21: return 2;
    case 0x22: return 3;
    case 0x23: return 4;
    case 0x24: return 4;
    case 0x25: return 8;
    case 0x26:
    case 0x27:
    case 0x28: return 6;
    case 0x29: return 2;
    case 0x2A: return 4;
    case 0x2B: return 8;
    case 0x2C: return 4;
    case 0x2D: return 8;
    case 0x39: return 6;
    case 0x3A: return 6;
    case 0x3B: return 10;
    case 0x3C: return 6;
    case 0x3D: return 10;
    // Ids 0x03 to 0x16 are operators that have no bytes of their own. Any id not named here gives
    // -1, because guessing a size would make the walk read operand bytes as tokens.
    default: return id >= 0x03 && id <= 0x16 ? 0 : -1;
  }
}

// A relative row (16-bit) or column (8-bit) of a shared formula made absolute for one cell.
void PutRelRow(std::string& t, size_t off, bool relative, int32_t row) {
  if (!relative) return;
  uint16_t v = ReadLE16(t, off);
  // The stored word is a signed distance from the cell's row: 0xFFFE is -2, so for row 5 the
  // result is 3. The sum is cut to 16 bits, which makes references wrap round the sheet's edge:
  // row 0 with -1 gives 65535.
  PutLE16(t, off, uint16_t(row + int16_t(v)));
}
void PutRelCol(std::string& t, size_t off, int32_t col) {
  // `off` is the column byte and the byte behind it holds the relative flags, 0x40 for the column
  // and 0x80 for the row. The column wraps in 8 bits, as 0 with -1 gives 255. The flags stay set,
  // so the reference remains a relative one.
  uint8_t flags = uint8_t(t[off + 1]);
  if (flags & 0x40) t[off] = char(uint8_t(col + int8_t(t[off])));
}

// The tokens of a shared formula as the expression of the cell at col, row; false when a token is unknown.
bool SharedToCell(std::string& t, int32_t col, int32_t row) {
  // Works in place and token by token, since operand bytes can look like ids. When it returns
  // false the tokens before the unknown one may already be changed, so the caller passes a copy
  // and discards it.
  for (size_t pos = 0; pos < t.size();) {
    uint8_t id = uint8_t(t[pos]);
    int n = TokenSize(t, pos);
    // The whole token must lie inside the string before its bytes are touched; the fixed offsets
    // used below, up to pos + 8, rely on this test.
    if (n < 0 || size_t(n) > t.size() - pos - 1) return false;
    uint8_t base = id >= 0x20 ? uint8_t((id & 0x1F) | 0x20) : id;
    if (base == 0x2C) {  // RefN becomes Ref
      // Subtracting 8 keeps the class bits: 0x2C, 0x4C and 0x6C become 0x24, 0x44 and 0x64. Both
      // forms have 4 operand bytes (row, column, flags), so nothing moves and the formula's length
      // stays the same.
      t[pos] = char(id - 0x08);
      PutRelRow(t, pos + 1, uint8_t(t[pos + 4]) & 0x80, row);
      PutRelCol(t, pos + 3, col);
    } else if (base == 0x2D) {  // AreaN becomes Area
      // The operands are two rows and then two columns of 2 bytes each, so the flags of the first
      // corner are at pos + 6 and those of the second at pos + 8. Each corner is converted by its
      // own flags, as in $A$1:B2.
      t[pos] = char(id - 0x08);
      PutRelRow(t, pos + 1, uint8_t(t[pos + 6]) & 0x80, row);
      PutRelRow(t, pos + 3, uint8_t(t[pos + 8]) & 0x80, row);
      PutRelCol(t, pos + 5, col);
      PutRelCol(t, pos + 7, col);
    }
    pos += 1 + size_t(n);
  }
  return true;
}

}  // namespace

// BIFF has no font 4 and the model keeps an empty font at 4, with one more font in front. BIFF 0,
// 1, 2 become 1, 2, 3, then 3 becomes 5 and 5 becomes 6. A result of -1 means that no such font
// exists.
int BIFFFontToModelFont(int biffIndex) {
  if (biffIndex < 0 || biffIndex == 4) return -1;
  if (biffIndex == 3) return 5;
  return biffIndex + 1;
}

// Inverse of BIFFFontToModelFont for the fonts that have a partner: 1 gives 0, 5 gives 3 and 6
// gives 5. Model font 0 has no record of its own and shares BIFF font 0; the empty model font 4
// gives -1.
int ModelFontToBIFFFont(int modelIndex) {
  if (modelIndex <= 0) return 0;
  if (modelIndex == 4) return -1;
  if (modelIndex == 5) return 3;
  return modelIndex - 1;
}

// ---- construction

TXLSReadII::TXLSReadII(TBIFF5& container)
    : container_(container), manager_(*container.Manager), stream_(std::make_unique<TXLSStream>()) {
  // The initialiser list has dereferenced container.Manager by now, so a reader may only be made
  // for a container with a model. TBIFF5::LoadFromStream tests that first.
  stream_->SaveVBA = container.SaveVBA;
}

TXLSReadII::~TXLSReadII() = default;

// ---- reading

void TXLSReadII::Read(TStream* source) {
  // LoadFromStream makes a new reader for each load. State such as fontMap_, xfRead_ and done_
  // starts from the new object and is not reset here.
  entries_.clear();
  nextEntry_ = -1;
  sheetIndex_ = -1;
  // The file brings its own STYLE records, which HandleRecord collects in the container's Styles.
  // TBIFF5::Clear sets the flag back to true for a workbook that was not read.
  container_.WriteDefaultStyles = false;
  stream_->ExtraObjects = container_.ExtraObjects.get();
  stream_->SourceStream = source;
  // Sized for the version set before the file is opened; ReadRecordData enlarges the buffer when a
  // record needs more.
  buf_.assign(container_.MaxRecSize, '\0');
  // Set up before OpenRead so that the stream is closed on every way out, including an exception
  // from opening it or from a record.
  struct TCloser {
    TXLSStream& s;
    ~TCloser() { s.Close(); }
  } closer{*stream_};
  TExcelVersion v = stream_->OpenRead(container_.FileName);
  // The version decides the layout of nearly every record, so it has to be set before the first
  // one is handled. With xvNone the container keeps the version it had.
  if (v != xvNone) container_.SetVersion(v);
  if (container_.OnProgress) container_.OnProgress(&container_, 0);

  current_ = container_.Globals.get();
  uint16_t id = 0, size = 0;
  // The first header is read only to tell a BIFF4 file, which has a loop of its own. In the other
  // case the stream goes back to 0, so that the first BOF passes through the normal loop like any
  // record.
  if (stream_->ReadHeader(id, size) == 4 && id == BIFFRECID_BOF_BIFF4) {
    ReadBIFF4();
  } else {
    stream_->Seek(0, TSeekOrigin::soBeginning);
    // Ends when a handler sets done_ after the last sheet, when the container is aborted, or when
    // no full header is left. recNo and the offset of the header exist for the error message.
    for (int recNo = 0; !done_; ++recNo) {
      if (container_.Aborted) break;
      int64_t pos = stream_->Position();
      if (stream_->ReadHeader(id_, size_) < 4) break;
      try {
        ReadRecordData();
        ReportProgress();
        // Records between the two custom view marks repeat kinds the sheet itself has, such as its
        // page setup, and would overwrite the sheet's values. Their data has been read by now,
        // which leaves the stream at the next header.
        if (inCustomView_) {
          if (id_ == BIFFRECID_USERSVIEWEND) inCustomView_ = false;
          continue;
        }
        // A record is appended raw unless its handler clears keep_, either because it placed the
        // record itself or because the record is to be dropped. A handler that places a record and
        // leaves keep_ set would store it twice.
        keep_ = true;
        HandleRecord();
        if (keep_) current_->Add(RecordHeader(id_, size_), buf_.data());
        lastKept_ = keep_;
      } catch (const Exception& e) {
        throw EXLSError(Format("Error on reading record # %d, %.4X Offs: %.8X", recNo, unsigned(id_), unsigned(pos)) +
                        "\r" + e.what());
      }
    }
  }
  if (container_.OnProgress) container_.OnProgress(&container_, 100);
}

void TXLSReadII::ReadRecordData() {
  // Ids with the top bit set are taken by the placeholders of the record lists, so a file record
  // with such an id must not get into a list.
  if (id_ & 0x8000) throw EXLSError(kBadRecord);
  // The buffer grows and does not shrink, so handlers must go by size_ and not by buf_.size().
  if (size_ > buf_.size()) buf_.resize(size_);
  if (id_ == BIFFRECID_SST) return;  // the SST handler reads its own pieces
  if (stream_->Read(buf_.data(), size_) < size_)
    BadRecord(Format("the stream ends inside a record of %u bytes", unsigned(size_)));
}

void TXLSReadII::ReportProgress() {
  if (!container_.OnProgress || stream_->StreamSize() <= 0) return;
  int percent = int(std::lround(double(stream_->Position()) / double(stream_->StreamSize()) * 100));
  // At most one call is made for each whole percent, and the number reported only rises.
  if (percent > lastPercent_) {
    lastPercent_ = percent;
    container_.OnProgress(&container_, percent);
  }
}

void TXLSReadII::HandleRecord() {
  const bool v5 = container_.GetVersion() >= xvExcel50;
  const bool v8 = container_.GetVersion() >= xvExcel97;
  // Gives the record to the list's AddDefaultRecord and clears keep_, so that the main loop does
  // not append it again. place5 does so from Excel 5.0 on; records of older files keep keep_ set
  // and are stored raw.
  auto place = [&] {
    keep_ = false;
    current_->AddDefaultRecord(RecordHeader(id_, size_), buf_.data());
  };
  auto place5 = [&] {
    if (v5) place();
  };
  TRecordView r(buf_, size_, "record");
  // A BOF has 0x09 in the low byte and a version in the high byte, so this test before the switch
  // catches the ids of all versions.
  if ((id_ & 0xFF) == 0x09) return ReadBOF();
  switch (id_) {
    case BIFFRECID_EOF: return ReadEOF();
    case BIFFRECID_DIMENSIONS_BIFF2: keep_ = false; return;
    case BIFFRECID_INTEGER_BIFF2:
    case BIFFRECID_NUMBER_BIFF2:
    case BIFFRECID_LABEL_BIFF2: return ReadCell2(id_);
    case BIFFRECID_FORMULA:
    case BIFFRECID_FORMULA_BIFF3:
    case BIFFRECID_FORMULA_BIFF4: return ReadFORMULA();
    case BIFFRECID_SHRFMLA_BIFF5:
    // ReadFORMULA consumes the SHRFMLA that follows its formula. One that arrives here has no
    // formula in front of it and cannot be attached to a cell.
    case BIFFRECID_SHRFMLA: throw EXLSError("Unxepected SHRFMLA");
    case BIFFRECID_CALCCOUNT:
      place5();
      manager_.Workbook->CalcPr.IterateCount = r.U16(0);
      return;
    case BIFFRECID_CALCMODE: {
      place5();
      int16_t mode = int16_t(r.U16(0));
      // The word is signed: 0xFFFF is -1 and becomes model value 2, while 0 and 1 pass unchanged.
      // Any other value leaves the model's setting as it was.
      if (mode >= -1 && mode <= 1) manager_.Workbook->CalcPr.CalcMode = uint8_t(mode == -1 ? 2 : mode);
      return;
    }
    case BIFFRECID_PRECISION:
      place5();
      manager_.Workbook->CalcPr.FullPrecision = r.U16(0) == 1;
      return;
    case BIFFRECID_REFMODE:
      place5();
      // The two sides count the other way round: 0 in the file is 1 in the model, and any other
      // value is 0.
      manager_.Workbook->CalcPr.RefMode = r.U16(0) == 0 ? 1 : 0;
      return;
    case BIFFRECID_DELTA:
      place5();
      manager_.Workbook->CalcPr.IterateDelta = r.F64(0);
      return;
    case BIFFRECID_ITERATION:
      place5();
      manager_.Workbook->CalcPr.Iterate = r.U16(0) == 1;
      return;
    case BIFFRECID_PROTECT: return ReadPROTECT();
    case BIFFRECID_PASSWORD:
      // The same record id serves the workbook and its sheets. In the globals the record is
      // placed; in a sheet keep_ stays set, so it is kept raw in addition to the model's value.
      if (sheetIndex_ < 0) {
        place();
        manager_.Workbook->WorkbookProtection.WorkbookPassword = r.U16(0);
      } else {
        Sheet().SheetProtection.Password = r.U16(0);
      }
      return;
    case BIFFRECID_HEADER:
    case BIFFRECID_FOOTER: return ReadHEADERFOOTER(id_ == BIFFRECID_HEADER);
    case BIFFRECID_EXTERNSHEET:
    case BIFFRECID_NAME:
    case BIFFRECID_EXTERNNAME:
    case BIFFRECID_EXTERNNAME_BIFF34:
    case BIFFRECID_SUPBOOK:
    case BIFFRECID_NAME_BIFF34:
      // No formula layer rebuilds names and links: they stay raw behind their place.
      if (v8) current_->AddPlaceholder(BIFFRECID_PH_NAMES);
      return;
    case BIFFRECID_WINDOWPROTECT:
      place5();
      manager_.Workbook->WorkbookProtection.LockWindows = r.U16(0) == 1;
      return;
    case BIFFRECID_VERTICALPAGEBREAKS:
    case BIFFRECID_HORIZONTALPAGEBREAKS: return ReadPageBreaks(id_ == BIFFRECID_HORIZONTALPAGEBREAKS);
    case BIFFRECID_NOTE:
      if (KeepDrawings()) return;
      keep_ = false;  // comments need the drawing layer
      DrawingDropped();
      if (v5 && sheetIndex_ >= 0) current_->AddPlaceholder(BIFFRECID_PH_VIEW);
      return;
    case BIFFRECID_SELECTION:
      if (v5) ReadSELECTION();
      keep_ = false;
      return;
    case BIFFRECID_DATEMODE:
      place();
      manager_.Workbook->WorkbookPr.Date1904 = r.U16(0) == 1;
      return;
    case BIFFRECID_BACKUP:
      place();
      manager_.Workbook->WorkbookPr.BackupFile = r.U16(0) == 1;
      return;
    case BIFFRECID_REFRESHALL:
      place();
      manager_.Workbook->WorkbookPr.RefreshAllConnections = r.U16(0) == 1;
      return;
    case BIFFRECID_LEFTMARGIN:
    case BIFFRECID_RIGHTMARGIN:
    case BIFFRECID_TOPMARGIN:
    case BIFFRECID_BOTTOMMARGIN: {
      // Before Excel 5.0, or outside a sheet, the record stays raw. Otherwise the four margins go
      // to the model, and the list gets the margins placeholder in their stead.
      if (!v5 || sheetIndex_ < 0) return;
      current_->AddPlaceholder(BIFFRECID_PH_MARGINS);
      keep_ = false;
      double m = r.F64(0);
      TXlPageMargins& pm = Sheet().PageMargins;
      (id_ == BIFFRECID_LEFTMARGIN    ? pm.Left
       : id_ == BIFFRECID_RIGHTMARGIN ? pm.Right
       : id_ == BIFFRECID_TOPMARGIN   ? pm.Top
                                      : pm.Bottom) = m;
      return;
    }
    case BIFFRECID_PRINTHEADERS:
    case BIFFRECID_PRINTGRIDLINES:
    case BIFFRECID_GRIDSET:
    case BIFFRECID_HCENTER:
    case BIFFRECID_VCENTER: {
      place5();
      if (sheetIndex_ < 0) return;
      bool on = r.U16(0) == 1;
      TXlPrintOptions& po = Sheet().PrintOptions;
      (id_ == BIFFRECID_PRINTHEADERS     ? po.Headings
       : id_ == BIFFRECID_PRINTGRIDLINES ? po.GridLines
       : id_ == BIFFRECID_GRIDSET        ? po.GridLinesSet
       : id_ == BIFFRECID_HCENTER        ? po.HorizontalCentered
                                         : po.VerticalCentered) = on;
      return;
    }
    case BIFFRECID_FILEPASS:
      keep_ = false;
      // Without an error manager there is nowhere to report to, so the text for code 1002 is
      // thrown at once. Otherwise RefuseFILEPASS also learns whether a password is at hand, from
      // WritePassword or from the callback.
      if (!manager_.Errors) throw EXLSError("E" + TXLSErrorManager::ErrorCodeText("", 1002));
      RefuseFILEPASS(std::string_view(buf_.data(), size_),
                     !container_.WritePassword.empty() || bool(container_.OnPassword), *manager_.Errors);
      return;
    case BIFFRECID_FONT:
    case BIFFRECID_FONT_BIFF34:
      // The FONT id is used by BIFF2 and again from Excel 5.0 on, and ReadFONT tells these layouts
      // apart by version. Only a BIFF3/4 font id in a file older than 5.0 goes to ReadFONT34.
      return container_.GetVersion() >= xvExcel50 || id_ == BIFFRECID_FONT ? ReadFONT() : ReadFONT34();
    case BIFFRECID_WINDOW1:
      if (v8 && sheetIndex_ < 0) ReadWINDOW1();
      return;
    case BIFFRECID_PANE: keep_ = false; return ReadPANE();
    case BIFFRECID_CODEPAGE:
    case BIFFRECID_HIDEOBJ:
    case BIFFRECID_GUTS: return place5();
    case BIFFRECID_DEFCOLWIDTH:
      keep_ = false;
      if (v5 && sheetIndex_ >= 0) Sheet().SheetFormatPr.BaseColWidth = r.U16(0);
      return;
    case BIFFRECID_FILESHARING:
      keep_ = false;
      container_.SetFileSharing(std::string(buf_.data(), size_));
      return;
    case BIFFRECID_WRITEACCESS: return ReadWRITEACCESS();
    case BIFFRECID_SAVERECALC:
      place5();
      manager_.Workbook->CalcPr.CalcOnSave = r.U16(0) == 1;
      return;
    case BIFFRECID_COLINFO: return ReadCOLINFO();
    case BIFFRECID_RK_OLD:
    case BIFFRECID_RK: return ReadRK();
    case BIFFRECID_MULRK: return ReadMULRK();
    case BIFFRECID_WSBOOL:
      if (sheetIndex_ < 0 || !v5) return;
      place();
      {
        uint16_t w = r.U16(0);
        TXlSheetPr& sp = Sheet().SheetPr;
        sp.PageSetupPr.AutoPageBreaks = w & 0x0001;
        sp.PageSetupPr.FitToPage = w & 0x0100;
        sp.OutlinePr.ApplyStyles = w & 0x0020;
        sp.OutlinePr.SummaryBelow = w & 0x0040;
        sp.OutlinePr.SummaryRight = w & 0x0080;
      }
      return;
    case BIFFRECID_BOUNDSHEET: return ReadBOUNDSHEET();
    case BIFFRECID_COUNTRY:
      if (v8) place();
      return;
    case BIFFRECID_PALETTE: return ReadPALETTE();
    case BIFFRECID_FNGROUPCOUNT:
    case BIFFRECID_DSF:
    case BIFFRECID_PROT4REV:
    case BIFFRECID_RECALCID: return place();
    case BIFFRECID_SETUP:
      if (v5 && sheetIndex_ >= 0) ReadSETUP();
      return;
    case BIFFRECID_MULBLANK: return ReadMULBLANK();
    // Several of these describe the file they came from: INDEX, DBCELL and EXTSST hold positions
    // in the stream, and XFCRC a checksum over the XFs. Kept raw, they would no longer match once
    // the records around them are written anew.
    case BIFFRECID_DBCELL:
    case BIFFRECID_INDEX:
    case BIFFRECID_EXTSST:
    case BIFFRECID_USERBVIEW:
    case BIFFRECID_BOOKEXT:
    case BIFFRECID_XFCRC:
    case BIFFRECID_XFEXT:
    case BIFFRECID_COMPAT12:
    case BIFFRECID_TABLESTYLES:
    case BIFFRECID_STYLEEXT:
    case BIFFRECID_THEME:
    case BIFFRECID_MTRSETTINGS:
    case BIFFRECID_COMPRESSPICTURES:
    case BIFFRECID_FORCEFULLCALCULATION: keep_ = false; return;
    case BIFFRECID_BOOKBOOL: {
      place();
      current_->AddPlaceholder(BIFFRECID_PH_STYLES);
      uint16_t w = r.U16(0);
      // Bit 0 says not to save the link values, hence the negation; bits 5 and 6 are the update
      // mode. A word of 0x0041 gives false and (0x41 >> 5) & 3 = 2.
      manager_.Workbook->WorkbookPr.SaveExternalLinkValues = !(w & 1);
      manager_.Workbook->WorkbookPr.UpdateLinks = uint8_t((w >> 5) & 3);
      return;
    }
    case BIFFRECID_XF: keep_ = false; return v8 ? ReadXF() : ReadXF5();
    case BIFFRECID_MERGEDCELLS: return ReadMERGEDCELLS();
    case BIFFRECID_MSODRAWINGGROUP:
    case BIFFRECID_MSODRAWING:
    case BIFFRECID_MSODRAWINGSELECTION:
    case BIFFRECID_OBJ:
    case BIFFRECID_TXO:
      // Drawings, their objects and text boxes need the drawing layer; kept together or not at all.
      if (!KeepDrawings()) {
        keep_ = false;
        DrawingDropped();
        if (id_ == BIFFRECID_MSODRAWINGGROUP) current_->AddPlaceholder(BIFFRECID_PH_DRAWINGGROUP);
        if (id_ == BIFFRECID_MSODRAWING && sheetIndex_ >= 0) current_->AddPlaceholder(BIFFRECID_PH_VIEW);
      }
      return;
    case BIFFRECID_CONTINUE:
      keep_ = lastKept_;  // a CONTINUE goes where its record went
      return;
    case BIFFRECID_SST: return ReadSST();
    case BIFFRECID_LABELSST: return ReadLABELSST();
    case BIFFRECID_USERSVIEWBEGIN:
      keep_ = false;
      inCustomView_ = true;
      return;
    case BIFFRECID_DIMENSIONS: return ReadDIMENSIONS();
    case BIFFRECID_BLANK: return ReadBLANK();
    case BIFFRECID_NUMBER: return ReadNUMBER();
    case BIFFRECID_BOOLERR: return ReadBOOLERR();
    case BIFFRECID_LABEL: return ReadLABEL();
    case BIFFRECID_ROW: return ReadROW();
    case BIFFRECID_DEFAULTROWHEIGHT:
      keep_ = false;
      if (v5 && sheetIndex_ >= 0) Sheet().SheetFormatPr.DefaultRowHeight = r.U16(2);
      return;
    case BIFFRECID_WINDOW2: return ReadWINDOW2();
    case BIFFRECID_XF_BIFF3:
    case BIFFRECID_XF_BIFF4: return ReadXF34();
    case BIFFRECID_STYLE:
      keep_ = false;
      container_.Styles->Add(buf_.data(), size_, v8);
      return;
    case BIFFRECID_FORMAT_BIFF23:
    case BIFFRECID_FORMAT: return ReadFORMAT();
    case BIFFRECID_SHEETEXT: return ReadSHEETEXT();
    case BIFFRECID_FEATHDR: return ReadFEATHDR();
    case BIFFRECID_STRING:
    case BIFFRECID_ARRAY: keep_ = false; return;  // STRING and ARRAY without their formula
    case BIFFRECID_CONDFMT:
    case BIFFRECID_CF:
    case BIFFRECID_DVAL:
    case BIFFRECID_HLINK:
    case BIFFRECID_DV:
    case BIFFRECID_HLINKTOOLTIP:
      // No layer rebuilds conditional formats, hyperlinks and validations: raw, behind pane and selection.
      if (v8 && sheetIndex_ >= 0) current_->AddPlaceholder(BIFFRECID_PH_VIEW);
      return;
    // keep_ is still set, so a record of unknown kind is appended raw at the place in the list
    // where it was met.
    default: return;
  }
}

// A substream whose records no layer here takes (`what`: a chart, a macro sheet): skipped up to its own EOF, or
// kept raw in the current list with its BOF (already in the buffer) when `keep` is set.
void TXLSReadII::SkipSubstream(bool keep, const std::string& what) {
  if (keep) current_->Add(RecordHeader(id_, size_), buf_.data());
  // The BOF already in the buffer counts as the first level. Nested substreams raise and lower the
  // depth, so an EOF inside does not end the skipping early.
  int depth = 1;
  uint16_t id, size;
  while (depth > 0 && stream_->ReadHeader(id, size) == 4) {
    if (keep && (id & 0x8000)) throw EXLSError(kBadRecord);  // would pass for a placeholder
    // From here buf_ no longer holds the BOF. That is fine for the main loop, because ReadBOF has
    // cleared keep_ and nothing is appended from the buffer afterwards.
    if (size > buf_.size()) buf_.resize(size);
    if (stream_->Read(buf_.data(), size) < size) BadRecord("the stream ends inside " + what);
    // Only 0x0009 to 0x0809 count as BOFs. Another id that happens to end in 09 would raise the
    // depth with no EOF to lower it.
    if ((id & 0xFF) == 0x09 && (id >> 8) <= 8) ++depth;
    if (id == BIFFRECID_EOF) --depth;
    if (keep) current_->Add(RecordHeader(id, size), buf_.data());
  }
  // A kept substream is written back, so it must have its closing EOF. One that is merely skipped
  // may end with the stream.
  if (keep && depth > 0) BadRecord("the stream ends inside " + what);
}

// Drawing records are carried raw only from BIFF8 files, whose layout the written file has.
bool TXLSReadII::KeepDrawings() const {
  return container_.RawDrawings && !biff4_ && container_.GetVersion() >= xvExcel97;
}

void TXLSReadII::DrawingDropped() {
  // Only sets a mark, and only when raw drawings were asked for. ReadEOF turns it into a single
  // warning for the sheet, however many drawing records were dropped.
  if (container_.RawDrawings) drawingsDropped_ = true;
}

// ---- records of the workbook globals

void TXLSReadII::ReadBOF() {
  keep_ = false;
  // Shared formulas are found by cell position alone, so those of one sheet must not be there to
  // match cells of the next.
  shared_.clear();
  TRecordView r(buf_, size_, "BOF");
  uint16_t type = r.U16(2);
  TExcelVersion v = container_.GetVersion();
  switch (type) {
    case 0x0005:
      if (size_ > 256) throw EXLSError("Invalid BOF size");
      if (inSheet_) BadRecord("the workbook globals begin inside a sheet");
      // The word at offset 4 is overwritten in the buffer before the record is placed, so the kept
      // BOF does not carry the file's own value. A shorter BOF has no such word and is left alone.
      if (size_ >= 6) {
        StoreLE16(buf_.data() + 4, 6319);
      }
      current_ = container_.Globals.get();
      current_->AddDefaultRecord(RecordHeader(id_, size_), buf_.data());
      return;
    case 0x0010: {
      if (inSheet_) BadRecord("a worksheet begins inside another sheet");
      // A dialog sheet has the BOF type of a worksheet, so the substream is searched ahead. This
      // must come before nextEntry_ is advanced, as KeepSheetWhole advances it itself and would
      // otherwise take the entry after.
      if (v >= xvExcel50 && SubstreamIsDialog()) return KeepSheetWhole("a dialog sheet");
      TSheet* sheet;
      if (v >= xvExcel50) {
        // Substreams are paired with the BOUNDSHEET records by order. Entry and sheet numbers can
        // differ: when entry 0 is a chart sheet that got no sheet, entry 1 has SheetIndex 0.
        ++nextEntry_;
        if (nextEntry_ >= int(entries_.size()))
          BadRecord(Format("worksheet %d has no BOUNDSHEET record (%zu sheets)", nextEntry_ + 1, entries_.size()));
        const TSheetEntry& e = entries_[size_t(nextEntry_)];
        if (e.SheetIndex < 0 || e.Kind == kChartSheetKind)
          BadRecord("BOUNDSHEET \"" + e.Name + "\" is not a worksheet, its substream is one");
        // From this point handlers see sheetIndex_ >= 0 and direct their values to this sheet
        // instead of the workbook.
        sheetIndex_ = e.SheetIndex;
        sheet = container_.GetSheet(sheetIndex_);
        sheet->SetName(e.Name);
        sheet->BoundsheetIndex = nextEntry_;
        sheet->Hidden = e.Hidden;
        worksheet_ = manager_.Worksheets->GetItems(sheetIndex_);
        worksheet_->Name = e.Name;
        worksheet_->State = e.Hidden;
      } else {
        // BIFF2 to BIFF4 files hold one sheet without a BOUNDSHEET
        if (container_.Sheets->Count() == 0) container_.Sheets->Add(0);
        if (manager_.Worksheets->Count() == 0) manager_.Worksheets->Add(-1);
        sheetIndex_ = 0;
        sheet = container_.GetSheet(0);
        sheet->SetName("Sheet1");
        worksheet_ = manager_.Worksheets->GetItems(0);
        worksheet_->Name = "Sheet1";
      }
      sheet->Filled = true;
      inSheet_ = true;
      // Counted per sheet; ReadEOF reports both in one warning each.
      skippedCells_ = badStyles_ = 0;
      current_ = sheet->Records.get();
      current_->AddDefaultRecord(RecordHeader(id_, size_), buf_.data());
      return;
    }
    case 0x0006: throw EXLSError("Invalid sheet type in file");
    case 0x0040: return KeepSheetWhole("an Excel 4 macro sheet");
    case 0x0020:
      if (!inSheet_) {
        // no chart layer: a chart sheet is kept whole where the drawing group is kept, which its drawing needs
        if (nextEntry_ + 1 < int(entries_.size()) && entries_[size_t(nextEntry_ + 1)].SheetIndex >= 0) {
          // The entry is only looked at here; KeepSheetWhole is what advances nextEntry_.
          const TSheetEntry& e = entries_[size_t(nextEntry_ + 1)];
          if (e.Kind != kChartSheetKind)
            BadRecord("BOUNDSHEET \"" + e.Name + "\" is not a chart sheet, its substream is a chart");
          const int sheet = e.SheetIndex;
          KeepSheetWhole("a chart sheet");
          manager_.Worksheets->GetItems(sheet)->IsChartSheet = true;
          return;
        }
        ++nextEntry_;
        if (nextEntry_ >= int(entries_.size())) BadRecord("a chart has no BOUNDSHEET record");
      }
      // an embedded chart is kept raw with its drawing
      if (inSheet_ && KeepDrawings()) {
        SkipSubstream(true);
        return;
      }
      if (!inSheet_ && container_.RawDrawings)
        WarnDrawings("chart sheet " + entries_[size_t(nextEntry_)].Name);
      else if (inSheet_)
        DrawingDropped();
      SkipSubstream(false);
      // SkipSubstream has consumed the chart's EOF, so ReadEOF does not run for it. If the chart
      // sheet is the last entry, the end of the read has to be noted here.
      if (!inSheet_ && nextEntry_ == int(entries_.size()) - 1) done_ = true;
      return;
    case 0x0100: throw EXLSError("BIFF4 Workbook unhandled");
    default: return;
  }
}

// A worksheet substream whose WSBOOL (before its cells) marks a dialog sheet; the stream stays where it was.
bool TXLSReadII::SubstreamIsDialog() {
  const int64_t start = stream_->Position();
  // The records go into a local string because the caller still needs the BOF in buf_.
  std::string data;
  bool dialog = false;
  uint16_t id, size;
  while (stream_->ReadHeader(id, size) == 4) {
    // WSBOOL stands before the cells, so the search can stop at DIMENSIONS, at the EOF or at a
    // nested BOF. A sheet without WSBOOL counts as a worksheet.
    if (id == BIFFRECID_EOF || id == BIFFRECID_DIMENSIONS || (id & 0xFF) == 0x09) break;
    data.resize(size);
    if (stream_->Read(data.data(), size) < size) break;
    if (id == BIFFRECID_WSBOOL) {
      dialog = size >= 1 && (uint8_t(data[0]) & 0x10);
      break;
    }
  }
  // Put back to just behind the BOF on every path, so that the sheet's records are then read as if
  // nothing had been looked at.
  stream_->Seek(start, TSeekOrigin::soBeginning);
  return dialog;
}

// A sheet of a kind no layer here takes apart (`what` it is, as messages name it): its substream, BOF in the
// buffer, goes raw into its own record list and is written back as it is; its model sheet stays empty.
void TXLSReadII::KeepSheetWhole(const char* what) {
  // SkipSubstream leaves inSheet_ unset and eats the EOF, which works only between sheets. Callers
  // must not have advanced nextEntry_.
  if (inSheet_) BadRecord(std::string(what) + " begins inside another sheet");
  ++nextEntry_;
  if (nextEntry_ >= int(entries_.size()))
    BadRecord(Format("sheet %d, %s, has no BOUNDSHEET record (%zu sheets)", nextEntry_ + 1, what, entries_.size()));
  const TSheetEntry& e = entries_[size_t(nextEntry_)];
  if (e.SheetIndex < 0) BadRecord("BOUNDSHEET \"" + e.Name + "\" is not a sheet with cells, its substream is " + what);
  TSheet* sheet = container_.GetSheet(e.SheetIndex);
  sheet->SetName(e.Name);
  sheet->BoundsheetIndex = nextEntry_;
  sheet->Hidden = e.Hidden;
  sheet->Filled = true;
  TXlDataWorksheet* ws = manager_.Worksheets->GetItems(e.SheetIndex);
  ws->Name = e.Name;
  ws->State = e.Hidden;
  ws->KeptWhole = what;
  // current_ is lent to this sheet's record list while the substream is copied, and put back
  // afterwards.
  TRecordStorageDefault* globals = current_;
  current_ = sheet->Records.get();
  SkipSubstream(true, what);
  current_ = globals;
  // The EOF went by inside SkipSubstream, so the end after the last entry is detected here and not
  // in ReadEOF.
  if (nextEntry_ == int(entries_.size()) - 1) done_ = true;
}

void TXLSReadII::ReadEOF() {
  keep_ = false;
  // Placed with size 0 and no data, whatever size the file's EOF had.
  current_->AddDefaultRecord(RecordHeader(id_, 0), nullptr);
  shared_.clear();
  array_ = {-1, -1, -1, -1, {}};
  if (inSheet_) {
    inSheet_ = false;
    if (skippedCells_ > 0)
      WarnSkipped(CountText(skippedCells_, "cell", "cells") + " beyond column IV in sheet " + worksheet_->Name);
    if (badStyles_ > 0)
      WarnSkipped(CountText(badStyles_, "cell", "cells") + " of sheet " + worksheet_->Name +
                  (badStyles_ == 1 ? " names a cell format the file does not hold; it got the default format"
                                   : " name a cell format the file does not hold; they got the default format"));
    // COLINFO records may come in any order; the columns are sorted once the sheet has all of
    // them.
    worksheet_->Columns.Sort();
    if (drawingsDropped_) WarnDrawings("sheet " + worksheet_->Name + " of an Excel 5.0 file");
    drawingsDropped_ = false;
  } else if (sheetIndex_ < 0 && container_.GetVersion() >= xvExcel50) {
    // This is the EOF of the globals. The padding has to be done before the first sheet, because
    // cells and columns look up their XF while they are read.
    PadXFs();
  }
  // Without entries the file has one substream, so its EOF is the end. With three entries
  // nextEntry_ is -1 at the EOF of the globals, so reading goes on, and 2 at the EOF of the third
  // sheet.
  if (entries_.empty() || nextEntry_ == int(entries_.size()) - 1) done_ = true;
}

// PROTECT: the flag is its first word; other programs write 4 bytes, the list keeps the 2 its template has.
void TXLSReadII::ReadPROTECT() {
  keep_ = false;
  TRecordView r(buf_, size_, "PROTECT");
  // Read before the record is placed, so that a PROTECT of fewer than 2 bytes is refused and the
  // shortened header below finds both its bytes.
  const bool on = r.U16(0) != 0;
  current_->AddDefaultRecord(RecordHeader(id_, 2), buf_.data());
  if (sheetIndex_ < 0)
    manager_.Workbook->WorkbookProtection.LockStructure = on;
  else
    Sheet().SheetProtection.Sheet = on;
}

void TXLSReadII::ReadBOUNDSHEET() {
  keep_ = false;
  current_->AddPlaceholder(BIFFRECID_PH_BOUNDSHEETS);
  TRecordView r(buf_, size_, "BOUNDSHEET");
  TSheetEntry e;
  // The first 4 bytes, the position of the sheet's substream, are not used: ReadBOF matches
  // substreams to these entries by their order. The visibility is in the low 2 bits.
  e.Hidden = r.U8(4) & 3;
  e.Kind = r.U8(5);
  size_t count = r.U8(6);
  if (container_.GetVersion() >= xvExcel97) {
    size_t off = 7;
    e.Name = r.UnicodeString(off, count);
  } else {
    e.Name = r.ByteString(7, count);
  }
  // a chart sheet is a sheet of its own where the drawing group is kept (see ReadBOF)
  if (!(e.Kind & 2) || (e.Kind == kChartSheetKind && KeepDrawings())) {
    if (container_.Sheets->Count() >= 0xFFFF) BadRecord("more sheets than a workbook holds");
    // the XLS-side kinds of a macro sheet (2) and a chart sheet (3) are written as BOUNDSHEET kinds 1 and 2 again
    TSheet* sheet = container_.Sheets->Add(e.Kind == 1 ? 2 : e.Kind == kChartSheetKind ? 3 : 0);
    sheet->SetName(e.Name);
    // The XLS-side sheet and the model's sheet are added in the same step, so one index serves
    // both lists.
    e.SheetIndex = container_.Sheets->Count() - 1;
    TXlDataWorksheet* ws = manager_.Worksheets->Add(-1);
    ws->Name = e.Name;
    ws->State = e.Hidden;
  }
  // An entry without a sheet is recorded too. Leaving it out would shift every later substream to
  // the wrong name.
  entries_.push_back(std::move(e));
}

void TXLSReadII::ReadFONT() {
  keep_ = false;
  const bool v8 = container_.GetVersion() >= xvExcel97;
  const bool v5 = container_.GetVersion() >= xvExcel50;
  TRecordView r(buf_, size_, "FONT");
  auto font = std::make_unique<TXlFont>();
  // Heights are in twentieths of a point: 200 gives 10.
  font->SetSize(r.U16(0) / 20.0);
  uint16_t opt = r.U16(2);
  TXlFontStyles style = 0;
  if (opt & 0x02) style |= FontStyleBit(xfsItalic);
  if (opt & 0x08) style |= FontStyleBit(xfsStrikeOut);
  if (v5) {
    uint16_t colour = r.U16(4);
    // A colour word of 256 or more, such as 0x7FFF, is no palette index and is replaced with index
    // 0.
    font->SetColor(IndexToXlColor(colour >= 256 ? 0 : colour, manager_.StyleSheet->Palette));
    if (r.U16(6) >= 700) style |= FontStyleBit(xfsBold);
    uint16_t esc = r.U16(8);
    font->SetSubSuperscript(esc == 1 ? xssSuperscript : esc == 2 ? xssSubscript : xssNone);
    switch (r.U8(10)) {
      case 0x01: font->SetUnderline(xulSingle); break;
      case 0x02: font->SetUnderline(xulDouble); break;
      case 0x21: font->SetUnderline(xulSingleAccount); break;
      case 0x22: font->SetUnderline(xulDoubleAccount); break;
      default: break;
    }
    font->SetFamily(r.U8(11));
    font->SetCharset(r.U8(12));
    size_t count = r.U8(14);
    if (v8) {
      size_t off = 15;
      font->SetName(r.UnicodeString(off, count));
    } else {
      font->SetName(r.ByteString(15, count));
    }
  } else {
    // BIFF2: height, options, name
    if (opt & 0x01) style |= FontStyleBit(xfsBold);
    if (opt & 0x04) font->SetUnderline(xulSingle);
    font->SetName(r.ByteString(5, r.U8(4)));
  }
  font->SetStyle(style);
  TXlFonts& fonts = manager_.StyleSheet->Fonts;
  // fontMap_ is indexed by BIFF font number and holds model indexes. The fifth FONT record finds
  // four slots filled, so -1 takes slot 4 and the font itself lands in slot 5, the number by which
  // XFs and text runs name it.
  if (fontMap_.size() == 4) fontMap_.push_back(-1);  // BIFF font index 4 does not exist
  fontMap_.push_back(fonts.AddFont(std::move(font))->Index);
  if (fonts.Count() == 4) fonts.Add();  // the empty model font 4 keeps model = BIFF + 1 from index 5 on
}

void TXLSReadII::ReadFONT34() {
  keep_ = false;
  TRecordView r(buf_, size_, "FONT");
  TXlFonts& fonts = manager_.StyleSheet->Fonts;
  if (fonts.Count() == 4) fonts.Add();
  auto font = std::make_unique<TXlFont>();
  font->SetSize(r.U16(0) / 20.0);
  uint16_t opt = r.U16(2);
  TXlFontStyles style = 0;
  // Indexed by option bit. Entry 2 is a filler that the loop passes over: bit 2 is the underline,
  // which is a property of its own and not a style bit.
  const TXlFontStyle bits[] = {xfsBold,    xfsItalic, xfsBold,     xfsStrikeOut,
                               xfsOutline, xfsShadow, xfsCondense, xfsExtend};
  for (int i = 0; i < 8; ++i)
    if (i != 2 && (opt & (1u << i))) style |= FontStyleBit(bits[i]);
  if (opt & 0x04) font->SetUnderline(xulSingle);
  font->SetStyle(style);
  uint16_t colour = r.U16(4);
  font->SetColor(IndexToXlColor(colour >= 256 ? 0 : colour, manager_.StyleSheet->Palette));
  font->SetName(r.ByteString(7, r.U8(6)));
  if (fontMap_.size() == 4) fontMap_.push_back(-1);
  fontMap_.push_back(fonts.AddFont(std::move(font))->Index);
}

void TXLSReadII::ReadFORMAT() {
  keep_ = false;
  TRecordView r(buf_, size_, "FORMAT");
  // ReadBIFF4 gives the container version 5.0 so that the cell handlers fit. Formats do differ, so
  // the real version is restored here for the choice of layout.
  TExcelVersion v = biff4_ ? xvExcel40 : container_.GetVersion();
  // Some programs end the record after the id when the text is empty: no length is no text.
  auto count = [&](size_t off, size_t width) -> size_t {
    return r.Size() <= off ? 0 : width == 1 ? r.U8(off) : r.U16(off);
  };
  auto bytes = [&](size_t off, size_t n) { return n == 0 ? std::string() : r.ByteString(off, n); };
  if (v >= xvExcel97) {
    size_t off = 4, n = count(2, 2);
    manager_.StyleSheet->NumFmts.SetNumFmt(n == 0 ? std::string() : r.UnicodeString(off, n), r.U16(0));
  } else if (v >= xvExcel50) {
    manager_.StyleSheet->NumFmts.SetNumFmt(bytes(3, count(2, 1)), r.U16(0));
  } else {
    // BIFF2 to BIFF4: the texts replace the old built-in ones in order
    AddOldFormats();
    TXlNumberFormats& f = manager_.StyleSheet->NumFmts;
    // Old files number formats by their order alone. If the old texts begin at 50, the third
    // FORMAT record replaces entry 52. Records beyond the end of the list are ignored.
    int id = oldFormatBase_ + oldFormatNext_++;
    std::string text = id_ == BIFFRECID_FORMAT_BIFF23 ? bytes(1, count(0, 1)) : bytes(3, count(2, 1));
    if (id < f.Count()) f.GetItems(id)->SetValue(text);
  }
}

TXlXF* TXLSReadII::NewXF(uint16_t typeProt) {
  TXlDataStyleSheet& ss = *manager_.StyleSheet;
  // Begins with the first font, number format, fill and border, so an XF that names a missing part
  // is still complete. Each caller fills in its parts and then calls UseXF.
  auto xf = std::make_unique<TXlXF>();
  xf->SetFont(ss.Fonts.GetItems(0));
  xf->SetNumFmt(ss.NumFmts.GetItems(0));
  xf->SetFill(ss.Fills.GetItems(0));
  xf->SetBorder(ss.Borders.GetItems(0));
  xf->BIFFTypeProt = typeProt;
  xf->SetProtection(uint8_t(typeProt & 3));
  TXlXF* raw = ss.XFs.GetItems(ss.XFs.AddXF(std::move(xf)));
  // xfRead_ counts the XFs made in this read, padding included. The callers' messages therefore
  // use xfRead_ - 1 as the number of the XF at hand.
  if (xfRead_++ < kDefaultXFCount) raw->Default = true;
  return raw;
}

void TXLSReadII::ReadXF() {
  TRecordView r(buf_, size_, "XF");
  // Checked before NewXF adds anything, so a truncated record raises without leaving a half-filled
  // XF in the list.
  r.Need(0, 20);
  TXlDataStyleSheet& ss = *manager_.StyleSheet;
  const TXlPalette& pal = ss.Palette;
  uint16_t fontIndex = r.U16(0), fmt = r.U16(2);
  TXlXF* xf = NewXF(r.U16(4));
  // The map gives -1 for BIFF font 4, and fonts past its end do not exist. In both cases the XF
  // keeps the first font and a warning names the XF.
  int model = fontIndex < fontMap_.size() ? fontMap_[fontIndex] : -1;
  if (model >= 0)
    xf->SetFont(ss.Fonts.GetItems(model));
  else
    WarnSkipped(Format("XF %d names font %u of %zu", xfRead_ - 1, unsigned(fontIndex), fontMap_.size()));
  // Below 50 an entry in the list is enough, as these ids are built in. From 50 up an entry also
  // needs a text, because one without it says only that the number was mentioned.
  auto held = [&] {
    return fmt < ss.NumFmts.Count() && ss.NumFmts.GetItems(fmt) && (fmt < 50 || ss.NumFmts.GetItems(fmt)->HasValue());
  };
  if (!held() && IsLocaleBuiltInNumFmt(fmt)) {
    // Never stored: the id is kept with no text of ours, so the cell shows the reader's own format again.
    ss.NumFmts.SetNumFmt("", fmt);
    xf->SetNumFmt(ss.NumFmts.GetItems(fmt));
  } else if (held())
    xf->SetNumFmt(ss.NumFmts.GetItems(fmt));
  else
    WarnSkipped(Format("XF %d names number format %u that the file does not hold", xfRead_ - 1, unsigned(fmt)));
  TXlCellAlignment& al = xf->GetAlignment();
  // The low 3 bits are horizontal, bit 3 is the first option and bits 4 to 6 are vertical: 0x2A
  // gives 2, option 1 and 2.
  uint8_t a = r.U8(6);
  al.HorizAlignment = a & 7;
  al.VertAlignment = (a >> 4) & 7;
  al.Options = uint8_t((a & 0x08) ? 1 : 0);
  al.Rotation = r.U8(7);
  uint8_t b = r.U8(8);
  al.Indent = b & 0x0F;
  if (b & 0x10) al.Options |= 2;
  uint16_t styles = r.U16(10), colours = r.U16(12), fillWord = r.U16(18);
  // This double word packs, from the low end, the colours of top, bottom and diagonal (7 bits
  // each), the diagonal style (4 bits) and, from bit 26, the fill pattern.
  uint32_t more = r.U32(14);
  auto fill = std::make_unique<TXlFill>();
  fill->FgColor = IndexToXlColor(fillWord & 0x7F, pal);
  // A background index above 64 is taken as 64. The fill word 0x20C0 holds foreground 0xC0 & 0x7F
  // = 64 and background 0x20C0 >> 7 = 65, which becomes 64.
  fill->BgColor = IndexToXlColor(std::min((fillWord >> 7) & 0x7F, 64), pal);
  uint8_t pattern = uint8_t(more >> 26);
  // Six bits can hold more than the patterns known; a higher number becomes a solid fill instead
  // of an invalid enum value.
  fill->PatternType = pattern <= efpGray0625 ? TXlFillPattern(pattern) : efpSolid;
  // The list takes the fill over, so only the pointer it returns may be used from here on; the
  // same goes for the border below.
  xf->SetFill(static_cast<TXlFill*>(ss.Fills.AddObj(std::move(fill))));
  auto border = std::make_unique<TXlBorder>();
  auto side = [&](TXlBorderSide s, unsigned style, unsigned colour) {
    // A 4-bit style past the last known one becomes a thin line, so the side stays visible and the
    // enum valid.
    border->Sides[s].Style = style <= cbsSlantedDashDot ? TXlCellBorderStyle(style) : cbsThin;
    border->Sides[s].Color = IndexToXlColor(int(colour), pal);
  };
  side(xbsLeft, styles & 0xF, colours & 0x7F);
  side(xbsRight, (styles >> 4) & 0xF, (colours >> 7) & 0x7F);
  side(xbsTop, (styles >> 8) & 0xF, more & 0x7F);
  side(xbsBottom, (styles >> 12) & 0xF, (more >> 7) & 0x7F);
  side(xbsDiagonal, (more >> 21) & 0xF, (more >> 14) & 0x7F);
  // The two colours of this word use bits 0 to 13. The two bits left over go to the border's
  // options.
  if (colours & 0x4000) border->Options |= 1;
  if (colours & 0x8000) border->Options |= 2;
  xf->SetBorder(static_cast<TXlBorder*>(ss.Borders.AddObj(std::move(border))));
  ss.XFEditor->UseXF(xf);
}

void TXLSReadII::ReadXF5() {
  TRecordView r(buf_, size_, "XF");
  TXlDataStyleSheet& ss = *manager_.StyleSheet;
  // From an Excel 5.0 XF the type and protection word, the font and the number format are taken.
  // Alignment, fill and border stay as NewXF set them.
  TXlXF* xf = NewXF(r.U16(4));
  uint16_t fontIndex = r.U16(0), fmt = r.U16(2);
  if (fontIndex < fontMap_.size() && fontMap_[fontIndex] >= 0) xf->SetFont(ss.Fonts.GetItems(fontMap_[fontIndex]));
  if (fmt < ss.NumFmts.Count() && ss.NumFmts.GetItems(fmt)) xf->SetNumFmt(ss.NumFmts.GetItems(fmt));
  ss.XFEditor->UseXF(xf);
}

void TXLSReadII::AddOldFormats() {
  // Both ReadFORMAT and ReadXF34 need the old texts and either may come first, so each calls this;
  // a base that is set shows that the work is done.
  if (oldFormatBase_ >= 0) return;
  TXlNumberFormats& f = manager_.StyleSheet->NumFmts;
  oldFormatBase_ = f.Count();
  for (const char* text : kOldFormats) f.AddNumFmt(text, false);
}

void TXLSReadII::ReadXF34() {
  keep_ = false;
  AddOldFormats();
  TRecordView r(buf_, size_, "XF");
  TXlDataStyleSheet& ss = *manager_.StyleSheet;
  const TXlPalette& pal = ss.Palette;
  const bool v4 = id_ == BIFFRECID_XF_BIFF4;
  TXlXF* xf = NewXF(0);
  uint8_t fontIndex = r.U8(0), fmt = r.U8(1);
  if (fontIndex < fontMap_.size() && fontMap_[fontIndex] >= 0) xf->SetFont(ss.Fonts.GetItems(fontMap_[fontIndex]));
  // The file's format number counts from the first old text, so it is moved by the base. Without
  // that it would pick one of the model's built-in formats.
  if (oldFormatBase_ + fmt < ss.NumFmts.Count()) xf->SetNumFmt(ss.NumFmts.GetItems(oldFormatBase_ + fmt));
  // BIFF4 has one alignment byte here and BIFF3 a 16-bit word. The vertical alignment and the
  // orientation are read for BIFF4 alone.
  uint16_t align = v4 ? r.U8(4) : r.U16(4);
  TXlCellAlignment& al = xf->GetAlignment();
  al.HorizAlignment = align & 7;
  if (align & 0x08) al.Options |= 1;
  if (v4) {
    al.VertAlignment = (align >> 4) & 3;
    uint8_t orient = (align >> 6) & 3;
    // The 2-bit orientation is turned into the rotation numbers that ReadXF takes over directly
    // from a BIFF8 record, where 180 is text turned 90 degrees clockwise.
    al.Rotation = orient == 2 ? 90 : orient == 3 ? 180 : 0;
  }
  uint16_t fillWord = r.U16(6);
  auto fill = std::make_unique<TXlFill>();
  uint8_t pattern = fillWord & 0x3F;
  fill->PatternType = pattern <= efpGray0625 ? TXlFillPattern(pattern) : efpSolid;
  fill->FgColor = IndexToXlColor((fillWord >> 6) & 0x1F, pal);
  fill->BgColor = IndexToXlColor((fillWord >> 11) & 0x1F, pal);
  xf->SetFill(static_cast<TXlFill*>(ss.Fills.AddObj(std::move(fill))));
  auto border = std::make_unique<TXlBorder>();
  // The order of the four border bytes in the record. Each has the style in its low 3 bits and the
  // colour above: 0x41 is style 1 with colour 8.
  const TXlBorderSide sides[4] = {xbsTop, xbsLeft, xbsBottom, xbsRight};
  for (int i = 0; i < 4; ++i) {
    uint8_t b = r.U8(8 + size_t(i));
    border->Sides[sides[i]].Style = TXlCellBorderStyle(b & 7);
    border->Sides[sides[i]].Color = IndexToXlColor(b >> 3, pal);
  }
  xf->SetBorder(static_cast<TXlBorder*>(ss.Borders.AddObj(std::move(border))));
  ss.XFEditor->UseXF(xf);
}

// A file with fewer XFs than every writer's default cell format (XF 15) is padded with default ones.
void TXLSReadII::PadXFs() {
  if (xfRead_ >= kMinXFCount) return;
  TXlDataStyleSheet& ss = *manager_.StyleSheet;
  while (xfRead_ < kMinXFCount) {
    uint16_t typeProt = xfRead_ == 15 ? 0x0001 : 0xFFF5;  // XF 15 is a cell format, the others styles
    TXlXF* xf = NewXF(typeProt);
    // Assign copies from the model's first XF, so the type word given to NewXF is written once
    // more after it.
    xf->Assign(*ss.XFs.GetItems(0));
    xf->BIFFTypeProt = typeProt;
    ss.XFEditor->UseXF(xf);
  }
}

void TXLSReadII::ReadPALETTE() {
  keep_ = false;
  TRecordView r(buf_, size_, "PALETTE");
  // The first 8 palette entries are fixed, and the record's first colour belongs to index 8. At
  // most 66 - 8 = 58 colours are taken; more would have no place in the table.
  int count = std::min<int>(r.U16(0), XLS_PALETTE_SIZE - 8);
  r.Need(2, size_t(count) * 4);
  for (int i = 0; i < count; ++i) {
    uint32_t c = r.U32(2 + size_t(i) * 4) & 0xFFFFFF;
    // Two palettes are filled: the model's, which resolves the colours of fonts, XFs and tabs
    // during the read, and the container's own.
    manager_.StyleSheet->Palette.Set(8 + i, int32_t(c));
    container_.Palette.Set(8 + i, int32_t(c));
  }
}

void TXLSReadII::ReadWINDOW1() {
  keep_ = false;
  TRecordView r(buf_, size_, "WINDOW1");
  current_->AddDefaultRecord(RecordHeader(id_, size_), buf_.data());
  TXlBookViews& views = manager_.Workbook->BookViews;
  TXlBookView* v = views.Count() ? views[0] : views.Add();
  // Window positions are signed, since a window can lie left of or above its parent: 0xFFF6 is
  // -10.
  v->XWindow = int16_t(r.U16(0));
  v->YWindow = int16_t(r.U16(2));
  v->WindowWidth = r.U16(4);
  v->WindowHeight = r.U16(6);
  uint16_t flags = r.U16(8);
  v->Visibility = flags & 1;
  v->Minimized = flags & 2;
  v->ShowHorizontalScroll = flags & 0x08;
  v->ShowVerticalScroll = flags & 0x10;
  v->ShowSheetTabs = flags & 0x20;
  v->ActiveTab = r.U16(10);
  v->FirstSheet = r.U16(12);
  v->TabRatio = r.U16(16);
}

void TXLSReadII::ReadWRITEACCESS() {
  keep_ = false;
  TRecordView r(buf_, size_, "WRITEACCESS");
  std::string data(buf_.data(), size_);
  if (container_.GetVersion() < xvExcel97 && size_ > 0) {
    // widened to the BIFF8 layout: 16-bit count, flag 0, the characters
    size_t n = std::min<size_t>(r.U8(0), size_ - 1);
    // A count byte of 4 with the name John becomes 4, 0, 0 and the four letters. The count is at
    // most 255, so the high byte of the new 16-bit count is 0.
    data = std::string{char(n), '\0', '\0'} + data.substr(1, n);
  }
  // Padding also guarantees the 3 leading bytes that are read next, even for an empty record.
  // Longer data is left as it is.
  if (data.size() < 112) data.resize(112, ' ');
  // the user name: as many characters as the count says and the record holds
  size_t count = LoadLE16(data.data());
  bool wide = data[2] & 1;
  count = std::min(count, (data.size() - 3) / (wide ? 2 : 1));
  std::string_view chars(data.data() + 3, count * (wide ? 2 : 1));
  manager_.Workbook->WriteAccessUserName = wide ? Utf16LEBytesToUtf8(chars) : TRecordView::Latin1ToUtf8(chars);
  current_->AddDefaultRecord(RecordHeader(id_, uint16_t(data.size())), data.data());
}

void TXLSReadII::ReadSST() {
  keep_ = false;
  // The SST and its CONTINUE records as pieces; strings go on across them.
  std::vector<std::string> pieces(1);
  // ReadRecordData stops short of the data for this id, so the stream stands at the first byte of
  // the SST.
  pieces[0].resize(size_);
  if (stream_->Read(pieces[0].data(), size_) < size_) BadRecord("the stream ends inside the SST");
  while (stream_->PeekRecordId() == BIFFRECID_CONTINUE) {
    uint16_t id, size;
    stream_->ReadHeader(id, size);
    std::string p(size, '\0');
    if (stream_->Read(p.data(), size) < size) BadRecord("the stream ends inside a CONTINUE of the SST");
    pieces.push_back(std::move(p));
  }
  size_t piece = 0, pos = 0;
  auto left = [&] { return pieces[piece].size() - pos; };
  // Moves to the next piece that has bytes, passing over empty ones. It is called before each byte
  // and not after, so an SST that ends exactly with its last piece raises nothing.
  auto nextPiece = [&] {
    while (left() == 0) {
      if (++piece >= pieces.size()) throw EXLSError("CONTINUE record is missing in SST");
      pos = 0;
    }
  };
  auto byte = [&]() -> uint8_t {
    nextPiece();
    return uint8_t(pieces[piece][pos++]);
  };
  auto word = [&] {
    // The low byte is read in a statement of its own because C++ does not fix the order of two
    // byte() calls within one expression. dword does the same with its low word.
    uint16_t low = byte();
    return uint16_t(low | byte() << 8);
  };
  auto dword = [&] {
    uint32_t low = word();
    return low | uint32_t(word()) << 16;
  };
  auto skip = [&](uint64_t n) {
    while (n > 0) {
      nextPiece();
      size_t k = size_t(std::min<uint64_t>(n, left()));
      pos += k;
      n -= k;
    }
  };
  size_t total = 0;
  for (const auto& p : pieces) total += p.size();
  // The first number counts the uses of strings by cells; only the second, the number of different
  // strings, is needed.
  dword();
  uint32_t unique = dword();
  // Each string needs at least 3 bytes, a 16-bit count and a flag, so 100 bytes hold no more than
  // 33. A larger claim is refused before the loop starts on it.
  if (unique > total / 3) BadRecord(Format("SST claims %u strings in %zu bytes", unique, total));
  TXlDataSST& sst = *manager_.SST;
  TXlDataStyleSheet& ss = *manager_.StyleSheet;
  std::u16string chars;
  // Each pass adds one string, an empty one included, because LABELSST records name strings by
  // their position.
  for (uint32_t i = 0; i < unique; ++i) {
    size_t count = word();
    uint8_t flag = byte();
    if (flag & ~0x0D) throw EXLSError(Format("STT: Unhandled string type in Read (%.2X)", unsigned(flag)));
    size_t runs = (flag & 0x08) ? word() : 0;
    uint32_t ext = (flag & 0x04) ? dword() : 0;
    chars.clear();
    bool wide = false;
    // A string may be cut by a CONTINUE and go on in the other width. With 10 characters and 6
    // bytes left, 6 8-bit ones are taken; a new flag of 1 then makes the other 4 take 8 bytes.
    // runs and ext come from the first flag and are not affected.
    while (chars.size() < count) {
      if (left() == 0) {
        nextPiece();
        flag = byte();  // a string split over a CONTINUE goes on with a new option byte
      }
      size_t width = (flag & 1) ? 2 : 1;
      // Stays true once any part of the string was 16-bit; the narrow way of storing it below
      // depends on that.
      wide |= width == 2;
      size_t n = std::min(count - chars.size(), left() / width);
      // One byte left in a piece cannot hold a 16-bit character. Without this test the loop would
      // neither advance nor end.
      if (n == 0) BadRecord("a 16-bit character of the SST is split over a CONTINUE");
      const char* p = pieces[piece].data() + pos;
      for (size_t k = 0; k < n; ++k)
        chars.push_back(width == 2 ? char16_t(uint8_t(p[2 * k]) | uint8_t(p[2 * k + 1]) << 8)
                                   : char16_t(uint8_t(p[k])));
      pos += n * width;
    }
    std::vector<TXlFontRun> fontRuns;
    for (size_t k = 0; k < runs; ++k) {
      uint16_t at = word(), font = word();
      int model = font < fontMap_.size() ? fontMap_[font] : -1;
      // A run with an unknown font is left out, but its 4 bytes have been consumed, so the next
      // string still starts at the right place.
      if (model >= 0) fontRuns.push_back({int32_t(at), ss.Fonts.GetItems(model)});
    }
    skip(ext);  // phonetic data is not kept
    if (chars.size() > size_t(XLS_MAX_TEXT_LENGTH)) {
      if (manager_.Errors) manager_.Errors->Warning(Format("SST string %u", i), XLSERR_TEXT_TOO_LONG);
      chars.resize(XLS_MAX_TEXT_LENGTH);
    }
    if (runs > 0) {
      // The string holds its run fonts as users, so that releasing it never frees a font still in use.
      ss.XFEditor->UseFontRuns(fontRuns);
      sst.AppendRichString(Utf16ToUtf8(chars), fontRuns);
    } else if (!wide) {
      // No part was 16-bit, so each unit is below 256 and fits a byte without loss.
      std::string bytes(chars.begin(), chars.end());
      sst.AppendBytes8(bytes);
    } else {
      sst.AppendChars16(chars);
    }
  }
}

// ---- records of a sheet

TXlDataWorksheet& TXLSReadII::Sheet() {
  // Handlers that reach a sheet record before any sheet has begun get an error here, not a null
  // pointer.
  if (!worksheet_) BadRecord("a sheet record outside a sheet");
  return *worksheet_;
}

void TXLSReadII::ReadDIMENSIONS() {
  TExcelVersion v = container_.GetVersion();
  if (v < xvExcel50 || sheetIndex_ < 0) {
    keep_ = false;
    return;
  }
  TRecordView r(buf_, size_, "DIMENSIONS");
  uint32_t r1, r2;
  uint16_t c1, c2;
  // The list holds the BIFF8 layout of 14 bytes. Starting from zeros supplies the upper halves of
  // the row numbers that Excel 5.0 does not store.
  std::string data(14, '\0');
  if (v >= xvExcel97) {
    r1 = r.U32(0), r2 = r.U32(4), c1 = r.U16(8), c2 = r.U16(10);
    data.assign(buf_.data(), 14);
  } else {
    r1 = r.U16(0), r2 = r.U16(2), c1 = r.U16(4), c2 = r.U16(6);
    // Rows grow from 16 to 32 bits, so the first row stays at 0 and the last moves from 2 to 4;
    // the two columns move together from 4 to 8.
    std::memcpy(data.data(), buf_.data(), 2);
    std::memcpy(data.data() + 4, buf_.data() + 2, 2);
    std::memcpy(data.data() + 8, buf_.data() + 4, 4);
  }
  keep_ = false;
  current_->AddDefaultRecord(RecordHeader(BIFFRECID_DIMENSIONS, 14), data.data());
  TXLSCellArea a;
  // The file gives the row and column after the last used ones: rows 0 to 10 and columns 0 to 3
  // become the area 0..9 and 0..2. An empty range, or one larger than 65536 by 256, leaves the
  // area at -1.
  if (r2 > r1 && c2 > c1 && r2 <= 65536 && c2 <= 256) a = {int32_t(r1), int32_t(r2) - 1, int32_t(c1), int32_t(c2) - 1};
  Sheet().SetDimension(a);
}

void TXLSReadII::ReadROW() {
  keep_ = false;
  if (sheetIndex_ < 0) return;
  TRecordView r(buf_, size_, "ROW");
  uint16_t row = r.U16(0);
  uint16_t height = r.U16(6);
  uint16_t style = 0;
  uint8_t flags = 0, level = 0;
  if (container_.GetVersion() >= xvExcel30) {
    uint32_t opt = r.U32(12);
    level = opt & 7;
    if (opt & 0x20) flags |= 1;
    if (opt & 0x40) flags |= 2;
    if (opt & 0x10) flags |= 4;
    // The XF bits mean something only when bit 0x80 says that the row has a format of its own;
    // else the row keeps style 0.
    if (opt & 0x80) style = CellStyle(uint16_t((opt >> 16) & 0x0FFF));
  }
  TXLSCellMMU& cells = *Sheet().Cells;
  // Must come before FindRow, whose result is used without a test: the row has to exist by then.
  cells.SetRowStyle(row, style);
  uint8_t* rec = cells.FindRow(row);
  rec[0] = flags;
  rec[3] = level;
  // Bit 15 is a mark and not part of the height: 0x80FF is stored as 0x00FF, 255 twentieths of a
  // point.
  MMUWrite16(rec + 4, uint16_t(height & 0x7FFF));
}

void TXLSReadII::ReadCOLINFO() {
  keep_ = false;
  if (sheetIndex_ < 0) return;
  TRecordView r(buf_, size_, "COLINFO");
  // Files may name column 256 as the last one, so the end is clipped to 255. A range that starts
  // beyond the clipped end is reported and skipped.
  int first = r.U16(0), last = std::min<int>(r.U16(2), kMaxBIFFCol);
  if (first > last) return WarnSkipped(Format("COLINFO of columns %d to %d", first, int(r.U16(2))));
  uint16_t width = r.U16(4), opt = r.U16(8);
  uint16_t style = CellStyle(r.U16(6));
  TXlDataStyleSheet& ss = *manager_.StyleSheet;
  TXlColumn* c = Sheet().Columns.Add(ss.XFs.GetItems(style));
  ss.XFEditor->UseXFIndex(style);
  c->First = first;
  c->Last = last;
  c->Width = width / 255.0;
  // Bits 8 to 10 hold the outline level, so 0x0200 is level 2. Of the other bits only 0, 1 and 4
  // are taken over.
  c->OutlineLevel = (opt >> 8) & 7;
  c->Flags = uint8_t(opt & 0x13);
}

void TXLSReadII::ReadWINDOW2() {
  if (container_.GetVersion() < xvExcel50 || sheetIndex_ < 0) return;
  keep_ = false;
  std::string data(buf_.data(), size_);
  // The shorter Excel 5.0 record is filled with zeros to the BIFF8 length, which is the form
  // placed in the list.
  if (data.size() < 18) data.resize(18, '\0');
  TRecordView r(data, data.size(), "WINDOW2");
  current_->AddDefaultRecord(RecordHeader(id_, uint16_t(data.size())), data.data());
  TXlDataWorksheet& ws = Sheet();
  TXlSheetView* v = ws.SheetViews.Count() ? ws.SheetViews[0] : ws.AddSheetView();
  uint16_t f = r.U16(0);
  v->ShowFormulas = f & 0x0001;
  v->ShowGridLines = f & 0x0002;
  v->ShowRowColHeaders = f & 0x0004;
  v->ShowZeros = f & 0x0010;
  v->DefaultGridColor = f & 0x0020;
  v->RightToLeft = f & 0x0040;
  v->ShowOutlineSymbols = f & 0x0080;
  v->TabSelected = f & 0x0200;
  // The freeze mark comes from this record; ReadPANE fills in the splits and leaves the state
  // alone.
  if (f & 0x0008) v->Pane.State = 1;
  v->TopLeftCell = CellAreaFromCell(r.U16(4), r.U16(2));
  if (container_.GetVersion() >= xvExcel97) {
    v->ColorId = r.U16(6);
    v->ZoomScaleSheetLayoutView = r.U16(10);
    v->ZoomScaleNormal = r.U16(12);
  }
  if (f & 0x0800) ws.CustomSheetViews.Add()->View = 1;
}

void TXLSReadII::ReadPANE() {
  if (sheetIndex_ < 0) return;
  TRecordView r(buf_, size_, "PANE");
  TXlDataWorksheet& ws = Sheet();
  TXlSheetView* v = ws.SheetViews.Count() ? ws.SheetViews[0] : ws.AddSheetView();
  v->Pane.XSplit = r.U16(0) / 20.0;
  v->Pane.YSplit = r.U16(2) / 20.0;
  v->Pane.TopLeftCell = CellAreaFromCell(r.U16(6), r.U16(4));
  v->Pane.ActivePane = r.U8(8) & 3;
  v->Pane.Present = true;
}

void TXLSReadII::ReadSELECTION() {
  if (sheetIndex_ < 0) return;
  TRecordView r(buf_, size_, "SELECTION");
  uint16_t count = r.U16(7);
  // Checks the whole area list before a selection is added, so a count that does not fit changes
  // nothing in the model.
  r.Need(9, size_t(count) * 6);
  TXlDataWorksheet& ws = Sheet();
  TXlSheetView* v = ws.SheetViews.Count() ? ws.SheetViews[0] : ws.AddSheetView();
  TXlSelection* s = v->Selections.Add();
  s->Pane = r.U8(0) & 3;
  s->ActiveRow = r.U16(1);
  s->ActiveCol = r.U16(3);
  s->ActiveCellId = r.U16(5);
  s->SelectedAreas.Clear();
  for (size_t i = 0; i < count; ++i) {
    size_t off = 9 + i * 6;
    // The record has both 16-bit rows first and then the two column bytes, while AddArea wants
    // column and row of each corner in turn.
    s->SelectedAreas.AddArea(r.U8(off + 4), r.U16(off), r.U8(off + 5), r.U16(off + 2));
  }
}

void TXLSReadII::ReadSETUP() {
  keep_ = false;
  current_->AddDefaultRecord(RecordHeader(id_, size_), buf_.data());
  TRecordView r(buf_, size_, "SETUP");
  TXlDataWorksheet& ws = Sheet();
  TXlPageSetup& p = ws.PageSetup;
  uint16_t flags = r.U16(10);
  p.PaperSize = uint8_t(r.U16(0));
  p.Scale = r.U16(2);
  p.FirstPageNumber = int16_t(r.U16(4));
  p.FitToWidth = r.U16(6);
  p.FitToHeight = r.U16(8);
  p.HorizontalDpi = r.U16(12);
  p.VerticalDpi = r.U16(14);
  ws.PageMargins.Header = r.F64(16);
  ws.PageMargins.Footer = r.F64(24);
  p.Copies = r.U16(32);
  p.PageOrder = flags & 1;
  p.Orientation = (flags & 2) ? 1 : 2;
  p.BlackAndWhite = flags & 8;
  p.Draft = flags & 0x10;
  // Bit 0x20 turns comments on and 0x200 chooses between the two ways of printing them; 0x200
  // alone has no effect.
  p.CellComments = (flags & 0x20) ? ((flags & 0x200) ? 2 : 1) : 0;
  p.Errors = uint8_t((flags >> 10) & 3);
  // This flag says that the printer fields were not set up, so their values are replaced. It has
  // to come after the assignments above, which have filled them from the record.
  if (flags & 4) {
    p.PaperSize = 9;
    p.Scale = 100;
    p.HorizontalDpi = p.VerticalDpi = 600;
    p.Copies = 1;
    p.Orientation = 1;
  }
}

void TXLSReadII::ReadPageBreaks(bool rows) {
  keep_ = false;
  if (sheetIndex_ < 0) return;
  current_->AddPlaceholder(BIFFRECID_PH_PAGEBREAKS);
  TRecordView r(buf_, size_, rows ? "HORIZONTALPAGEBREAKS" : "VERTICALPAGEBREAKS");
  size_t count = r.U16(0);
  const bool v8 = container_.GetVersion() >= xvExcel97;
  // A BIFF8 break has its position and a range, 6 bytes; an older one has the position alone, 2
  // bytes, and gets the full range 0 to 0xFFFF.
  size_t step = v8 ? 6 : 2;
  r.Need(2, count * step);
  TXlPageBreaks& list = rows ? Sheet().RowBreaks : Sheet().ColBreaks;
  for (size_t i = 0; i < count; ++i) {
    size_t off = 2 + i * step;
    TXlBreak* b = list.Add();
    // The file names the first row or column after the break and the model the one before it: 10
    // becomes 9.
    b->Id = int32_t(r.U16(off)) - 1;
    b->Min = v8 ? int32_t(r.U16(off + 2)) - 1 : 0;
    b->Max = v8 ? int32_t(r.U16(off + 4)) - 1 : 0xFFFF;
    b->Man = true;
  }
}

void TXLSReadII::ReadMERGEDCELLS() {
  keep_ = false;
  if (sheetIndex_ < 0) return;
  current_->AddPlaceholder(BIFFRECID_PH_VIEW);
  TRecordView r(buf_, size_, "MERGEDCELLS");
  size_t count = r.U16(0);
  r.Need(2, count * 8);
  TXLSMergedCells& merged = *Sheet().MergedCells;
  for (size_t i = 0; i < count; ++i) {
    size_t off = 2 + i * 8;
    // The record's order, first row, last row, first column, last column, is the order of the
    // struct's members.
    TXLSCellArea a{r.U16(off), r.U16(off + 2), r.U16(off + 4), r.U16(off + 6)};
    if (a.Row1 > a.Row2 || a.Col1 > a.Col2 || a.Col2 > kMaxBIFFCol) {
      WarnSkipped("MERGEDCELLS area " + CellAreaToAreaStr(a));
      continue;
    }
    bool taken = false;
    for (int k = 0; k < merged.Count() && !taken; ++k) {
      TCellArea* m = merged[k];
      // Two areas overlap unless one lies wholly to one side of the other: A1:B2 and B2:C3 share
      // B2. The area met first stays and a later one that touches it is left out, so merged areas
      // remain disjoint, also across several records.
      taken = !(a.Col2 < m->GetCol1() || a.Col1 > m->GetCol2() || a.Row2 < m->GetRow1() || a.Row1 > m->GetRow2());
    }
    if (!taken) merged.AddArea(a);
  }
}

void TXLSReadII::ReadHEADERFOOTER(bool header) {
  keep_ = false;
  if (sheetIndex_ < 0) return;
  if (container_.GetVersion() >= xvExcel50) current_->AddPlaceholder(BIFFRECID_PH_HEADERFOOTER);
  // The text is read from BIFF8 files only. A record without data means an empty header or footer.
  if (container_.GetVersion() < xvExcel97 || size_ == 0) return;
  TRecordView r(buf_, size_, header ? "HEADER" : "FOOTER");
  size_t off = 2, count = r.U16(0);
  // An empty text may end after its length, without the flag byte.
  std::string text = count == 0 ? std::string() : r.UnicodeString(off, count);
  (header ? Sheet().HeaderFooter.OddHeader : Sheet().HeaderFooter.OddFooter) = text;
}

void TXLSReadII::ReadSHEETEXT() {
  if (sheetIndex_ < 0) return;
  TRecordView r(buf_, size_, "SHEETEXT");
  // The index is the low 7 bits. The record itself stays raw in the list, as keep_ is not cleared.
  uint8_t index = r.U8(16) & 0x7F;
  container_.GetSheet(sheetIndex_)->TabColor = index;
  Sheet().SheetPr.TabColor = IndexToXlColor(index, manager_.StyleSheet->Palette);
}

void TXLSReadII::ReadFEATHDR() {
  if (sheetIndex_ < 0) return;
  TRecordView r(buf_, size_, "FEATHDR");
  // kept raw as well: no writer rebuilds the permissions
  if (r.U16(12) != 2) return;
  // The permissions follow only when the header data size says so (all bits set); else the record ends at 19.
  if (r.U32(15) != 0xFFFFFFFF) return;
  uint16_t allowed = r.U16(19);
  container_.GetSheet(sheetIndex_)->ProtectionOptions = allowed;
  TXlSheetProtection& p = Sheet().SheetProtection;
  bool* flags[15] = {&p.Objects,       &p.Scenarios,     &p.FormatCells,        &p.FormatColumns,
                     &p.FormatRows,    &p.InsertColumns, &p.InsertRows,         &p.InsertHyperlinks,
                     &p.DeleteColumns, &p.DeleteRows,    &p.SelectLockedCells,  &p.Sort,
                     &p.AutoFilter,    &p.PivotTables,   &p.SelectUnlockedCells};
  // A set bit permits the action, whereas the model's flags say that it is locked, hence the
  // negation. With 0x0400 only bit 10 is set: SelectLockedCells becomes false and the other 14
  // true.
  for (int i = 0; i < 15; ++i) *flags[i] = !(allowed & (1u << i));
}

// ---- cells

bool TXLSReadII::CellInSheet(int32_t col, int32_t row) {
  // Clears keep_ for its callers, so a cell record does not go raw into the list, whether it is
  // stored or skipped.
  keep_ = false;
  if (sheetIndex_ < 0) BadRecord("a cell outside a sheet");
  if (col > kMaxBIFFCol || row > 0xFFFF) {
    ++skippedCells_;
    return false;
  }
  return true;
}

uint16_t TXLSReadII::CellStyle(uint16_t xf) {
  const TXlXFs& xfs = manager_.StyleSheet->XFs;
  // The model has one XF in front of those of the file, so XF 15 is model style 16. An index the
  // file does not hold gives style 0 and is counted for the warning at the end of the sheet.
  int style = int(xf) + 1;
  if (style >= xfs.Count() || !xfs.GetItems(style)) {
    ++badStyles_;
    return 0;
  }
  return uint16_t(style);
}

void TXLSReadII::ReadBLANK() {
  TRecordView r(buf_, size_, "BLANK");
  uint16_t row = r.U16(0), col = r.U16(2), xf = r.U16(4);
  if (CellInSheet(col, row)) Sheet().Cells->StoreBlank(col, row, CellStyle(xf));
}

void TXLSReadII::ReadMULBLANK() {
  TRecordView r(buf_, size_, "MULBLANK");
  uint16_t row = r.U16(0), first = r.U16(2);
  if (size_ < 6 || size_ % 2) BadRecord(Format("MULBLANK of %u bytes", unsigned(size_)));
  // The record is row, first column, n styles and last column, 6 + 2n bytes. One of 10 bytes has n
  // = 2, and with first column 3 it must name 4 as the last.
  size_t n = size_ / 2 - 3;
  uint16_t last = r.U16(size_ - 2);
  if (n == 0 || size_t(last) + 1 != first + n)
    BadRecord(Format("MULBLANK of %zu cells names columns %u to %u", n, unsigned(first), unsigned(last)));
  for (size_t i = 0; i < n; ++i)
    if (CellInSheet(int32_t(first + i), row))
      Sheet().Cells->StoreBlank(int32_t(first + i), row, CellStyle(r.U16(4 + 2 * i)));
}

void TXLSReadII::ReadNUMBER() {
  TRecordView r(buf_, size_, "NUMBER");
  uint16_t row = r.U16(0), col = r.U16(2), xf = r.U16(4);
  double d = r.F64(6);
  if (CellInSheet(col, row)) Sheet().Cells->StoreFloat(col, row, d, CellStyle(xf));
}

void TXLSReadII::ReadRK() {
  TRecordView r(buf_, size_, "RK");
  uint16_t row = r.U16(0), col = r.U16(2), xf = r.U16(4);
  double d = RKToDouble(r.U32(6));
  if (CellInSheet(col, row)) Sheet().Cells->StoreFloat(col, row, d, CellStyle(xf));
}

void TXLSReadII::ReadMULRK() {
  TRecordView r(buf_, size_, "MULRK");
  uint16_t row = r.U16(0), first = r.U16(2);
  if (size_ < 12 || (size_ - 6) % 6) BadRecord(Format("MULRK of %u bytes", unsigned(size_)));
  // Row, first column and last column take 6 bytes and each cell 6 more, a style and a packed
  // number. A record of 18 bytes has 2 cells, at offsets 4 and 10.
  size_t n = (size_ - 6) / 6;
  uint16_t last = r.U16(size_ - 2);
  if (size_t(last) + 1 != first + n)
    BadRecord(Format("MULRK of %zu cells names columns %u to %u", n, unsigned(first), unsigned(last)));
  for (size_t i = 0; i < n; ++i) {
    size_t off = 4 + 6 * i;
    if (CellInSheet(int32_t(first + i), row))
      Sheet().Cells->StoreFloat(int32_t(first + i), row, RKToDouble(r.U32(off + 2)), CellStyle(r.U16(off)));
  }
}

void TXLSReadII::ReadBOOLERR() {
  TRecordView r(buf_, size_, "BOOLERR");
  uint16_t row = r.U16(0), col = r.U16(2), xf = r.U16(4);
  uint8_t value = r.U8(6), isError = r.U8(7);
  if (!CellInSheet(col, row)) return;
  if (isError)
    Sheet().Cells->StoreError(col, row, BIFFErrorToCellError(value), CellStyle(xf));
  else
    Sheet().Cells->StoreBoolean(col, row, value != 0, CellStyle(xf));
}

void TXLSReadII::ReadLABEL() {
  TRecordView r(buf_, size_, "LABEL");
  uint16_t row = r.U16(0), col = r.U16(2), xf = r.U16(4);
  size_t count = r.U16(6);
  std::string text;
  if (container_.GetVersion() >= xvExcel97) {
    size_t off = 8;
    text = r.UnicodeString(off, count);
  } else {
    text = r.ByteString(8, count);
  }
  // The limit counts UTF-16 units, so the cut is made by Utf16Left and not by the bytes of the
  // UTF-8 text.
  if (CellInSheet(col, row)) Sheet().Cells->StoreString(col, row, Utf16Left(text, XLS_MAX_TEXT_LENGTH), CellStyle(xf));
}

void TXLSReadII::ReadLABELSST() {
  TRecordView r(buf_, size_, "LABELSST");
  uint16_t row = r.U16(0), col = r.U16(2), xf = r.U16(4);
  uint32_t index = r.U32(6);
  if (!CellInSheet(col, row)) return;
  TXlDataSST& sst = *manager_.SST;
  // A cell that names a string outside the table is left out with a warning, because a stored
  // index would be looked up later.
  if (index >= uint32_t(sst.Count()) || !sst.GetItems(int32_t(index)))
    return WarnSkipped(
        Format("LABELSST at %s names string %u of %d", ColRowToRefStr(col, row).c_str(), index, sst.Count()));
  Sheet().Cells->StoreStringSST(col, row, int32_t(index), CellStyle(xf));
}

// BIFF2 INTEGER, NUMBER and LABEL: row, column, three attribute bytes, the value.
void TXLSReadII::ReadCell2(int kind) {
  TRecordView r(buf_, size_, kind == 2 ? "INTEGER" : kind == 3 ? "NUMBER" : "LABEL");
  uint16_t row = r.U16(0), col = r.U16(2);
  if (!CellInSheet(col, row)) return;
  // `kind` is the record id. The three attribute bytes are not used, so the cells get style 0 and
  // values start at byte 7.
  TXLSCellMMU& cells = *Sheet().Cells;
  if (kind == 2)
    cells.StoreFloat(col, row, r.U16(7), 0);
  else if (kind == 3)
    cells.StoreFloat(col, row, r.F64(7), 0);
  else
    cells.StoreString(col, row, r.ByteString(8, r.U8(7)), 0);
}

void TXLSReadII::ReadFORMULA() {
  TRecordView r(buf_, size_, "FORMULA");
  // only BIFF8 tokens are kept; older files keep the cached value
  const bool v8 = container_.GetVersion() >= xvExcel97 && id_ == BIFFRECID_FORMULA;
  const bool biff2 = container_.GetVersion() <= xvExcel21 && id_ == BIFFRECID_FORMULA;
  // BIFF2 has three attribute bytes where later versions have a 16-bit XF, which moves the result
  // from byte 6 to 7. The 15 only fills the variable; the style of such a cell is set to 0 below.
  uint16_t row = r.U16(0), col = r.U16(2), xf = biff2 ? 15 : r.U16(4);
  std::string result(r.Bytes(biff2 ? 7 : 6, 8));
  uint16_t flags = 0;
  std::string tokens;
  if (v8) {
    flags = r.U16(14);
    tokens = std::string(r.Bytes(22, r.U16(20)));
  }
  // Takes the next record only if it has one of the two ids; otherwise the stream is not moved.
  // The calls below follow the order in which these records stand behind a formula: SHRFMLA,
  // ARRAY, TABLE, STRING.
  auto nextRecord = [&](uint16_t want1, uint16_t want2, std::string& data) {
    uint16_t next = stream_->PeekRecordId();
    if (next != want1 && next != want2) return false;
    uint16_t id, size;
    stream_->ReadHeader(id, size);
    data.assign(size, '\0');
    if (stream_->Read(data.data(), size) < size) BadRecord("the stream ends inside a record after a FORMULA");
    return true;
  };
  std::string extra;
  if (nextRecord(BIFFRECID_SHRFMLA, BIFFRECID_SHRFMLA_BIFF5, extra)) {
    TRecordView s(extra, extra.size(), "SHRFMLA");
    // The range comes first, rows as 16-bit and columns as 8-bit numbers; the token length is at 8
    // and the tokens start at 10. The entry stays until the sheet ends, for the other cells that
    // use it.
    shared_.push_back({s.U16(0), s.U16(2), s.U8(4), s.U8(5), std::string(s.Bytes(10, s.U16(8)))});
  }
  std::string arrayData;
  bool hasArray = nextRecord(BIFFRECID_ARRAY, BIFFRECID_ARRAY, arrayData);
  // The first cell of a what-if table: its TABLE record goes with it, before the text result.
  std::string tableData;
  if (nextRecord(BIFFRECID_TABLE, BIFFRECID_TABLE_BIFF2, tableData) && sheetIndex_ >= 0 && v8)
    container_.GetSheet(sheetIndex_)->DataTables[TSheet::CellKey(col, row)] = tableData;
  // A result whose last two bytes are 0xFF is no number. Its first byte then gives the kind: 0
  // text in a STRING record, 1 boolean, 2 error, 3 empty text.
  const bool special = uint8_t(result[6]) == 0xFF && uint8_t(result[7]) == 0xFF && uint8_t(result[0]) < 4;
  std::string text;
  std::string strRec;
  if (special && result[0] == 0 && nextRecord(BIFFRECID_STRING, BIFFRECID_STRING_BIFF2, strRec)) {
    TRecordView s(strRec, strRec.size(), "STRING");
    if (container_.GetVersion() >= xvExcel97) {
      // A long text goes on in CONTINUE records, each starting with the flag byte of its characters.
      const size_t count = s.U16(0);
      std::u16string chars;
      std::string piece = strRec.substr(2), more;
      for (;;) {
        // Every piece starts with its own flag, so the width can change from one to the next. The
        // count is given once, in the STRING record, and says when to stop.
        TRecordView p(piece, piece.size(), "STRING");
        const bool wide = p.U8(0) & 1;
        const size_t n = std::min(count - chars.size(), (piece.size() - 1) / (wide ? 2 : 1));
        std::string_view bytes = p.Bytes(1, n * (wide ? 2 : 1));
        for (size_t k = 0; k < n; ++k)
          chars.push_back(wide ? char16_t(uint8_t(bytes[2 * k]) | uint8_t(bytes[2 * k + 1]) << 8)
                               : char16_t(uint8_t(bytes[k])));
        if (chars.size() >= count) break;
        if (!nextRecord(BIFFRECID_CONTINUE, BIFFRECID_CONTINUE, more))
          BadRecord(Format("STRING of %zu characters ends after %zu", count, chars.size()));
        piece = std::move(more);
      }
      text = Utf16ToUtf8(chars);
    } else if (container_.GetVersion() >= xvExcel30) {
      text = s.ByteString(2, s.U16(0));
    } else {
      text = s.ByteString(1, s.U8(0));
    }
    text = Utf16Left(text, XLS_MAX_TEXT_LENGTH);
  }
  // Tested only after the records that belong to the formula have been consumed; leaving earlier
  // would let them reach HandleRecord on their own.
  if (!CellInSheet(col, row)) return;
  TXLSCellMMU& cells = *Sheet().Cells;
  uint16_t style = biff2 ? 0 : CellStyle(xf);
  TXlCellError error = special && result[0] == 2 ? BIFFErrorToCellError(uint8_t(result[2])) : errUnknown;
  if (error == errUnknown) error = errNA;
  double number;
  std::memcpy(&number, result.data(), 8);
  // For older files the cached result is stored as a plain cell. Kinds 0 and 3 both go to the
  // string branch, where `text` is empty for kind 3.
  if (!v8) {
    if (!special)
      cells.StoreFloat(col, row, number, style);
    else if (result[0] == 1)
      cells.StoreBoolean(col, row, result[2] != 0, style);
    else if (result[0] == 2)
      cells.StoreError(col, row, error, style);
    else
      cells.StoreString(col, row, text, style);
    return;
  }
  // The helper belongs to the cell store and is used again for each formula, so it is cleared
  // first. Its fields are then filled, and StoreFormula takes them over at the end.
  TXLSFormulaHelper& f = cells.Formula();
  f.Clear();
  f.Col = col;
  f.Row = row;
  f.Style = style;
  if (!special)
    f.SetFloatResult(number);
  else if (result[0] == 1)
    f.SetBooleanResult(result[2] != 0);
  else if (result[0] == 2)
    f.SetErrorResult(error);
  else
    f.SetStringResult(text);
  // A formula of 5 bytes with token 0x01 holds only the position of the cell whose SHRFMLA or
  // ARRAY has the real tokens.
  bool expRef = tokens.size() == 5 && tokens[0] == 0x01;
  if (expRef && (flags & 0x08)) {
    const TSharedFormula* sf = nullptr;
    // The search does not stop at the first hit, so where ranges overlap the one read last is
    // used.
    for (const auto& s : shared_)
      if (row >= s.Row1 && row <= s.Row2 && col >= s.Col1 && col <= s.Col2) sf = &s;
    // A copy, since SharedToCell changes the tokens in place and other cells still need the shared
    // ones as they were read.
    std::string own = sf ? sf->Tokens : std::string();
    if (!sf || !SharedToCell(own, col, row))
      throw EXLSError(Format("Fixup error in shared formula at C=%d,R=%d (%s)", int(col), int(row),
                             ColRowToRefStr(col, row).c_str()));
    tokens = own;
  } else if (expRef && hasArray) {
    TRecordView a(arrayData, arrayData.size(), "ARRAY");
    // The tokens start at 14 with their length at 12. Only the first cell is followed by the ARRAY
    // record and gets the range and the tokens; the other cells of the array keep their 5-byte
    // reference to it.
    array_ = {a.U16(0), a.U16(2), a.U8(4), a.U8(5), std::string(a.Bytes(14, a.U16(12)))};
    f.FormulaType = xcftArray;
    f.SetRefArea(array_.Col1, array_.Row1, array_.Col2, array_.Row2);
    tokens = array_.Tokens;
  }
  f.SetBIFFPtgs(reinterpret_cast<const uint8_t*>(tokens.data()), int32_t(tokens.size()));
  cells.StoreFormula();
}

// ---- BIFF4 workbooks of one sheet

void TXLSReadII::ReadBIFF4() {
  AddOldFormats();
  stream_->Seek(0, TSeekOrigin::soBeginning);
  container_.Sheets->ClearAll();
  container_.Sheets->Add(0);
  worksheet_ = manager_.Worksheets->Add(-1);
  worksheet_->Name = "Sheet1";
  sheetIndex_ = 0;
  // Lets the shared handlers read BIFF4 cells by their Excel 5.0 layout. biff4_ marks the
  // difference where it matters, in ReadFORMAT and KeepDrawings.
  container_.SetVersion(xvExcel50);
  biff4_ = true;
  for (int recNo = 0;; ++recNo) {
    int64_t pos = stream_->Position();
    if (stream_->ReadHeader(id_, size_) < 4 || id_ == BIFFRECID_EOF) break;
    // A record above the size limit ends the loop quietly, and what was read until then stays.
    if (size_ > container_.MaxRecSize) break;
    try {
      ReadRecordData();
      ReportProgress();
      keep_ = false;
      switch (id_) {
        case BIFFRECID_COLINFO: ReadCOLINFO(); break;
        case BIFFRECID_PALETTE: ReadPALETTE(); break;
        case BIFFRECID_MULRK: ReadMULRK(); break;
        case BIFFRECID_MULBLANK: ReadMULBLANK(); break;
        case BIFFRECID_BLANK: ReadBLANK(); break;
        case BIFFRECID_NUMBER: ReadNUMBER(); break;
        case BIFFRECID_LABEL: {
          TRecordView r(buf_, size_, "LABEL");
          uint16_t row = r.U16(0), col = r.U16(2), xf = r.U16(4);
          std::string text = r.ByteString(8, r.U16(6));
          if (CellInSheet(col, row)) worksheet_->Cells->StoreString(col, row, text, CellStyle(xf));
          break;
        }
        case BIFFRECID_BOOLERR: ReadBOOLERR(); break;
        case BIFFRECID_ROW: ReadROW(); break;
        case BIFFRECID_FONT_BIFF34: ReadFONT34(); break;
        case BIFFRECID_RK: ReadRK(); break;
        case BIFFRECID_FORMAT: ReadFORMAT(); break;
        case BIFFRECID_XF_BIFF4:
        case BIFFRECID_XF_BIFF3: ReadXF34(); break;
        // Nothing is appended to the record lists in this loop, so a record without a case leaves
        // no trace.
        default: break;
      }
    } catch (const Exception& e) {
      throw EXLSError(Format("Error on reading record # %d, %.4X Offs: %.8X", recNo, unsigned(id_), unsigned(pos)) +
                      "\r" + e.what());
    }
  }
}

void TXLSReadII::WarnSkipped(const std::string& what) {
  // Without an error manager the warning is dropped. Callers use this where the read goes on, not
  // where it fails.
  if (manager_.Errors) manager_.Errors->Warning(what, XLSERR_RECORD_SKIPPED);
}

void TXLSReadII::WarnDrawings(const std::string& where) {
  if (manager_.Errors) manager_.Errors->Warning(where, XLSERR_DRAWINGS_LEFT_OUT);
}

}  // namespace lds
