#include "engine/ui/UDataConvertController.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>

#include "QtTestSupport.h"
#include "engine/ui/UConvertUIPackage.h"
#include "core/ui/USlotGuard.h"

namespace lds {
namespace {

// One edit is wired through ConnectChange and the other by a plain connect that calls DoChange, so
// a test can tell registered events from unregistered ones.
struct TEditView : TDataConvertView {
  explicit TEditView(QLineEdit* registered, QLineEdit* other) {
    ConnectChange(registered, &QLineEdit::textChanged, "OnChange");
    QObject::connect(other, &QLineEdit::textChanged, other, [this, other] { DoChange(other); });
  }
};

class TDataConvertView_test : public ::testing::Test {
protected:
  void SetUp() override { test::TestApp(); }
};

TEST_F(TDataConvertView_test, FillingWithEventsOffFiresOnlyUnregisteredEvents) {
  QWidget form;
  auto* a = new QLineEdit(&form);
  a->setObjectName("edtA");
  auto* b = new QLineEdit(&form);
  b->setObjectName("edtB");
  TEditView view(a, b);
  std::vector<QObject*> senders;
  view.OnChange = [&](QObject* s) { senders.push_back(s); };

  view.DisableEvents();
  view.DisableEvents();  // twice: the first saved state still wins
  a->setText("x");
  b->setText("y");
  view.RestoreEvents();
  // Setting a's text left no entry because its event is registered and was off; b's direct
  // connection still reported.
  EXPECT_EQ(senders, std::vector<QObject*>{b});
  EXPECT_FALSE(view.EventsDisabled);
  // The text must differ from "x", since QLineEdit emits textChanged only when the text really
  // changes.
  a->setText("z");
  EXPECT_EQ(senders.back(), a);
}

TEST_F(TDataConvertView_test, RestoringEventsNeverDisabledChangesNothing) {
  QWidget form;
  auto* a = new QLineEdit(&form);
  a->setObjectName("edtA");
  TDataConvertView view;
  view.RegisterEvent(a, "OnChange");
  EXPECT_NO_THROW(view.RestoreEvents());
  EXPECT_FALSE(a->signalsBlocked());
}

TEST_F(TDataConvertView_test, RequiredControlMissingNamesControlAndForm) {
  QWidget form;
  form.setObjectName("ConvertDlg");
  TOutputUIPackage package;
  try {
    package.Bind(&form);
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Can not find 'pbConvert' in 'ConvertDlg'");
  }
}

struct TCountingModel : TDataConvertModel {
  const char* ClassName() const override { return "TCountingModel"; }
  void SaveToFile(const std::string&, const std::string&) override {}
  void LoadFromFile(const std::string&, const std::string&) override {}
  bool IsEqual(const TDataConvertModel&) const override { return true; }
  void Refresh() override { ++Refreshes; }
  int Refreshes = 0;
};

// Trace is a reference to the test's list, so the list has to outlive the controller. Fail makes
// loading throw, and Valid is the answer ValidateSelf gives.
struct TStepController : TDataConvertController {
  explicit TStepController(std::vector<std::string>& trace, std::string name, bool fail = false, bool valid = true)
      : Trace(trace), Name(std::move(name)), Fail(fail), Valid(valid) {}
  const char* ClassName() const override { return "TStepController"; }
  void ModelToView() override {
    // Throws before the push, so a failed load leaves no entry in the trace.
    if (Fail) throw Exception("broken " + Name);
    Trace.push_back("load " + Name);
  }
  void ViewToModel() override { Trace.push_back("save " + Name); }
  bool ValidateSelf() override {
    Trace.push_back("validate " + Name);
    return Valid;
  }
  std::vector<std::string>& Trace;
  std::string Name;
  bool Fail, Valid;
};

TEST(TDataConvertController, TreeLoadStopsAtFailureWithOneMessage) {
  std::vector<std::string> trace;
  TStepController root(trace, "root"), first(trace, "first"), second(trace, "second", true), third(trace, "third");
  root.SubControllers = {&first, &second, &third};
  try {
    root.LoadSessionOptions();
    FAIL() << "no exception";
  } catch (const Exception& e) {
    // The inner text "broken second" is replaced by one general message.
    EXPECT_STREQ(e.what(), "Can not load session");
  }
  // The root loads before its children; second throws, so third is never reached.
  EXPECT_EQ(trace, (std::vector<std::string>{"load root", "load first"}));
}

TEST(TDataConvertController, SaveWalksSubControllersFirstAndValidateStopsAtFirstFailure) {
  std::vector<std::string> trace;
  TStepController root(trace, "root"), first(trace, "first", false, false), second(trace, "second");
  root.SubControllers = {&first, &second};
  root.SaveSessionOptions();
  // Saving runs the other way round from loading: children in list order, then the root.
  EXPECT_EQ(trace, (std::vector<std::string>{"save first", "save second", "save root"}));
  trace.clear();
  EXPECT_FALSE(root.Validate());
  // The root is asked first and agrees, first answers false, and second is not asked.
  EXPECT_EQ(trace, (std::vector<std::string>{"validate root", "validate first"}));
}

TEST(TDataConvertController, ChangeWithoutOwnerCopiesButTellsNobody) {
  std::vector<std::string> trace;
  TStepController c(trace, "c");
  TCountingModel model;
  c.SetModel(&model);
  c.ViewChanged(nullptr);
  EXPECT_EQ(trace, std::vector<std::string>{"save c"});
  // With no OnChange set, the view is still copied to the model, but the model is not refreshed.
  EXPECT_EQ(model.Refreshes, 0);
  int told = 0;
  c.OnChange = [&](QObject*) { ++told; };
  c.SaveAndNotify();
  EXPECT_EQ(model.Refreshes, 1);
  EXPECT_EQ(told, 1);
}

TEST(TDataConvertController, SubControllersNeedTheirOwnBinding) {
  std::vector<std::string> trace;
  TStepController root(trace, "root"), sub(trace, "sub");
  root.SubControllers = {&sub};
  TPartUIPackage package;
  try {
    root.SetUIPackage(&package);
    FAIL() << "no exception";
  } catch (const Exception& e) {
    // The class name in the message is the text ClassName() returns.
    EXPECT_STREQ(e.what(), "Should inherited InitUIForSubControllers for TStepController");
  }
}

TEST(GuardSlot, ExceptionGoesToTheHandlerNotThroughTheLoop) {
  test::TestApp();
  std::vector<std::string> handled;
  SetSlotExceptionHandler([&](const std::string& m) { handled.push_back(m); });
  QPushButton button;
  QObject::connect(&button, &QPushButton::clicked, &button, [] { GuardSlot([] { throw Exception("boom"); }); });
  button.click();
  // The handler captures the local list by reference, so it must be removed before that list is
  // destroyed.
  SetSlotExceptionHandler(nullptr);
  EXPECT_EQ(handled, std::vector<std::string>{"boom"});
}

}  // namespace
}  // namespace lds
