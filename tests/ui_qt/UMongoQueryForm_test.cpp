// The query window driven by keys and clicks against the test server: its answers equal pymongo's
// for the same queries, the status texts, ".mq" files, Stop Fetch and the bounded fill.
#include "mongo/ui/UMongoQueryForm.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <filesystem>

#include "DialogTestSupport.h"
#include "TempHome.h"
#include "WizardFixture.h"
#include "mongo/ui/UMongoShellFetch.h"

namespace lds {
namespace {

class TMongoQueryForm_test : public test::TWizardFixture {
protected:
  void Open() {
    Form = std::make_unique<TMongoQueryForm>();
    Form->SetObjectFactory(Source.get());
    Form->resize(800, 600);
    Form->show();
  }
  // Types the text into the editor and presses the key.
  void Run(const std::string& text, Qt::Key key = Qt::Key_F8) {
    Form->edtQuery->setFocus();
    Form->edtQuery->selectAll();
    QTest::keyClick(Form->edtQuery, Qt::Key_Delete);
    QTest::keyClicks(Form->edtQuery, QString::fromStdString(text));
    QTest::keyClick(Form->edtQuery, key);
    ASSERT_TRUE(test::WaitFor([&] { return !Form->IsFetching(); }));
  }
  QToolButton* Tool(const char* action) {
    return qobject_cast<QToolButton*>(Form->tbQuery->widgetForAction(Form->findChild<QAction*>(action)));
  }
  std::string Result() const { return Form->memJson->toPlainText().toStdString(); }

