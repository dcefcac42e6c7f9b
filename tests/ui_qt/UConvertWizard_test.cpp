#include "ui/windows/UConvertWizard.h"

#include <gtest/gtest.h>

#include <QPushButton>
#include <QSpinBox>
#include <filesystem>

#include "QtTestSupport.h"
#include "TestSupport.h"
#include "mongo/UMongoObjectFactory.h"
#include "ui/shell/UConvertSessionCmdHandler.h"
#include "ui/shell/ULodestrandSessionObjectFactory.h"

namespace lds {
namespace {

class TConvertWizard_test : public ::testing::Test {
protected:
  TConvertWizard_test() : Windows(Factory) {
    test::TestApp();
    Factory.Init();
    GlobalSessionObjectFactory = &Factory;
    SourceMongoConvertObjectFactory = &Readers;
  }
  ~TConvertWizard_test() override {
    GlobalSessionObjectFactory = nullptr;
    SourceMongoConvertObjectFactory = nullptr;
  }

  std::unique_ptr<TConvertWizard> NewWizard(const std::string& convertType) {
    Options = TConvertTypeOptions::CreateFromConvertType(convertType);
    // The sessions' own files name the text format as the destination.
    if (Options->DestType == "File") Options->DestType = "Csv";
    if (Options->DestType == "FileSet") Options->DestType = "CsvSet";
    auto wizard = Windows.NewWizard(Options.get());
    wizard->Start();
    return wizard;
  }
  static void Click(TWizardDlg* page, const char* button) { test::Child<QPushButton>(page, button)->click(); }
  static std::vector<std::string> Captions(TConvertWizard& w) {
    std::vector<std::string> r;
    for (auto& p : w.Pages) r.push_back(p->windowTitle().toStdString());
    return r;
  }

