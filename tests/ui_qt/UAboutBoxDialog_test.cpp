// The about box and its version label.
#include "ui/windows/UAboutBoxDialog.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>

#include "DialogTestSupport.h"
#include "QtTestSupport.h"
#include "core/DateTime.h"
#include "core/UFileUtils.h"
#include "core/UVersionInfo.h"
#include "core/ui/UHyperLink.h"
#include "ui/windows/UVersionLabel.h"

namespace lds {
namespace {

// Checks the about box in two ways: opened as a modal whose labels are read by a handler, and
// prepared directly to see how the link kind selects the target. The version label is tested
// separately with masks. Expected version texts are built from the program's own version, so they
// need no edit when it changes.
TEST(TAboutBoxDialog, ShowsTheProductItsVersionAndThisYearsNotice) {
  test::TestApp();
  std::string product, version, copyright, title;
  // The handler must be in place before the box opens, since it also clicks OK; the texts are
  // copied out for checking afterwards.
  test::OnNextModal([&](QWidget* w) {
    title = w->windowTitle().toStdString();
    product = test::Child<QLabel>(w, "ProductName")->text().toStdString();
    version = test::Child<QLabel>(w, "VersionLabel1")->text().toStdString();
    copyright = test::Child<QLabel>(w, "Copyright")->text().toStdString();
    test::Child<QPushButton>(w, "btnOK")->click();
  });
  ShowProductAbout();
  EXPECT_EQ(title, "About");
  EXPECT_EQ(product, "Lodestrand (" + GetAppArch() + ")");
  TVersionParts v = SplitVersionText(GetProgramVersion());
  EXPECT_EQ(version, "Version " + v.Major + "." + v.Minor + " (Release " + v.Release + " Build " + v.Build + ")");
  std::string year = FormatDateTime("yyyy", Now());
  // Takes the four characters after the first dash, the end of a year range. Without a dash, npos
  // + 1 wraps to 0 and the first four characters are compared.
  EXPECT_EQ(copyright.substr(copyright.find('-') + 1, 4), year);
}

TEST(TAboutBoxDialog, TheLinkKindDecidesTheTarget) {
  test::TestApp();
  const std::pair<const char*, const char*> kinds[] = {
      {"Homepage:", "https://example.org/"}, {"Support:", "mailto:help@example.org"}, {"Other:", ""}};
  for (auto [kind, target] : kinds) {
    TAboutBoxDialog dialog;
    dialog.HyperType = kind;
    // "Other:" gets a non-empty URL too, so its empty target must come from the kind and not from
    // a missing address.
    dialog.URL = kind[0] == 'S' ? "help@example.org" : "https://example.org/";
    TAboutBox box;
    dialog.Prepare(box);
    EXPECT_EQ(box.HyperLink1->Link(), target) << kind;
    EXPECT_EQ(box.HyperType->text().toStdString(), kind);
  }
}

TEST(TVersionLabel, FormatsTheFourPartsThroughItsMask) {
  test::TestApp();
  TVersionLabel label;
  label.SetFileName(GetExeName());
  TVersionParts v = SplitVersionText(GetProgramVersion());
  // The doubled percent sign must come out as a single one after the fourth part.
  label.SetMask("%s|%s|%s|%s %%");
  EXPECT_EQ(label.text().toStdString(), v.Major + "|" + v.Minor + "|" + v.Release + "|" + v.Build + " %");
  // A mask with a single placeholder takes the first part, the major number, and the other three
  // are left out.
  label.SetMask("only %s");
  EXPECT_EQ(label.text().toStdString(), "only " + v.Major);
}

}  // namespace
}  // namespace lds
