// The account a task runs as. Tasks start from the user's own crontab, so the account is always the
// user's own and no password is asked for; the dialog says so.
#pragma once

#include <functional>
#include <string>

#include <QDialog>

class QBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;

namespace lds {

class TfrmTaskAccount : public QDialog {
  Q_OBJECT
public:
  explicit TfrmTaskAccount(QWidget* parent = nullptr);

  QLineEdit* edUserName;
  QLabel* lblOwnAccount;
  QPushButton *btnOK, *btnCancel;
};

/// A field shown for reading only: not editable, drawn without a box on the window's colour, and out of
/// the Tab order, so it does not look editable.
void ShowReadOnly(QLineEdit* edit);

/// The row of "OK" (default) and "Cancel" at the bottom right of a task dialog.
void AddOkCancelRow(QDialog* dialog, QBoxLayout* outer, QPushButton*& ok, QPushButton*& cancel);

/// Runs `body`; a refusal of the scheduler (ETaskError, ETriggerError, ESchedulerError) is shown to
/// the person as a plain message over `window` and leaves the window as it is: whether it was refused.
/// Any other failure goes on to the error report.
bool SchedulerRefused(QWidget* window, const std::function<void()>& body);

/// Shows the account dialog; on OK the account (the user's own: no other account, no password and
/// no system account can be chosen here, so none is offered) and an empty password; false when
/// cancelled, nothing changed then.
bool ExecuteTaskAccountDialog(std::string& account, std::string& password, QWidget* parent = nullptr);

}  // namespace lds
