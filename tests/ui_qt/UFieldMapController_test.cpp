// The field map on a destination page, and each kind of export set up in the wizard from the
// source to the field names: the saved session holds what a hand-written session of the same
// choices holds, and the command line writes the bytes the wizard's convert page wrote.
#include "engine/ui/UFieldMapController.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QListView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStyle>
#include <QTableWidget>
#include <QTest>
#include <algorithm>
#include <filesystem>
#include <map>

#include "TempHome.h"
#include "core/UFileUtils.h"
#include "core/UMyIniFile.h"
#include "engine/UConvertSession.h"
#include "DestPageTestSupport.h"

namespace lds {
namespace {

class TFieldMapController_test : public test::TDestPageFixture {
protected:
  // A cell editor is open.
  static bool Editing(QTableWidget* grid) {
    for (auto* editor : grid->viewport()->findChildren<QWidget*>())
      if (editor->isVisible()) return true;
    return false;
  }
  static QTableWidget* Grid(TConvertWizard& w) { return test::Child<QTableWidget>(w.DestPage, "grdFields"); }
  static std::string Cell(QTableWidget* grid, int row, int column) {
    auto* item = grid->item(row, column);
    return item ? item->text().toStdString() : "";
  }
};

// One kind of export as the user sets it up, and the session a user would write for the same choices.
struct TExportCase {
  const char* ConvertType;
  const char* Database;
  const char* Extension;
  std::function<void(TConvertWizard&)> ChooseSource;
  std::vector<std::string> Excluded;                         // source columns taken out
  std::vector<std::pair<std::string, std::string>> Renamed;  // source column, typed name
  std::vector<std::string> HandWritten;                      // without the destination file or folder
  std::vector<std::string> Outputs;                          // files written, in the folder
};

void TypeQueryAndRun(QWidget* page, const std::string& text) {
  auto* editor = test::Child<QPlainTextEdit>(page, "edtQuery");
  editor->setFocus();
  QTest::keyClicks(editor, QString::fromStdString(text));
  test::Child<QPushButton>(page, "btnShowData")->click();
}

// Space on the row's include cell.
void ToggleRow(QTableWidget* grid, int row) {
  grid->setFocus();
  grid->setCurrentCell(row, 0);
  QTest::keyClick(grid->viewport(), Qt::Key_Space);
}

using test::RowOf;
using test::SetDateFormatCell;
using test::TypeDestName;

// The text destination typed and chosen on the product's destination page.
void SetCsvDestination(TConvertWizard& w, const std::string& target) {
  using F = test::TDestPageFixture;
  QWidget* page = w.DestPage;
  F::TypeInto(page, test::Child<QWidget>(page, "edtDataFolder") ? "edtDataFolder" : "edtDataFile", target);
  F::Choose(page, "cbbEncoding", "UTF-8");
  F::Choose(page, "cbbDelimiter", ",");
  F::Choose(page, "cbbQuote", "\"");
  F::SetChecked(page, "chkHeader", true);
  F::SetChecked(page, "chkReplaceCRLF", true);
  if (test::Child<QCheckBox>(page, "chkQuotedNumber")) F::SetChecked(page, "chkQuotedNumber", true);
  if (test::Child<QCheckBox>(page, "chkAppendTrailing")) F::SetChecked(page, "chkAppendTrailing", false);
}

const char* const kOddName = "Kunde \"voll\".Name №1 Ж";

TEST_F(TFieldMapController_test, EachKindSavesWhatAHandWrittenSessionHoldsAndRunsAlikeFromTheCommandLine) {
  const std::vector<std::string> csv = {"DestType=Csv", "Encoding=UTF-8",     "DestDelimiter=,", "DestQuotedBy=\"",
                                        "DestHeader=1", "DestQuotedNumber=1", "DestTrailing=0",  "DestReplaceCRLF=1"};
  auto with = [&](std::vector<std::string> lines, const std::vector<std::string>& more) {
    lines.insert(lines.end(), more.begin(), more.end());
    return lines;
  };
  const TExportCase cases[] = {
      {"MongoCollectionToFile",
       "shop",
       ".uld",
       [](TConvertWizard& w) { ChooseCollection(w.Pages[0].get(), "customers"); },
       {"address", "phones"},
       {{"name", kOddName}},
       with({"[Export]", "ConvertType=MongoCollectionToFile", "SourceType=MongoCollection",
             "SourceCollection=customers", "IncludeMongoID=0", "MapColumns=1", "Columns=1|2|3|5|6|7|9|10",
             std::string("Fields=visits#visits##NULL|vip#vip##NULL|credit#credit##NULL|email#email##NULL|") + kOddName +
                 "#name##NULL|born#born##NULL|notes#notes##NULL|tags#tags##NULL"},
            csv),
       {"out.csv"}},
      {"MongoQueryToFile",
       "shop",
       ".ulq",
       [](TConvertWizard& w) {
         TypeQueryAndRun(w.Pages[0].get(), "db.orders.find({status: \"shipped\"}, {status: 1, total: 1})");
       },
       {},
       {{"total", "Summe (€) a.b"}},
       with({"[Export]", "ConvertType=MongoQueryToFile", "SourceType=MongoQuery",
             "Query=db.orders.find({status: \"shipped\"}, {status: 1, total: 1})", "MapColumns=1", "Columns=1|2",
             "Fields=status#status##NULL|Summe (€) a.b#total##NULL"},
            csv),
       {"out.csv"}},
      {"MongoCollectionSetToFile",
       "archive",
       ".uls",
       [](TConvertWizard& w) {
         // The list starts with every collection checked: both visits collections.
         (void)w;
       },
       {},
       {},
       with({"[Export]", "ConvertType=MongoCollectionSetToFile", "SourceType=MongoCollectionSet",
             "SelectedItems=visits_2023,visits_2024", "MapColumns=1"},
            csv),
       {"out.csv"}},
      {"MongoCollectionSetToFileSet",
       "shop",
       ".ula",
       [](TConvertWizard& w) {
         auto* grid = test::Child<QTableWidget>(w.Pages[0].get(), "grdCollectionList");
         ToggleRow(grid, RowOf(grid, 1, "orders"));
       },
       {},
       {},
       with({"[Export]", "ConvertType=MongoCollectionSetToFileSet", "SourceType=MongoCollectionSet", "DestType=CsvSet",
             "SelectedItems=customers,products", "Collections=customers,products", "MapColumns=0"},
            std::vector<std::string>(csv.begin() + 1, csv.end())),
       {"customers.csv", "products.csv"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ConvertType);
    ConnectToSampleData(c.Database);
    std::string folder = lds::testing::NewTestFolder();
    bool oneFile = c.Outputs.size() == 1 && std::string(c.ConvertType) != "MongoCollectionSetToFileSet";
    std::string target = oneFile ? folder + "/out.csv" : folder;
    std::string saved = folder + "/saved" + c.Extension;
    {
      auto w = NewWizard(c.ConvertType);
      c.ChooseSource(*w);
      Click(w->Pages[0].get(), "btnNext");
      ASSERT_EQ(w->CurrentPage(), w->DestPage) << (Dialogs->Records.empty() ? "" : Dialogs->Records[0].Text);
      SetCsvDestination(*w, target);
      auto* grid = Grid(*w);
      for (const auto& name : c.Excluded) ToggleRow(grid, RowOf(grid, 1, name));
      for (const auto& [name, typed] : c.Renamed) TypeDestName(grid, RowOf(grid, 1, name), typed);
      Click(w->DestPage, "btnNext");
      if (auto* many = dynamic_cast<TNToNWizard*>(w.get())) Click(many->ItemMapPage, "btnNext");
      ASSERT_EQ(w->CurrentPage(), w->SummaryPage) << (Dialogs->Records.empty() ? "" : Dialogs->Records[0].Text);
      Click(w->SummaryPage, "btnNext");
      SaveDialogAnswers(saved);
      Click(w->ConvertPage, "btnSaveConfig");
      ASSERT_TRUE(std::filesystem::exists(saved));
    }
    std::vector<std::string> wizardBytes;
    for (const auto& out : c.Outputs) {
      wizardBytes.push_back(test::ReadFileBytes(folder + "/" + out));
      EXPECT_FALSE(wizardBytes.back().empty()) << out;
      std::filesystem::remove(folder + "/" + out);
    }

    // The saved session holds every key of the hand-written one, with its value.
    std::vector<std::string> hand = c.HandWritten;
    hand.push_back((oneFile ? "DestFile=" : "DestFolder=") + target);
    test::WriteLines(folder + "/hand" + c.Extension, hand);
    std::string out;
    EXPECT_EQ(
        test::RunCommand(test::Python() +
                             " -c \"import configparser,sys\n"
                             "def read(f):\n"
                             "  c=configparser.ConfigParser(interpolation=None); c.optionxform=str\n"
                             "  c.read(f, encoding='utf-8-sig'); return c['Export']\n"
                             "hand, saved = read(sys.argv[1]), read(sys.argv[2])\n"
                             "def same(a, b):\n"
                             "  flags = ('0', '1', '-1')\n"
                             "  return a == b or (a in flags and b in flags and (a == '0') == (b == '0'))\n"
                             "for k in hand:\n"
                             "  if not same(saved.get(k), hand[k]): print(k, repr(hand[k]), repr(saved.get(k)))\n\" '" +
                             folder + "/hand" + c.Extension + "' '" + saved + "'",
                         &out),
        0);
    EXPECT_EQ(out, "");

    // Both sessions from the command line write the wizard's bytes.
    for (const char* session : {"saved", "hand"}) {
      SCOPED_TRACE(session);
      std::string file = folder + "/" + session + c.Extension;
      std::string said;
      ASSERT_EQ(test::RunCommand("cd '" + folder + "' && env -u DISPLAY -u WAYLAND_DISPLAY '" + test::BinDir() +
                                     "/lodestrand' 'session=" + file + "' 'logfile=" + file +
                                     ".log' Host=127.0.0.1 Port=" + std::to_string(Server->Port()) +
                                     " Database=" + c.Database + " 2>&1",
                                 &said),
                0)
          << said;
      for (size_t i = 0; i < c.Outputs.size(); ++i) {
        EXPECT_EQ(test::ReadFileBytes(folder + "/" + c.Outputs[i]), wizardBytes[i]) << c.Outputs[i];
        std::filesystem::remove(folder + "/" + c.Outputs[i]);
      }
    }
    // The typed names reach the file's header as typed.
    for (const auto& [name, typed] : c.Renamed) {
      std::string header;
      test::WriteFileBytes(folder + "/w.csv", wizardBytes[0]);
      ASSERT_EQ(test::RunCommand(test::Python() +
                                     " -c \"import csv,sys; h=next(csv.reader(open(sys.argv[1], encoding='utf-8', "
                                     "newline=''))); sys.exit(0 if sys.argv[2] in h else 1)\" '" +
                                     folder + "/w.csv' '" + typed + "'",
                                 &header),
                0)
          << typed << "\n"
          << wizardBytes[0].substr(0, wizardBytes[0].find('\n'));
    }
  }
}

TEST_F(TFieldMapController_test, NamesAreMadeFromTheSourceAndCheckedOnNext) {
  Connect(test::MakeDataDir({{"test/odd", "{\"_id\": 1, \"a.b\": 1, \"c:d\": \"x\", \"e\\\\f\": 2.5}\n"}}), "test");
  auto w = NewWizard("MongoCollectionToFile");
  ChooseCollection(w->Pages[0].get(), "odd");
  Click(w->Pages[0].get(), "btnNext");
  auto* grid = Grid(*w);
  ASSERT_EQ(grid->columnCount(), 5);  // no IsNumeric column on a single text file's page
  std::map<std::string, std::string> names;
  for (int row = 0; row < grid->rowCount(); ++row) names[Cell(grid, row, 1)] = Cell(grid, row, 2);
  EXPECT_EQ(names, (std::map<std::string, std::string>{{"a.b", "a_b"}, {"c:d", "c_d"}, {"e\\f", "e_f"}}));
  for (int row = 0; row < grid->rowCount(); ++row) EXPECT_EQ(Cell(grid, row, 4), "NULL");

  struct TCase {
    std::function<void()> Edit;
    std::string Message;
  };
  // The rows' fields, as the messages name them.
  auto field = [&](int row) { return "\"" + Cell(grid, row, 1) + "\""; };
  const TCase cases[] = {
      {[&] { Click(w->DestPage, "btnSelectNone"); }, "Select the fields to export."},
      {[&] {
         Click(w->DestPage, "btnSelectAll");
         TypeDestName(grid, 1, "");
       },
       "Give the field " + field(1) + " a destination column."},
      {[&] { TypeDestName(grid, 1, "  "); }, "Give the field " + field(1) + " a destination column."},
      {[&] { TypeDestName(grid, 1, Cell(grid, 0, 2)); },
       "The field " + field(1) + " has the same destination column as the field " + field(0) + "; change one of them."},
      {[&] {
         TypeDestName(grid, 2, Cell(grid, 0, 2));
         ToggleRow(grid, 1);
       },
       "The field " + field(2) + " has the same destination column as the field " + field(0) + "; change one of them."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Message);
    Dialogs->Records.clear();
    c.Edit();
    Click(w->DestPage, "btnNext");
    ASSERT_EQ(Dialogs->Records.size(), 1u);
    EXPECT_EQ(Dialogs->Records[0].Text, c.Message);
    EXPECT_EQ(w->CurrentPage(), w->DestPage);
  }
  TypeDestName(grid, 2, "fine");
  Dialogs->Records.clear();
  Click(w->DestPage, "btnNext");
  EXPECT_TRUE(Dialogs->Records.empty());
  EXPECT_EQ(w->CurrentPage(), w->SummaryPage);
  auto& source = *w->Session->SourceSetOptions->SourceOptions;
  EXPECT_EQ(source.SelectedColumns.Items(), (std::vector<std::string>{"0", "2"}));
}

// An older session (numbers beside renamed columns, no fields): its columns' fields cannot be known
// from the data, so the map shows each as a row marked "not known", and Run and Save are refused until
// the person ticks its field; the session then saved names each column's field.
TEST_F(TFieldMapController_test, AnOlderSessionsColumnNotKnownIsAskedNeverGuessed) {
  Connect(test::MakeDataDir({{"test/five", "{\"_id\": 1, \"a\": 1, \"b\": 2, \"c\": 3, \"d\": 4, \"e\": 5}\n"}}),
          "test");
  std::string folder = lds::testing::NewTestFolder();
  const std::string session = folder + "/five.uld";
  test::WriteLines(session, {"[Export]", "ConvertType=MongoCollectionToFile", "SourceType=MongoCollection",
                             "DestType=Csv", "SourceCollection=five", "MapColumns=1", "Columns=2|4",
                             "Fields=second###NULL|fourth###", "DestFile=" + folder + "/five.csv"});
  const std::string saved = test::ReadFile(session);
  auto w = NewWizard("MongoCollectionToFile", false);
  w->StartLoadedSession(session);
  auto* grid = Grid(*w);
  ASSERT_EQ(grid->rowCount(), 7);
  for (int row = 0; row < 5; ++row) {
    SCOPED_TRACE(row);
    EXPECT_EQ(grid->item(row, 0)->checkState(), Qt::Unchecked);
    EXPECT_EQ(Cell(grid, row, 2), "");
  }
  EXPECT_EQ(grid->item(5, 0)->checkState(), Qt::Checked);
  EXPECT_EQ(Cell(grid, 5, 1), "not known (column 2)");
  EXPECT_EQ(Cell(grid, 5, 2), "second");
  EXPECT_EQ(Cell(grid, 5, 4), "NULL");
  EXPECT_EQ(Cell(grid, 6, 1), "not known (column 4)");
  EXPECT_EQ(Cell(grid, 6, 2), "fourth");
  // The session opens on the map, which says what is to be done; Next and Save are refused, naming
  // both columns once; nothing is written.
  EXPECT_EQ(w->CurrentPage(), w->DestPage);
  auto* hint = test::Child<QLabel>(w->DestPage, "lblUnknownColumns");
  ASSERT_NE(hint, nullptr);
  EXPECT_TRUE(hint->isVisible());
  EXPECT_NE(hint->text().toStdString().find("2 columns whose fields cannot be known"), std::string::npos);
  Dialogs->Records.clear();
  Click(w->DestPage, "btnNext");
  EXPECT_EQ(w->CurrentPage(), w->DestPage);
  EXPECT_EQ(Messages(),
            "Message: The fields of 2 columns the session keeps cannot be known: the column \"second\" (its number, 2, "
            "holds the field \"" +
                Cell(grid, 1, 1) +
                "\" in the data of \"five\" now); the column \"fourth\" (its number, 4, holds the "
                "field \"" +
                Cell(grid, 3, 1) +
                "\" in the data of \"five\" now). Tick the field each is taken from, give "
                "it the column's name, and untick the rows marked \"not known\".\n");
  EXPECT_FALSE(w->ViewConfiguration->Save());
  EXPECT_EQ(test::ReadFile(session), saved);
  EXPECT_FALSE(std::filesystem::exists(folder + "/five.csv"));
  // The person chooses each column's field and leaves the rows not known.
  for (const auto& [field, name] : {std::pair<std::string, std::string>{"b", "second"}, {"d", "fourth"}}) {
    const int row = RowOf(grid, 1, field);
    ASSERT_GE(row, 0);
    ToggleRow(grid, row);
    TypeDestName(grid, row, name);
  }
  ToggleRow(grid, 5);
  ToggleRow(grid, 6);
  EXPECT_FALSE(hint->isVisible());
  Dialogs->Records.clear();
  Click(w->DestPage, "btnNext");
  ASSERT_NE(w->CurrentPage(), w->DestPage) << Messages();
  SaveDialogAnswers(session);
  ASSERT_TRUE(w->ViewConfiguration->Save()) << Messages();
  const std::string fields = TMyIniFile(session).ReadString("Export", "Fields", "");
  EXPECT_NE(fields.find("second#b##"), std::string::npos) << fields;
  EXPECT_NE(fields.find("fourth#d##"), std::string::npos) << fields;
  w->Closing = true;
}

// Older sessions whose columns cannot be known, opened in the window: the map says, once and with the
// true reason, every column it cannot know; never a question about the row standing in for it.
TEST_F(TFieldMapController_test, AnOlderSessionsColumnsNotKnownAreSaidOnceWithTheirReason) {
  Connect(test::MakeDataDir({{"test/people",
                              "{\"_id\": 1, \"mail\": \"a@x\", \"name\": \"ann\", \"code\": 7, \"city\": \"Oslo\", "
                              "\"born\": \"2001\", \"zip\": 123}\n"}}),
          "test");
  const std::string folder = lds::testing::NewTestFolder();
  // The fields in the order the data gives them now.
  std::vector<std::string> order;
  {
    const std::string plain = folder + "/order.uld";
    test::WriteLines(plain, {"[Export]", "ConvertType=MongoCollectionToFile", "SourceType=MongoCollection",
                             "DestType=Csv", "SourceCollection=people", "DestFile=" + folder + "/order.csv"});
    std::unique_ptr<TTaskSession> loaded = Factory.NewSessionFromFile(plain);
    order = dynamic_cast<TConvertSession&>(*loaded).SourceSetOptions->SourceOptions->SourceColumnNames.Items();
    ASSERT_EQ(order.size(), 6u);
  }
  // Each of the five chosen fields at the number of the field after it: all five moved.
  const std::vector<std::string> chosen = {"name", "code", "city", "born", "zip"};
  std::string columns, fields;
  for (const std::string& field : chosen) {
    const size_t at = static_cast<size_t>(std::find(order.begin(), order.end(), field) - order.begin());
    columns += (columns.empty() ? "" : "|") + std::to_string((at + 1) % order.size() + 1);
    fields += (fields.empty() ? "" : "|") + field + "###NULL";
  }
  struct TCase {
    std::string Name, Extension, ConvertType;
    std::vector<std::string> Keys;
    std::vector<std::string> Said;  // in the one message, in its order
    size_t Unknown;
  } cases[] = {
      {"five moved",
       ".uld",
       "MongoCollectionToFile",
       {"SourceType=MongoCollection", "DestType=Csv", "SourceCollection=people", "DestFile=" + folder + "/p.csv",
        "MapColumns=1", "Columns=" + columns, "Fields=" + fields},
       {"The fields of 5 columns the session keeps cannot be known: the column \"name\" (its number, ",
        "; the column \"code\" (", "; the column \"city\" (", "; the column \"born\" (", "; the column \"zip\" (",
        "in the data of \"people\" now). Tick the field each is taken from"},
       5},
      {"numbers alone",
       ".ula",
       "MongoCollectionSetToFileSet",
       {"SourceType=MongoCollectionSet", "DestType=CsvSet", "FileType=csv", "SelectedItems=people",
        "Collections=people", "DestFolder=" + folder, "MapColumns=1", "Columns=2|4"},
       {"The fields of 2 columns the session keeps cannot be known: column 2 of \"Columns\" (the session keeps only "
        "its number, 2, in \"Columns\", and a number says nothing of the field it stood for); column 4 of \"Columns\" "
        "(the session keeps only its number, 4, "},
       2},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string session = folder + "/" + c.Name + c.Extension;
    std::vector<std::string> lines = {"[Export]", "ConvertType=" + c.ConvertType};
    lines.insert(lines.end(), c.Keys.begin(), c.Keys.end());
    test::WriteLines(session, lines);
    auto w = NewWizard(c.ConvertType, false);
    w->StartLoadedSession(session);
    // Opened where the columns are chosen, not on a Run, and said above the grid.
    EXPECT_EQ(w->CurrentPage(), w->DestPage);
    auto* hint = test::Child<QLabel>(w->DestPage, "lblUnknownColumns");
    ASSERT_NE(hint, nullptr);
    EXPECT_TRUE(hint->isVisible());
    EXPECT_NE(hint->text().toStdString().find(std::to_string(c.Unknown) + " columns whose fields cannot be known"),
              std::string::npos)
        << hint->text().toStdString();
    // Next: one message, every column once with its reason, nothing of names or of a change of data.
    Dialogs->Records.clear();
    Click(w->DestPage, "btnNext");
    EXPECT_EQ(w->CurrentPage(), w->DestPage);
    ASSERT_EQ(Dialogs->Records.size(), 1u) << Messages();
    const std::string said = Dialogs->Records[0].Text;
    size_t at = 0;
    for (const std::string& part : c.Said) {
      const size_t found = said.find(part, at);
      ASSERT_NE(found, std::string::npos) << part << "\n" << said;
      at = found + part.size();
    }
    EXPECT_EQ(said.find("has changed"), std::string::npos) << said;
    EXPECT_EQ(said.find("destination column"), std::string::npos) << said;
    // Save says the same, and writes nothing.
    const std::string before = test::ReadFile(session);
    Dialogs->Records.clear();
    EXPECT_FALSE(w->ViewConfiguration->Save());
    EXPECT_EQ(Messages(), "Message: " + said + "\n");
    EXPECT_EQ(test::ReadFile(session), before);
    w->Closing = true;
  }
}

// Field names with blanks at either end, "#", "|" and "%" chosen in the window and saved, opened again
// and run from the command line: every name comes back as it was, with its own field's values.
TEST_F(TFieldMapController_test, OddFieldNamesComeBackFromTheSavedSession) {
  const std::vector<std::string> names = {" lead", "trail ", "  both ", "a#b",  "a|b",
                                          "50%",   "a%7Cb",  "%20x",    "x%23", "plain"};
  std::string doc;
  for (int d = 1; d <= 2; ++d) {
    doc += "{\"_id\": " + std::to_string(d);
    for (size_t i = 0; i < names.size(); ++i)
      doc += ", \"" + names[i] + "\": \"v" + std::to_string(i) + "-" + std::to_string(d) + "\"";
    doc += "}\n";
  }
  Connect(test::MakeDataDir({{"test/odd", doc}}), "test");
  const std::string folder = lds::testing::NewTestFolder();
  const std::string saved = folder + "/odd.uld", out = folder + "/odd.csv";
  {
    auto w = NewWizard("MongoCollectionToFile");
    ChooseCollection(w->Pages[0].get(), "odd");
    Click(w->Pages[0].get(), "btnNext");
    ASSERT_EQ(w->CurrentPage(), w->DestPage) << Messages();
    SetCsvDestination(*w, out);
    auto* grid = Grid(*w);
    ASSERT_EQ(grid->rowCount(), static_cast<int>(names.size()));
    // One column left out, so the saved choice is one.
    ToggleRow(grid, RowOf(grid, 1, "plain"));
    Click(w->DestPage, "btnNext");
    ASSERT_EQ(w->CurrentPage(), w->SummaryPage) << Messages();
    SaveDialogAnswers(saved);
    ASSERT_TRUE(w->ViewConfiguration->Save()) << Messages();
    w->Closing = true;
  }
  // Opened again: each field's row ticked under its own name.
  {
    auto w = NewWizard("MongoCollectionToFile", false);
    w->StartLoadedSession(saved);
    auto* grid = Grid(*w);
    for (const std::string& name : names) {
      SCOPED_TRACE("[" + name + "]");
      const int row = RowOf(grid, 1, name);
      ASSERT_GE(row, 0);
      EXPECT_EQ(grid->item(row, 0)->checkState(), name == "plain" ? Qt::Unchecked : Qt::Checked);
      if (name != "plain") {
        EXPECT_EQ(Cell(grid, row, 2), name);
      }
    }
    w->Closing = true;
  }
  // The command line: the file's header holds each name, each column its own field's values.
  std::string said;
  ASSERT_EQ(test::RunCommand("cd '" + folder + "' && env -u DISPLAY -u WAYLAND_DISPLAY '" + test::BinDir() +
                                 "/lodestrand' 'session=" + saved + "' 'logfile=" + saved +
                                 ".log' Host=127.0.0.1 Port=" + std::to_string(Server->Port()) + " Database=test 2>&1",
                             &said),
            0)
      << said;
  std::string expected;
  for (size_t i = 0; i < names.size(); ++i)
    if (names[i] != "plain") expected += (expected.empty() ? "" : "\t") + names[i] + "=v" + std::to_string(i);
  std::string judged;
  ASSERT_EQ(
      test::RunCommand(test::Python() +
                           " -c \"import csv,sys\n"
                           "rows=list(csv.DictReader(open(sys.argv[1], encoding='utf-8', newline='')))\n"
                           "want=dict(p.split('=') for p in sys.argv[2].split('\\t'))\n"
                           "bad=[]\n"
                           "if sorted(rows[0].keys())!=sorted(want.keys()): bad.append('header %r' % list(rows[0]))\n"
                           "for d,r in enumerate(rows,1):\n"
                           "  for k,v in want.items():\n"
                           "    if r.get(k)!='%s-%d' % (v,d): bad.append('%r: %r' % (k, r.get(k)))\n"
                           "print(bad)\n"
                           "sys.exit(1 if bad or len(rows)!=2 else 0)\" '" +
                           out + "' '" + expected + "'",
                       &judged),
      0)
      << judged;
}

// The older forms of a session's column choice ("Columns" beside "MapColumns" or not, "Fields" of names
// alone or none), in each kind, saved when d stood where c stands now (a and d chosen): the
// command line (its check before the logon, then its run), the run's own reading of the loaded session
// and the map in the window each take it alike: the same columns, or the same refusal where the window
// asks.
TEST_F(TFieldMapController_test, EachRoadReadsAnOlderSessionsColumnsAlike) {
  Connect(test::MakeDataDir({{"test/pets",
                              "{\"_id\": 1, \"a\": \"x\", \"b\": 1, \"c\": 2, \"d\": \"y\"}\n"
                              "{\"_id\": 2, \"a\": \"z\", \"b\": 3, \"c\": 4, \"d\": \"w\"}\n"}}),
          "test");
  const std::string folder = lds::testing::NewTestFolder();
  const std::string numbersAlone = "refused: numbers without their fields";
  const std::string dNotKnown = "refused: the field of d cannot be known";
  const std::string every = "every field";
  // The fields in the order the data gives them, as the map showed them when the session was saved.
  std::vector<std::string> order;
  {
    const std::string plain = folder + "/order.uld";
    test::WriteLines(plain, {"[Export]", "ConvertType=MongoCollectionToFile", "SourceType=MongoCollection",
                             "DestType=Csv", "SourceCollection=pets", "DestFile=" + folder + "/order.csv"});
    std::unique_ptr<TTaskSession> loaded = Factory.NewSessionFromFile(plain);
    order = dynamic_cast<TConvertSession&>(*loaded).SourceSetOptions->SourceOptions->SourceColumnNames.Items();
    ASSERT_EQ(order.size(), 4u);
  }
  auto number = [&](const std::string& field) {
    return std::to_string(std::find(order.begin(), order.end(), field) - order.begin() + 1);
  };
  std::string all;
  for (const std::string& field : order) all += (all.empty() ? "" : "|") + field;
  // The columns a road takes, by their names, or "every field" when they are all of the data's.
  auto taken = [&](const std::string& names) { return names == all ? every : names; };
  auto refusal = [&](const std::string& said) {
    if (said.find("has \"Columns\" without \"Fields\"") != std::string::npos) return numbersAlone;
    if (said.find("the field of the column \"d\" cannot be known") != std::string::npos) return dNotKnown;
    return "refused otherwise: " + said;
  };
  struct TKind {
    const char* Extension;
    const char* ConvertType;
    std::vector<std::string> Keys;
  };
  const std::map<std::string, TKind> kinds = {
      {"uld",
       {".uld", "MongoCollectionToFile", {"SourceType=MongoCollection", "DestType=Csv", "SourceCollection=pets"}}},
      {"uls",
       {".uls", "MongoCollectionSetToFile", {"SourceType=MongoCollectionSet", "DestType=Csv", "SelectedItems=pets"}}},
      {"ula",
       {".ula",
        "MongoCollectionSetToFileSet",
        {"SourceType=MongoCollectionSet", "DestType=CsvSet", "FileType=csv", "SelectedItems=pets",
         "Collections=pets"}}},
  };
  struct TCase {
    std::string Kind, MapColumns;  // "" for a session without the key
    bool Fields;                   // "Fields" of the names alone beside the numbers
    std::string Taken;
  } cases[] = {
      // One collection: its numbers are always read.
      {"uld", "", false, numbersAlone},
      {"uld", "", true, dNotKnown},
      {"uld", "0", false, numbersAlone},
      {"uld", "0", true, dNotKnown},
      {"uld", "1", false, numbersAlone},
      {"uld", "1", true, dNotKnown},
      // One file of a set: read beside "MapColumns", whatever its value; never chosen without it.
      {"uls", "", false, every},
      {"uls", "", true, "a|d"},
      {"uls", "0", false, numbersAlone},
      {"uls", "0", true, dNotKnown},
      {"uls", "1", false, numbersAlone},
      {"uls", "1", true, dNotKnown},
      // A file per collection: chosen by "MapColumns" or by "Fields"; else each file has all of its own.
      {"ula", "", false, every},
      {"ula", "", true, dNotKnown},
      {"ula", "0", false, every},
      {"ula", "0", true, dNotKnown},
      {"ula", "1", false, numbersAlone},
      {"ula", "1", true, dNotKnown},
  };
  for (const TCase& c : cases) {
    const std::string name =
        c.Kind + "-" + (c.MapColumns.empty() ? "none" : c.MapColumns) + (c.Fields ? "-fields" : "");
    SCOPED_TRACE(name);
    const TKind& kind = kinds.at(c.Kind);
    const std::string session = folder + "/" + name + kind.Extension;
    const bool set = c.Kind == "ula";
    const std::string out = folder + "/" + name + (set ? "/pets.csv" : ".csv");
    if (set) std::filesystem::create_directories(folder + "/" + name);
    std::vector<std::string> lines = {"[Export]", std::string("ConvertType=") + kind.ConvertType};
    lines.insert(lines.end(), kind.Keys.begin(), kind.Keys.end());
    lines.insert(lines.end(), {"Encoding=UTF-8", "DestDelimiter=,", "DestHeader=1",
                               set ? "DestFolder=" + folder + "/" + name : "DestFile=" + out,
                               "Columns=" + number("a") + "|" + number("c")});
    if (!c.MapColumns.empty()) lines.push_back("MapColumns=" + c.MapColumns);
    if (c.Fields) lines.push_back("Fields=a###|d###");
    test::WriteLines(session, lines);

    // The command line: refused before the logon, refused by its run, or the file's header.
    std::string said;
    const int status =
        test::RunCommand("cd '" + folder + "' && env -u DISPLAY -u WAYLAND_DISPLAY '" + test::BinDir() +
                             "/lodestrand' 'session=" + session + "' 'logfile=" + session +
                             ".log' Host=127.0.0.1 Port=" + std::to_string(Server->Port()) + " Database=test 2>&1",
                         &said);
    std::string commandLine;
    if (status != 0) {
      commandLine = refusal(said);
      // A refusal the keys alone make is said before the logon.
      EXPECT_EQ(said.find("; the run does not start") != std::string::npos, commandLine == numbersAlone) << said;
    } else {
      std::string header = test::ReadFile(out).substr(0, test::ReadFile(out).find_first_of("\r\n"));
      std::erase(header, '"');
      std::replace(header.begin(), header.end(), ',', '|');
      commandLine = taken(header);
    }
    EXPECT_EQ(commandLine, c.Taken) << said;

    // The run's reading of the loaded session, as its first item takes the choice.
    std::string engine;
    {
      std::unique_ptr<TTaskSession> loaded = Factory.NewSessionFromFile(session);
      auto& run = dynamic_cast<TConvertSession&>(*loaded);
      run.ConfigOne(0);
      TSourceOptions& source = *run.SourceSetOptions->SourceOptions;
      try {
        source.TakeChoice(run.DestSetOptions->DestOptions->GetColumns());
        source.PrepareConvert();
        std::string names;
        for (const std::string& field : source.GetSelectedColumnNames()) names += (names.empty() ? "" : "|") + field;
        engine = taken(names);
      } catch (const std::exception& e) {
        engine = refusal(e.what());
      }
    }
    EXPECT_EQ(engine, c.Taken);

    // The map of the session opened in the window: a column whose field cannot be known is asked.
    auto w = NewWizard(kind.ConvertType, false);
    w->StartLoadedSession(session);
    std::string window;
    auto* box = test::Child<QCheckBox>(w->DestPage, "cbMapColumns");
    if (box && !box->isChecked()) {
      window = every;
    } else {
      auto* grid = Grid(*w);
      std::string chosen, asked;
      for (int row = 0; row < grid->rowCount(); ++row) {
        if (Cell(grid, row, 1).starts_with("not known"))
          asked += "[" + Cell(grid, row, 2) + "]";
        else if (grid->item(row, 0)->checkState() == Qt::Checked)
          chosen += (chosen.empty() ? "" : "|") + Cell(grid, row, 2);
      }
      window = asked == "[][]" ? numbersAlone : asked == "[d]" ? dNotKnown : asked.empty() ? taken(chosen) : asked;
    }
    EXPECT_EQ(window, c.Taken);
    w->Closing = true;
  }
}

// An opened query session's choice (a field renamed, others left out), as the window saves it and as
// Fields alone writes it by hand, survives Run Query on the unchanged query: the map shows it, and the
// run writes its columns alone.
TEST_F(TFieldMapController_test, RunQueryOnAnOpenedSessionKeepsItsChoice) {
  Connect(test::MakeDataDir({{"test/things",
                              "{\"_id\": 1, \"name\": \"ann\", \"n\": 4, \"x\": 1, \"y\": 2}\n"
                              "{\"_id\": 2, \"name\": \"bob\", \"n\": 5, \"x\": 3, \"y\": 4}\n"}}),
          "test");
  const std::string folder = lds::testing::NewTestFolder();
  const std::vector<std::vector<std::string>> forms = {
      {"MapColumns=1", "Columns=1|2", "Fields=Who2#name##NULL|n#n##NULL"},
      {"Fields=Who2#name##|n#n##"},
  };
  for (size_t k = 0; k < forms.size(); ++k) {
    SCOPED_TRACE(k);
    const std::string session = folder + "/q" + std::to_string(k) + ".ulq";
    const std::string out = folder + "/q" + std::to_string(k) + ".csv";
    std::vector<std::string> lines = {"[Export]",
                                      "ConvertType=MongoQueryToFile",
                                      "SourceType=MongoQuery",
                                      "Query=db.things.find()",
                                      "DestType=Csv",
                                      "Encoding=UTF-8",
                                      "DestHeader=1",
                                      "DestDelimiter=,",
                                      "DestFile=" + out};
    lines.insert(lines.end(), forms[k].begin(), forms[k].end());
    test::WriteLines(session, lines);
    auto w = NewWizard("MongoQueryToFile", false);
    w->StartLoadedSession(session);
    Click(w->SummaryPage, "btnBack");
    Click(w->DestPage, "btnBack");
    ASSERT_EQ(w->CurrentPage(), w->Pages[0].get());
    Click(w->Pages[0].get(), "btnShowData");
    Click(w->Pages[0].get(), "btnNext");
    ASSERT_EQ(w->CurrentPage(), w->DestPage) << Messages();
    QTableWidget* grid = Grid(*w);
    for (int row = 0; row < grid->rowCount(); ++row) {
      const std::string field = Cell(grid, row, 1);
      SCOPED_TRACE(field);
      const bool chosen = field == "name" || field == "n";
      EXPECT_EQ(grid->item(row, 0)->checkState(), chosen ? Qt::Checked : Qt::Unchecked);
      EXPECT_EQ(Cell(grid, row, 2), field == "name" ? "Who2" : field == "n" ? "n" : "");
    }
    RunFromPages(*w);
    std::string header = test::ReadFile(out).substr(0, test::ReadFile(out).find_first_of("\r\n"));
    std::erase(header, '"');
    EXPECT_EQ(header, "Who2,n");
    w->Closing = true;
  }
}

// A session saved by the window with a field left out and one renamed, run from the command line on
// data whose fields come in another order (another first document, a field added), and opened again
// on it: each column is its field, found by name.
TEST_F(TFieldMapController_test, ASavedChoiceFollowsItsFieldsByNameWhenTheDataChanges) {
  const std::string ann = "{\"_id\": 1, \"name\": \"ann\", \"city\": \"Oslo\", \"zip\": 12345}\n";
  const std::string bob = "{\"_id\": 2, \"name\": \"bob\", \"city\": \"Rome\", \"zip\": 20000, \"age\": 41}\n";
  const std::string bobMailed =
      "{\"_id\": 2, \"email\": \"b@x.org\", \"name\": \"bob\", \"city\": \"Rome\", \"zip\": 20000, \"age\": 41}\n";
  const std::string data = test::MakeDataDir({{"test/people", ann + bob}, {"changed/people", bobMailed + ann}});
  Connect(data, "test");
  const std::string folder = lds::testing::NewTestFolder();
  const std::string saved = folder + "/people.uld", out = folder + "/people.csv";
  {
    auto w = NewWizard("MongoCollectionToFile");
    ChooseCollection(w->Pages[0].get(), "people");
    Click(w->Pages[0].get(), "btnNext");
    ASSERT_EQ(w->CurrentPage(), w->DestPage) << Messages();
    SetCsvDestination(*w, out);
    auto* grid = Grid(*w);
    ToggleRow(grid, RowOf(grid, 1, "city"));
    TypeDestName(grid, RowOf(grid, 1, "name"), "full_name");
    RunFromPages(*w);
    SaveFromConvertPage(*w, saved);
    w->Closing = true;
  }
  EXPECT_NE(test::ReadText(saved).find("full_name#name##NULL"), std::string::npos) << test::ReadText(saved);
  const std::string judge =
      " -c \"import csv,sys\n"
      "rows=list(csv.DictReader(open(sys.argv[1], encoding='utf-8', newline='')))\n"
      "print(sorted(rows[0].keys()))\n"
      "for r in sorted(rows, key=lambda r: r['full_name']): print(r['full_name'], r['zip'], r['age'])\" '" +
      out + "'";
  std::string want;
  ASSERT_EQ(test::RunCommand(test::Python() + judge, &want), 0) << want;
  EXPECT_EQ(want.substr(want.find('\n') + 1), "ann 12345 null\nbob 20000 41\n");
  std::filesystem::remove(out);
  ASSERT_EQ(test::RunCommand("cd '" + folder + "' && env -u DISPLAY -u WAYLAND_DISPLAY '" + test::BinDir() +
                             "/lodestrand' 'session=" + saved + "' 'logfile=" + saved + ".log' Host=127.0.0.1 Port=" +
                             std::to_string(Server->Port()) + " Database=changed >/dev/null 2>&1"),
            0);
  std::string got;
  ASSERT_EQ(test::RunCommand(test::Python() + judge, &got), 0) << got;
  EXPECT_EQ(got, want);

  Connect(data, "changed");
  auto w = NewWizard("MongoCollectionToFile", false);
  w->StartLoadedSession(saved);
  auto* grid = Grid(*w);
  const std::map<std::string, std::string> shown = {
      {"name", "full_name"}, {"city", ""}, {"zip", "zip"}, {"age", "age"}, {"email", ""}};
  for (const auto& [field, name] : shown) {
    SCOPED_TRACE(field);
    const int row = RowOf(grid, 1, field);
    ASSERT_GE(row, 0);
    EXPECT_EQ(grid->item(row, 0)->checkState(), name.empty() ? Qt::Unchecked : Qt::Checked);
    EXPECT_EQ(Cell(grid, row, 2), name);
  }
  w->Closing = true;
}

TEST_F(TFieldMapController_test, ManyFilePageMapsColumnsOnlyWhenAsked) {
  ConnectToSampleData("shop");
  auto w = NewWizard("MongoCollectionSetToFileSet");
  Click(w->Pages[0].get(), "btnNext");
  auto* box = test::Child<QCheckBox>(w->DestPage, "cbMapColumns");
  auto* grid = Grid(*w);
  EXPECT_EQ(box->text().toStdString(), "Map Columns For Similar Files");
  EXPECT_FALSE(box->isChecked());
  EXPECT_FALSE(grid->isVisibleTo(w->DestPage));
  EXPECT_EQ(grid->columnCount(), 6);
  EXPECT_EQ(grid->horizontalHeaderItem(5)->text().toStdString(), "IsNumeric");
  // Unchecked: nothing is checked on Next and the selection stays as it was.
  Click(w->DestPage, "btnSelectNone");
  Click(w->DestPage, "btnNext");
  EXPECT_TRUE(Dialogs->Records.empty());
  EXPECT_FALSE(w->Session->SourceSetOptions->SourceOptions->MapColumns);
  Click(w->CurrentPage(), "btnBack");
  QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(5, box->height() / 2));
  EXPECT_TRUE(box->isChecked());
  EXPECT_TRUE(grid->isVisibleTo(w->DestPage));
  Click(w->DestPage, "btnSelectNone");
  Click(w->DestPage, "btnNext");
  ASSERT_EQ(Dialogs->Records.size(), 1u);
  EXPECT_EQ(Dialogs->Records[0].Text, "Select the fields to export.");
}

// With the map of a set page shown, every caption of the field map reads whole however little room the
// other columns leave the last one (a long date form or a dragged border widens the Date Format column):
// the map then scrolls sideways; with room to spare the last column takes it.
TEST_F(TFieldMapController_test, EveryCaptionReadsWholeWhenTheMapIsShown) {
  for (const char* destType : {"CsvSet", "JsonSet", "SqlSet", "ExcelSet"}) {
    SCOPED_TRACE(destType);
    auto w = NewDestWizard("MongoCollectionSetToFileSet", destType);
    Click(w->Pages[0].get(), "btnNext");
    QWidget* page = w->CurrentPage();
    ASSERT_EQ(page, w->DestPage);
    auto* box = test::Child<QCheckBox>(page, "cbMapColumns");
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(5, box->height() / 2));
    ASSERT_TRUE(box->isChecked());
    auto* grid = Grid(*w);
    ASSERT_GT(grid->rowCount(), 0);
    QApplication::processEvents();
    QHeaderView* header = grid->horizontalHeader();
    const int dateColumn = 3, last = grid->columnCount() - 1;
    ASSERT_EQ(grid->horizontalHeaderItem(last)->text().toStdString(), "IsNumeric");
    int others = 0;
    for (int c = 0; c < last; ++c)
      if (c != dateColumn && !grid->isColumnHidden(c)) others += header->sectionSize(c);
    int margin = grid->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
    // The room left to the last column: a little, none, less than none.
    for (int left : {20, 0, -60}) {
      SCOPED_TRACE("room left " + std::to_string(left));
      grid->setColumnWidth(dateColumn, grid->viewport()->width() - others - left);
      QApplication::processEvents();
      int shown = 0;
      for (int c = 0; c <= last; ++c) {
        if (grid->isColumnHidden(c)) continue;
        QString caption = grid->horizontalHeaderItem(c)->text();
        SCOPED_TRACE(caption.toStdString());
        EXPECT_GE(header->sectionSize(c), header->fontMetrics().horizontalAdvance(caption) + 2 * margin);
        shown += header->sectionSize(c);
      }
      EXPECT_GE(shown, grid->viewport()->width());
    }
    w->Closing = true;
  }
}

TEST_F(TFieldMapController_test, FiveThousandKeysStayUsable) {
  std::string doc = "{\"_id\": 1";
  for (int i = 0; i < 5000; ++i) doc += ", \"k" + std::to_string(i) + "\": " + std::to_string(i);
  Connect(test::MakeDataDir({{"test/wide", doc + "}\n"}}), "test");
  auto w = NewWizard("MongoCollectionToFile");
  ChooseCollection(w->Pages[0].get(), "wide");
  Click(w->Pages[0].get(), "btnNext");
  auto* grid = Grid(*w);
  ASSERT_EQ(grid->rowCount(), 5000);
  Click(w->DestPage, "btnSelectNone");
  ToggleRow(grid, 4999);
  TypeDestName(grid, 4999, "last one");
  Click(w->DestPage, "btnNext");
  EXPECT_EQ(w->CurrentPage(), w->SummaryPage);
  auto& dest = *w->Session->DestSetOptions->DestOptions;
  ASSERT_EQ(dest.GetItemCount(), 1);
  EXPECT_EQ(dest.GetItemName(0), "last one");
}

// The date format chosen in the field map is the form the run writes each date of the column in:
// a text in CSV and HTML (python's csv and html.parser read it), the number format of the date cells
// in a workbook (openpyxl reads datetimes). The cell first shows what the destination found.
// In a new wizard the Date Format cell of a date field first shows the form found in its sample, on
// every page whose map offers date forms.
TEST_F(TFieldMapController_test, ANewWizardShowsTheDateFormFound) {
  const struct {
    const char* ConvertType;
    const char* DestType;
  } cases[] = {
      {"MongoCollectionToFile", "Csv"},    {"MongoCollectionToFile", "Txt"},      {"MongoCollectionToFile", "Html"},
      {"MongoCollectionToFile", "Excel"},  {"MongoCollectionToFile", "Xml"},      {"MongoCollectionToFile", "Json"},
      {"MongoCollectionSetToFile", "Csv"}, {"MongoCollectionSetToFile", "Excel"}, {"MongoQueryToFile", "Csv"},
      {"MongoQueryToFile", "Excel"},
  };
  int offered = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.ConvertType) + " " + c.DestType);
    auto w = NewDestWizard(c.ConvertType, c.DestType);
    if (std::string(c.ConvertType) == "MongoQueryToFile") {
      TypeQueryAndRun(w->Pages[0].get(), "db.orders.find()");
      Click(w->Pages[0].get(), "btnNext");
      ASSERT_EQ(w->CurrentPage(), w->DestPage) << Messages();
    } else {
      ChooseSource(*w, {"orders"});
    }
    QTableWidget* grid = Grid(*w);
    const int row = RowOf(grid, 1, "placed");
    ASSERT_GE(row, 0);
    if (!grid->isColumnHidden(3)) {
      ++offered;
      EXPECT_EQ(Cell(grid, row, 3), "yyyy-mm-ddThh24:mi:ss.fff");
    }
    w->Closing = true;
  }
  EXPECT_GT(offered, 0);
}