  TLodestrandSessionObjectFactory Factory;
  TMongoConvertObjectFactory Readers;
  TConvertSessionWindowFactory Windows;
  std::unique_ptr<TConvertTypeOptions> Options;
  test::TRecordingDialogs Dialogs;
};

TEST_F(TConvertWizard_test, EachKindWalksItsPagesInStepOrder) {
  struct TCase {
    const char* ConvertType;
    std::vector<std::string> Captions;
    std::vector<std::string> PageClasses;
  };
  const TCase cases[] = {
      {"MongoCollectionToFile",
       {"Source", "Target", "Summary", "Convert"},
       {"TEmptyPageDlg", "TEmptyPageDlg", "TSimpleSummaryDlg", "TOutputDlg"}},
      {"MongoCollectionSetToFile",
       {"Open Source", "Target", "Summary", "Convert"},
       {"TEmptyPageDlg", "TEmptyPageDlg", "TSimpleSummaryDlg", "TOutputAllDlg"}},
      {"MongoCollectionSetToFileSet",
       {"Open Source", "Target", "Map", "Summary", "Convert"},
       {"TEmptyPageDlg", "TEmptyPageDlg", "TItemMapDlg", "TSimpleSummaryDlg", "TOutputAllDlg"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ConvertType);
    auto w = NewWizard(c.ConvertType);
    EXPECT_EQ(Captions(*w), c.Captions);
    std::vector<std::string> classes;
    for (auto& p : w->Pages) classes.push_back(p->ClassName());
    EXPECT_EQ(classes, c.PageClasses);
    EXPECT_FALSE(test::Child<QPushButton>(w->Pages[0].get(), "btnBack")->isVisibleTo(w->Pages[0].get()));
    // Next through every input page up to the summary, then Back all the way.
    for (size_t i = 0; i + 2 < w->Pages.size(); ++i) {
      ASSERT_EQ(w->CurrentPage(), w->Pages[i].get());
      Click(w->Pages[i].get(), "btnNext");
    }
    EXPECT_EQ(w->CurrentPage(), w->SummaryPage);
    for (size_t i = w->Pages.size() - 2; i > 0; --i) {
      Click(w->Pages[i].get(), "btnBack");
      EXPECT_EQ(w->CurrentPage(), w->Pages[i - 1].get());
    }
  }
}

TEST_F(TConvertWizard_test, StepCommentsFollowTheKind) {
  auto one = NewWizard("MongoCollectionToFile");
  EXPECT_EQ(
      one->StepCaptions,
      (std::vector<std::pair<std::string, std::string>>{
          {"Source", "Open Source"}, {"Target", "Set Target"}, {"Summary", "Summary"}, {"Convert", "Convert Data"}}));
  auto many = NewWizard("MongoCollectionSetToFileSet");
  EXPECT_EQ(many->StepCaptions, (std::vector<std::pair<std::string, std::string>>{{"Open Source", "Open Source Set"},
                                                                                  {"Target", "Set Target Set"},
                                                                                  {"Map", "Map Items"},
                                                                                  {"Summary", "Summary"},
                                                                                  {"Convert", "Convert Data"}}));
  EXPECT_EQ(test::Child<QPushButton>(many->ConvertPage, "btnView")->text().toStdString(), "View Last");
}

TEST_F(TConvertWizard_test, CancelClosesEveryPageWithoutAsking) {
  auto w = NewWizard("MongoCollectionToFile");
  Click(w->Pages[0].get(), "btnNext");
  Click(w->DestPage, "btnCancel");
  EXPECT_TRUE(w->IsClosed());
  EXPECT_EQ(w->CurrentPage(), nullptr);
  EXPECT_TRUE(Dialogs->Records.empty());
}

TEST_F(TConvertWizard_test, BackAndNextKeepWhatWasEntered) {
  auto w = NewWizard("MongoCollectionToFile");
  Click(w->Pages[0].get(), "btnNext");
  Click(w->DestPage, "btnNext");
  test::Child<QSpinBox>(w->SummaryPage, "edtErrorsToAllow")->setValue(1000);
  Click(w->SummaryPage, "btnBack");
  Click(w->DestPage, "btnNext");
  EXPECT_EQ(test::Child<QSpinBox>(w->SummaryPage, "edtErrorsToAllow")->value(), 1000);
  w->ViewConfiguration->SaveAll();
  EXPECT_EQ(w->Session->MiscOptions->ErrorsToAllow, 1000);
}

TEST_F(TConvertWizard_test, DestroyingTheWizardClearsTheCurrentConvertType) {
  auto w = NewWizard("MongoCollectionToFile");
  EXPECT_EQ(CurrentConvertTypeOptions, Options.get());
  w.reset();
  EXPECT_EQ(CurrentConvertTypeOptions, nullptr);
}

TEST_F(TConvertWizard_test, NoneOfTheseConvertTypeNamesTheOptions) {
  auto options = TConvertTypeOptions::CreateFromConvertType("MongoCollectionToFileSet");
  options->SourceType = "MongoCollection";
  options->DestType = "CsvSet";
  try {
    Windows.NewItemMapController(*options);
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(std::string(e.what()).rfind("TConvertSessionObjectFactory.NewItemMapController Error ConvertTypeOptions: "
                                          "ConvertType: ",
                                          0),
              0u);
  }
}

TEST_F(TConvertWizard_test, SavedSessionHoldsTheWizardsValues) {
  auto dir = test::TempPath("wizard_save");
  std::filesystem::create_directories(dir);
  std::string file = (dir / "export.uld").string();
  {
    auto w = NewWizard("MongoCollectionToFile");
    Click(w->Pages[0].get(), "btnNext");
    Click(w->DestPage, "btnNext");
    test::Child<QSpinBox>(w->SummaryPage, "edtErrorsToAllow")->setValue(7);
    Dialogs->FileNames.push_back(file);
    Click(w->SummaryPage, "btnNext");  // the run fails without a server; the page stays usable
    Click(w->ConvertPage, "btnSaveConfig");
    ASSERT_TRUE(std::filesystem::exists(file));
  }
  std::string out;
  test::RunCommand(
      "python3 -c \"import configparser,sys; c=configparser.ConfigParser(); "
      "c.optionxform=str; c.read(sys.argv[1]); s=c['Export']; "
      "print(s['ConvertType'], s['ErrorsToAllow'])\" " +
          file,
      &out);
  EXPECT_EQ(out, "MongoCollectionToFile 7\n");
}

TEST_F(TConvertWizard_test, FailedSaveAfterYesKeepsTheWizardOpen) {
  auto w = NewWizard("MongoCollectionToFile");
  Click(w->Pages[0].get(), "btnNext");
  Click(w->DestPage, "btnNext");
  Click(w->SummaryPage, "btnNext");
  Dialogs->Answers.push_back(TDialogAnswer::Yes);
  auto dir = test::TempPath("wizard_failed_save");
  std::filesystem::create_directories(dir / "taken.uld");  // passes the name check, can not be written
  Dialogs->FileNames.push_back((dir / "taken.uld").string());
  Click(w->ConvertPage, "btnClose");
  ASSERT_FALSE(Dialogs->Records.empty());
  EXPECT_EQ(Dialogs->Records.front().Text.rfind("Save changed session now?\n", 0), 0u);
  EXPECT_EQ(Dialogs->Records.back().Kind, "Error");
  EXPECT_FALSE(w->IsClosed());
}

}  // namespace
}  // namespace lds
