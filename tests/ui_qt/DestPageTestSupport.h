// Test equipment of the destination page tests: a wizard of any destination type set up on the test
// server's data through its pages, run from the convert page, saved, run again from the command line.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>
#include <filesystem>
#include <map>

#include "WizardFixture.h"
#include "core/URegistry.h"
#include "core/ui/UComboEdit.h"
#include "core/ui/URadioGroup.h"
#include "engine/UTableStruct.h"
#include "mongo/UMongoCollectionSourceOptions.h"

namespace lds::test {

class TDestPageFixture : public TWizardFolderFixture {
protected:
  // The program registers the SQL dialects at start.
  TDestPageFixture() {
    RegisterDialectClasses();
    // Each test starts without a delimiter or quote remembered from another.
    for (const char* value : {"Delimiter", "CsvDelimiter", "TsvDelimiter", "QuotedBy", "CsvQuotedBy", "TsvQuotedBy"})
      WriteRegString("Software\\Korvell\\Lodestrand", value, "");
  }

  /// A wizard of the convert type with that destination type, showing its first page; its source
  /// pages list the sample data's collections (the server is started for the first wizard).
  std::unique_ptr<TConvertWizard> NewDestWizard(const std::string& convertType, const std::string& destType,
                                                bool start = true) {
    if (!Server) ConnectToSampleData(Database);
    Options = TConvertTypeOptions::CreateFromConvertType(convertType);
    Options->DestType = destType;
    auto w = Windows.NewWizard(Options.get());
    if (start) w->Start();
    return w;
  }
  /// Shows the name as the chosen collection of a one-collection source page, as if the server listed
  /// it, and lets the pages that follow the source know.
  void PickSourceName(TConvertWizard& w, const std::string& name) {
    auto* box = Child<QComboBox>(w.Pages.front().get(), "cbbSourceCollection");
    ASSERT_NE(box, nullptr);
    int at = box->findText(QString::fromStdString(name));
    if (at < 0) {
      box->addItem(QString::fromStdString(name));
      at = box->count() - 1;
    }
    box->setCurrentIndex(at);
    w.ViewConfiguration->SourceSetController->SaveAndNotify();
  }
  /// Chooses the collections on the source page as a user does, then Next up to the destination page.
  void ChooseSource(TConvertWizard& w, const std::vector<std::string>& collections) {
    QWidget* page = w.Pages.front().get();
    if (dynamic_cast<T1To1Wizard*>(&w)) {
      ChooseCollection(page, collections.front());
    } else {
      // Only the wanted rows of the collection list stay checked.
      auto* grid = Child<QTableWidget>(page, "grdCollectionList");
      ASSERT_NE(grid, nullptr);
      Click(page, "btnSelectNone");
      for (const std::string& name : collections)
        for (int row = 0; row < grid->rowCount(); ++row)
          if (grid->item(row, 1)->text().toStdString() == name) grid->item(row, 0)->setCheckState(Qt::Checked);
    }
    Click(page, "btnNext");
    ASSERT_EQ(w.CurrentPage(), w.DestPage) << Messages();
  }
  /// Next from the destination page to the convert page, which runs the export.
  void RunFromPages(TConvertWizard& w) {
    Click(w.DestPage, "btnNext");
    ASSERT_NE(w.CurrentPage(), w.DestPage) << Messages();
    if (auto* many = dynamic_cast<TNToNWizard*>(&w)) Click(many->ItemMapPage, "btnNext");
    ASSERT_EQ(w.CurrentPage(), w.SummaryPage);
    Click(w.SummaryPage, "btnNext");
    ASSERT_EQ(w.CurrentPage(), w.ConvertPage);
  }
  /// The session as the pages set it up, saved the way "Save Session" saves it.
  void SaveBeforeRun(TConvertWizard& w, const std::string& session) {
    SaveDialogAnswers(session);
    ASSERT_TRUE(w.ViewConfiguration->Save()) << Messages();
  }
  /// "Save Session" on the convert page, answered with the file name.
  void SaveFromConvertPage(TConvertWizard& w, const std::string& session) {
    SaveDialogAnswers(session);
    Click(w.ConvertPage, "btnSaveConfig");
    ASSERT_TRUE(std::filesystem::exists(session)) << Messages();
  }
  /// The command-line run of a session file, without a display.
  int RunCommandLine(const std::string& session) {
    return test::RunCommand("cd '" + Folder + "' && env -u DISPLAY -u WAYLAND_DISPLAY '" + test::BinDir() +
                            "/lodestrand' 'session=" + session + "' 'logfile=" + session + ".log" +
                            "' Host=127.0.0.1 Port=" + std::to_string(Server->Port()) + " Database=" + Database +
                            " >/dev/null 2>&1");
  }
  /// Typing the name into the edit and pressing Next shows exactly the message and keeps the page.
  void ExpectNextRefuses(TConvertWizard& w, const char* edit, const std::string& name, const std::string& message) {
    SCOPED_TRACE(name);
    Dialogs->Records.clear();
    TypeInto(w.DestPage, edit, name);
    Click(w.DestPage, "btnNext");
    EXPECT_EQ(w.CurrentPage(), w.DestPage);
    EXPECT_EQ(Messages(), "Message: " + message + "\n");
  }
  std::string Messages() const {
    std::string all;
    for (const auto& r : Dialogs.Service->Records) all += r.Kind + ": " + r.Text + "\n";
    return all;
  }

public:
  // ---- driving the controls as a user does

