// The save dialog's name check.
#include "ui/windows/USessionSaveDlg.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QGridLayout>
#include <QPushButton>
#include <QTest>
#include <filesystem>

#include "QtTestSupport.h"
#include "TempHome.h"
#include "TestSupport.h"
#include "core/UFileUtils.h"
#include "core/ui/UFileNameEdit.h"

namespace lds {
namespace {

namespace fs = std::filesystem;

// Checks the session save dialog in two ways: what its name check makes of typed names, and how
// its rows are laid out. The first test feeds one name per new dialog, then compares the result,
// the name left in the edit and the recorded message, and looks at the disk for leftovers. The
// second measures real widget positions, so the dialog has to be on screen before anything is
// read.
TEST(TSessionSaveDlg, FileNameCheck) {
  test::TestApp();
  test::TRecordingDialogs dialogs;
  std::string folder = lds::testing::NewTestFolder();
  std::string documents = GetMyDocumentsFolder() + "/Lodestrand/";
  fs::create_directories(folder + "/taken.uld");
  test::WriteFile(folder + "/old.uld", "[Export]\n");
  // A bare name goes to the documents folder with its space replaced, so "my export" becomes
  // my_export.uld there. A name with a folder keeps its space, and "a b" only gains .uld. An
  // extension that was typed, as in plain.txt, is kept.
  struct TCase {
    std::string Entered;
    bool Passes;
    std::string Written;  ///< the name the edit holds afterwards
    std::string Message;
  } cases[] = {
      {"  ", false, "  ", "Choose or type a session file name."},
      {"my export", true, documents + "my_export.uld", ""},
      {"plain.txt", true, documents + "plain.txt", ""},
      {folder + "/a b", true, folder + "/a b.uld", ""},
      {folder + "/old.uld", true, folder + "/old.uld", ""},
      {folder + "/missing/x.uld", false, folder + "/missing/x.uld", "Can not create Session file \""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Entered);
    // The recorder outlives the loop's rounds, and each case expects either no message or exactly
    // one.
    dialogs->Records.clear();
    TSessionSaveDlg dialog;
    dialog.edtSessionFile->DefaultExt = "uld";
    dialog.edtSessionFile->SetFileName(c.Entered);
    EXPECT_EQ(dialog.CheckFileName(), c.Passes);
    EXPECT_EQ(dialog.edtSessionFile->FileName(), c.Written);
    if (c.Message.empty()) {
      EXPECT_TRUE(dialogs->Records.empty());
      // The check leaves nothing behind for a file that did not exist.
      if (c.Entered != folder + "/old.uld") {
        EXPECT_FALSE(fs::exists(c.Written));
      }
    } else {
      ASSERT_EQ(dialogs->Records.size(), 1u);
      // Only the beginning is compared, because the message for a missing folder goes on after the
      // opening quote.
      EXPECT_EQ(dialogs->Records[0].Text.rfind(c.Message, 0), 0u) << dialogs->Records[0].Text;
    }
  }
  // The test does not create this folder itself, yet it must exist once bare names have been
  // checked.
  EXPECT_TRUE(fs::is_directory(documents));
}

// The dialog is as tall as its rows: the caption shows whole, on one line or two, and the buttons sit
// right under the file name, with no empty band.
TEST(TSessionSaveDlg, NoEmptyBandAboveTheButtons) {
  test::TestApp();
  for (const char* caption :
       {"Save Session (Export From Collection to CSV)",
        "Save Session (Export Similar Collections to CSV  Source: MongoDB collections north, south, east, west, "
        "centre  Target: /home/someone/Documents/exports/compass-points.csv)"}) {
    SCOPED_TRACE(caption);
    TSessionSaveDlg dlg;
    dlg.lblSessionDesc->setText(caption);
    dlg.show();
    // Sizes and positions are settled only once the window is exposed; measured earlier, they
    // could be those from before the layout ran.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg, test::kWaitBoundMs));
    QLabel* desc = dlg.lblSessionDesc;
    EXPECT_GE(desc->height(), desc->heightForWidth(desc->width())) << "the caption is cut";
    EXPECT_GE(desc->mapTo(&dlg, QPoint(0, 0)).y(), 0);
    // Positions are mapped to the dialog so that widgets with different parents can be compared on
    // one scale.
    int fileBottom = dlg.edtSessionFile->mapTo(&dlg, QPoint(0, dlg.edtSessionFile->height())).y();
    int buttonsTop = dlg.btnSave->mapTo(&dlg, QPoint(0, 0)).y();
    int spacing = static_cast<QGridLayout*>(dlg.layout())->verticalSpacing();
    // Allows two row gaps and two pixels: with a spacing of 6, a gap of 14 passes and 15 fails.
    EXPECT_LE(buttonsTop - fileBottom, 2 * spacing + 2) << "a band of " << buttonsTop - fileBottom << " pixels";
    int descBottom = desc->mapTo(&dlg, QPoint(0, desc->height())).y();
    int fileTop = dlg.edtSessionFile->mapTo(&dlg, QPoint(0, 0)).y();
    EXPECT_LE(fileTop - descBottom, 2 * spacing + 2);
    // Qt returns -1 here for a widget whose height does not depend on its width, and the height
    // check above would then pass whatever was cut. This makes sure it compared a real height.
    EXPECT_GT(desc->heightForWidth(desc->width()), 0);
  }
}

}  // namespace
}  // namespace lds
