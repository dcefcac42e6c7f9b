// Test equipment of the wizard tests: the product's factories, a window factory, recorded dialogs,
// and on request the test server with the sample data, logged on as the window run would be.
#pragma once

#include <gtest/gtest.h>

#include <QComboBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <memory>
#include <string>
#include <vector>

#include "DialogTestSupport.h"
#include "MongoTestUtil.h"
#include "QtTestSupport.h"
#include "TempHome.h"
#include "TestSupport.h"
#include "core/StringList.h"
#include "core/ui/UFileNameEdit.h"
#include "mongo/UMongoObjectFactory.h"
#include "ui/shell/UConvertSessionCmdHandler.h"
#include "ui/shell/ULodestrandSessionObjectFactory.h"
#include "ui/windows/UConvertWizard.h"

namespace lds::test {

class TWizardFixture : public ::testing::Test {
protected:
  TWizardFixture() : Windows(Factory) {
    TestApp();
    Factory.Init();
    GlobalSessionObjectFactory = &Factory;
    SourceMongoConvertObjectFactory = &Readers;
  }
  ~TWizardFixture() override {
    GlobalSessionObjectFactory = nullptr;
    SourceMongoConvertObjectFactory = nullptr;
    SourceMongoObjectFactory = nullptr;
  }

  /// Starts the test server on the sample data and logs on to the database.
  void ConnectToSampleData(const std::string& database) { Connect(SourceDir() + "/tools/sample-data", database); }
  /// Starts the test server on a data folder (database folders of collection files) and logs on;
  /// `serverArgs` make the server misbehave on purpose.
  void Connect(const std::string& dataDir, const std::string& database, std::vector<std::string> serverArgs = {}) {
    serverArgs.insert(serverArgs.begin(), {"--data", dataDir});
    Server = std::make_unique<TTestServer>(serverArgs);
    Source = std::make_unique<TMongoObjectFactory>();
    TStringList params;
    params.Add("Host=127.0.0.1");
    params.Add("Port=" + std::to_string(Server->Port()));
    params.Add("Database=" + database);
    ASSERT_TRUE(Source->GetLogon()->LogonFromParams(params));
    SourceMongoObjectFactory = Source.get();
    Readers.SetConnection(Source->GetConnection());
  }

  /// A wizard showing its first page, or nothing yet when a session is to be loaded into it.
  std::unique_ptr<TConvertWizard> NewWizard(const std::string& convertType, bool start = true) {
    Options = TConvertTypeOptions::CreateFromConvertType(convertType);
    // The sessions' own files name the text format as the destination.
    if (Options->DestType == "File") Options->DestType = "Csv";
    if (Options->DestType == "FileSet") Options->DestType = "CsvSet";
    auto wizard = Windows.NewWizard(Options.get());
    if (start) wizard->Start();
    return wizard;
  }
  static void Click(QWidget* page, const char* button) { Child<QPushButton>(page, button)->click(); }
  /// Chooses the collection on the collection page as a user does: the list takes the focus and
  /// the name is typed into it.
  static void ChooseCollection(QWidget* page, const std::string& name) {
    auto* box = Child<QComboBox>(page, "cbbSourceCollection");
    ASSERT_NE(box, nullptr);
    box->setFocus();
    // Keys typed within the interval continue the previous search.
    QTest::qWait(QApplication::keyboardInputInterval() + 20);
    QTest::keyClicks(box, QString::fromStdString(name));
    ASSERT_EQ(box->currentText().toStdString(), name);
    // The person stops typing: the page reads the collection the keys stopped at.
    ASSERT_TRUE(WaitFor([box] { return !Settling(box); }));
  }
  /// The collection page waits for the keys stepping through its list to stop before it reads.
  static bool Settling(QComboBox* box) {
    auto* settle = box->findChild<QTimer*>("tmrSettle");
    return settle && settle->isActive();
  }
  /// The next save dialog gets the name and is confirmed with the button (OK or the batch button).
  void SaveDialogAnswers(const std::string& fileName, const char* button = "btnSave") {
    Modals.Then([fileName, button](QDialog& dialog) {
      Child<TFileNameEdit>(&dialog, "edtSessionFile")->SetFileName(fileName);
      Click(&dialog, button);
    });
  }

  TLodestrandSessionObjectFactory Factory;
  TMongoConvertObjectFactory Readers;
  TConvertSessionWindowFactory Windows;
  std::unique_ptr<TConvertTypeOptions> Options;
  TRecordingDialogs Dialogs;
  TModalScript Modals;
  std::unique_ptr<TTestServer> Server;
  std::unique_ptr<TMongoObjectFactory> Source;
};

/// The wizard fixture with a fresh folder of the test's own for its files.
class TWizardFolderFixture : public TWizardFixture {
protected:
  TWizardFolderFixture() : Folder(lds::testing::NewTestFolder()) {}
  std::string Path(const std::string& name) const { return Folder + "/" + name; }

  std::string Folder;
};

}  // namespace lds::test
