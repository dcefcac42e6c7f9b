// The workspace of the main window: holds its form manager.
#pragma once

namespace lds {

class TFormManager;

class TWorkspace {
public:
  explicit TWorkspace(TFormManager* formManager) : FormManager(formManager) {}
  TFormManager* FormManager;  ///< not owned
};

}  // namespace lds
