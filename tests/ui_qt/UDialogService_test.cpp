// The real confirmation box: Return and Escape give the answer that changes nothing.
#include "core/ui/UDialogService.h"

#include <gtest/gtest.h>

#include "DialogTestSupport.h"
#include "QtTestSupport.h"

namespace lds {
namespace {

TEST(TQtDialogServiceConfirm, ReturnAndEscapeLeaveAllAsItIs) {
  test::TestApp();
  const struct {
    bool allowCancel;
    Qt::Key key;
    // Without a Cancel button even Escape gives No; with one, both Return and Escape give Cancel,
    // not No.
    TDialogAnswer answer;
    // Button text as Qt holds it, so the "&" that marks the shortcut letter counts in the
    // comparison.
    const char* defaultButton;
  } cases[] = {
      {false, Qt::Key_Return, TDialogAnswer::No, "&No"},       {false, Qt::Key_Enter, TDialogAnswer::No, "&No"},
      {false, Qt::Key_Escape, TDialogAnswer::No, "&No"},       {true, Qt::Key_Return, TDialogAnswer::Cancel, "Cancel"},
      {true, Qt::Key_Escape, TDialogAnswer::Cancel, "Cancel"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.allowCancel ? "Yes, No, Cancel; key " : "Yes, No; key ") + std::to_string(c.key));
    // Set up before Confirm, which does not return until the box is answered, so the key must
    // already be waiting.
    auto shownDefault = test::KeyOnNextModal(c.key);
    EXPECT_EQ(TQtDialogService().Confirm(nullptr, "Drop collection people?", c.allowCancel), c.answer);
    // Read only after Confirm returns, because the default button is known once the box has been
    // shown.
    EXPECT_EQ(shownDefault->toStdString(), c.defaultButton);
  }
}

}  // namespace
}  // namespace lds
