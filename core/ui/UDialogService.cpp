// Real and recording dialog services.
#include "core/ui/UDialogService.h"

#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>

namespace lds {
namespace {

std::unique_ptr<TDialogService>& Replacement() {
  static std::unique_ptr<TDialogService> service;
  return service;
}

QString Q(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

TDialogService& DialogService() {
  static TQtDialogService real;
  return Replacement() ? *Replacement() : real;
}

std::unique_ptr<TDialogService> SetDialogService(std::unique_ptr<TDialogService> service) {
  auto old = std::move(Replacement());
  Replacement() = std::move(service);
  return old;
}

void TQtDialogService::ShowMessage(QWidget* parent, const std::string& text) {
  QMessageBox::information(parent, QStringLiteral("Lodestrand"), Q(text));
}

void TQtDialogService::ShowError(QWidget* parent, const std::string& text) {
  QMessageBox::critical(parent, QStringLiteral("Lodestrand"), Q(text));
}

TDialogAnswer TQtDialogService::Confirm(QWidget* parent, const std::string& text, bool allowCancel) {
  auto buttons = QMessageBox::Yes | QMessageBox::No;
  if (allowCancel) buttons |= QMessageBox::Cancel;
  switch (QMessageBox::question(parent, QStringLiteral("Lodestrand"), Q(text), buttons)) {
    case QMessageBox::Yes: return TDialogAnswer::Yes;
    case QMessageBox::No: return TDialogAnswer::No;
    default: return allowCancel ? TDialogAnswer::Cancel : TDialogAnswer::No;
  }
}

bool TQtDialogService::InputBox(QWidget* parent, const std::string& caption, const std::string& prompt,
                                std::string& value) {
  bool ok = false;
  QString text = QInputDialog::getText(parent, Q(caption), Q(prompt), QLineEdit::Normal, Q(value), &ok);
  if (ok) value = text.toStdString();
  return ok;
}

namespace {
// "Name(*.ext)|*.ext" filters become Qt's "Name(*.ext)" lines.
QString QtFilter(const std::string& filter) {
  QStringList parts = Q(filter).split('|');
  QStringList lines;
  for (int i = 0; i + 1 < parts.size(); i += 2) lines << parts[i] + " (" + parts[i + 1].replace(';', ' ') + ")";
  return lines.join(";;");
}
}  // namespace

std::string TQtDialogService::OpenFileName(QWidget* parent, const std::string& filter, const std::string& preset) {
  return QFileDialog::getOpenFileName(parent, QString(), Q(preset), QtFilter(filter)).toStdString();
}

std::string TQtDialogService::SaveFileName(QWidget* parent, const std::string& filter, const std::string& preset) {
  return QFileDialog::getSaveFileName(parent, QString(), Q(preset), QtFilter(filter)).toStdString();
}

std::string TQtDialogService::SelectDirectory(QWidget* parent, const std::string& preset) {
  return QFileDialog::getExistingDirectory(parent, QString(), Q(preset)).toStdString();
}

TDialogAnswer TRecordingDialogService::Confirm(QWidget*, const std::string& text, bool allowCancel) {
  Records.push_back({"Confirm", text});
  if (Answers.empty()) return TDialogAnswer::No;
  TDialogAnswer a = Answers.front();
  Answers.pop_front();
  if (a == TDialogAnswer::Cancel && !allowCancel) return TDialogAnswer::No;
  return a;
}

bool TRecordingDialogService::InputBox(QWidget*, const std::string&, const std::string& prompt, std::string& value) {
  Records.push_back({"Input", prompt});
  if (Inputs.empty()) return false;
  value = Inputs.front();
  Inputs.pop_front();
  return true;
}

std::string TRecordingDialogService::OpenFileName(QWidget*, const std::string& filter, const std::string&) {
  Records.push_back({"Open", filter});
  if (FileNames.empty()) return {};
  std::string name = FileNames.front();
  FileNames.pop_front();
  return name;
}

std::string TRecordingDialogService::SaveFileName(QWidget*, const std::string& filter, const std::string&) {
  Records.push_back({"Save", filter});
  if (FileNames.empty()) return {};
  std::string name = FileNames.front();
  FileNames.pop_front();
  return name;
}

std::string TRecordingDialogService::SelectDirectory(QWidget*, const std::string& preset) {
  Records.push_back({"Folder", preset});
  if (FileNames.empty()) return {};
  std::string name = FileNames.front();
  FileNames.pop_front();
  return name;
}

}  // namespace lds
