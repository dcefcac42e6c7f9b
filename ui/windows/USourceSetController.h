// The source side of a conversion: the source set controllers that wrap the one source page of a
// one-to-one conversion or the item choice of a many-item one, and the parts they create by role.
#pragma once

#include <memory>
#include <string>

#include "engine/USourceSetOptions.h"
#include "engine/ui/UBaseControllers.h"
#include "engine/ui/UConvertUIPackage.h"

namespace lds {

class TConvertSessionObjectFactory;

/// The source page package registered for the item type under "SourceUIPackage".
std::unique_ptr<TSourceUIPackage> NewSourceUIPackage(TConvertSessionObjectFactory& factory,
                                                     const std::string& itemType);
/// The source page controller registered under "SourceController".
std::unique_ptr<TSourceController> NewSourceController(TConvertSessionObjectFactory& factory,
                                                       const std::string& itemType);
/// The item choice package and controller ("SourceSetChoiceUIPackage", "SourceSetChoiceController").
std::unique_ptr<TPartUIPackage> NewSourceSetChoiceUIPackage(TConvertSessionObjectFactory& factory,
                                                            const std::string& itemType);
std::unique_ptr<TDataConvertController> NewSourceSetChoiceController(TConvertSessionObjectFactory& factory,
                                                                     const std::string& itemType);

/// One-to-one conversions: a pass-through to the source page of the source type.
class T1ItemSourceSetController : public TSourceSetController {
public:
  T1ItemSourceSetController(TConvertSessionObjectFactory& factory, const std::string& sourceType);
  const char* ClassName() const override { return "T1ItemSourceSetController"; }
  void SetModel(TDataConvertModel* model) override;
  /// The source area package of a one-to-one conversion is the source page's package.
  void InitUIForSubControllers() override;

  std::unique_ptr<TSourceController> Source;
};

class TNItemSourceSetUIPackage : public TPartUIPackage {
public:
  TNItemSourceSetUIPackage(TConvertSessionObjectFactory& factory, std::string itemType, std::string setType);
  const char* ClassName() const override { return "TNItemSourceSetUIPackage"; }
  void Bind(QWidget* form) override;

  std::unique_ptr<TPartUIPackage> Choice;
  std::unique_ptr<TSourceUIPackage> First;  ///< only for file item types
  std::string ItemType, SetType;
};

/// Many-item conversions: a pass-through to the item choice of the set's item type.
class TNItemSourceSetController : public TSourceSetController {
public:
  TNItemSourceSetController(TConvertSessionObjectFactory& factory, const std::string& itemType, std::string setType);
  const char* ClassName() const override { return "TNItemSourceSetController"; }
  void SetModel(TDataConvertModel* model) override;
  void InitUIForSubControllers() override;
  /// Saves the choice into the model and notifies (the source set page's Next, before validating).
  void SaveChoice();

  std::string SetType;
  TNItemSourceSetOptions* NItemOptions = nullptr;
  std::unique_ptr<TDataConvertController> Choice;
  std::unique_ptr<TSourceController> First;  ///< only for file item types
};

}  // namespace lds
