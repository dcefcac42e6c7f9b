// Logon dialog.
#include "mongo/ui/UMongoLogonForm.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProxyStyle>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "core/SysUtils.h"
#include "core/UFileUtils.h"
#include "core/ULog.h"
#include "core/ui/UDesktopOpen.h"
#include "core/ui/UDialogService.h"
#include "core/ui/UFormBuilder.h"
#include "core/ui/USlotGuard.h"
#include "core/ui/UWindowOpening.h"
#include "mongo/UMongoAuth.h"
#include "mongo/UMongoObjectFactory.h"

namespace lds {

namespace {

// Masks a password with "*" whatever the desktop style would use.
class TStarPasswordStyle : public QProxyStyle {
public:
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* returnData) const override {
    if (hint == QStyle::SH_LineEdit_PasswordCharacter) return '*';
    return QProxyStyle::styleHint(hint, option, widget, returnData);
  }
};

QString Q(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

TMongoLogonForm::TMongoLogonForm(QWidget* parent) : QDialog(parent) {
  setObjectName("MongoLogonForm");
  setWindowTitle("Logon - Lodestrand");
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
  auto* layout = new QVBoxLayout(this);
  auto* grid = new QGridLayout;
  layout->addLayout(grid);

  grid->addWidget(NewLabel(this, "Label1", "Recent Databases"), 0, 0);
  cbbRecentDatabases = NewCombo(this, "cbbRecentDatabases");
  cbbRecentDatabases->setMinimumWidth(273);
  cbbRecentDatabases->setEnabled(false);  // until there are saved logons to choose from
  grid->addWidget(cbbRecentDatabases, 0, 1, 1, 2);

  grid->addWidget(NewLabel(this, "lbServer", "Server"), 1, 0);
  edServer = NewEdit(this, "edServer", "localhost");
  grid->addWidget(edServer, 1, 1, 1, 2);

  grid->addWidget(NewLabel(this, "lblPort", "Port"), 2, 0);
  edtPort = NewSpin(this, "edtPort");  // a bad port fails the connect with its reason, never cut silently
  edtPort->setValue(27017);
  edtPort->setMinimumWidth(70);
  grid->addWidget(edtPort, 2, 1, Qt::AlignLeft);

  grid->addWidget(NewLabel(this, "lbUsername", "Username"), 3, 0);
  edUsername = NewEdit(this, "edUsername");
  grid->addWidget(edUsername, 3, 1, 1, 2);

  grid->addWidget(NewLabel(this, "lbPassword", "Password"), 4, 0);
  edPassword = NewEdit(this, "edPassword");
  edPassword->setEchoMode(QLineEdit::Password);
  auto* stars = new TStarPasswordStyle;
  stars->setParent(this);  // made after the edit, so it outlives it
  edPassword->setStyle(stars);
  grid->addWidget(edPassword, 4, 1);
  chkSavePassword = NewCheck(this, "chkSavePassword", "Save Password");
  grid->addWidget(chkSavePassword, 4, 2);

  grid->addWidget(NewLabel(this, "lbDatabase", "Database"), 5, 0);
  auto* database = Named("cbbDatabase", new TDropDownComboBox(this));
  database->setEditable(true);
  // A typed database name stays as typed: the listed names are not completed into it.
  database->setCompleter(nullptr);
  database->setEditText("test");
  database->OnDropDown = [this] { cbbDatabaseDropDown(); };
  cbbDatabase = database;
  grid->addWidget(cbbDatabase, 5, 1, 1, 2);
  grid->setColumnStretch(1, 1);

  btnConnect = NewButton(this, "btnConnect", "Connect");
  btnConnect->setDefault(true);
  btnHelp = NewHelpButton(this, "logon");
  layout->addLayout(NewButtonRow({btnConnect, btnHelp}));

  lblConnect = NewLabel(this, "lblConnect", "Not Connected.");
  layout->addWidget(lblConnect);
  lblReason = NewLabel(this, "lblReason");
  lblReason->setWordWrap(true);
  lblReason->setTextFormat(Qt::PlainText);
  lblReason->setTextInteractionFlags(Qt::TextSelectableByMouse);  // to copy it into a mail to the admin
  lblReason->setStyleSheet("color: red;");
  lblReason->hide();
  layout->addWidget(lblReason);

  // Down the form as it reads; the list of saved logons takes the focus only when it has some.
  setTabOrder(cbbRecentDatabases, edServer);
  setTabOrder(edServer, edtPort);
  setTabOrder(edtPort, edUsername);
  setTabOrder(edUsername, edPassword);
  setTabOrder(edPassword, chkSavePassword);
  setTabOrder(chkSavePassword, cbbDatabase);
  setTabOrder(cbbDatabase, btnConnect);
  setTabOrder(btnConnect, btnHelp);
  SetFirstControl(this, cbbRecentDatabases);

  connect(btnConnect, &QPushButton::clicked, this, [this] { GuardSlot([this] { ConnectAndClose(); }); });
  connect(cbbRecentDatabases, &QComboBox::activated, this,
          [this](int) { GuardSlot([this] { cbbRecentDatabasesChange(); }); });
}

void TMongoLogonForm::SetMode() {
  setWindowTitle("Logon - Lodestrand");
  SetStatus("Not Connected.", nullptr);
  btnConnect->setText("Connect");
}

void TMongoLogonForm::ShowModal() { exec(); }

std::string TMongoLogonForm::Side() const {
  bool source = SourceMongoObjectFactory != nullptr && SourceMongoObjectFactory->Logon &&
                SourceMongoObjectFactory->GetConnection() == Connection;
  return source ? "Source" : "Dest";
}

void TMongoLogonForm::SetStatus(const char* text, const char* color, const std::string& reason) {
  lblConnect->setText(QString::fromUtf8(text));
  lblConnect->setStyleSheet(color ? QStringLiteral("color: %1;").arg(color) : QString());
  lblReason->setText(Q(Trim(reason)));
  lblReason->setVisible(!lblReason->text().isEmpty());
  // As tall as its controls: a refusal's reason makes it grow, the next logon shrink again.
  if (isVisible()) adjustSize();
}

void TMongoLogonForm::ShowRefusal(const std::exception& e, QLineEdit* retype) {
  TLog::GetGlobalLogger()->Error(std::string("Logon failed: ") + e.what());
  SetStatus("Cannot Connect.", "red", e.what());
  // The next try is typed over what was refused, not into the box that had the focus.
  if (retype) {
    retype->setFocus();
    retype->selectAll();
  }
}

void TMongoLogonForm::SetConnection(TMongoConnection* connection) {
  Connection = connection;
  TStringList names;
  Option->GetServerNames(names);
  cbbRecentDatabases->clear();
  for (const std::string& name : names) cbbRecentDatabases->addItem(Q(name));
  cbbRecentDatabases->setEnabled(cbbRecentDatabases->count() > 0);
  if (cbbRecentDatabases->count() == 0) {
    edServer->setText("localhost");
    return;
  }
  int index =
      cbbRecentDatabases->findText(Q(Option->GetLastServer(Side())), Qt::MatchFixedString | Qt::MatchCaseSensitive);
  cbbRecentDatabases->setCurrentIndex(index >= 0 ? index : 0);
  cbbRecentDatabasesChange();
  SetFirstControl(this, FieldToTypeIn());
}

QWidget* TMongoLogonForm::FieldToTypeIn() const {
  // A saved logon is filled in: the typing goes to what it lacks, most often the password it did not keep.
  for (QLineEdit* edit : {edServer, edUsername, edPassword})
    if (edit->text().isEmpty()) return edit;
  if (cbbDatabase->currentText().isEmpty()) return cbbDatabase;
  return edPassword;
}

void TMongoLogonForm::cbbRecentDatabasesChange() {
  if (cbbRecentDatabases->currentIndex() < 0) return;
  Option->LoadFromRegistry(cbbRecentDatabases->currentText().toStdString());
  OptionToEdits();
}

void TMongoLogonForm::OptionToEdits() {
  edUsername->setText(Q(Option->Username));
  edPassword->setText(Q(Option->Password));
  chkSavePassword->setChecked(Option->SavePassword);
  edServer->setText(Q(Option->Host));
  edtPort->setValue(Option->Port);
  cbbDatabase->setEditText(Q(Option->Database));
}

void TMongoLogonForm::EditsToOption() {
  Option->Host = edServer->text().toStdString();
  Option->Port = edtPort->value();
  Option->Username = edUsername->text().toStdString();
  Option->Password = edPassword->text().toStdString();
  Option->SavePassword = chkSavePassword->isChecked();
  Option->Database = cbbDatabase->currentText().toStdString();
}

void TMongoLogonForm::DoConnect() {
  EditsToOption();
  Option->AssignToConnection(*Connection);
  try {
    Connection->Open();
  } catch (const std::exception& e) {
    // The system's text for error code 0 is no failure.
    if (Trim(e.what()) != "The operation completed successfully") throw;
  }
  if (Connection->IsConnected()) {
    std::string key = TMongoLogonOption::GetItemKey(*Connection);
    Option->SaveToRegistry(key);
    Option->SetLastServer(key, Side());
  }
}

bool TMongoLogonForm::TryConnect() {
  if (edServer->text().isEmpty()) {
    SetStatus("Not Connected.", nullptr);  // an earlier refusal's reason is not this one's
    DialogService().ShowMessage(this, "Type the server's name.");
    edServer->setFocus();
    return false;
  }
  const std::string user = edUsername->text().toStdString(), password = edPassword->text().toStdString();
  if (std::string missing = MissingCredentialText(user, password); !missing.empty()) {
    // The server would take it as no logon and refuse the first read later.
    SetStatus("Not Connected.", nullptr);
    DialogService().ShowMessage(this, missing + (password.empty() ? ": type the password." : ": type the user name."));
    (password.empty() ? edPassword : edUsername)->setFocus();
    return false;
  }
  SetStatus("Connecting ...", nullptr);
  repaint();
  QApplication::setOverrideCursor(Qt::WaitCursor);
  try {
    DoConnect();
  } catch (const std::exception& e) {
    QApplication::restoreOverrideCursor();
    SetStatus("Cannot Connect.", "red");
    // A refused password is typed again; a server that did not answer is named again.
    Refused = dynamic_cast<const EMongoAuthenticationFailed*>(&e) ? edPassword : edServer;
    throw Exception(e.what());
  }
  QApplication::restoreOverrideCursor();
  if (Connection->IsConnected())
    SetStatus("Connected.", "green");
  else
    SetStatus("Cannot Connect.", "red");
  return Connection->IsConnected();
}

void TMongoLogonForm::ConnectAndClose() {
  bool connected = false;
  Refused = nullptr;
  try {
    connected = TryConnect();
  } catch (const std::exception& e) {
    ShowRefusal(e, Refused);
    return;
  }
  if (connected) accept();
}

void TMongoLogonForm::FillDatabaseList() {
  if (edServer->text().isEmpty()) {
    SetStatus("Not Connected.", nullptr);
    DialogService().ShowMessage(this, "Type the server's name.");
    return;
  }
  EditsToOption();
  Option->AssignToConnection(*Connection);
  Connection->Database = "admin";
  Connection->Open();
  std::unique_ptr<TStringList> names;
  try {
    TMongoDictionary dictionary;
    dictionary.SetConnection(Connection);
    names = dictionary.GetDatabaseNames();
  } catch (...) {
    Connection->Close();
    throw;
  }
  Connection->Close();
  std::string typed = cbbDatabase->currentText().toStdString();
  cbbDatabase->clear();
  for (const std::string& name : *names) cbbDatabase->addItem(Q(name));
  if (cbbDatabase->count() == 0) {
    cbbDatabase->setEditText(Q(typed));
    return;
  }
  int index = cbbDatabase->findText(Q(typed), Qt::MatchFixedString | Qt::MatchCaseSensitive);
  cbbDatabase->setCurrentIndex(index >= 0 ? index : 0);
}

void TMongoLogonForm::cbbDatabaseDropDown() {
  std::string text = cbbDatabase->currentText().toStdString();
  if (Filled && text == LastFillText) return;
  try {
    FillDatabaseList();
  } catch (const std::exception& e) {
    ShowRefusal(e);  // the list stays as it was; the next drop-down asks again
    return;
  }
  LastFillText = text;
  Filled = true;
}

void TMongoLogonForm::btnHelpClick() { OpenHelp(this, "logon"); }

void RegisterMongoLogonFormClasses() {
  if (TRttiUtil::IsClassRegistered(MongoLogonFormClassName)) return;
  TRttiUtil::RegisterClassType<TMongoLogonForm>(MongoLogonFormClassName);
}

}  // namespace lds
