// The destination file type dialog: its items, their file types and the confirmation.
#include "ui/windows/USelectDestFileTypeDlg.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QButtonGroup>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include "DialogTestSupport.h"
#include "QtTestSupport.h"
#include "TestSupport.h"

namespace lds {
namespace {

// Drives the destination file type dialog through its own controls and checks what it reports. One
// test walks the format buttons and the file type each gives, one shows the dialog modally and
// ends it by OK, by closing and by Cancel, and one uses real mouse clicks on a dialog shown
// without blocking. The chosen item and the Confirmed flag are separate state: the item outlives a
// dismissed dialog, so a caller must look at Confirmed before it uses GetFileType.
TEST(TSelectDestFileTypeDlg, OffersTheEightFormatsAndMapsEachToItsFileType) {
  test::TestApp();
  TSelectDestFileTypeDlg dlg;
  EXPECT_EQ(dlg.windowTitle().toStdString(), "Select Convert Type");
  EXPECT_EQ(dlg.SelectedItem(), "SQL");
  std::vector<std::string> items;
  for (QAbstractButton* b : dlg.rgFormat->buttons()) items.push_back(b->text().toStdString());
  EXPECT_EQ(items, (std::vector<std::string>{"SQL", "TXT", "CSV", "TSV", "Excel", "XML", "JSON", "Html"}));
  const std::pair<const char*, const char*> types[] = {{"SQL", "Sql"},   {"TXT", "Txt"},     {"CSV", "Csv"},
                                                       {"TSV", "Tsv"},   {"Excel", "Excel"}, {"XML", "Xml"},
                                                       {"JSON", "Json"}, {"Html", "Html"}};
  for (auto [item, type] : types) {
    dlg.SelectItem(item);
    EXPECT_EQ(dlg.GetFileType(), type);
  }
  // An exclusive button group does not let its checked button be unchecked, so exclusivity goes
  // off first. Otherwise a format would stay chosen and the error path below would not be reached.
  dlg.rgFormat->setExclusive(false);
  dlg.rgFormat->checkedButton()->setChecked(false);
  // With no button checked the item is empty, so the message ends right after the colon and space.
  EXPECT_EQ(test::ErrorText([&] { dlg.GetFileType(); }), "Wrong Export File Type: ");
}

TEST(TSelectDestFileTypeDlg, OnlyOkConfirmsAndTheChoiceStaysForTheNextExport) {
  test::TestApp();
  TSelectDestFileTypeDlg dlg;
  // The handler is set before ShowModal because that call blocks until the dialog closes; nothing
  // after it could press OK.
  test::OnNextModal([](QWidget* w) {
    static_cast<TSelectDestFileTypeDlg*>(w)->SelectItem("CSV");
    test::Child<QPushButton>(w, "btnOK")->click();
  });
  dlg.ShowModal();
  EXPECT_TRUE(dlg.Confirmed);
  EXPECT_EQ(dlg.GetFileType(), "Csv");
  // Cleared by hand after the confirmed round, so the false expected below shows that closing the
  // window does not set it again.
  dlg.Confirmed = false;
  test::OnNextModal([](QWidget* w) { w->close(); });
  dlg.ShowModal();
  EXPECT_FALSE(dlg.Confirmed);
  EXPECT_EQ(dlg.SelectedItem(), "CSV");
  // Its Cancel button does the same.
  bool cancelShown = false;
  test::OnNextModal([&](QWidget* w) {
    // A different format is picked before Cancel, so the dialog is dismissed with a pending change
    // and not just untouched.
    static_cast<TSelectDestFileTypeDlg*>(w)->SelectItem("JSON");
    auto* cancel = test::Child<QPushButton>(w, "btnCancel");
    ASSERT_NE(cancel, nullptr);
    cancelShown = cancel->isVisible() && cancel->text() == "Cancel";
    cancel->click();
  });
  dlg.ShowModal();
  EXPECT_TRUE(cancelShown);
  EXPECT_FALSE(dlg.Confirmed);
  EXPECT_FALSE(dlg.isVisible());
}

// One choice, one caption over it, saying what is chosen; a click on a format and on OK choose it.
TEST(TSelectDestFileTypeDlg, OneCaptionSaysWhatIsChosen) {
  test::TestApp();
  TSelectDestFileTypeDlg dlg;
  dlg.show();
  std::vector<std::string> captions;
  for (auto* label : dlg.findChildren<QLabel*>())
    if (label->isVisible()) captions.push_back(label->text().toStdString());
  for (auto* box : dlg.findChildren<QGroupBox*>())
    if (box->isVisible()) captions.push_back(box->title().toStdString());
  // The comparison is with a list of exactly one text, so a second visible label or group title
  // fails it as well as a wrong one.
  EXPECT_EQ(captions, std::vector<std::string>{"Format of the exported file"});
  QTest::mouseClick(test::Child<QRadioButton>(&dlg, "rbCSV"), Qt::LeftButton);
  QTest::mouseClick(test::Child<QPushButton>(&dlg, "btnOK"), Qt::LeftButton);
  EXPECT_TRUE(dlg.Confirmed);
  EXPECT_EQ(dlg.GetFileType(), "Csv");
}

}  // namespace
}  // namespace lds