TEST_F(TFieldMapController_test, ChosenDateFormatIsWhatTheRunWrites) {
  const struct {
    const char* dest;
    const char* file;
    const char* format;
    bool typed;
    std::vector<std::string> judge;  // after the file name
    const char* shown;               // what the judge shows of the first order's date
    const char* isoShown;            // the same date in the form written without a choice
  } cases[] = {
      {"Csv",
       "orders.csv",
       "dd/mm/yyyy hh24:mi:ss",
       false,
       {"csv", "UTF-8", ",", "\""},
       "\"15/01/2023 09:12:44\"",
       "2023-01-15T09:12:44"},
      {"Html",
       "orders.html",
       "dy dd mon yyyy hh:mi AM",
       true,
       {"html", "UTF-8"},
       "\"Sun 15 Jan 2023 09:12 AM\"",
       "2023-01-15T09:12:44"},
      {"Excel",
       "orders.xlsx",
       "dd/mm/yyyy hh24:mi:ss",
       false,
       {"datecells", "placed"},
       "datetime dd/mm/yyyy hh:mm:ss\n",
       "yyyy-mm-dd"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dest);
    auto w = NewDestWizard("MongoCollectionToFile", c.dest);
    ChooseSource(*w, {"orders"});
    QTableWidget* grid = Grid(*w);
    const int row = RowOf(grid, 1, "placed");
    ASSERT_GE(row, 0);
    EXPECT_EQ(Cell(grid, row, 3), "yyyy-mm-ddThh24:mi:ss.fff");
    SetDateFormatCell(grid, row, c.format, c.typed);
    EXPECT_EQ(Cell(grid, row, 3), c.format);
    const std::string path = Folder + "/" + c.file;
    TypeInto(w->DestPage, "edtDataFile", path);
    if (std::string(c.dest) != "Excel") Choose(w->DestPage, "cbbEncoding", "UTF-8");
    if (std::string(c.dest) == "Csv") SetCsvDestination(*w, path);
    RunFromPages(*w);
    std::vector<std::string> args = {c.judge.front(), path};
    args.insert(args.end(), c.judge.begin() + 1, c.judge.end());
    const std::string judged = Judge(args);
    EXPECT_NE(judged.find(c.shown), std::string::npos) << judged;
    EXPECT_EQ(judged.find(c.isoShown), std::string::npos) << judged;
    w->Closing = true;
  }
}

