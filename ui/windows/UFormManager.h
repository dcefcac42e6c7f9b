// The form manager: what the main window does with its child windows.
#pragma once

namespace lds {

class TFormManager {
public:
  virtual ~TFormManager() = default;
  virtual void ActivateForm(int index) = 0;
  virtual int GetFormCount() = 0;
  virtual void CloseAllForms() = 0;
};

}  // namespace lds
