// The product's session object factory: MongoDB sources into files. Fills the framework factory's
// tables (session kinds, their file settings, the class of every part by item type and role) and
// chooses the wizard pages and the item-map parts.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/URttiUtil.h"
#include "engine/UWizardPageSetup.h"
#include "ui/shell/UConvertSessionObjectFactory.h"

namespace lds {

class TLodestrandSessionObjectFactory : public TConvertSessionObjectFactory {
public:
  const char* ClassName() const override { return "TLodestrandSessionObjectFactory"; }

  void RegisterSessionKinds() override;
  void RegisterSessionFileSettings() override;
  void RegisterFormClasses() override {}
  void RegisterTypeClasses() override;
  std::unique_ptr<TItemMapSourceColumnOptions> NewItemMapSourceColumnOptions(const std::string& sourceType) override;
  std::unique_ptr<TItemMapDestColumnOptions> NewItemMapDestColumnOptions(const std::string& destType) override;

  /// The wizard page of a dialog kind ("Source", "SourceSet", "Dest", "DestSet", "Summary",
  /// "Convert") and item type, created by its qualified class name and told what the table says of it
  /// (`IWizardPageSetup`): the one place pages are made and a page's Back button is hidden.
  static std::unique_ptr<TObject> NewDlg(const std::string& itemType, const std::string& dlgKind);
  /// The class of that page; raises "Error ItemType/DlgType: <item type>/<kind>" for another pair.
  static std::string GetDlgClassName(const std::string& itemType, const std::string& dlgKind);
  /// Every (item type, dialog kind) of a page the wizards show, whatever the format.
  static std::vector<std::pair<std::string, std::string>> PageKinds();
};

/// Makes the product's option classes creatable by their qualified names.
void RegisterLodestrandClasses();

}  // namespace lds
