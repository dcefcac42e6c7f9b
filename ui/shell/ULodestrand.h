// TLodestrand: the product's application object (a source MongoDB server, no target server).
#pragma once

#include <string>

#include "core/URttiUtil.h"
#include "ui/shell/UMongoConvertApp.h"

namespace lds {

/// The window run as the application sees it: the window layer's main form implements it and
/// registers itself for creation by name under MainFormClassName.
class IMainFormRun : public TObject {
public:
  /// Sets up the toolkit's application object with the title, shows the main window and runs the
  /// message loop until the window closes.
  virtual void RunApplication(const std::string& title) = 0;
};

inline constexpr const char* MainFormClassName = "UMainForm.TMainForm";

class TLodestrand : public TMongoConvertApp {
public:
  /// Its settings and log live in the folder its registry file does.
  TLodestrand() { SettingsFolderName = "Lodestrand"; }
  const char* ClassName() const override { return "TLodestrand"; }

  /// Creates the application object when there is none; returns AppInstance.
  static TApp* GetInstance();
  /// The main window, when the window layer is part of the program.
  void RunGui() override;
  void CreateSessionObjectFactory() override;
  bool HasSourceDB() override { return true; }
  /// The window layer is part of the program and there is a display to show it on.
  static bool CanShowWindow();
};

}  // namespace lds
