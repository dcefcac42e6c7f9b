// Base of every style-sheet entry and the lists that hold them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "workbook/XLSUtils.h"

namespace lds {

class TXLSStyleObjectList;

/// An entry of a style-sheet list: its position, usage count, cached hash and default flag.
class TXLSStyleObject : public TIndexObject {
public:
  const char* ClassName() const override { return "TXLSStyleObject"; }
  virtual void CalcHash() {}
  virtual bool Equal(const TXLSStyleObject& other) const = 0;
  virtual std::string DebugText(int level) const {
    (void)level;
    return {};
  }

  /// The hash, computed first when it is not valid.
  int32_t GetHash();
  void InvalidateHash() { HashValid = false; }
  void IncUsage() { ++Usage; }
  void DecUsage() { --Usage; }

  int32_t Usage = 0;
  bool HashValid = false;
  int32_t Hash = 0;
  bool Default = false;
  TXLSStyleObjectList* Owner = nullptr;
};

/// Owning list keeping Index equal to the position.
class TXLSIndexObjectList : public TIndexObjectList {
public:
  const char* ClassName() const override { return "TXLSIndexObjectList"; }
};

/// A list of style entries with its defaults.
class TXLSStyleObjectList : public TXLSIndexObjectList {
public:
  const char* ClassName() const override { return "TXLSStyleObjectList"; }
  virtual void AddDefaults() {}
  /// Frees all entries, then adds the defaults.
  void Clear() override {
    items_.clear();
    AddDefaults();
  }
  /// Number of leading entries whose default flag is set.
  int GetDefaultCount() const;
  TXLSStyleObject* GetObj(int index) const { return static_cast<TXLSStyleObject*>(Get(index)); }
  /// Appends an entry and makes the list its owner.
  TXLSStyleObject* AddObj(std::unique_ptr<TXLSStyleObject> item);
};

/// A style list of one entry class.
template <class T>
class TXLSStyleList : public TXLSStyleObjectList {
public:
  T* GetItems(int index) const { return static_cast<T*>(Get(index)); }
  T* operator[](int index) const { return GetItems(index); }
  T* Add() { return static_cast<T*>(AddObj(std::make_unique<T>())); }
};

}  // namespace lds
