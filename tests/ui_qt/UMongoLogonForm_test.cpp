// The logon dialog against the test server: defaults, connecting and remembering the logon, the
// wrong password, the empty server, the database list on drop-down and the saved logons.
#include "mongo/ui/UMongoLogonForm.h"

#include <gtest/gtest.h>

#include <functional>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

#include "DialogTestSupport.h"
#include "MongoTestUtil.h"
#include "QtTestSupport.h"
#include "core/URegistry.h"
#include "core/ui/USlotGuard.h"
#include "mongo/UMongoObjectFactory.h"

namespace lds {
namespace {

const std::string& DataDir() {
  static const std::string dir = test::MakeDataDir(
      {{"sales/items", "{\"a\": 1}\n"}, {"archive/old", "{\"b\": 2}\n"}, {"zoo/animals", "{\"c\": 3}\n"}});
  return dir;
}

class TMongoLogonForm_test : public test::TFolderTest {
protected:
  void SetUp() override {
    TFolderTest::SetUp();
    RegisterMongoLogonFormClasses();
    SourceMongoObjectFactory = &Factory;
    SetSlotExceptionHandler([this](const std::string& message) { Errors.push_back(message); });
  }
  void TearDown() override {
    SetSlotExceptionHandler(nullptr);
    SourceMongoObjectFactory = nullptr;
  }
  /// A fresh dialog on the source side's connection, as the logon prepares it.
  std::unique_ptr<TMongoLogonForm> NewForm() {
    auto form = std::make_unique<TMongoLogonForm>();
    form->SetOption(Factory.GetLogon()->GetLogonOption());
    form->SetConnection(Factory.GetConnection());
    form->SetMode();
    return form;
  }
  static void Fill(TMongoLogonForm& form, int port, const char* user, const char* password, const char* db) {
    form.edServer->setText("127.0.0.1");
    form.edtPort->setValue(port);
    form.edUsername->setText(user);
    form.edPassword->setText(password);
    form.cbbDatabase->setEditText(db);
  }

