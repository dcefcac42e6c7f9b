// The form manager of a frame with child windows and a tab strip.
#pragma once

#include <memory>

#include "ui/windows/UFormManager.h"
#include "ui/windows/UMDIPager.h"

namespace lds {

class TMDIFormManager : public TFormManager {
public:
  TMDIFormManager(QMdiArea* form, QTabBar* pageControl)
      : Form(form), Pager(std::make_unique<TMDIPager>(form, pageControl)) {}
  void ActivateForm(int index) override { Pager->ActivateForm(index); }
  int GetFormCount() override { return Pager->GetTabCount(); }
  void CloseAllForms() override { Pager->CloseAll(); }

  QMdiArea* Form;  ///< not owned
  std::unique_ptr<TMDIPager> Pager;
};

}  // namespace lds