// A format typed into the cell that names no date, or that a sheet would show otherwise than the
// text, is refused on Next, naming the field and the format; the page stays.
TEST_F(TFieldMapController_test, DateFormatThatNamesNoDateIsRefusedOnNext) {
  const struct {
    const char* format;
    const char* why;
  } cases[] = {
      {"dd/mm/yyyy hh:mm", "it names the month twice (\"mm\" is the month, \"mi\" the minutes)"},
      {"hh:mm",
       "\"mm\" after the hour is the month, where the minutes are meant (\"mm\" is the month, \"mi\" the "
       "minutes)"},
      {"dd/mm/yyyy hh:mi:ss",
       "\"hh\" is the hour 01-12 and needs \"AM\" to say which half of the day (the hour 00-23 is \"hh24\")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    auto w = NewDestWizard("MongoCollectionToFile", "Csv");
    ChooseSource(*w, {"orders"});
    QTableWidget* grid = Grid(*w);
    const int row = RowOf(grid, 1, "placed");
    ASSERT_GE(row, 0);
    SetDateFormatCell(grid, row, c.format, true);
    SetCsvDestination(*w, Folder + "/orders.csv");
    Dialogs->Records.clear();
    Click(w->DestPage, "btnNext");
    EXPECT_EQ(w->CurrentPage(), w->DestPage);
    EXPECT_EQ(Messages(), "Message: The date format \"" + std::string(c.format) +
                              "\" of the column \"placed\" is not understood: " + c.why + ".\n");
    EXPECT_EQ(grid->currentRow(), row);
    EXPECT_FALSE(std::filesystem::exists(Folder + "/orders.csv"));
    w->Closing = true;
  }
}

// A date form typed into the cell is kept as typed, though a longer entry of the cell's list begins
// with it, whether Tab or Return ends the edit; the file writes each date in the typed form.
TEST_F(TFieldMapController_test, ATypedDateFormIsKeptAsTyped) {
  Database = "test";
  Connect(test::MakeDataDir({{"test/when",
                              "{\"_id\": 1, \"a\": {\"$date\": \"2023-01-11T09:05:07Z\"}, "
                              "\"b\": {\"$date\": \"2023-01-11T09:05:07Z\"}, "
                              "\"c\": {\"$date\": \"2023-01-11T09:05:07Z\"}}\n"}}),
          Database);
  const struct {
    const char* column;
    const char* typed;
    Qt::Key done;
    const char* written;  // the date as python's csv reads it
  } cases[] = {
      {"a", "dd.mm.yyyy hh24:mi", Qt::Key_Tab, "11.01.2023 09:05"},
      {"b", "yyyy-mm-dd", Qt::Key_Return, "2023-01-11"},
      {"c", "mm/dd/yy", Qt::Key_Tab, "01/11/23"},
  };
  auto w = NewDestWizard("MongoCollectionToFile", "Csv");
  ChooseSource(*w, {"when"});
  QTableWidget* grid = Grid(*w);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    const int row = RowOf(grid, 1, c.column);
    ASSERT_GE(row, 0);
    SetDateFormatCell(grid, row, c.typed, true, c.done);
    EXPECT_EQ(Cell(grid, row, 3), c.typed);
  }
  const std::string path = Path("when.csv");
  SetCsvDestination(*w, path);
  RunFromPages(*w);
  // Each column's date, by the header's name.
  std::string out;
  ASSERT_EQ(test::RunPython({"-c",
                             "import json, sys\n"
                             "head, row = json.loads(sys.argv[1])\n"
                             "print(' '.join(n + '=' + v for n, v in sorted(zip(head, row))))\n",
                             Judge({"csv", path, "UTF-8", ",", "\""})},
                            out),
            0)
      << out;
  std::string expected;
  for (const auto& c : cases) expected += std::string(expected.empty() ? "" : " ") + c.column + "=" + c.written;
  EXPECT_EQ(out, expected + "\n");
  w->Closing = true;
}