  QApplication& App = test::TestApp();
  test::TRecordingDialogs Dialogs;
  test::TTestServer Server{{"--data", DataDir(), "--user", "sales:bob:secret", "--user", "admin:root:pw"}};
  TMongoObjectFactory Factory;
  std::vector<std::string> Errors;
};

TEST_F(TMongoLogonForm_test, OpensWithItsDefaultsWhenNoLogonIsSaved) {
  auto form = NewForm();
  EXPECT_EQ(form->windowTitle().toStdString(), "Logon - Lodestrand");
  EXPECT_EQ(form->lblConnect->text().toStdString(), "Not Connected.");
  EXPECT_EQ(form->btnConnect->text().toStdString(), "Connect");
  EXPECT_TRUE(form->btnConnect->isDefault());
  EXPECT_EQ(form->edServer->text().toStdString(), "localhost");
  EXPECT_EQ(form->edtPort->value(), 27017);
  EXPECT_EQ(form->cbbDatabase->currentText().toStdString(), "test");
  EXPECT_EQ(form->cbbRecentDatabases->count(), 0);
  EXPECT_EQ(form->edPassword->echoMode(), QLineEdit::Password);
  // The port takes any integer: a typed 99999 reaches the connect and fails there with its reason.
  form->edtPort->setValue(99999);
  EXPECT_EQ(form->edtPort->value(), 99999);
}

// The room below the lowest visible control of the dialog: the layout's margin, no empty band.
int RoomBelow(QDialog& form) {
  form.layout()->activate();
  int bottom = 0;
  for (QWidget* w : form.findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
    if (w->isVisible()) bottom = std::max(bottom, w->geometry().bottom() + 1);
  return form.height() - bottom;
}

TEST_F(TMongoLogonForm_test, OpensOnItsFirstFieldAndAsTallAsItsControls) {
  auto form = NewForm();
  form->show();
  QApplication::processEvents();
  // No saved logon: the empty list of them takes no focus, the server is the first field.
  EXPECT_FALSE(form->cbbRecentDatabases->isEnabled());
  EXPECT_EQ(form->focusWidget(), form->edServer);
  int margin = form->layout()->contentsMargins().bottom();
  EXPECT_LE(RoomBelow(*form), margin) << "an empty band below the controls";
  // A refused logon's reason shows whole, the dialog growing for it.
  Fill(*form, test::UnusedPort(), "bob", "x", "sales");
  form->btnConnect->click();
  ASSERT_TRUE(form->lblReason->isVisible());
  EXPECT_GE(RoomBelow(*form), 0) << "the reason is cut";
  EXPECT_LE(RoomBelow(*form), margin);
  form->hide();
}

// On a later start a saved logon is filled in: the typing goes where the person types next, the
// field the logon lacks, else the password.
TEST_F(TMongoLogonForm_test, ASavedLogonOpensWhereThePersonTypesNext) {
  struct TCase {
    const char* what;
    const char* user;
    const char* password;  ///< saved with it when not empty
    const char* database;
    QLineEdit* TMongoLogonForm::*focus;  ///< the field that takes the typing; null: the database box
  };
  const TCase cases[] = {
      {"the password not kept", "bob", "", "sales", &TMongoLogonForm::edPassword},
      {"everything kept", "bob", "secret", "sales", &TMongoLogonForm::edPassword},
      {"no user name", "", "", "sales", &TMongoLogonForm::edUsername},
      {"no database", "bob", "secret", "", nullptr},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    TMongoLogonOption saved;
    saved.Host = "127.0.0.1";
    saved.Port = Server.Port();
    saved.Database = c.database;
    saved.Username = c.user;
    saved.Password = c.password;
    saved.SavePassword = *c.password != 0;
    std::string key = std::string(c.user) + "@127.0.0.1:" + std::to_string(Server.Port()) + ":" + c.database;
    saved.SaveToRegistry(key);
    saved.SetLastServer(key, "Source");
    auto form = NewForm();
    form->show();
    QApplication::processEvents();
    ASSERT_EQ(form->cbbRecentDatabases->currentText().toStdString(), key);
    QWidget* expected = c.focus ? static_cast<QWidget*>((*form).*c.focus) : form->cbbDatabase;
    EXPECT_EQ(form->focusWidget(), expected) << form->focusWidget()->objectName().toStdString();
  }
}

// One of a user name and a password alone would reach the server as no logon and fail at the first
// read ("not authorized"): the dialog refuses it, naming the one missing, as the command line does.
TEST_F(TMongoLogonForm_test, AUserNameWithoutAPasswordIsRefusedInTheDialog) {
  struct TCase {
    const char* user;
    const char* password;
    std::string message;
    QLineEdit* TMongoLogonForm::*focus;
  };
  const TCase cases[] = {
      {"bob", "", "The logon names the user \"bob\" but no password: type the password.", &TMongoLogonForm::edPassword},
      {"", "secret", "The logon has a password but no user name: type the user name.", &TMongoLogonForm::edUsername},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.message);
    Dialogs->Records.clear();
    auto form = NewForm();
    form->show();
    Fill(*form, Server.Port(), c.user, c.password, "sales");
    form->btnConnect->setFocus();
    form->btnConnect->click();
    ASSERT_EQ(Dialogs->Records.size(), 1u);
    EXPECT_EQ(Dialogs->Records[0].Text, c.message);
    EXPECT_TRUE(Errors.empty()) << "the error report opened: " << Errors.front();
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(form->lblConnect->text().toStdString(), "Not Connected.");
    EXPECT_EQ(Factory.GetConnection()->Wire(), nullptr) << "the server was asked";
    EXPECT_EQ(form->focusWidget(), (*form).*c.focus);
  }
}

TEST_F(TMongoLogonForm_test, ConnectRemembersTheLogonAndTheNextDialogPreselectsIt) {
  TMongoLogon& logon = *Factory.GetLogon();
  int port = Server.Port();
  test::OnNextModal([port](QWidget* w) {
    auto* form = static_cast<TMongoLogonForm*>(w);
    Fill(*form, port, "bob", "secret", "sales");
    form->btnConnect->click();
  });
  ASSERT_TRUE(logon.LogonByDialog());
  EXPECT_TRUE(Errors.empty()) << Errors.front();
  auto* form = static_cast<TMongoLogonForm*>(logon.Form.get());
  EXPECT_EQ(form->lblConnect->text().toStdString(), "Connected.");
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);

