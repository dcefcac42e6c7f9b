// The Excel destination's forms: one workbook, or a folder of workbooks.
#pragma once

#include "engine/ui/USaveFileDlgs.h"

namespace lds {

class TSaveExcelDlg : public TSaveDestDlg {
  Q_OBJECT
public:
  TSaveExcelDlg();
  const char* ClassName() const override { return "TSaveExcelDlg"; }
};

class TSaveExcelSetDlg : public TSaveDestDlg {
  Q_OBJECT
public:
  TSaveExcelSetDlg();
  const char* ClassName() const override { return "TSaveExcelSetDlg"; }
};

}  // namespace lds