// Similar collections whose first is empty: the map takes its columns from the first collection that
// has documents and the file its name; when every chosen collection is empty, the page says there is
// nothing to choose and Next goes on.
TEST_F(TFieldMapController_test, AnEmptyFirstCollectionLendsTheMapNothing) {
  Database = "test";
  Connect(test::MakeDataDir({{"test/empty", ""},
                             {"test/hollow", ""},
                             {"test/mixed", "{\"_id\": 1, \"name\": \"Ada\", \"city\": \"London\"}\n"}}),
          Database);
  const struct {
    const char* convertType;
    const char* destType;
    std::vector<std::string> chosen;
    std::vector<std::string> columns;  // the map's source column
    const char* fileName;              // the default name the page gives; "" on a folder page
  } cases[] = {
      {"MongoCollectionSetToFile", "Csv", {"empty", "mixed"}, {"name", "city"}, "mixed.csv"},
      {"MongoCollectionSetToFile", "Excel", {"empty", "hollow", "mixed"}, {"name", "city"}, "mixed.xls"},
      {"MongoCollectionSetToFileSet", "CsvSet", {"empty", "mixed"}, {"name", "city"}, ""},
      {"MongoCollectionSetToFile", "Csv", {"empty", "hollow"}, {}, "empty.csv"},
      {"MongoCollectionSetToFileSet", "CsvSet", {"empty", "hollow"}, {}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.destType) + " " + c.chosen.front() + ", " + c.chosen.back());
    Dialogs->Records.clear();
    auto w = NewDestWizard(c.convertType, c.destType);
    ChooseSource(*w, c.chosen);
    if (auto* box = test::Child<QCheckBox>(w->DestPage, "cbMapColumns")) box->click();
    QTableWidget* grid = Grid(*w);
    std::vector<std::string> columns;
    for (int row = 0; row < grid->rowCount(); ++row) columns.push_back(Cell(grid, row, 1));
    EXPECT_EQ(columns, c.columns);
    if (*c.fileName) {
      EXPECT_EQ(test::Child<TFilenameComboEdit>(w->DestPage, "edtDataFile")->FileName(),
                GetMyDocumentsFolder() + "/" + c.fileName);
    }
    auto* said = test::Child<QLabel>(w->DestPage, "lblNoFields");
    ASSERT_NE(said, nullptr);
    EXPECT_EQ(said->isVisibleTo(w->DestPage), c.columns.empty());
    if (c.columns.empty()) {
      EXPECT_EQ(said->text().toStdString(),
                "There are no fields to choose: the chosen source holds no documents now. The export writes the "
                "fields of the documents it finds when it runs.");
    }
    if (std::string(c.destType) == "Excel") TypeInto(w->DestPage, "cbbSheetName", "Data");
    Click(w->DestPage, "btnNext");
    EXPECT_EQ(Messages(), "");
    EXPECT_NE(w->CurrentPage(), w->DestPage);
    w->Closing = true;
  }
}