  std::string key = "bob@127.0.0.1:" + std::to_string(port) + ":sales";
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey("Software\\Korvell\\MongoList", false));
  EXPECT_EQ(reg.ReadString("LastSourceServer"), key);
  ASSERT_TRUE(reg.OpenKey("\\Software\\Korvell\\MongoList\\" + key, false));
  EXPECT_EQ(reg.ReadString("Host"), "127.0.0.1");
  EXPECT_EQ(reg.ReadInteger("Port"), port);
  EXPECT_EQ(reg.ReadString("Database"), "sales");
  EXPECT_EQ(reg.ReadString("Username"), "bob");

  // The next logon shows the remembered one and connects with it once the password, not kept, is typed.
  logon.Logoff();
  std::string shown;
  test::OnNextModal([&shown](QWidget* w) {
    auto* form = static_cast<TMongoLogonForm*>(w);
    shown = form->cbbRecentDatabases->currentText().toStdString() + " " + form->edServer->text().toStdString() + " " +
            form->edUsername->text().toStdString() + " " + form->cbbDatabase->currentText().toStdString() + " " +
            form->lblConnect->text().toStdString();
    form->edPassword->setText("secret");
    form->btnConnect->click();
  });
  ASSERT_TRUE(logon.LogonByDialog());
  EXPECT_EQ(shown, key + " 127.0.0.1 bob sales Not Connected.");
}

TEST_F(TMongoLogonForm_test, ARefusedLogonSaysWhyInTheDialogNotInTheErrorReport) {
  const int dead = test::UnusedPort();
  struct TCase {
    const char* What;
    int Port;
    const char* Password;
    std::string Reason;  ///< a part of what the dialog must say
  };
  const TCase cases[] = {
      {"wrong password", Server.Port(), "wrong", "auth"},
      {"nobody on the port", dead, "secret", std::to_string(dead)},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    auto form = NewForm();
    form->show();
    Fill(*form, c.Port, "bob", c.Password, "sales");
    form->btnConnect->click();
    EXPECT_EQ(form->lblConnect->text().toStdString(), "Cannot Connect.");
    std::string reason = form->lblReason->text().toStdString();
    EXPECT_NE(reason.find(c.Reason), std::string::npos) << reason;
    EXPECT_TRUE(form->lblReason->isVisible());
    EXPECT_TRUE(Errors.empty()) << "the error report opened: " << Errors.front();
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_TRUE(form->isVisible());
    EXPECT_FALSE(Factory.GetConnection()->IsConnected());
    // Nothing is remembered for a logon that failed.
    EXPECT_EQ(NewForm()->cbbRecentDatabases->count(), 0);
    // The database list of a dead port says it the same way.
    if (c.Port == dead) {
      form->SetMode();
      EXPECT_FALSE(form->lblReason->isVisible());
      form->cbbDatabase->showPopup();
      form->cbbDatabase->hidePopup();
      EXPECT_TRUE(Errors.empty()) << Errors.front();
      EXPECT_EQ(form->lblConnect->text().toStdString(), "Cannot Connect.");
      EXPECT_NE(form->lblReason->text().toStdString().find(c.Reason), std::string::npos);
    }
  }
  // The right password then connects and the reason goes.
  auto form = NewForm();
  form->show();
  Fill(*form, Server.Port(), "bob", "wrong", "sales");
  form->btnConnect->click();
  form->edPassword->setText("secret");
  form->btnConnect->click();
  EXPECT_EQ(form->lblConnect->text().toStdString(), "Connected.");
  EXPECT_TRUE(form->lblReason->text().isEmpty());
}

