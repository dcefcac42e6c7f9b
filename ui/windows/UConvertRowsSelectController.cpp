// Rows-select and misc controllers: copy between the summary page and their options.
#include "ui/windows/UConvertRowsSelectController.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>

namespace lds {

void TConvertRowsSelectController::SetModel(TDataConvertModel* model) {
  TDataConvertController::SetModel(model);
  Options = model ? &CheckedCast<TConvertRowsSelectOptions>(*model, "TConvertRowsSelectOptions") : nullptr;
}

void TConvertRowsSelectController::CreateView() {
  Package = CastPackage<TConvertRowsSelectUIPackage>(UIPackage, "TConvertRowsSelectUIPackage");
  View = std::make_unique<TDataConvertView>();
  auto* part = Package->edtConvertRows;
  QObject::connect(Package->cbbConvertRows, &QComboBox::activated, part,
                   [this](int index) { Package->edtConvertRows->setVisible(index == 1); });
  View->ConnectChange(Package->cbbConvertRows, &QComboBox::activated, "OnChange");
  View->ConnectChange(Package->edtConvertRows, &QSpinBox::valueChanged, "OnChange");
  View->ConnectChange(Package->edtSkipRows, &QSpinBox::valueChanged, "OnChange");
}

void TConvertRowsSelectController::ModelToView() {
  if (!Options || !Package) return;
  ModelToViewQuietly([this] {
    bool part = QString::fromStdString(Options->LoadRowsType).compare("part", Qt::CaseInsensitive) == 0;
    Package->cbbConvertRows->setCurrentIndex(part ? 1 : 0);
    Package->edtConvertRows->setVisible(part);
    Package->edtConvertRows->setValue(Options->LoadRows);
    Package->edtSkipRows->setValue(Options->SkipRows);
  });
}

void TConvertRowsSelectController::ViewToModel() {
  if (!Options || !Package) return;
  Options->LoadRowsType = Package->cbbConvertRows->currentText().toStdString();
  Options->LoadRows = Package->edtConvertRows->value();
  Options->SkipRows = Package->edtSkipRows->value();
}

void TConvertMiscController::SetModel(TDataConvertModel* model) {
  TDataConvertController::SetModel(model);
  Options = model ? &CheckedCast<TConvertMiscOptions>(*model, "TConvertMiscOptions") : nullptr;
}

void TConvertMiscController::CreateView() {
  Package = CastPackage<TConvertMiscUIPackage>(UIPackage, "TConvertMiscUIPackage");
  View = std::make_unique<TDataConvertView>();
  View->ConnectChange(Package->edtErrorsToAllow, &QSpinBox::valueChanged, "OnChange");
  View->ConnectChange(Package->edtLogFile, &QLineEdit::textChanged, "OnChange");
}

void TConvertMiscController::ModelToView() {
  if (!Options || !Package) return;
  ModelToViewQuietly([this] {
    Package->edtErrorsToAllow->setValue(Options->ErrorsToAllow);
    Package->edtLogFile->setText(QString::fromStdString(Options->LogFile));
  });
}

void TConvertMiscController::ViewToModel() {
  if (!Options || !Package) return;
  Options->ErrorsToAllow = Package->edtErrorsToAllow->value();
  Options->LogFile = Package->edtLogFile->text().toStdString();
}

}  // namespace lds
