// Makes the collection and item objects of the sheet layer by kind, so that a workbook component can
// put classes of its own in their place.
#pragma once

#include <memory>
#include <string>

#include "workbook/XLSUtils.h"

namespace lds {

/// Common root of the objects a class factory makes.
class TXLSFactoryObject {
public:
  virtual ~TXLSFactoryObject() = default;
  virtual const char* ClassName() const { return "TXLSFactoryObject"; }
};

/// Kinds of the objects a class factory makes.
enum TXLSClassKind : int {
  xckNames = 0,
  xckName = 1,
  xckMergedCells = 2,
  xckMergedCell = 3,
  xckHyperlinks = 4,
  xckHyperlink = 5,
  xckDataValidations = 6,
  xckConditionalFormats = 9,
  xckAutofilter = 10,
  xckDrawing = 12
};

class TXLSClassFactory {
public:
  virtual ~TXLSClassFactory() = default;
  virtual const char* ClassName() const { return "TXLSClassFactory"; }
  /// A new object of the kind; `owner` is the worksheet the object belongs to, nil for workbook objects.
  virtual std::unique_ptr<TXLSFactoryObject> CreateObject(int kind, TIndexObject* owner) = 0;

  /// CreateObject cast to the class the caller expects; a wrong class raises the cast error.
  template <class T>
  std::unique_ptr<T> Create(int kind, TIndexObject* owner, const char* targetName) {
    std::unique_ptr<TXLSFactoryObject> obj = CreateObject(kind, owner);
    if (auto* typed = dynamic_cast<T*>(obj.get())) {
      obj.release();
      return std::unique_ptr<T>(typed);
    }
    throw Exception(std::string("Cast Error: TXLSFactoryObject to ") + targetName +
                    ", Real type: " + (obj ? obj->ClassName() : "nil"));
  }
};

/// The factory of the model's own classes.
class TXLSClassFactoryImpl : public TXLSClassFactory {
public:
  const char* ClassName() const override { return "TXLSClassFactoryImpl"; }
  std::unique_ptr<TXLSFactoryObject> CreateObject(int kind, TIndexObject* owner) override;
};

}  // namespace lds
