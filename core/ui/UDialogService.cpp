// Real and recording dialog services.
#include "core/ui/UDialogService.h"

#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>

namespace lds {
namespace {

// Holds the replacement service, null while the real dialogs are in use. Being a function-local
// static, it is constructed at the first call, whatever the initialization order of other globals.
std::unique_ptr<TDialogService>& Replacement() {
  static std::unique_ptr<TDialogService> service;
  return service;
}

QString Q(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

// The choice is made anew at each call, so a replacement takes effect at once. Do not keep the
// returned reference across SetDialogService: the replaced object then belongs to that function's
// caller and may be destroyed.
TDialogService& DialogService() {
  static TQtDialogService real;
  return Replacement() ? *Replacement() : real;
}

std::string QtFileFilter(const std::string& filter) {
  QStringList parts = Q(filter).split('|');
  QStringList lines;
  for (int i = 0; i + 1 < parts.size(); i += 2) {
    QString name = parts[i].trimmed();
    // The name often shows its patterns already ("Logs (*.log)"): Qt adds them once more.
    if (name.endsWith(')')) {
      qsizetype open = name.lastIndexOf('(');
      // Only a bracket that holds a "*" is cut off, so a name such as "Backup (old)" stays whole.
      if (open >= 0 && name.indexOf('*', open) >= 0) name = name.left(open).trimmed();
    }
    QStringList patterns;
    for (const QString& p : parts[i + 1].split(';', Qt::SkipEmptyParts))
      patterns << (p.trimmed() == "*.*" ? QStringLiteral("*") : p.trimmed());  // "*.*" misses names without a dot
    lines << name + " (" + patterns.join(' ') + ")";
  }
  return lines.join(";;").toStdString();
}

// Ownership moves both ways and nothing is destroyed here. Passing the returned pointer back in
// later restores the earlier state, null included.
std::unique_ptr<TDialogService> SetDialogService(std::unique_ptr<TDialogService> service) {
  auto old = std::move(Replacement());
  Replacement() = std::move(service);
  return old;
}

namespace {
// Without a window manager nothing hands the keys back to the window the box was asked from, so
// the typing that follows would land nowhere.
void GiveKeysBack(QWidget* parent) {
  if (parent && parent->window()->isVisible()) parent->window()->activateWindow();
}

// The text can be selected and copied: a path to open by hand, an error to pass on.
void ShowBox(QWidget* parent, QMessageBox::Icon icon, const std::string& text) {
  // Shared by ShowMessage and ShowError, which differ only in the icon. exec blocks until the box
  // is closed, and only then is the parent window activated again.
  QMessageBox box(icon, QStringLiteral("Lodestrand"), Q(text), QMessageBox::Ok, parent);
  box.setObjectName(QStringLiteral("MessageBox"));
  box.setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  box.exec();
  GiveKeysBack(parent);
}
}  // namespace

void TQtDialogService::ShowMessage(QWidget* parent, const std::string& text) {
  ShowBox(parent, QMessageBox::Information, text);
}

void TQtDialogService::ShowError(QWidget* parent, const std::string& text) {
  ShowBox(parent, QMessageBox::Critical, text);
}

TDialogAnswer TQtDialogService::Confirm(QWidget* parent, const std::string& text, bool allowCancel) {
  auto buttons = QMessageBox::Yes | QMessageBox::No;
  if (allowCancel) buttons |= QMessageBox::Cancel;
  QMessageBox box(QMessageBox::Question, QStringLiteral("Lodestrand"), Q(text), buttons, parent);
  // Yes drops, deletes, replaces or stops: Return and Escape give the answer that leaves all as it is.
  QMessageBox::StandardButton safe = allowCancel ? QMessageBox::Cancel : QMessageBox::No;
  box.setDefaultButton(safe);
  box.setEscapeButton(safe);
  const int answer = box.exec();
  GiveKeysBack(parent);
  switch (answer) {
    case QMessageBox::Yes: return TDialogAnswer::Yes;
    case QMessageBox::No: return TDialogAnswer::No;
    // Any result other than Yes or No ends here. Without allowCancel it is reported as No, so a
    // caller that did not offer Cancel never has to handle it.
    default: return allowCancel ? TDialogAnswer::Cancel : TDialogAnswer::No;
  }
}

bool TQtDialogService::InputBox(QWidget* parent, const std::string& caption, const std::string& prompt,
                                std::string& value) {
  bool ok = false;
  QString text = QInputDialog::getText(parent, Q(caption), Q(prompt), QLineEdit::Normal, Q(value), &ok);
  // On cancel the caller's value keeps its preset.
  if (ok) value = text.toStdString();
  return ok;
}

std::string TQtDialogService::OpenFileName(QWidget* parent, const std::string& filter, const std::string& preset) {
  // Cancelling gives a null QString, which converts to the empty string the interface promises.
  return QFileDialog::getOpenFileName(parent, QString(), Q(preset), Q(QtFileFilter(filter))).toStdString();
}

std::string TQtDialogService::SaveFileName(QWidget* parent, const std::string& filter, const std::string& preset) {
  return QFileDialog::getSaveFileName(parent, QString(), Q(preset), Q(QtFileFilter(filter))).toStdString();
}

std::string TQtDialogService::SelectDirectory(QWidget* parent, const std::string& preset) {
  return QFileDialog::getExistingDirectory(parent, QString(), Q(preset)).toStdString();
}

// The question is recorded before the queue is looked at, so it shows up in Records even when no
// answer was prepared.
TDialogAnswer TRecordingDialogService::Confirm(QWidget* parent, const std::string& text, bool allowCancel) {
  Records.push_back({"Confirm", text, parent});
  if (Answers.empty()) return TDialogAnswer::No;
  TDialogAnswer a = Answers.front();
  Answers.pop_front();
  // A queued Cancel is used up but reported as No when Cancel was not offered, as the real dialog
  // does.
  if (a == TDialogAnswer::Cancel && !allowCancel) return TDialogAnswer::No;
  return a;
}

// The caption is not recorded, only the prompt. With an empty queue the call counts as cancelled
// and value is left untouched.
bool TRecordingDialogService::InputBox(QWidget* parent, const std::string&, const std::string& prompt,
                                       std::string& value) {
  Records.push_back({"Input", prompt, parent});
  if (Inputs.empty()) return false;
  value = Inputs.front();
  Inputs.pop_front();
  return true;
}

// The record holds the filter, while the preset goes to Presets. Open, save and folder dialogs all
// take from the one FileNames queue, so names must be queued in the order the dialogs will appear.
std::string TRecordingDialogService::OpenFileName(QWidget* parent, const std::string& filter,
                                                  const std::string& preset) {
  Records.push_back({"Open", filter, parent});
  Presets.push_back(preset);
  if (FileNames.empty()) return {};
  std::string name = FileNames.front();
  FileNames.pop_front();
  return name;
}

std::string TRecordingDialogService::SaveFileName(QWidget* parent, const std::string& filter,
                                                  const std::string& preset) {
  Records.push_back({"Save", filter, parent});
  Presets.push_back(preset);
  if (FileNames.empty()) return {};
  std::string name = FileNames.front();
  FileNames.pop_front();
  return name;
}

// Here the preset is the record's text and nothing is added to Presets, so entries there line up
// with "Open" and "Save" records only.
std::string TRecordingDialogService::SelectDirectory(QWidget* parent, const std::string& preset) {
  Records.push_back({"Folder", preset, parent});
  if (FileNames.empty()) return {};
  std::string name = FileNames.front();
  FileNames.pop_front();
  return name;
}

}  // namespace lds
