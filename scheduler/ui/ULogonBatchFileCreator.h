// The product's batch-file creator: makes the batch-file dialog with the application's logon settings.
#pragma once

#include "engine/ULogonOption.h"
#include "scheduler/ui/UBatchFileCreateDlg.h"

namespace lds {

class TLogonBatchFileCreator : public TBatchFileCreator {
public:
  const char* ClassName() const override { return "TLogonBatchFileCreator"; }
  std::unique_ptr<TBatchFileCreateDlg> NewDialog() override;

  TLogonOption* SourceLogonOption = nullptr;  ///< not owned
  TLogonOption* TargetLogonOption = nullptr;  ///< not owned
};

}  // namespace lds