  static void Type(QLineEdit* edit, const std::string& text) {
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, QString::fromStdString(text));
    emit edit->editingFinished();
  }
  static void TypeInto(QWidget* page, const char* name, const std::string& text) {
    if (auto* combo = Child<TComboEdit>(page, name)) return Type(combo->Edit(), text);
    if (auto* box = Child<QComboBox>(page, name); box && box->isEditable()) return Type(box->lineEdit(), text);
    auto* edit = Child<QLineEdit>(page, name);
    ASSERT_NE(edit, nullptr) << name;
    Type(edit, text);
  }
  static void Choose(QWidget* page, const char* name, const std::string& text) {
    auto* box = Child<QComboBox>(page, name);
    ASSERT_NE(box, nullptr) << name;
    int i = box->findText(QString::fromStdString(text), Qt::MatchExactly);
    ASSERT_GE(i, 0) << name << ": " << text;
    box->setCurrentIndex(i);
    emit box->activated(i);
  }
  static void SetChecked(QWidget* page, const char* name, bool on) {
    auto* box = Child<QCheckBox>(page, name);
    ASSERT_NE(box, nullptr) << name;
    if (box->isChecked() != on) box->click();
  }
  static void ChooseRadio(QWidget* page, const char* name, const std::string& text) {
    auto* group = Child<TRadioGroup>(page, name);
    ASSERT_NE(group, nullptr) << name;
    for (int i = 0; i < group->Count(); ++i)
      if (group->Item(i) == text) {
        Child<QAbstractButton>(group, (group->objectName().toStdString() + "_" + std::to_string(i)).c_str())->click();
        return;
      }
    FAIL() << name << " has no item " << text;
  }
  static void SetSpin(QWidget* page, const char* name, int value) {
    auto* spin = Child<QSpinBox>(page, name);
    ASSERT_NE(spin, nullptr) << name;
    spin->selectAll();
    QTest::keyClicks(spin, QString::number(value));
    spin->interpretText();
  }

  /// What the page shows: every named control's value, by name.
  static std::map<std::string, std::string> PageState(QWidget* page) {
    std::map<std::string, std::string> state;
    for (QWidget* w : page->findChildren<QWidget*>()) {
      std::string name = w->objectName().toStdString();
      if (name.empty() || name.rfind("qt_", 0) == 0) continue;
      if (auto* c = qobject_cast<TComboEdit*>(w))
        state[name] = c->Text();
      else if (auto* r = qobject_cast<TRadioGroup*>(w))
        state[name] = r->SelectedText();
      else if (auto* b = qobject_cast<QComboBox*>(w))
        state[name] = b->currentText().toStdString();
      else if (auto* e = qobject_cast<QLineEdit*>(w))
        state[name] = e->text().toStdString();
      else if (auto* k = qobject_cast<QCheckBox*>(w))
        state[name] = k->isChecked() ? "checked" : "unchecked";
      else if (auto* s = qobject_cast<QSpinBox*>(w))
        state[name] = std::to_string(s->value());
    }
    return state;
  }

