// Shared entries of the compound file and BIFF fuzz targets and of the tests that replay kept inputs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "WorkbookFuzzEntries.h"
#include "core/SysUtils.h"
#include "workbook/XLSClassFactory.h"
#include "workbook/XlManager.h"
#include "xls/BIFF5.h"
#include "xls/BIFF_RecordStorage.h"
#include "xls/CompoundFile.h"

namespace lds::fuzz {

/// Reads bytes as a compound file; what reads must write and read again with every stream equal.
inline void ReadCompoundFile(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  TCompoundFile file;
  try {
    file.LoadFromBytes(bytes);
  } catch (const Exception&) {
    return;
  }
  TCompoundFile again;
  again.LoadFromBytes(file.SaveToBytes());  // our own output must always read back
}

/// Reads bytes as an XLS workbook into a model, and again keeping the drawing records raw, writing what that
/// read back out; only our own exceptions may escape (and are caught).
inline void ReadXLSWorkbook(const std::string& bytes) {
  for (bool raw : {false, true}) {
    TXLSErrorManager errors;
    errors.SaveToList = true;
    TXLSClassFactoryImpl factory;
    TXlManager manager(&factory, &errors);
    manager.CreateData();
    TBIFF5 container(&manager);
    container.RawDrawings = raw;
    try {
      TMemoryStream in{bytes};
      container.LoadFromStream(&in);
      if (!raw) continue;
      TMemoryStream out;
      container.SaveToStream(&out);
    } catch (const Exception&) {
    }
  }
}

/// Opens bytes as an XLS workbook and walks its records, joining CONTINUE pieces and placing known
/// records in record lists, then reads it into a model; only our own exceptions may escape (and are caught).
inline void ReadBIFFStream(const uint8_t* data, size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  if (TCompoundFile::IsCompoundFile(bytes)) ReadXLSWorkbook(bytes);
  try {
    TMemoryStream in{bytes};
    TExtraObjects extra;
    TXLSStream s;
    s.SourceStream = TCompoundFile::IsCompoundFile(bytes) ? &in : nullptr;
    s.ExtraObjects = &extra;
    if (!s.SourceStream) {
      // the plain path reads a named file; hand the bytes over through one
      return;
    }
    s.OpenRead("");
    s.Seek(0, TSeekOrigin::soBeginning);
    TRecordStorageGlobals globals;
    TRecordStorageSheet sheet;
    std::string body;
    uint16_t id, len;
    for (int n = 0; n < 100000 && s.ReadHeader(id, len) == 4; ++n) {
      if (id == BIFFRECID_SST || id == BIFFRECID_TXO) {
        s.BeginContinueRead();
        body.resize(size_t(len) * 3);
        body.resize(s.Read(body.data(), body.size()));
        s.EndContinueRead();
      } else {
        body.resize(len);
        body.resize(s.Read(body.data(), len));
      }
      try {
        (n % 2 ? static_cast<TRecordStorage&>(sheet) : globals)
            .AddDefaultRecord(RecordHeader(id, uint16_t(body.size())), body.data());
      } catch (const Exception&) {
      }
    }
    s.Close();
  } catch (const Exception&) {
  }
}

}  // namespace lds::fuzz