// A password the server refuses, twice, typed with keys as a person types: after each refusal the
// typing goes to Password with the refused text selected (not to the database box where Return was
// pressed), and the dialog says the last refusal's reason once, in the place of the one before.
TEST_F(TMongoLogonForm_test, ARefusedPasswordIsTypedAgainOverItself) {
  auto form = NewForm();
  form->show();
  QApplication::processEvents();
  Fill(*form, Server.Port(), "bob", "", "sales");
  form->edPassword->setFocus();
  test::TypeText(form->edPassword, "wrong");
  form->cbbDatabase->setFocus();
  struct TTry {
    const char* typed;  ///< into whatever has the focus, before Return
  };
  const TTry tries[] = {{""}, {"again"}};
  for (const TTry& t : tries) {
    SCOPED_TRACE(std::string("refused after typing '") + t.typed + "'");
    test::TypeText(form->focusWidget(), t.typed);
    QTest::keyClick(form->focusWidget(), Qt::Key_Return);
    EXPECT_EQ(form->lblConnect->text().toStdString(), "Cannot Connect.");
    EXPECT_EQ(form->lblReason->text().toStdString(), "failed to authenticate as \"bob\"");
    int shown = 0;
    for (QLabel* label : form->findChildren<QLabel*>())
      if (label->isVisible()) shown += label->text().contains("authenticate");
    EXPECT_EQ(shown, 1) << "the reason of the refusal before is still shown";
    EXPECT_EQ(form->focusWidget(), form->edPassword) << form->focusWidget()->objectName().toStdString();
    EXPECT_EQ(form->edPassword->selectedText(), form->edPassword->text());
    EXPECT_FALSE(form->edPassword->text().isEmpty());
    EXPECT_EQ(form->cbbDatabase->currentText().toStdString(), "sales") << "the typing reached the database box";
    EXPECT_TRUE(Errors.empty()) << "the error report opened: " << Errors.front();
  }
  EXPECT_EQ(form->edPassword->text().toStdString(), "again");
  // The right one typed over the refused one logs on.
  test::TypeText(form->focusWidget(), "secret");
  EXPECT_EQ(form->edPassword->text().toStdString(), "secret");
  QTest::keyClick(form->focusWidget(), Qt::Key_Return);
  EXPECT_EQ(form->lblConnect->text().toStdString(), "Connected.");
  EXPECT_TRUE(form->lblReason->isHidden());
}

// A refusal said in a box after one said in the dialog: the dialog's red reason of the one before goes,
// so the dialog never shows one refusal's reason beside another's box.
TEST_F(TMongoLogonForm_test, ARefusalSaidInABoxClearsTheReasonOfTheOneBefore) {
  struct TCase {
    const char* what;
    std::function<void(TMongoLogonForm&)> change;  ///< after the server refused the password
    const char* said;
  };
  const TCase cases[] = {
      {"the password emptied", [](TMongoLogonForm& f) { f.edPassword->clear(); },
       "The logon names the user \"bob\" but no password: type the password."},
      {"the server emptied", [](TMongoLogonForm& f) { f.edServer->clear(); }, "Type the server's name."},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    auto form = NewForm();
    form->show();
    Fill(*form, Server.Port(), "bob", "wrong", "sales");
    form->btnConnect->click();
    ASSERT_FALSE(form->lblReason->isHidden()) << "the refusal is said in the dialog";
    Dialogs->Records.clear();
    c.change(*form);
    form->btnConnect->click();
    ASSERT_EQ(Dialogs->Records.size(), 1u);
    EXPECT_EQ(Dialogs->Records[0].Text, c.said);
    EXPECT_TRUE(form->lblReason->isHidden()) << form->lblReason->text().toStdString();
    EXPECT_EQ(form->lblConnect->text().toStdString(), "Not Connected.");
    EXPECT_TRUE(Errors.empty()) << "the error report opened: " << Errors.front();
  }
}

