// The XLS container: globals records, sheets, STYLE copies and kept storages, read and written through the
// BIFF record stream.
#include "xls/BIFF5.h"

#include "core/ByteReader.h"
#include "xls/BIFF_Reader.h"
#include "xls/BIFF_Writer.h"
#include "workbook/XlManager.h"

namespace lds {

namespace {

// A sheet index after `delta` sheets were inserted (> 0) or deleted (< 0) at `index`; -1 when its sheet is gone.
int ShiftedSheet(int sheet, int index, int delta) {
  if (sheet < index) return sheet;
  if (delta > 0) return sheet + delta;
  if (sheet < index - delta) return -1;
  return sheet + delta;
}

}  // namespace

// ---- TStyles ----

void TStyles::Add(const void* data, size_t size, bool biff8) {
  const auto* p = static_cast<const uint8_t*>(data);
  if (size < 4) throw EXLSError("STYLE record of " + std::to_string(size) + " bytes is too short");
  uint16_t xf = uint16_t(p[0] | p[1] << 8);
  size_t keep = 4;
  if ((xf & 0xF000) == 0) {
    size_t name = 0;
    if (!biff8) {
      keep = 3, name = p[2];  // Excel 5.0: a length byte and 8-bit characters
    } else if (uint16_t count = uint16_t(p[2] | p[3] << 8); count > 0) {
      if (size < 5) throw EXLSError("STYLE record of " + std::to_string(size) + " bytes lacks its name");
      uint8_t flag = p[4];
      name = flag == 0 ? count + 1u : flag == 1 ? count * 2u + 1 : count;
    }
    keep += name;
    if (keep > size)
      throw EXLSError("STYLE record of " + std::to_string(size) + " bytes is shorter than its name of " +
                      std::to_string(name) + " bytes");
  }
  items_.emplace_back(reinterpret_cast<const char*>(p), keep);
}

// ---- TBIFF5 ----

TBIFF5::TBIFF5(TXlManager* manager) : Manager(manager) {
  Globals = std::make_unique<TRecordStorageGlobals>();
  ExtraObjects = std::make_unique<TExtraObjects>();
  Styles = std::make_unique<TStyles>();
  Sheets = std::make_unique<TSheets>(this);
  Sheets->Add(0);
  SetVersion(xvExcel97);
}

TBIFF5::~TBIFF5() = default;

void TBIFF5::Clear() {
  Globals->SetDefaultData();
  WriteDefaultStyles = true;
  Sheets->Reset();
  Styles->Clear();
  ExtraObjects->Clear();
  Palette.Reset();
  FileSharing.clear();
  Aborted = false;
  VersionRead = xvNone;
}

void TBIFF5::SetVersion(TExcelVersion version) {
  version_ = version;
  MaxRecSize = version < xvExcel97 ? 2080 : MAXRECSZ_97;
}

void TBIFF5::LoadFromFile() {
  LoadFromStream(nullptr);
  VersionRead = version_;
}

void TBIFF5::LoadFromStream(TStream* stream) {
  Clear();
  Sheets->ClearAll();
  try {
    if (!Manager) throw EXLSError("Reading an XLS workbook needs its model");
    TXLSReadII reader(*this);
    reader.Read(stream);
  } catch (...) {
    if (Sheets->Count() == 0) {
      Clear();
      Sheets->Reset();
    }
    throw;
  }
  if (Sheets->Count() == 0) {
    Clear();
    Sheets->Reset();
  }
  if (OnAfterRead) OnAfterRead(this);
  for (int i = 0; i < Sheets->Count(); ++i) Sheets->GetSheet(i)->CopyDimensions();
}

void TBIFF5::SaveToFile() { SaveToStream(nullptr); }

void TBIFF5::SaveToStream(TStream* stream) {
  if (version_ == xvExcel21 || version_ == xvExcel30) throw EXLSError("Can not write Excel 2.1/3.0 files");
  Aborted = false;
  if (OnProgress) {
    OnProgress(this, 0);
    RecordsToWrite = 0;
    RecordsWritten = 0;
    for (int i = 0; i < Sheets->Count(); ++i) RecordsToWrite += Sheets->GetSheet(i)->Records->Count();
  }
  TXLSWriteII writer(*this);
  writer.Write(stream);
  if (OnProgress) OnProgress(this, 100);
}

int TBIFF5::FindSheet(const std::string& name, int& count) const {
  int i = Sheets->FindByName(name);
  count = i >= 0 ? Sheets->Count() : 0;
  return i;
}

void TBIFF5::AdjustSheetIndexes(int index, int delta) {
  if (delta == 0) return;
  // the SUPBOOK of this workbook's own sheets: sheet count, then 01 04
  int supbook = -1, internal = -1;
  for (int i = 0; i < Globals->Count(); ++i) {
    PRecordData r = Globals->GetItems(i);
    if (!r) continue;
    if (r->RecId == BIFFRECID_SUPBOOK) {
      ++supbook;
      if (r->Data.size() == 4 && uint8_t(r->Data[2]) == 0x01 && uint8_t(r->Data[3]) == 0x04) {
        internal = supbook;
        PutLE16(r->Data, 0, uint16_t(std::max(0, int(ReadLE16(r->Data, 0)) + delta)));
      }
    } else if (r->RecId == BIFFRECID_EXTERNSHEET && internal >= 0 && r->Data.size() >= 2) {
      size_t count = ReadLE16(r->Data, 0);
      for (size_t k = 0; k < count && 2 + 6 * (k + 1) <= r->Data.size(); ++k) {
        size_t off = 2 + 6 * k;
        if (ReadLE16(r->Data, off) != internal) continue;
        int first = ReadLE16(r->Data, off + 2), last = ReadLE16(r->Data, off + 4);
        if (first >= 0xFFFE || last >= 0xFFFE) continue;  // workbook-level or already invalid
        int nf = ShiftedSheet(first, index, delta), nl = ShiftedSheet(last, index, delta);
        if (nf < 0 && nl < 0) {
          // every sheet of the reference is gone
          if (last < index - delta) nf = nl = 0xFFFF;
        }
        if (nf < 0) nf = index;      // the range now starts at the sheet after the deleted ones
        if (nl < 0) nl = index - 1;  // or ends at the sheet before them
        if (nf != 0xFFFF && nl < nf) nf = nl = 0xFFFF;
        PutLE16(r->Data, off + 2, uint16_t(nf));
        PutLE16(r->Data, off + 4, uint16_t(nl));
      }
    } else if (r->RecId == BIFFRECID_NAME && r->Data.size() >= 10) {
      int itab = ReadLE16(r->Data, 8);  // 1-based sheet of a local name, 0 for a global one
      if (itab == 0) continue;
      int sheet = ShiftedSheet(itab - 1, index, delta);
      if (sheet < 0) {
        // its sheet is gone: the name stays (formulas refer to names by position), hidden and global
        PutLE16(r->Data, 0, uint16_t(ReadLE16(r->Data, 0) | 0x0001));
        PutLE16(r->Data, 8, 0);
      } else {
        PutLE16(r->Data, 8, uint16_t(sheet + 1));
      }
    }
  }
}

void TBIFF5::AddSheet() { Sheets->Add(0); }

void TBIFF5::InsertSheet(int index) { Sheets->Insert(index); }

void TBIFF5::DeleteSheet(int index) { Sheets->Delete(index, false); }

void TBIFF5::ReplaceSheet(int index) { Sheets->Replace(index); }

void TBIFF5::SetSheetName(int index, const std::string& name) {
  if (index >= 0 && index < Sheets->Count()) Sheets->GetSheet(index)->SetName(name);
}

}  // namespace lds