  /// Output of the readers' judge (tests/ui_qt/data/dest_judge.py); the test fails when it does.
  static std::string Judge(const std::vector<std::string>& args) {
    std::vector<std::string> all{std::string(LDS_TEST_DATA_DIR) + "/dest_judge.py"};
    all.insert(all.end(), args.begin(), args.end());
    std::string out;
    EXPECT_EQ(test::RunPython(all, out), 0) << out;
    return out;
  }
  /// A workbook's cells as its peer reader sees them; any other file's bytes.
  static std::string Content(const std::string& path) {
    std::string ext = std::filesystem::path(path).extension().string();
    if (ext == ".xls" || ext == ".xlsx") return Judge({"cells", path});
    return test::ReadFileBytes(path);
  }

  /// Every file below the folder by its name relative to it, with its bytes.
  static std::map<std::string, std::string> FilesBelow(const std::string& folder) {
    std::map<std::string, std::string> files;
    for (const auto& e : std::filesystem::recursive_directory_iterator(folder))
      if (e.is_regular_file()) files[std::filesystem::relative(e.path(), folder).string()] = Content(e.path().string());
    return files;
  }

protected:
  std::string Database = "shop";
};

/// The row whose cell in the column holds the text, -1 when none does.
inline int RowOf(QTableWidget* grid, int column, const std::string& text) {
  for (int row = 0; row < grid->rowCount(); ++row)
    if (grid->item(row, column) && grid->item(row, column)->text().toStdString() == text) return row;
  return -1;
}

/// F2 on the grid's cell; the editor of type E that shows, null when none does.
template <class E>
E* OpenCellEditor(QTableWidget* grid, int row, int column) {
  grid->setFocus();
  grid->setCurrentCell(row, column);
  QTest::keyClick(grid->viewport(), Qt::Key_F2);
  E* editor = nullptr;  // an editor closed before may still wait for its deletion
  for (auto* e : grid->viewport()->findChildren<E*>())
    if (e->isVisible()) editor = e;
  return editor;
}

// F2 on a text cell (the destination name, the NullIf), the text typed over the old one, Return.
inline void TypeCellText(QTableWidget* grid, int row, int column, const std::string& text) {
  QLineEdit* editor = OpenCellEditor<QLineEdit>(grid, row, column);
  ASSERT_NE(editor, nullptr);
  editor->selectAll();
  QTest::keyClick(editor, Qt::Key_Delete);
  test::TypeText(editor, QString::fromStdString(text));
  QTest::keyClick(editor, Qt::Key_Return);
  QApplication::processEvents();  // the view takes the edit from the event loop, as between two user actions
}

inline void TypeDestName(QTableWidget* grid, int row, const std::string& name) { TypeCellText(grid, row, 2, name); }

// F2 on the row's "Date Format" cell, then the format picked from the cell's list with the mouse or
// typed over the text, and the key that ends the edit (Return or Tab).
inline void SetDateFormatCell(QTableWidget* grid, int row, const std::string& format, bool typed,
                              Qt::Key done = Qt::Key_Return) {
  QComboBox* editor = OpenCellEditor<QComboBox>(grid, row, 3);
  ASSERT_NE(editor, nullptr);
  if (typed) {
    editor->lineEdit()->selectAll();
    QTest::keyClick(editor->lineEdit(), Qt::Key_Delete);
    test::TypeText(editor->lineEdit(), QString::fromStdString(format));
  } else {
    const int at = editor->findText(QString::fromStdString(format), Qt::MatchExactly);
    ASSERT_GE(at, 0) << format << " is not in the cell's list";
    editor->showPopup();
    QAbstractItemView* list = editor->view();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(list->window()));
    const QModelIndex item = list->model()->index(at, 0);
    list->scrollTo(item);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(item).center());
    ASSERT_EQ(editor->currentText().toStdString(), format);
  }
  QTest::keyClick(editor, done);
  QApplication::processEvents();
}

}  // namespace lds::test