  std::unique_ptr<TMongoQueryForm> Form;
};

// Each find as typed in the window and as pymongo runs it.
struct TJudgedQuery {
  const char* Shell;
  const char* Collection;
  const char* Filter;  // Extended JSON
  const char* Projection;
  const char* Sort;
  int Skip, Limit;
};

const TJudgedQuery kJudgedQueries[] = {
    {"db.customers.find()", "customers", "{}", "", "", 0, 0},
    {"db.customers.find({vip: true})", "customers", R"({"vip": true})", "", "", 0, 0},
    {R"(db.customers.find({name: {$regex: "^J"}}))", "customers", R"({"name": {"$regex": "^J"}})", "", "", 0, 0},
    {R"(db.customers.find({"address.country": {$in: ["DE", "ES"]}}, {name: 1, "address.city": 1}))", "customers",
     R"({"address.country": {"$in": ["DE", "ES"]}})", R"({"name": 1, "address.city": 1})", "", 0, 0},
    {R"(db.orders.find({items: {$elemMatch: {sku: "SKU-1001", qty: {$gte: 10}}}}))", "orders",
     R"({"items": {"$elemMatch": {"sku": "SKU-1001", "qty": {"$gte": 10}}}})", "", "", 0, 0},
    {R"(db.orders.find({placed: {$gte: ISODate("2023-02-01T00:00:00Z")}}, {placed: 1, status: 1}))", "orders",
     R"({"placed": {"$gte": {"$date": "2023-02-01T00:00:00Z"}}})", R"({"placed": 1, "status": 1})", "", 0, 0},
    {"db.orders.find({}, {status: 1, total: 1}).sort({total: -1})", "orders", "{}", R"({"status": 1, "total": 1})",
     R"({"total": -1})", 0, 0},
    {"db.products.find({}, {title: 1, price: 1}).sort({_id: 1}).skip(2).limit(2)", "products", "{}",
     R"({"title": 1, "price": 1})", R"({"_id": 1})", 2, 2},
    {R"(db.orders.find({status: {$in: ["shipped", "delivered"]}}).limit(2))", "orders",
     R"({"status": {"$in": ["shipped", "delivered"]}})", "", "", 0, 2},
    {"db.customers.find({phones: {$size: 2}}, {phones: 1})", "customers", R"({"phones": {"$size": 2}})",
     R"({"phones": 1})", "", 0, 0},
    {R"(db.orders.find({"shipping.method": "express"}, {shipping: 1}))", "orders", R"({"shipping.method": "express"})",
     R"({"shipping": 1})", "", 0, 0},
    {R"(db.customers.find({email: {$regex: "example\\.com$"}, visits: {$gt: 10}}, {email: 1, visits: 1}))", "customers",
     R"({"email": {"$regex": "example\\.com$"}, "visits": {"$gt": 10}})", R"({"email": 1, "visits": 1})", "", 0, 0},
    {"db.products.find({price: {$lt: 40}}, {title: 1}).sort({price: 1}).skip(1)", "products",
     R"({"price": {"$lt": 40}})", R"({"title": 1})", R"({"price": 1})", 1, 0},
    // Every kind the data holds: binary data, a regular expression, a timestamp, 64-bit integers, doubles.
    {"db.products.find()", "products", "{}", "", "", 0, 0},
    {"db.orders.find().sort({_id: 1})", "orders", "{}", "", R"({"_id": 1})", 0, 0},
};

TEST_F(TMongoQueryForm_test, FindsGiveWhatPymongoGetsFromTheSameServer) {
  ConnectToSampleData("shop");
  Open();
  std::string cases = "[";
  for (const auto& q : kJudgedQueries) {
    SCOPED_TRACE(q.Shell);
    Run(q.Shell);
    EXPECT_NE(Form->StatusText().find(" records in "), std::string::npos) << Form->StatusText();
    if (cases.size() > 1) cases += ",";
    cases += "{\"shell\": " + test::JsonString(q.Shell) + ", \"collection\": " + test::JsonString(q.Collection) +
             ", \"filter\": " + test::JsonString(q.Filter) + ", \"projection\": " + test::JsonString(q.Projection) +
             ", \"sort\": " + test::JsonString(q.Sort) + ", \"skip\": " + std::to_string(q.Skip) +
             ", \"limit\": " + std::to_string(q.Limit) + ", \"ours\": " + test::JsonString(Result()) + "}";
  }
  std::string file = lds::testing::NewTestFolder() + "/cases.json";
  test::WriteLines(file, {cases + "]"});
  std::string out;
  EXPECT_EQ(test::RunCommand(test::Python() + " '" + test::SourceDir() + "/tests/support/query_judge.py' " +
                                 std::to_string(Server->Port()) + " shop '" + file + "' 2>&1",
                             &out),
            0)
      << out;
}

// A document as the window shows it, copied and pasted into a find as its query, finds that document
// again: each value is shown as a query writes it (ObjectId("..."), ISODate("..."), NumberLong(...),
// 2.0, /.../i, BinData(...)), of its kind and with all its digits.
TEST_F(TMongoQueryForm_test, AShownDocumentPastedAsTheQueryFindsItself) {
  ConnectToSampleData("shop");
  Open();
  // The reader keeps a timestamp as its 64-bit number, which a query sends as a number: left out.
  const std::string projection = ", {updated: 0}";
  for (const auto& [collection, documents] : {std::pair{"customers", 6}, {"orders", 5}, {"products", 5}}) {
    for (int i = 0; i < documents; ++i) {
      const std::string find = std::string("db.") + collection + ".find({}" + projection + ").sort({_id: 1})";
      SCOPED_TRACE(find + " document " + std::to_string(i + 1));
      Run(find + ".skip(" + std::to_string(i) + ").limit(1)");
      const std::string shown = Result();
      ASSERT_EQ(shown.rfind("{\n\t\"_id\": ", 0), 0u) << shown;
      // Copied from the result, pasted between "find(" and ")".
      Form->memJson->setFocus();
      QTest::keyClick(Form->memJson, Qt::Key_A, Qt::ControlModifier);
      QTest::keyClick(Form->memJson, Qt::Key_C, Qt::ControlModifier);
      Form->edtQuery->setFocus();
      Form->edtQuery->selectAll();
      QTest::keyClick(Form->edtQuery, Qt::Key_Delete);
      QTest::keyClicks(Form->edtQuery, QString("db.") + collection + ".find(");
      QTest::keyClick(Form->edtQuery, Qt::Key_V, Qt::ControlModifier);
      QTest::keyClicks(Form->edtQuery, QString::fromStdString(projection + ")"));
      ASSERT_EQ(Form->GetQueryText(), std::string("db.") + collection + ".find(" + shown + projection + ")");
      QTest::keyClick(Form->edtQuery, Qt::Key_F8);
      ASSERT_TRUE(test::WaitFor([&] { return !Form->IsFetching(); }));
      EXPECT_EQ(Form->StatusText().rfind("First 1 records in ", 0), 0u) << Form->StatusText() << "\n" << Result();
      EXPECT_EQ(Result(), shown);
    }
  }
}

// A value holding line breaks stays on its line, escaped as its quotes are, in the query window and
// in the collection page's sample alike: one value never spreads over several lines.
TEST_F(TMongoQueryForm_test, LineBreaksInValuesAreShownEscapedLikeQuotes) {
  Connect(test::MakeDataDir({{"test/notes", "{\"_id\": 1, \"note\": \"one\\r\\ntwo \\\"q\\\"\\tend\\n\"}\n"}}), "test");
  const std::string shown = R"("note": "one\r\ntwo \"q\"\tend\n")";
  Open();
  Run("db.notes.find()");
  EXPECT_NE(Result().find(shown), std::string::npos) << Result();
  auto w = NewWizard("MongoCollectionToFile");
  ChooseCollection(w->Pages[0].get(), "notes");
  const std::string sample = test::Child<QPlainTextEdit>(w->Pages[0].get(), "memJson")->toPlainText().toStdString();
  EXPECT_NE(sample.find(shown), std::string::npos) << sample;
  // The shown document is JSON that python reads back to the stored value.
  std::string out;
  ASSERT_EQ(test::RunPython({"-c", "import json,sys; print(repr(json.loads(sys.argv[1])['note']))", sample}, out), 0)
      << out;
  EXPECT_EQ(out, "'one\\r\\ntwo \"q\"\\tend\\n'\n");
}

TEST_F(TMongoQueryForm_test, StatusAndResultTexts) {
  ConnectToSampleData("shop");
  Open();
  struct TCase {
    const char* Text;
    Qt::Key Key;
    const char* Result;  // "" when only the status is checked
    const char* StatusStart;
  };
  const TCase cases[] = {
      {"db.customers.find().limit(2)", Qt::Key_F8, "", "First 2 records in "},
      {"db.customers.find()", Qt::Key_F5, "", "First 6 records in "},
      {"db.nothing.find()", Qt::Key_F5, "Empty", "First 0 records in "},
      {"db.customers.find({vip: 7})", Qt::Key_F8, "Empty", "First 0 records in "},
      // A command's reply stays: "Empty" is only for a find that found nothing.
      {"db.customers.count()", Qt::Key_F8, "6", "Executed in "},
      {"db.customers.find({name: )", Qt::Key_F8, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    Run(c.Text, c.Key);
    if (*c.Result) {
      EXPECT_EQ(Result(), c.Result);
    }
    std::string status = Form->StatusText();
    EXPECT_EQ(status.rfind(c.StatusStart, 0), 0u) << status;
    if (*c.StatusStart) {
      EXPECT_EQ(status.substr(status.size() - 10), " seconds. ") << status;
    }
  }
  // The refused text leaves the failure in the result and nothing in the status.
  EXPECT_FALSE(Result().empty());
  EXPECT_EQ(Form->StatusText(), "");

  // More than twenty documents: the plain count.
  std::string json;
  for (int i = 1; i <= 21; ++i) json += "{\"_id\": " + std::to_string(i) + "}\n";
  Server.reset();
  Connect(test::MakeDataDir({{"test/t", json}}), "test");
  Form->SetObjectFactory(Source.get());
  Run("db.t.find()");
  EXPECT_EQ(Form->StatusText().rfind("21 records in ", 0), 0u) << Form->StatusText();
  Run("db.t.find().limit(20)");
  EXPECT_EQ(Form->StatusText().rfind("First 20 records in ", 0), 0u) << Form->StatusText();
}

TEST_F(TMongoQueryForm_test, AFindNotUnderstoodIsSaidWhateverTheConnection) {
  ConnectToSampleData("shop");
  Open();
  const int port = Server->Port();
  Server.reset();
  Run("db.customers.find({name: })");
  EXPECT_EQ(Result().rfind("The query is not understood: at position 26, JSON value expected at \"}\". ", 0), 0u)
      << Result();
  // A text it understands goes to the server, which is gone.
  Run("db.customers.find({name: 1})");
  EXPECT_EQ(Result().rfind("The connection to MongoDB server 127.0.0.1:" + std::to_string(port) + " is lost", 0), 0u)
      << Result();
}

TEST_F(TMongoQueryForm_test, QueryFilesRoundTripInUtf8) {
  Open();
  std::string folder = lds::testing::NewTestFolder();
  // Save with an empty editor asks nothing.
  Tool("tbSave")->click();
  EXPECT_TRUE(Dialogs->Records.empty());

  const std::string text = "db.kunden.find({stadt: \"Zürich\", 名前: /^Ж/})\n.limit(5)";
  Form->SetQueryText(text);
  Dialogs->FileNames.push_back(folder + "/saved");
  Tool("tbSave")->click();
  ASSERT_EQ(Dialogs->Records.size(), 2u);
  EXPECT_EQ(Dialogs->Records[0].Kind, "Save");
  EXPECT_EQ(Dialogs->Records[0].Text, "Mongo Query File (*.mq)|*.mq");
  EXPECT_EQ(Dialogs->Records[1].Text, "Mongo Query File \"" + folder + "/saved.mq\" Saved");
  EXPECT_EQ(test::ReadFileBytes(folder + "/saved.mq"), text + "\n");

  Tool("actClear")->click();
  EXPECT_EQ(Form->GetQueryText(), "");
  Dialogs->FileNames.push_back(folder + "/saved.mq");
  Tool("tbLoad")->click();
  EXPECT_EQ(Form->GetQueryText(), text);

  // A file written elsewhere with a byte order mark and CR LF lines reads the same.
  test::WriteFileBytes(folder + "/other.mq", "\xEF\xBB\xBFline one\r\nzweite Zeile \xC3\xBC\r\n");
  Dialogs->FileNames.push_back(folder + "/other.mq");
  Tool("tbLoad")->click();
  EXPECT_EQ(Form->GetQueryText(), "line one\nzweite Zeile \xC3\xBC");
}

TEST_F(TMongoQueryForm_test, StopFetchEndsALongFillAndKeepsWhatArrived) {
  std::string json;
  for (int i = 1; i <= 20000; ++i) json += "{\"_id\": " + std::to_string(i) + ", \"n\": " + std::to_string(i) + "}\n";
  Connect(test::MakeDataDir({{"test/big", json}}), "test");
  Open();
  EXPECT_FALSE(Tool("tbStop")->isEnabled());
  QTest::keyClicks(Form->edtQuery, "db.big.find()");
  QTest::keyClick(Form->edtQuery, Qt::Key_F8);
  ASSERT_TRUE(Form->IsFetching());
  EXPECT_TRUE(Tool("tbStop")->isEnabled());
  ASSERT_TRUE(test::WaitFor([&] { return Form->memJson->blockCount() > 1; }));
  QTest::mouseClick(Tool("tbStop"), Qt::LeftButton);
  EXPECT_FALSE(Form->IsFetching());
  EXPECT_FALSE(Tool("tbStop")->isEnabled());
  std::string status = Form->StatusText();
  EXPECT_NE(status.find(" records in "), std::string::npos) << status;
  EXPECT_EQ(status.substr(status.size() - 9), "Stopped. ") << status;
  int shown = Form->memJson->toPlainText().count("\"_id\"");
  EXPECT_GT(shown, 0);
  EXPECT_LT(shown, 20000);
  EXPECT_NE(status.find(std::to_string(shown) + " records"), std::string::npos) << status;
}

TEST_F(TMongoQueryForm_test, AFillEndsBeforeItsConnectionCloses) {
  std::string json;
  for (int i = 1; i <= 20000; ++i) json += "{\"_id\": " + std::to_string(i) + "}\n";
  Connect(test::MakeDataDir({{"test/big", json}}), "test");
  Open();
  QTest::keyClicks(Form->edtQuery, "db.big.find()");
  QTest::keyClick(Form->edtQuery, Qt::Key_F8);
  ASSERT_TRUE(Form->IsFetching());
  // What logging off does: the unfinished find ends while its wire still exists, then the wire goes.
  StopShellFetches(Source->GetConnection()->Wire(), "Logged off; the fetch stopped. ");
  Source->GetConnection()->Close();
  ASSERT_TRUE(test::WaitFor([&] { return !Form->IsFetching(); }));
  std::string status = Form->StatusText();
  EXPECT_EQ(status.substr(status.size() - 31), "Logged off; the fetch stopped. ") << status;
  Form.reset();  // nothing of the closed wire is touched
}

TEST_F(TMongoQueryForm_test, ResultStopsAtItsMemoryBound) {
  std::string json, filler(1000, 'x');
  for (int i = 1; i <= 6000; ++i) json += "{\"_id\": " + std::to_string(i) + ", \"s\": \"" + filler + "\"}\n";
  Connect(test::MakeDataDir({{"test/wide", json}}), "test");
  Open();
  Run("db.wide.find()");
  std::string status = Form->StatusText();
  EXPECT_NE(status.find("Stopped at the result limit of 4 MiB"), std::string::npos) << status;
  QString shown = Form->memJson->toPlainText();
  EXPECT_LT(static_cast<size_t>(shown.toUtf8().size()), TMongoQueryForm::MaxResultBytes + 1024 * 1024);
  int documents = static_cast<int>(shown.count("\"_id\""));
  EXPECT_GT(documents, 3000);
  EXPECT_LT(documents, 6000);
  EXPECT_NE(status.find(std::to_string(documents) + " records in "), std::string::npos) << status;
}

}  // namespace
}  // namespace lds