TEST_F(TMongoLogonForm_test, EmptyServerAsksForItAndConnectsNothing) {
  auto form = NewForm();
  form->show();
  form->edServer->clear();
  form->btnConnect->click();
  ASSERT_EQ(Dialogs->Records.size(), 1u);
  EXPECT_EQ(Dialogs->Records[0].Text, "Type the server's name.");
  EXPECT_EQ(form->lblConnect->text().toStdString(), "Not Connected.");
  form->cbbDatabase->showPopup();
  form->cbbDatabase->hidePopup();
  ASSERT_EQ(Dialogs->Records.size(), 2u);
  EXPECT_EQ(Dialogs->Records[1].Text, "Type the server's name.");
}

TEST_F(TMongoLogonForm_test, DropDownListsTheServersDatabasesOnceForEachTypedName) {
  auto form = NewForm();
  form->show();
  Fill(*form, Server.Port(), "root", "pw", "zoo");
  form->cbbDatabase->showPopup();
  form->cbbDatabase->hidePopup();
  ASSERT_TRUE(Errors.empty()) << Errors.front();
  std::vector<std::string> names;
  for (int i = 0; i < form->cbbDatabase->count(); ++i) names.push_back(form->cbbDatabase->itemText(i).toStdString());
  EXPECT_EQ(names, (std::vector<std::string>{"archive", "sales", "zoo"}));
  EXPECT_EQ(form->cbbDatabase->currentText().toStdString(), "zoo");
  EXPECT_EQ(Factory.GetConnection()->Wire(), nullptr) << "the connection is closed after a fill";

  // The same text again does not ask the server; another text that it lacks selects the first entry.
  form->edtPort->setValue(test::UnusedPort());
  form->cbbDatabase->showPopup();
  form->cbbDatabase->hidePopup();
  EXPECT_TRUE(Errors.empty());
  form->edtPort->setValue(Server.Port());
  form->cbbDatabase->setEditText("nothere");
  form->cbbDatabase->showPopup();
  form->cbbDatabase->hidePopup();
  EXPECT_TRUE(Errors.empty());
  EXPECT_EQ(form->cbbDatabase->currentText().toStdString(), "archive");
}

TEST_F(TMongoLogonForm_test, ChoosingASavedLogonShowsIt) {
  TMongoLogonOption saved;
  const std::pair<const char*, const char*> logons[] = {{"a@h1:1:d1", "h1"}, {"b@h2:2:d2", "h2"}};
  for (auto [key, host] : logons) {
    saved.Host = host;
    saved.Port = host[1] - '0';
    saved.Database = std::string("d") + host[1];
    saved.Username = key[0] == 'a' ? "a" : "b";
    saved.Password = "p";
    saved.SavePassword = true;
    saved.SaveToRegistry(key);
  }
  saved.SetLastServer("b@h2:2:d2", "Source");
  auto form = NewForm();
  EXPECT_EQ(form->cbbRecentDatabases->currentText().toStdString(), "b@h2:2:d2");
  EXPECT_EQ(form->edServer->text().toStdString(), "h2");
  form->cbbRecentDatabases->setCurrentIndex(0);
  emit form->cbbRecentDatabases->activated(0);
  EXPECT_EQ(form->edServer->text().toStdString(), "h1");
  EXPECT_EQ(form->edtPort->value(), 1);
  EXPECT_EQ(form->edUsername->text().toStdString(), "a");
  EXPECT_EQ(form->edPassword->text().toStdString(), "p");
  EXPECT_TRUE(form->chkSavePassword->isChecked());
  EXPECT_EQ(form->cbbDatabase->currentText().toStdString(), "d1");
}

}  // namespace
}  // namespace lds
