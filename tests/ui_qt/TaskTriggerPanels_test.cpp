// The start times of the trigger panels (the new-task wizard and the task's Properties), typed as a
// person types them.
#include "scheduler/ui/TaskTriggerPanels.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>
#include <QTimeEdit>

#include "QtTestSupport.h"

namespace lds {
namespace {

// Types start times into the four time editors, first with the panels in wizard mode and then in
// Properties mode. For each case the matching kind is shown, the editor is reset to 14:32, focus
// or selection is set in one of five ways, and the keys are sent. The value is checked straight
// after typing and again after Tab, so a time that is right on screen but altered on leaving the
// field still fails.
TEST(TTriggerPanelsStartTime, TypedTimesAreTakenInTwentyFourHourForm) {
  test::TestApp();
  enum TSelect { WholeField, HourSection, MinuteSection, TabbedInto, ClickedAtStart };
  const struct {
    TSelect select;
    const char* typed;
    // Typing into one section keeps the other from the 14:32 reset: "18" over the hour gives
    // 18:32, "45" over the minutes gives 14:45.
    QTime expected;
  } cases[] = {
      {WholeField, "23:15", QTime(23, 15)},  {WholeField, "13:05", QTime(13, 5)},
      {WholeField, "07:40", QTime(7, 40)},   {WholeField, "00:00", QTime(0, 0)},
      {HourSection, "23:15", QTime(23, 15)}, {HourSection, "18", QTime(18, 32)},
      {MinuteSection, "45", QTime(14, 45)},  {WholeField, "2315", QTime(23, 15)},
      {TabbedInto, "23:15", QTime(23, 15)},  {ClickedAtStart, "23:15", QTime(23, 15)},
  };
  for (bool properties : {false, true}) {
    TTriggerPanels panels(nullptr, properties, TTaskZone::Machine());
    panels.ShowKind(ttDaily);
    panels.show();
    // Focus and mouse events need a window that is really on screen, so the test stops here if it
    // never appears.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panels, test::kWaitBoundMs));
    for (const auto& c : cases) {
      for (QTimeEdit* edit :
           {panels.dtStartTimeOnce, panels.dtStartTimeDaily, panels.dtStartTimeWeekly, panels.dtStartTimeMonthly}) {
        std::string where = std::string(properties ? "Properties " : "wizard ") + edit->objectName().toStdString() +
                            " select " + std::to_string(c.select) + " typed " + c.typed;
        // The editor's own kind is shown first, because a hidden widget does not receive keyboard
        // focus.
        panels.ShowKind(edit == panels.dtStartTimeOnce     ? ttOnce
                        : edit == panels.dtStartTimeDaily  ? ttDaily
                        : edit == panels.dtStartTimeWeekly ? ttWeekly
                                                           : ttMonthlyDate);
        // The panels are shared by all cases of a mode, so each one starts from a time that equals
        // no expected value; ignored keys then cannot pass.
        edit->setTime(QTime(14, 32));
        switch (c.select) {
          case WholeField:
            edit->setFocus(Qt::OtherFocusReason);
            edit->selectAll();
            break;
          case HourSection:
            edit->setFocus(Qt::OtherFocusReason);
            edit->setSelectedSection(QDateTimeEdit::HourSection);
            break;
          case MinuteSection:
            edit->setFocus(Qt::OtherFocusReason);
            edit->setSelectedSection(QDateTimeEdit::MinuteSection);
            break;
          case TabbedInto: edit->setFocus(Qt::TabFocusReason); break;
          case ClickedAtStart:
            // The click goes to the inner line edit, 3 pixels from its left edge, and is the only
            // thing that places the cursor.
            QTest::mouseClick(edit->findChild<QLineEdit*>(), Qt::LeftButton, Qt::NoModifier,
                              QPoint(3, edit->height() / 2));
            break;
        }
        QTest::keyClicks(edit, c.typed);
        EXPECT_EQ(edit->time().toString("HH:mm").toStdString(), c.expected.toString("HH:mm").toStdString()) << where;
        QTest::keyClick(edit, Qt::Key_Tab);  // leaving the field keeps it
        EXPECT_EQ(edit->time().toString("HH:mm").toStdString(), c.expected.toString("HH:mm").toStdString())
            << where << ", after Tab";
      }
    }
  }
}

}  // namespace
}  // namespace lds