// Back from Summary to the source page and another source chosen (a collection, a query, the similar
// collections): the map lists that source's fields alone, and the workbook's sheet holds them alone.
TEST_F(TFieldMapController_test, TheMapIsOfTheSourceNowChosenAfterAVisitToSummary) {
  Database = "test";
  Connect(test::MakeDataDir({{"test/wide", "{\"_id\": 1, \"qty\": 2, \"n\": 3, \"name\": \"pen\"}\n"},
                             {"test/narrow", "{\"_id\": 7, \"txt\": \"a\"}\n"}}),
          Database);
  auto query = [](TConvertWizard& w, const std::string& collection) {
    auto* editor = test::Child<QPlainTextEdit>(w.Pages[0].get(), "edtQuery");
    editor->setFocus();
    editor->selectAll();
    QTest::keyClick(editor, Qt::Key_Delete);
    TypeQueryAndRun(w.Pages[0].get(), "db." + collection + ".find()");
    Click(w.Pages[0].get(), "btnNext");
  };
  const struct {
    const char* convertType;
    std::function<void(TConvertWizard&, const std::string&)> choose;  // up to the destination page
  } cases[] = {
      {"MongoCollectionToFile", [this](TConvertWizard& w, const std::string& c) { ChooseSource(w, {c}); }},
      {"MongoQueryToFile", query},
      {"MongoCollectionSetToFile", [this](TConvertWizard& w, const std::string& c) { ChooseSource(w, {c}); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.convertType);
    Dialogs->Records.clear();
    const std::string book = Path(std::string(c.convertType) + ".xls");
    auto w = NewDestWizard(c.convertType, "Excel");
    c.choose(*w, "wide");
    ASSERT_EQ(w->CurrentPage(), w->DestPage) << Messages();
    TypeInto(w->DestPage, "edtDataFile", book);
    Click(w->DestPage, "btnNext");
    ASSERT_EQ(w->CurrentPage(), w->SummaryPage) << Messages();
    Click(w->SummaryPage, "btnBack");
    Click(w->DestPage, "btnBack");
    ASSERT_EQ(w->CurrentPage(), w->Pages[0].get());
    c.choose(*w, "narrow");
    ASSERT_EQ(w->CurrentPage(), w->DestPage) << Messages();
    QTableWidget* grid = Grid(*w);
    std::vector<std::string> shown;
    for (int row = 0; row < grid->rowCount(); ++row) shown.push_back(Cell(grid, row, 1));
    EXPECT_NE(std::find(shown.begin(), shown.end(), "txt"), shown.end());
    for (const char* field : {"qty", "n", "name"})
      EXPECT_EQ(std::find(shown.begin(), shown.end(), field), shown.end()) << field;
    RunFromPages(*w);
    EXPECT_EQ(Messages(), "");
    // The sheet's header, as the peer reader sees it, is the map's columns.
    std::string header;
    ASSERT_EQ(test::RunPython({"-c",
                               "import json, sys\n"
                               "sheets = json.loads(sys.argv[1])\n"
                               "print('|'.join(str(v) for v in sheets[0][1][0]))\n",
                               Judge({"cells", book})},
                              header),
              0)
        << header;
    std::string want;
    for (const std::string& field : shown) want += (want.empty() ? "" : "|") + field;
    EXPECT_EQ(header, want + "\n");
    const std::string memo = test::Child<QPlainTextEdit>(w->ConvertPage, "memOutput")->toPlainText().toStdString();
    EXPECT_EQ(memo.find("qty"), std::string::npos) << memo;
    w->Closing = true;
  }
}

// By keys: Tab to a row's Destination Column cell, Down to another row, Space: the row's Include is
// ticked or cleared, as on its Include cell, and the name stays; no name of a blank reaches the file.
TEST_F(TFieldMapController_test, SpaceOnAnyCellOfARowTogglesItsInclude) {
  Connect(test::MakeDataDir({{"test/three", "{\"_id\": 1, \"a\": 1, \"b\": \"x\", \"c\": 2.5}\n"}}), "test");
  auto w = NewWizard("MongoCollectionToFile");
  ChooseCollection(w->Pages[0].get(), "three");
  Click(w->Pages[0].get(), "btnNext");
  ASSERT_EQ(w->CurrentPage(), w->DestPage);
  auto* grid = Grid(*w);
  ASSERT_EQ(grid->rowCount(), 3);
  grid->setFocus();
  grid->setCurrentCell(0, 0);
  QTest::keyClick(grid, Qt::Key_Tab);
  QTest::keyClick(grid, Qt::Key_Tab);
  ASSERT_EQ(grid->currentColumn(), 2);
  QTest::keyClick(grid, Qt::Key_Down);
  ASSERT_EQ(grid->currentRow(), 1);
  const std::string name = Cell(grid, 1, 2);
  for (int column : {2, 1, 3}) {
    SCOPED_TRACE(column);
    grid->setCurrentCell(1, column);
    const Qt::CheckState before = grid->item(1, 0)->checkState();
    QTest::keyClick(grid->viewport(), Qt::Key_Space);
    QApplication::processEvents();
    EXPECT_NE(grid->item(1, 0)->checkState(), before);
    EXPECT_EQ(Cell(grid, 1, 2), name);
    EXPECT_FALSE(Editing(grid));  // no cell editor took the key
  }
  // Three presses: the row is left out.
  EXPECT_EQ(grid->item(1, 0)->checkState(), Qt::Unchecked);
  Click(w->DestPage, "btnNext");
  EXPECT_EQ(Messages(), "");
  ASSERT_EQ(w->CurrentPage(), w->SummaryPage);
  auto& dest = *w->Session->DestSetOptions->DestOptions;
  ASSERT_EQ(dest.GetItemCount(), 2);
  EXPECT_EQ(dest.GetItemName(0), Cell(grid, 0, 2));
  EXPECT_EQ(dest.GetItemName(1), Cell(grid, 2, 2));
  w->Closing = true;
}

// Only SQL scripts read a NullIf: the SQL pages offer the column, every other destination page does not.
TEST_F(TFieldMapController_test, OnlyTheSqlPagesOfferNullIf) {
  int pages = 0;
  for (const auto& [itemType, kind] : TLodestrandSessionObjectFactory::PageKinds()) {
    if (kind != "Dest" && kind != "DestSet") continue;
    auto page = Windows.NewDlg(itemType, kind);
    auto* grid = test::Child<QTableWidget>(page.get(), "grdFields");
    if (!grid) continue;
    SCOPED_TRACE(itemType + " " + kind);
    ++pages;
    ASSERT_EQ(grid->horizontalHeaderItem(4)->text().toStdString(), "NullIf");
    EXPECT_EQ(grid->isColumnHidden(4), itemType.rfind("Sql", 0) != 0);
  }
  EXPECT_GT(pages, 0);
}

// A session saved by the window with a column choice, opened again once the data lost a chosen field
// (renamed "Town"): the map shows the columns in their saved order, the window's run writes them so,
// and the session saved again keeps the order.
TEST_F(TFieldMapController_test, AReopenedSessionKeepsItsColumnsOrder) {
  const std::vector<std::pair<std::string, std::string>> person = {
      {"name", "\"ann\""}, {"city", "\"Oslo\""}, {"zip", "12345"}, {"age", "30"}, {"mail", "\"a@x\""}};
  auto document = [&](const std::string& without) {
    std::string json = "{\"_id\": 1";
    for (const auto& [field, value] : person)
      if (field != without) json += ", \"" + field + "\": " + value;
    return json + "}\n";
  };
  Connect(test::MakeDataDir({{"test/people", document("")}}), "test");
  const std::string saved = Path("people.uld"), again = Path("again.uld"), out = Path("people.csv");
  std::string moved;  // the field renamed "Town", which the data then loses: the map's first row
  {
    auto w = NewWizard("MongoCollectionToFile");
    ChooseCollection(w->Pages[0].get(), "people");
    Click(w->Pages[0].get(), "btnNext");
    ASSERT_EQ(w->CurrentPage(), w->DestPage) << Messages();
    SetCsvDestination(*w, out);
    auto* grid = Grid(*w);
    ASSERT_EQ(grid->rowCount(), 5);
    moved = Cell(grid, 0, 1);
    TypeDestName(grid, 0, "Town");
    ToggleRow(grid, 4);  // a column left out
    RunFromPages(*w);
    SaveFromConvertPage(*w, saved);
    w->Closing = true;
  }
  auto fields = [](const std::string& session) {
    const std::string text = test::ReadText(session);
    const size_t at = text.find("\nFields=");
    return at == std::string::npos ? std::string() : text.substr(at + 1, text.find_first_of("\r\n", at + 1) - at - 1);
  };
  const std::string chosen = fields(saved);
  ASSERT_NE(chosen.find("Town#" + moved + "#"), std::string::npos) << chosen;
  // The names in their saved order, as the header should hold them.
  std::string names;
  for (size_t at = 7; at < chosen.size();) {
    const size_t bar = std::min(chosen.find('|', at), chosen.size());
    names += (names.empty() ? "" : ",") + chosen.substr(at, chosen.find('#', at) - at);
    at = bar + 1;
  }
  ASSERT_EQ(names.rfind("Town,", 0), 0u) << names;

  Connect(test::MakeDataDir({{"test/people", document(moved)}}), "test");
  auto w = NewWizard("MongoCollectionToFile", false);
  w->StartLoadedSession(saved);
  auto* grid = Grid(*w);
  std::string shown;
  for (int row = 0; row < grid->rowCount(); ++row)
    if (grid->item(row, 0)->checkState() == Qt::Checked) shown += (shown.empty() ? "" : ",") + Cell(grid, row, 2);
  EXPECT_EQ(shown, names);
  std::filesystem::remove(out);
  Click(w->SummaryPage, "btnNext");
  ASSERT_EQ(w->CurrentPage(), w->ConvertPage);
  std::string header;
  ASSERT_EQ(test::RunPython({"-c",
                             "import csv, sys\n"
                             "print(','.join(next(csv.reader(open(sys.argv[1], encoding='utf-8', newline='')))))\n",
                             out},
                            header),
            0)
      << header;
  EXPECT_EQ(header, names + "\n");
  SaveFromConvertPage(*w, again);
  EXPECT_EQ(fields(again), chosen);
  w->Closing = true;
}

// A session saved by the window with a column left out opens with that column still left out, and
// Next goes on without anything typed again.
TEST_F(TFieldMapController_test, AnOpenedSessionsUntickedColumnStaysUnticked) {
  Connect(test::MakeDataDir({{"test/things", "{\"_id\": 1, \"name\": \"ann\", \"n\": 4, \"x\": 1}\n"}}), "test");
  const struct {
    const char* ConvertType;
    const char* Extension;
    std::function<void(QWidget*)> ChooseSource;
  } cases[] = {
      {"MongoCollectionToFile", ".uld", [](QWidget* page) { ChooseCollection(page, "things"); }},
      {"MongoQueryToFile", ".ulq", [](QWidget* page) { TypeQueryAndRun(page, "db.things.find()"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ConvertType);
    const std::string saved = Path(std::string("left out") + c.Extension), out = Path("left out.csv");
    std::string leftOut;
    {
      auto w = NewWizard(c.ConvertType);
      c.ChooseSource(w->Pages[0].get());
      Click(w->Pages[0].get(), "btnNext");
      ASSERT_EQ(w->CurrentPage(), w->DestPage) << Messages();
      SetCsvDestination(*w, out);
      auto* grid = Grid(*w);
      const int row = RowOf(grid, 1, "x");
      ASSERT_GE(row, 0);
      ToggleRow(grid, row);
      RunFromPages(*w);
      SaveFromConvertPage(*w, saved);
      w->Closing = true;
    }
    auto w = NewWizard(c.ConvertType, false);
    w->StartLoadedSession(saved);
    Click(w->SummaryPage, "btnBack");
    ASSERT_EQ(w->CurrentPage(), w->DestPage);
    auto* grid = Grid(*w);
    ASSERT_GE(RowOf(grid, 1, "x"), 0);
    for (int row = 0; row < grid->rowCount(); ++row) {
      SCOPED_TRACE(Cell(grid, row, 1));
      EXPECT_EQ(grid->item(row, 0)->checkState() == Qt::Checked, Cell(grid, row, 1) != "x");
    }
    Dialogs->Records.clear();
    Click(w->DestPage, "btnNext");
    EXPECT_EQ(w->CurrentPage(), w->SummaryPage) << Messages();
    w->Closing = true;
  }
}

}  // namespace
}  // namespace lds
