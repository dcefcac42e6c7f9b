// Controllers of the rows-select and misc parts of the summary page.
#pragma once

#include "engine/UConvertRowsSelectOptions.h"
#include "ui/windows/UConvertUIPackage.h"

namespace lds {

class TConvertRowsSelectController : public TDataConvertController {
public:
  const char* ClassName() const override { return "TConvertRowsSelectController"; }
  void SetModel(TDataConvertModel* model) override;
  void CreateView() override;
  void ModelToView() override;
  void ViewToModel() override;
  TConvertRowsSelectOptions* Options = nullptr;
  TConvertRowsSelectUIPackage* Package = nullptr;
};

class TConvertMiscController : public TDataConvertController {
public:
  const char* ClassName() const override { return "TConvertMiscController"; }
  void SetModel(TDataConvertModel* model) override;
  void CreateView() override;
  void ModelToView() override;
  void ViewToModel() override;
  TConvertMiscOptions* Options = nullptr;
  TConvertMiscUIPackage* Package = nullptr;
};

}  // namespace lds
