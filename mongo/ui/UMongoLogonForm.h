// The logon dialog: server, port, user, password and database of one side, the saved logons, and the
// server's databases listed on drop-down.
#pragma once

#include <string>

#include <QDialog>

#include "mongo/UMongoLogon.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace lds {

class TMongoLogonForm : public QDialog, public IMongoLogonForm {
  Q_OBJECT
public:
  explicit TMongoLogonForm(QWidget* parent = nullptr);
  const char* ClassName() const override { return "TMongoLogonForm"; }

  void SetOption(TMongoLogonOption* option) override { Option = option; }
  /// Keeps the connection and loads the saved logons; with none the server edit shows "localhost".
  void SetConnection(TMongoConnection* connection) override;
  /// Caption "Logon - Lodestrand", status "Not Connected.", button "Connect".
  void SetMode() override;
  /// Runs the dialog modally.
  void ShowModal() override;

  /// Connects with the edits' settings; closes the dialog when the connection is alive, else shows why.
  void ConnectAndClose();
  /// Lists the server's databases in the database box (the connection is closed afterwards).
  void FillDatabaseList();
  /// The database box is about to drop down: fills it when its text changed since the last fill.
  void cbbDatabaseDropDown();
  /// Loads the saved logon chosen in the recent list and shows it.
  void cbbRecentDatabasesChange();
  void btnHelpClick();

  QComboBox* cbbRecentDatabases = nullptr;
  QLineEdit* edServer = nullptr;
  QSpinBox* edtPort = nullptr;
  QLineEdit* edUsername = nullptr;
  QLineEdit* edPassword = nullptr;
  QCheckBox* chkSavePassword = nullptr;
  QComboBox* cbbDatabase = nullptr;
  QPushButton* btnConnect = nullptr;
  QPushButton* btnHelp = nullptr;
  QLabel* lblConnect = nullptr;
  /// Why the last connect failed, as the server or the network said it; hidden when there is nothing to say.
  QLabel* lblReason = nullptr;

private:
  bool TryConnect();
  void DoConnect();
  void EditsToOption();
  void OptionToEdits();
  /// Where the person types next in the logon shown: its first empty field, else the password.
  QWidget* FieldToTypeIn() const;
  /// "Source" for the source factory's connection, else "Dest".
  std::string Side() const;
  void SetStatus(const char* text, const char* color, const std::string& reason = "");
  /// "Cannot Connect." with the reason: a refused logon is no fault of the program, so the dialog says
  /// it and stays open for another try instead of raising it to the error report.
  /// `retype`: the field the next try is typed into, taking the focus with its text selected.
  void ShowRefusal(const std::exception& e, QLineEdit* retype = nullptr);

  TMongoLogonOption* Option = nullptr;
  TMongoConnection* Connection = nullptr;
  std::string LastFillText;
  bool Filled = false;
  QLineEdit* Refused = nullptr;  ///< the field that the last refused connect asks to type again
};

/// Makes the dialog creatable by name for TMongoLogon (once; a class already registered stays).
void RegisterMongoLogonFormClasses();

}  // namespace lds
