// Source set controllers and the creation of source parts by item type and role.
#include "ui/windows/USourceSetController.h"

#include "core/URttiUtil.h"
#include "ui/shell/UConvertSessionObjectFactory.h"
#include "ui/windows/UPreviewController.h"

namespace lds {
namespace {

// Two lookups lead to the object: the factory gives the class name registered for the item type
// and role, then that name is qualified and the class is created through RTTI as a T.
template <class T>
std::unique_ptr<T> NewSourcePart(TConvertSessionObjectFactory& factory, const std::string& itemType,
                                 const std::string& role) {
  std::string name = factory.GetSourceTypeClass(itemType, role);
  return TRttiUtil::CreateObjectAs<T>(TConvertSessionObjectFactory::GetQualifiedClassName(name));
}

}  // namespace

// Recursive: when the type is registered with the showing wrapper, the wrapped page is created
// from the registration of the same name plus "_Origin". For an item type "Abc" that is
// "Abc_Origin". The recursion ends at the first name registered with another class, so an
// "_Origin" entry must not lead to wrappers without end. The wrapper is built directly because its
// constructor takes arguments.
std::unique_ptr<TSourceUIPackage> NewSourceUIPackage(TConvertSessionObjectFactory& factory,
                                                     const std::string& itemType) {
  if (factory.GetSourceTypeClass(itemType, "SourceUIPackage") == "ShowDataSourceUIPackage")
    return std::make_unique<TShowDataSourceUIPackage>(NewSourceUIPackage(factory, itemType + "_Origin"),
                                                      itemType + "_Origin");
  return NewSourcePart<TSourceUIPackage>(factory, itemType, "SourceUIPackage");
}

// Unwraps in the same way as NewSourceUIPackage, but by the separate "SourceController"
// registration. Keep the two registrations of a type in step, so that a wrapper controller meets a
// wrapper package.
std::unique_ptr<TSourceController> NewSourceController(TConvertSessionObjectFactory& factory,
                                                       const std::string& itemType) {
  if (factory.GetSourceTypeClass(itemType, "SourceController") == "ShowDataSourceController")
    return std::make_unique<TShowDataSourceController>(NewSourceController(factory, itemType + "_Origin"),
                                                       itemType + "_Origin");
  return NewSourcePart<TSourceController>(factory, itemType, "SourceController");
}

std::unique_ptr<TPartUIPackage> NewSourceSetChoiceUIPackage(TConvertSessionObjectFactory& factory,
                                                            const std::string& itemType) {
  return NewSourcePart<TPartUIPackage>(factory, itemType, "SourceSetChoiceUIPackage");
}

std::unique_ptr<TDataConvertController> NewSourceSetChoiceController(TConvertSessionObjectFactory& factory,
                                                                     const std::string& itemType) {
  return NewSourcePart<TDataConvertController>(factory, itemType, "SourceSetChoiceController");
}

// ---- one item

T1ItemSourceSetController::T1ItemSourceSetController(TConvertSessionObjectFactory& factory,
                                                     const std::string& sourceType)
    : TSourceSetController(sourceType), Source(NewSourceController(factory, sourceType)) {
  // Source owns the page controller; SourceController and the SubControllers entry only point to
  // it, so replacing Source means updating both.
  SourceController = Source.get();
  SubControllers.push_back(Source.get());
  Source->OnChange = [this](QObject* sender) { ViewChanged(sender); };
}

// The base class gets the model first, as SourceSetOptions is read right after it. Without set
// options the page gets a null model.
void T1ItemSourceSetController::SetModel(TDataConvertModel* model) {
  TSourceSetController::SetModel(model);
  Source->SetModel(SourceSetOptions ? SourceSetOptions->SourceOptions.get() : nullptr);
}

void T1ItemSourceSetController::InitUIForSubControllers() { Source->SetUIPackage(UIPackage); }

// ---- many items

TNItemSourceSetUIPackage::TNItemSourceSetUIPackage(TConvertSessionObjectFactory& factory, std::string itemType,
                                                   std::string setType)
    : ItemType(std::move(itemType)), SetType(std::move(setType)) {
  Choice = NewSourceSetChoiceUIPackage(factory, ItemType);
  // Only file item types have a page for the first file; for others First stays null, and Bind and
  // the controller test for that.
  if (TConvertSessionObjectFactory::IsFileType(ItemType)) {
    First = NewSourceUIPackage(factory, ItemType);
    First->SetType = SetType;
  }
}

void TNItemSourceSetUIPackage::Bind(QWidget* form) {
  Choice->Bind(form);
  if (First) First->Bind(form);
}

TNItemSourceSetController::TNItemSourceSetController(TConvertSessionObjectFactory& factory, const std::string& itemType,
                                                     std::string setType)
    : TSourceSetController(itemType), SetType(std::move(setType)) {
  // Created for every item type, unlike First. The relay set here stays in force only for item
  // types that are not files.
  Choice = NewSourceSetChoiceController(factory, itemType);
  SubControllers.push_back(Choice.get());
  Choice->OnChange = [this](QObject* sender) { ViewChanged(sender); };
  if (TConvertSessionObjectFactory::IsFileType(itemType)) {
    First = NewSourceController(factory, itemType);
    First->SetSetType(SetType);
    SourceController = First.get();
    SubControllers.push_back(First.get());
    // Replaces the relay above. First receives the first chosen item before ViewChanged passes the
    // change on, so whoever reacts to the change finds the source page already on that file. Until
    // SetModel has supplied options there is no item to hand over, and the change is only passed
    // on.
    Choice->OnChange = [this](QObject* sender) {
      if (NItemOptions && NItemOptions->ChoiceOptions) First->SetDataFile(NItemOptions->ChoiceOptions->GetFirstItem());
      ViewChanged(sender);
    };
  }
}

void TNItemSourceSetController::SetModel(TDataConvertModel* model) {
  TSourceSetController::SetModel(model);
  // Borrowed from the model, and also read later by the Choice->OnChange handler, so the model
  // must outlive its use here or be replaced through SetModel. A null model clears the pointer and
  // reaches both parts as null.
  NItemOptions = model ? &CheckedCast<TNItemSourceSetOptions>(*model, "TNItemSourceSetOptions") : nullptr;
  Choice->SetModel(NItemOptions ? NItemOptions->ChoiceOptions.get() : nullptr);
  if (First) First->SetModel(NItemOptions ? NItemOptions->SourceOptions.get() : nullptr);
}

void TNItemSourceSetController::InitUIForSubControllers() {
  auto* package = CastPackage<TNItemSourceSetUIPackage>(UIPackage, "TNItemSourceSetUIPackage");
  Choice->SetUIPackage(package->Choice.get());
  // Package and controller each decide by IsFileType whether to create First; the page is
  // connected only when both did.
  if (First && package->First) First->SetUIPackage(package->First.get());
}

void TNItemSourceSetController::SaveChoice() { Choice->SaveAndNotify(); }

}  // namespace lds
