// The query roads of the windows: the query shown on the query page is the query the later pages and
// the run follow, and a read that waits for a slow server (the query window, the query page, the
// collection page, the information dialog) says what it waits for and is ended by Stop.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>

#include "DestPageTestSupport.h"
#include "TempHome.h"
#include "core/ui/UComboEdit.h"
#include "mongo/ui/UMongoInfoDlg.h"
#include "mongo/ui/UMongoQueryForm.h"

namespace lds {
namespace {

class TQueryPageRoads_test : public test::TDestPageFixture {
protected:
  void ConnectPeopleAndThings() {
    Database = "test";
    Connect(test::MakeDataDir({{"test/people",
                                "{\"_id\": 1, \"name\": \"Ann\", \"age\": 30, \"city\": \"Oslo\"}\n"
                                "{\"_id\": 2, \"name\": \"Bob\", \"age\": 41, \"city\": \"Rome\"}\n"},
                               {"test/things",
                                "{\"_id\": 1, \"label\": \"pen\", \"qty\": 2}\n"
                                "{\"_id\": 2, \"label\": \"cup\", \"qty\": 5}\n"
                                "{\"_id\": 3, \"label\": \"box\", \"qty\": 7}\n"}}),
            Database);
  }
  static void TypeQuery(QWidget* page, const std::string& text) {
    auto* editor = test::Child<QPlainTextEdit>(page, "edtQuery");
    editor->setFocus();
    editor->selectAll();
    QTest::keyClick(editor, Qt::Key_Delete);
    QTest::keyClicks(editor, QString::fromStdString(text));
  }
  static std::vector<std::string> MapFields(TConvertWizard& w) {
    auto* grid = test::Child<QTableWidget>(w.DestPage, "grdFields");
    std::vector<std::string> fields;
    for (int row = 0; row < grid->rowCount(); ++row)
      if (auto* item = grid->item(row, 1)) fields.push_back(item->text().toStdString());
    return fields;
  }
  static std::string FileNameShown(TConvertWizard& w) {
    return test::Child<TComboEdit>(w.DestPage, "edtDataFile")->Edit()->text().toStdString();
  }
  static std::string Text(QWidget* page, const char* name) {
    return test::Child<QPlainTextEdit>(page, name)->toPlainText().toStdString();
  }
  static std::string SummaryText(TConvertWizard& w) {
    std::string all;
    for (auto* memo : w.SummaryPage->findChildren<QPlainTextEdit*>()) all += memo->toPlainText().toStdString();
    for (auto* label : w.SummaryPage->findChildren<QLabel*>()) all += label->text().toStdString() + "\n";
    return all;
  }
};

// Export From Query: a query run and Next, then Back, the text replaced by another collection's query
// and Next without Run Query. Next runs the text shown: the map, the file's name, the JSON array's name
// and the summary are the new query's, and the file holds its records under its own fields alone, as
// python's readers see it. Run Query on that text afterwards keeps the map as it is.
TEST_F(TQueryPageRoads_test, AQueryEditedWithoutRunQueryIsRunByNext) {
  ConnectPeopleAndThings();
  for (const char* destType : {"Csv", "Json"}) {
    SCOPED_TRACE(destType);
    Dialogs->Records.clear();
    auto w = NewDestWizard("MongoQueryToFile", destType);
    QWidget* page = w->Pages[0].get();
    TypeQuery(page, "db.people.find({})");
    Click(page, "btnShowData");
    Click(page, "btnNext");
    ASSERT_EQ(w->CurrentPage(), w->DestPage) << Messages();
    const std::vector<std::string> before = MapFields(*w);
    EXPECT_NE(std::find(before.begin(), before.end(), "name"), before.end());
    EXPECT_NE(FileNameShown(*w).find("people"), std::string::npos) << FileNameShown(*w);
    Click(w->DestPage, "btnBack");
    ASSERT_EQ(w->CurrentPage(), page);

    TypeQuery(page, "db.things.find({})");
    Click(page, "btnNext");
    ASSERT_EQ(w->CurrentPage(), w->DestPage) << Messages();
    EXPECT_EQ(Messages(), "");
    std::vector<std::string> fields = MapFields(*w);
    for (const char* field : {"label", "qty"})
      EXPECT_NE(std::find(fields.begin(), fields.end(), field), fields.end()) << field;
    for (const char* field : {"name", "age", "city"})
      EXPECT_EQ(std::find(fields.begin(), fields.end(), field), fields.end()) << field;
    EXPECT_NE(Text(page, "memData").find("\"pen\""), std::string::npos) << "the page shows the query run";
    EXPECT_EQ(FileNameShown(*w).find("people"), std::string::npos) << FileNameShown(*w);
    EXPECT_NE(FileNameShown(*w).find("things"), std::string::npos) << FileNameShown(*w);
    if (auto* array = test::Child<QLineEdit>(w->DestPage, "edtArrayName")) {
      EXPECT_EQ(array->text().toStdString(), "things");
    }

    // An old file of that name: only the new query's complete file replaces it.
    const std::string target = Path(std::string("out.") + (std::string(destType) == "Csv" ? "csv" : "json"));
    TypeInto(w->DestPage, "edtDataFile", target);
    Click(w->DestPage, "btnNext");
    ASSERT_EQ(w->CurrentPage(), w->SummaryPage) << Messages();
    const std::string summary = SummaryText(*w);
    EXPECT_NE(summary.find("things"), std::string::npos) << summary;
    EXPECT_EQ(summary.find("people"), std::string::npos) << summary;
    Click(w->SummaryPage, "btnNext");
    ASSERT_EQ(w->CurrentPage(), w->ConvertPage);
    EXPECT_EQ(Messages(), "");
    std::string read;
    const char* reader = std::string(destType) == "Csv"
                             ? "import csv, sys\n"
                               "rows = list(csv.reader(open(sys.argv[1], newline='', encoding='utf-8-sig')))\n"
                               "print(sorted(rows[0]), sorted(r[rows[0].index('label')] for r in rows[1:]))\n"
                             : "import json, sys\n"
                               "doc = json.load(open(sys.argv[1], encoding='utf-8-sig'))\n"
                               "recs = next(iter(doc.values())) if isinstance(doc, dict) else doc\n"
                               "print(sorted(recs[0]), sorted(r['label'] for r in recs))\n";
    ASSERT_EQ(test::RunPython({"-c", reader, target}, read), 0) << read << test::ReadFileBytes(target);
    std::string header;
    std::vector<std::string> sorted = fields;
    std::sort(sorted.begin(), sorted.end());
    for (const std::string& f : sorted) header += (header.empty() ? "'" : ", '") + f + "'";
    EXPECT_EQ(read, "[" + header + "] ['box', 'cup', 'pen']\n");

    // Run Query on the same text: the map stays the new query's.
    Click(w->ConvertPage, "btnBack");
    Click(w->SummaryPage, "btnBack");
    Click(w->DestPage, "btnBack");
    ASSERT_EQ(w->CurrentPage(), page);
    Click(page, "btnShowData");
    Click(page, "btnNext");
    ASSERT_EQ(w->CurrentPage(), w->DestPage) << Messages();
    EXPECT_EQ(MapFields(*w), fields);
    w->Closing = true;
  }
}

// A text edited after its run and refused by the server: Next says so and the page stays, with nothing
// of the query before it handed on.
TEST_F(TQueryPageRoads_test, AnEditedQueryThatFailsKeepsThePage) {
  ConnectPeopleAndThings();
  auto w = NewDestWizard("MongoQueryToFile", "Csv");
  QWidget* page = w->Pages[0].get();
  TypeQuery(page, "db.people.find({})");
  Click(page, "btnShowData");
  TypeQuery(page, "db.things.find({qty: {$regex: 1}})");
  Click(page, "btnNext");
  EXPECT_EQ(w->CurrentPage(), page);
  EXPECT_EQ(Dialogs->Records.size(), 1u);
  EXPECT_EQ(Text(page, "memData"), "");
  Dialogs->Records.clear();
  Click(page, "btnNext");
  EXPECT_EQ(w->CurrentPage(), page);
  EXPECT_EQ(Messages(), "Message: Run the query first.\n");
  w->Closing = true;
}

// Every button of the convert page and Run Query on the query page answer to Alt and a letter of their own.
TEST_F(TQueryPageRoads_test, TheButtonsHaveTheirKeys) {
  ConnectPeopleAndThings();
  auto w = NewDestWizard("MongoQueryToFile", "Csv");
  std::vector<QWidget*> pages{w->Pages[0].get(), w->ConvertPage};
  for (QWidget* page : pages) {
    std::string keys;
    for (auto* button : page->findChildren<QPushButton*>()) {
      if (!button->isVisibleTo(page) || button->objectName() == "btnCancel") continue;
      const QString text = button->text();
      const qsizetype at = text.indexOf('&');
      ASSERT_GE(at, 0) << button->objectName().toStdString() << " \"" << text.toStdString() << "\"";
      const char key = static_cast<char>(text.at(at + 1).toLower().toLatin1());
      EXPECT_EQ(keys.find(key), std::string::npos) << "a second " << key << ": " << text.toStdString();
      keys += key;
    }
  }
  w->Closing = true;
}

class TSlowReads_test : public test::TWizardFolderFixture {
protected:
  /// Finds are answered after ten minutes while the file "slow" exists.
  void ConnectSlow() {
    std::string json;
    for (int i = 1; i <= 30; ++i) json += "{\"_id\": " + std::to_string(i) + ", \"n\": " + std::to_string(i) + "}\n";
    DataDir = test::MakeDataDir({{"test/many", json}});
    Connect(DataDir, "test", {"--find-delay-ms", "600000", "--delay-while", Path("slow")});
  }
  void ServerSlow(bool slow) {
    if (slow)
      std::ofstream(Path("slow")) << "slow\n";
    else
      std::filesystem::remove(Path("slow"));
  }
  /// Runs `act`; once `waiting` says the window waits, `whileWaiting` runs (as the person looks and
  /// presses Stop). Gives whether the wait was seen.
  static bool WhenWaiting(const std::function<bool()>& waiting, const std::function<void()>& whileWaiting,
                          const std::function<void()>& act) {
    bool seen = false;
    QTimer watch;
    watch.setInterval(10);
    QObject::connect(&watch, &QTimer::timeout, [&] {
      if (seen || !waiting()) return;
      seen = true;
      whileWaiting();
    });
    watch.start();
    act();
    watch.stop();
    return seen;
  }
  std::string Port() const { return std::to_string(Server->Port()); }
  std::string DataDir;
};

// The query window on a slow server: the status says what it waits for, Stop is enabled and ends the
// wait at once (Escape too), keys for the window's editor are not taken meanwhile, and the connection
// stays usable: the next run shows the documents.
TEST_F(TSlowReads_test, TheQueryWindowSaysWhatItWaitsForAndStopEndsTheWait) {
  ConnectSlow();
  TMongoQueryForm form;
  form.SetObjectFactory(Source.get());
  form.resize(600, 400);
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  for (bool escape : {false, true}) {
    SCOPED_TRACE(escape ? "Escape" : "Stop");
    form.SetQueryText("db.many.find()");
    ServerSlow(true);
    std::string status;
    bool stopEnabled = false;
    std::string editor;
    bool seen = WhenWaiting([&] { return form.StatusText().find("waiting for") != std::string::npos; },
                            [&] {
                              status = form.StatusText();
                              stopEnabled = form.tbStop->isEnabled();
                              QTest::keyClicks(form.edtQuery, "x");
                              editor = form.GetQueryText();
                              if (escape)
                                QTest::keyClick(form.edtQuery, Qt::Key_Escape);
                              else
                                QTest::mouseClick(form.tbQuery->widgetForAction(form.tbStop), Qt::LeftButton);
                            },
                            [&] { form.RunQuery(); });
    ServerSlow(false);
    ASSERT_TRUE(seen) << form.StatusText();
    EXPECT_EQ(status, "Running the query: waiting for a reply from 127.0.0.1:" + Port() + " ...");
    EXPECT_TRUE(stopEnabled);
    EXPECT_EQ(editor, "db.many.find()") << "the editor took keys while the query waited";
    EXPECT_EQ(form.memJson->toPlainText().toStdString(),
              "The query was stopped while it waited for a reply from 127.0.0.1:" + Port() + ".");
    EXPECT_EQ(form.StatusText(), "Stopped. ");
    EXPECT_FALSE(form.tbStop->isEnabled());
  }
  form.RunQuery();
  ASSERT_TRUE(test::WaitFor([&] { return !form.IsFetching(); }));
  EXPECT_EQ(form.StatusText().rfind("30 records in ", 0), 0u) << form.StatusText();
}

// The query page and the collection page on a slow server: the rows label says what is awaited, the
// page's Stop shows for the wait and ends it; the page stays, and Next does not go on with a stopped read.
TEST_F(TSlowReads_test, TheSourcePagesSayWhatTheyWaitForAndStopEndsTheWait) {
  ConnectSlow();
  const std::string awaited = "a reply from 127.0.0.1:" + Port();
  struct TCase {
    const char* convertType;
    std::function<void(QWidget*)> read;
    std::string waitText;
  } cases[] = {
      {"MongoQueryToFile",
       [](QWidget* page) {
         auto* editor = test::Child<QPlainTextEdit>(page, "edtQuery");
         editor->setPlainText("db.many.find()");
         Click(page, "btnShowData");
       },
       "Running the query: waiting for " + awaited + " ..."},
      {"MongoCollectionToFile", [](QWidget* page) { ChooseCollection(page, "many"); },
       "Reading the sample of collection \"many\": waiting for " + awaited + " ..."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.convertType);
    auto w = NewWizard(c.convertType);
    QWidget* page = w->Pages[0].get();
    auto* rows = test::Child<QLabel>(page, "lblRows");
    auto* stop = test::Child<QPushButton>(page, "btnStopRead");
    ASSERT_NE(stop, nullptr);
    EXPECT_FALSE(stop->isVisibleTo(page)) << "a Stop with nothing to stop";
    ServerSlow(true);
    std::string said;
    bool stopShown = false;
    bool seen = WhenWaiting([&] { return rows->text().contains("waiting for"); },
                            [&] {
                              said = rows->text().toStdString();
                              stopShown = stop->isVisibleTo(page);
                              // Next is not taken meanwhile.
                              QTest::mouseClick(test::Child<QPushButton>(page, "btnNext"), Qt::LeftButton);
                              QTest::mouseClick(stop, Qt::LeftButton);
                            },
                            [&] { c.read(page); });
    ServerSlow(false);
    ASSERT_TRUE(seen) << rows->text().toStdString();
    EXPECT_EQ(said, c.waitText);
    EXPECT_TRUE(stopShown);
    EXPECT_FALSE(stop->isVisibleTo(page));
    EXPECT_EQ(rows->text().toStdString(), "Stopped while waiting for " + awaited + ".");
    EXPECT_EQ(w->CurrentPage(), page);
    EXPECT_TRUE(Dialogs->Records.empty());
    // Read again with the server quick: the page goes on.
    c.read(page);
    Click(page, "btnNext");
    EXPECT_EQ(w->CurrentPage(), w->DestPage);
    Dialogs->Records.clear();
    w->Closing = true;
  }
}

// The information dialog: the server's version on a line of its own and its build information
// indented; a server gone away is logged on to again, and one that cannot be reached is said.
TEST_F(TSlowReads_test, TheInformationDialogLogsOnAgainAndSaysAServerItCannotReach) {
  ConnectSlow();
  auto shown = [] {
    TMongoInfoDlg dialog;
    dialog.show();
    EXPECT_TRUE(test::WaitFor([&] { return !dialog.Reading; }));
    return dialog.memInfo->toPlainText().toStdString();
  };
  std::string text = shown();
  EXPECT_NE(text.find("Source DB Version: 3."), std::string::npos) << text;
  EXPECT_NE(text.find("\nSource DB Build Information:\n{\n\t"), std::string::npos) << text;
  EXPECT_NE(text.find("\n\t\"version\": \"3."), std::string::npos) << text;
  const int port = Server->Port();
  const std::string data = DataDir;
  Server.reset();
  text = shown();
  EXPECT_NE(text.find("Source DB: The connection to MongoDB server 127.0.0.1:" + std::to_string(port) + " is lost"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("choose MongoDB Information again to log on again."), std::string::npos) << text;
  // The server back on its port: the dialog logs on again.
  Server =
      std::make_unique<test::TTestServer>(std::vector<std::string>{"--data", data, "--port", std::to_string(port)});
  text = shown();
  EXPECT_NE(text.find("Source DB Version: 3."), std::string::npos) << text;
}

}  // namespace
}  // namespace lds
