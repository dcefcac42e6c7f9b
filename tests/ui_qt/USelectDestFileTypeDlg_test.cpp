// The destination file type dialog: its items, their file types and the confirmation.
#include "ui/windows/USelectDestFileTypeDlg.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QButtonGroup>
#include <QPushButton>

#include "DialogTestSupport.h"
#include "QtTestSupport.h"
#include "TestSupport.h"

namespace lds {
namespace {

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
  dlg.rgFormat->setExclusive(false);
  dlg.rgFormat->checkedButton()->setChecked(false);
  EXPECT_EQ(test::ErrorText([&] { dlg.GetFileType(); }), "Wrong Export File Type: ");
}

TEST(TSelectDestFileTypeDlg, OnlyOkConfirmsAndTheChoiceStaysForTheNextExport) {
  test::TestApp();
  TSelectDestFileTypeDlg dlg;
  test::OnNextModal([](QWidget* w) {
    static_cast<TSelectDestFileTypeDlg*>(w)->SelectItem("CSV");
    test::Child<QPushButton>(w, "btnOK")->click();
  });
  dlg.ShowModal();
  EXPECT_TRUE(dlg.Confirmed);
  EXPECT_EQ(dlg.GetFileType(), "Csv");
  dlg.Confirmed = false;
  test::OnNextModal([](QWidget* w) { w->close(); });
  dlg.ShowModal();
  EXPECT_FALSE(dlg.Confirmed);
  EXPECT_EQ(dlg.SelectedItem(), "CSV");
}

}  // namespace
}  // namespace lds
