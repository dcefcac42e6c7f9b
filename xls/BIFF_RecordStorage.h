// Raw BIFF records of the workbook globals and of each sheet, kept in file order around a default template.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "xls/BIFF_Stream.h"

namespace lds {

/// One record in memory: id, then its data (the data size is Data.size()).
struct TRecordData {
  uint16_t RecId = 0;
  std::string Data;
  uint16_t Length() const { return uint16_t(Data.size()); }
};
using PRecordData = TRecordData*;

/// Record id and size packed as the lists take them: id in the low 16 bits, size in the high 16 bits.
constexpr uint32_t RecordHeader(uint16_t id, uint16_t size) { return uint32_t(id) | uint32_t(size) << 16; }

/// An ordered list of owned records; entries of a default list may be empty (moved out).
class TBaseRecordStorage {
public:
  TBaseRecordStorage() = default;
  virtual ~TBaseRecordStorage() = default;
  TBaseRecordStorage(const TBaseRecordStorage&) = delete;
  TBaseRecordStorage& operator=(const TBaseRecordStorage&) = delete;
  virtual const char* ClassName() const { return "TBaseRecordStorage"; }

  virtual void Clear();
  virtual void WriteRecords(TXLSStream& stream);

  /// Copies a record (header: id | size << 16; data holds size bytes or is nullptr for zeros) and appends it.
  PRecordData Add(uint32_t header, const void* data);
  PRecordData AddData(uint16_t id, std::string_view data);
  int IndexOf(uint16_t id) const;
  int Count() const { return int(items_.size()); }
  PRecordData GetItems(int index) const { return items_.at(size_t(index)).get(); }
  /// Replaces the entry; the old block is handed back.
  std::unique_ptr<TRecordData> SetItems(int index, std::unique_ptr<TRecordData> block);
  void WriteRecord(int index, TXLSStream& stream);
  int64_t TotalSize() const;
  void ReplaceData(int index, uint16_t size, const void* data);
  void CopyTo(TBaseRecordStorage& other) const;

protected:
  std::vector<std::unique_ptr<TRecordData>> items_;
};

/// A record list with the operations of its default template.
class TRecordStorage : public TBaseRecordStorage {
public:
  const char* ClassName() const override { return "TRecordStorage"; }
  virtual void SetDefaultData() = 0;
  virtual int SheetIndex() const = 0;
  virtual void AddDefaultRecord(uint32_t header, const void* data) = 0;
  virtual void AddPlaceholder(uint16_t id) = 0;
};

/// A record list that pulls records of known ids into the places of its default template.
class TRecordStorageDefault : public TRecordStorage {
public:
  TRecordStorageDefault();
  const char* ClassName() const override { return "TRecordStorageDefault"; }
  void Clear() override;
  void AddDefaultRecord(uint32_t header, const void* data) override;
  void AddPlaceholder(uint16_t id) override;
  virtual void SetKnownRecord(uint16_t key, PRecordData block);

  /// Appends a new default of that size (zeros) for the caller to fill.
  PRecordData AddDefault(uint16_t id, uint16_t size);
  PRecordData AddDefaultWord(uint16_t id, uint16_t value);
  /// Fills the (emptied) record list with copies of every default, in order.
  void UseDefaults();
  /// Places a record of a known id (key: its template id) after the defaults that precede it.
  void PlaceKnownRecord(uint16_t key, uint32_t header, const void* data);
  const TBaseRecordStorage& Defaults() const { return *defaults_; }
  /// The placed record of a known id, else its default, else nullptr.
  PRecordData Known(uint16_t key) const;

protected:
  virtual bool IsKnownId(uint16_t id) const = 0;
  virtual bool IsPlaceholderId(uint16_t id) const = 0;
  virtual uint16_t BOFId(uint16_t id) const = 0;
  uint16_t WordOf(uint16_t key, size_t offset, uint16_t def) const;
  void SetWordOf(uint16_t key, size_t offset, uint16_t value);

  std::unique_ptr<TBaseRecordStorage> defaults_;
  std::unordered_map<uint16_t, PRecordData> known_;
};

/// The workbook globals list.
class TRecordStorageGlobals : public TRecordStorageDefault {
public:
  TRecordStorageGlobals() { SetDefaultData(); }
  const char* ClassName() const override { return "TRecordStorageGlobals"; }
  void SetDefaultData() override;
  int SheetIndex() const override { return 0; }

  PRecordData GetCOUNTRY() const { return Known(0x008C); }
  PRecordData GetRECALCID() const { return Known(0x01C1); }
  PRecordData GetWINDOW1() const { return Known(0x003D); }
  PRecordData GetBOF() const { return Known(0x0809); }
  /// Writes the user name into WRITEACCESS (cut to 54 characters).
  void SetWriteAccessName(const std::string& name);

protected:
  bool IsKnownId(uint16_t id) const override;
  bool IsPlaceholderId(uint16_t id) const override { return id >= 0x8001 && id <= 0x8005; }
  uint16_t BOFId(uint16_t id) const override { return id; }
};

/// The record list of one sheet.
class TRecordStorageSheet : public TRecordStorageDefault {
public:
  TRecordStorageSheet() { SetDefaultData(); }
  const char* ClassName() const override { return "TRecordStorageSheet"; }
  void SetDefaultData() override;
  int SheetIndex() const override { return -1; }

  /// DELTA as its two 32-bit halves.
  void GetDELTA(uint32_t& low, uint32_t& high) const;
  PRecordData GetGUTS() const { return Known(0x0080); }
  PRecordData GetDEFAULTROWHEIGHT() const { return Known(0x0225); }
  uint16_t GetWSBOOL() const { return WordOf(0x0081, 0, 0x04C1); }
  void SetWSBOOL(uint16_t value) { SetWordOf(0x0081, 0, value); }
  PRecordData GetSETUP() const { return Known(0x00A1); }
  uint16_t GetDEFCOLWIDTH() const { return WordOf(0x0055, 0, 8); }
  void SetDEFCOLWIDTH(uint16_t value) { SetWordOf(0x0055, 0, value); }
  PRecordData GetDIMENSIONS() const { return Known(0x0200); }
  PRecordData GetWINDOW2() const { return Known(0x023E); }
  void SetPROTECT(uint16_t value) { SetWordOf(0x0012, 0, value); }

protected:
  bool IsKnownId(uint16_t id) const override;
  bool IsPlaceholderId(uint16_t id) const override { return id >= 0x8101 && id <= 0x8106; }
  uint16_t BOFId(uint16_t) const override { return 0x0809; }
};

}  // namespace lds
