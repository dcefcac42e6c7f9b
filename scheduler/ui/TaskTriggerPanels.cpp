// Trigger panels: layout, loading a trigger into them and storing them into a trigger.
#include "scheduler/ui/TaskTriggerPanels.h"

#include <cmath>

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimeEdit>
#include <QVBoxLayout>

#include "core/ui/UFormBuilder.h"

namespace lds {
namespace {

// Edits a task trigger through four panels, one each for once, daily and weekly starts and one for
// both monthly kinds, with a shared end date below. The constructor builds them all, ShowKind
// shows the one that fits, Load fills the fields from a trigger and Store writes them back. Sets
// of weekdays, month days and months travel as bit masks in which bit 0 is the first entry, so the
// order of the names here fixes their bits. The monthly fields exist in a single or a multiple
// form, chosen once at construction; later code tests the pointers to learn which form it has.
const char* const kDays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
const char* const kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                               "July",    "August",   "September", "October", "November", "December"};
const char* const kHeading = "Select the time and day you want this task to start.";

// A start time as "HH:mm" that takes a typed time in 24-hour form whatever part of it is selected.
// Qt's field turns away digits typed over a selection of more than one part, or at a part's start
// with nothing selected, and keeps only what fits into the minutes ("23:15" over the whole field
// became a time of the old hour): such typing now replaces the part it starts in, as after a Tab.
class TTimeEdit : public QTimeEdit {
public:
  using QTimeEdit::QTimeEdit;

protected:
  void keyPressEvent(QKeyEvent* event) override {
    const QString typed = event->text();
    // Shift and the keypad still count as typing, since some layouts need them for digits. A digit
    // with Ctrl or Alt is a command and goes to Qt unchanged.
    bool digit = typed.size() == 1 && typed.front().isDigit() &&
                 !(event->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier));
    if (digit) {
      QLineEdit* edit = lineEdit();
      const QString text = edit->text();
      // A selection counts from its first character, otherwise the cursor's place decides.
      int from = edit->hasSelectedText() ? edit->selectionStart() : edit->cursorPosition();
      bool spans = edit->selectedText().contains(':');
      // In "08:30" the cursor at 0 or at 3 stands at a part's start. The test for 0 comes first,
      // so the character before the cursor is read only when there is one.
      bool atPartStart = !edit->hasSelectedText() && (from == 0 || (from <= text.size() && text.at(from - 1) == ':'));
      // The colon of "08:30" is at index 2, so a start at 0 picks the hours and a start at 3 the
      // minutes. Selecting the part makes the digit replace its content.
      if (spans || atPartStart) setSelectedSection(from <= text.indexOf(':') ? HourSection : MinuteSection);
    }
    // The base class still handles the key itself; the code above merely changes what is selected
    // beforehand.
    QTimeEdit::keyPressEvent(event);
  }
};

// Creates the subclass above, so the typing rules hold for the start time of all four kinds.
QTimeEdit* AddTime(QWidget* panel, QGridLayout* grid, int row, const char* name) {
  auto* edit = Named(name, new TTimeEdit(panel));
  edit->setDisplayFormat("HH:mm");
  AddLabelledRow(grid, row, "Start &time:", edit);
  return edit;
}

QDateEdit* AddDate(QWidget* panel, QGridLayout* grid, int row, const char* name) {
  auto* edit = Named(name, new QDateEdit(panel));
  edit->setDisplayFormat("yyyy-MM-dd");
  edit->setCalendarPopup(true);
  AddLabelledRow(grid, row, "Start &date:", edit);
  return edit;
}

// A kind's panel: the heading, then a grid whose first row is the start time.
struct TKindPanel {
  // The builders unpack these fields by position in a structured binding, so changing their order
  // here means changing it there.
  QWidget* Panel;
  QVBoxLayout* Column;
  QGridLayout* Grid;
  QTimeEdit* StartTime;
};

// Row 0 of the grid is taken by the start time, so the builders place their own fields from row 1
// on. The column is returned as well, because some kinds add widgets below the grid.
TKindPanel NewKindPanel(QWidget* parent, const char* name, const char* timeName) {
  auto* panel = Named(name, new QWidget(parent));
  auto* column = new QVBoxLayout(panel);
  column->setContentsMargins(0, 0, 0, 0);
  column->addWidget(NewLabel(panel, nullptr, kHeading));
  auto* grid = new QGridLayout;
  column->addLayout(grid);
  return {panel, column, grid, AddTime(panel, grid, 0, timeName)};
}

QListWidget* NewCheckList(QWidget* panel, const char* name, const std::vector<QString>& entries) {
  auto* list = Named(name, new QListWidget(panel));
  for (const QString& text : entries) {
    auto* item = new QListWidgetItem(text, list);
    // Without the selectable flag a click can change the check mark but never highlights an entry,
    // so checked is the one state an entry can have.
    item->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
    item->setCheckState(Qt::Unchecked);
  }
  list->setFlow(QListView::LeftToRight);
  list->setWrapping(true);
  // The entries flow from left to right and wrap; what does not fit into this height is reached by
  // scrolling.
  list->setMaximumHeight(80);
  return list;
}

// Entry i gives bit i. In the list of month days, 1 and 3 checked are entries 0 and 2, so the
// result is 1 + 4 = 5. The longest list has 31 entries, which fits into 32 bits.
uint32_t CheckedBits(const QListWidget* list) {
  uint32_t bits = 0;
  for (int i = 0; i < list->count(); ++i)
    if (list->item(i)->checkState() == Qt::Checked) bits |= 1u << i;
  return bits;
}

// The reverse of CheckedBits: entries whose bit is missing are unchecked, so nothing remains of an
// earlier trigger. A mask of 5 checks the first and third entries.
void SetCheckedBits(QListWidget* list, uint32_t bits) {
  for (int i = 0; i < list->count(); ++i) list->item(i)->setCheckState(bits & (1u << i) ? Qt::Checked : Qt::Unchecked);
}

QTime TimeOf(const TTrigger& t) { return QTime(t.Details().StartHour, t.Details().StartMinute); }

// The time of day goes into the hour and minute fields, and the begin date is set separately from
// it.
void SetStart(TTrigger& t, const QTime& time, TDateTime begin) {
  t.Details().StartHour = time.hour();
  t.Details().StartMinute = time.minute();
  t.SetBeginDate(begin);
}

// Gives the position of the lowest set bit: 20 is binary 10100, so the answer is 2. An empty mask
// gives 0 as well, which callers can't tell from bit 0 being set; it makes the single fields fall
// back to their first entry.
int LowestBit(uint32_t bits) {
  for (int i = 0; i < 32; ++i)
    if (bits & (1u << i)) return i;
  return 0;
}

}  // namespace

// Any time of day in the value is dropped.
QDate ToQDate(TDateTime value) {
  int y = 0, m = 0, d = 0;
  DecodeDate(value, y, m, d);
  return QDate(y, m, d);
}

TDateTime FromQDate(const QDate& date) { return EncodeDate(date.year(), date.month(), date.day()); }

// All four panels are built at once and stacked in one column; hidden widgets take no room there,
// so ShowKind can switch between them without moving anything.
TTriggerPanels::TTriggerPanels(QWidget* parent, bool pickMany, const TTaskZone& zone)
    : QWidget(parent), pickMany_(pickMany), zone_(zone) {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  pnlOneTimeOnly = NewOneTimePanel();
  pnlDaily = NewDailyPanel();
  pnlWeekly = NewWeeklyPanel();
  pnlMonthly = NewMonthlyPanel();
  for (QWidget* panel : {pnlOneTimeOnly, pnlDaily, pnlWeekly, pnlMonthly}) outer->addWidget(panel);
  auto* end = new QHBoxLayout;
  ckbEndDate = NewCheck(this, "ckbEndDate", "&End date:");
  dtEndDate = Named("dtEndDate", new QDateEdit(this));
  dtEndDate->setDisplayFormat("yyyy-MM-dd");
  dtEndDate->setCalendarPopup(true);
  // The box starts unchecked and its signal comes only with a change, so the matching disabled
  // state is set by hand.
  dtEndDate->setEnabled(false);
  connect(ckbEndDate, &QCheckBox::toggled, dtEndDate, &QDateEdit::setEnabled);
  end->addWidget(ckbEndDate);
  // As wide as the start date above it: left to its own size hint the date is cut.
  end->addWidget(dtEndDate, 1);
  outer->addLayout(end);

  // The next minute: a start offered at the current one is already past and would wait a day.
  TDateTime next = NextStartMinute(zone);
  int hour, minute, second, ms;
  DecodeTime(next, hour, minute, second, ms);
  for (QTimeEdit* t : {dtStartTimeOnce, dtStartTimeDaily, dtStartTimeWeekly, dtStartTimeMonthly})
    t->setTime(QTime(hour, minute));
  // The dates come from the same moment as the times. At 23:59 the time offered is 00:00, and the
  // date is then the following day.
  for (QDateEdit* d : {dtStartDateOnce, dtStartDateDaily, dtEndDate}) d->setDate(ToQDate(next));
  // No panel is shown until a kind is chosen or a trigger is loaded.
  ShowKind(ttUnknown);
}

QWidget* TTriggerPanels::NewOneTimePanel() {
  auto [panel, column, grid, startTime] = NewKindPanel(this, "pnlOneTimeOnly", "dtStartTimeOnce");
  dtStartTimeOnce = startTime;
  // Together with the daily panel this is where a start date can be entered; the weekly and
  // monthly panels have none, and Store supplies the date for them.
  dtStartDateOnce = AddDate(panel, grid, 1, "dtStartDateOnce");
  column->addStretch(1);
  return panel;
}

QWidget* TTriggerPanels::NewDailyPanel() {
  auto [panel, column, grid, startTime] = NewKindPanel(this, "pnlDaily", "dtStartTimeDaily");
  dtStartTimeDaily = startTime;
  grid->addWidget(NewLabel(panel, nullptr, "Perform this task:"), 1, 0);
  rbEveryDay = Named("rbEveryDay", new QRadioButton("Every d&ay", panel));
  // Matches the interval field, which starts disabled. Both buttons share one parent, so Qt keeps
  // just one of them checked.
  rbEveryDay->setChecked(true);
  grid->addWidget(rbEveryDay, 1, 1);
  auto* every = new QHBoxLayout;
  rbEvery = Named("rbEvery", new QRadioButton("Ever&y", panel));
  seIntervalDaily = NewSpin(panel, "seIntervalDaily", 1, 255);
  seIntervalDaily->setEnabled(false);
  auto* daysLabel = NewLabel(panel, nullptr, "days");
  daysLabel->setEnabled(false);
  every->addWidget(rbEvery);
  every->addWidget(seIntervalDaily);
  every->addWidget(daysLabel);
  every->addStretch(1);
  grid->addLayout(every, 2, 1);
  dtStartDateDaily = AddDate(panel, grid, 3, "dtStartDateDaily");
  column->addStretch(1);
  // Watching one button is enough: choosing the other one unchecks it, and the signal comes with
  // false.
  connect(rbEvery, &QRadioButton::toggled, this, [this, daysLabel](bool on) {
    seIntervalDaily->setEnabled(on);
    daysLabel->setEnabled(on);
  });
  return panel;
}

QWidget* TTriggerPanels::NewWeeklyPanel() {
  auto [panel, column, grid, startTime] = NewKindPanel(this, "pnlWeekly", "dtStartTimeWeekly");
  dtStartTimeWeekly = startTime;
  auto* weeks = new QHBoxLayout;
  weeks->addWidget(NewLabel(panel, nullptr, "Every"));
  seWeekInterval = NewSpin(panel, "seWeekInterval", 1, 52);
  weeks->addWidget(seWeekInterval);
  weeks->addWidget(NewLabel(panel, nullptr, "weeks"));
  weeks->addStretch(1);
  grid->addLayout(weeks, 1, 1);
  column->addWidget(NewLabel(panel, nullptr, "Select the week day below:"));
  // The boxes are kept in the order of kDays, so DayBoxes[0] is Sunday and stands for bit 0 of the
  // trigger's weekdays.
  AddBitBoxes(panel, column, kDays, 7, DayBoxes);
  column->addStretch(1);
  return panel;
}

// Serves both monthly kinds: a day of the month, or a weekday in a given week. The two radio
// buttons choose between them, and the month boxes below apply to both.
QWidget* TTriggerPanels::NewMonthlyPanel() {
  auto [panel, column, grid, startTime] = NewKindPanel(this, "pnlMonthly", "dtStartTimeMonthly");
  dtStartTimeMonthly = startTime;
  rbMonthlyDate = Named("rbMonthlyDate", new QRadioButton("Da&y", panel));
  rbMonthlyDate->setChecked(true);
  rbMonthlyDow = Named("rbMonthlyDow", new QRadioButton("T&he", panel));
  grid->addWidget(rbMonthlyDate, 1, 0);
  // One of seMonthDays and seMonthDay is created and the other is not, and the same goes for the
  // two weekday fields further down. Code that uses them has to check first.
  if (pickMany_) {
    std::vector<QString> days;
    // Day 1 is the first entry and so bit 0; day 31 is bit 30.
    for (int i = 1; i <= 31; ++i) days.push_back(QString::number(i));
    seMonthDays = NewCheckList(panel, "seMonthDays", days);
    grid->addWidget(seMonthDays, 1, 1);
    connect(seMonthDays, &QListWidget::itemChanged, this, &TTriggerPanels::changed);
  } else {
    seMonthDay = NewSpin(panel, "seMonthDay", 1, 31);
    grid->addWidget(seMonthDay, 1, 1);
  }
  auto* which = new QHBoxLayout;
  // The index runs from 0 to 4 while the trigger counts weeks from 1 to 5, so Load subtracts one
  // and Store adds it.
  cbWhichWeek = NewCombo(panel, "cbWhichWeek", {"First", "Second", "Third", "Forth", "Last"});
  which->addWidget(cbWhichWeek);
  if (pickMany_) {
    std::vector<QString> days(std::begin(kDays), std::end(kDays));
    cbDaysOfTheWeeks = NewCheckList(panel, "cbDaysOfTheWeeks", days);
    which->addWidget(cbDaysOfTheWeeks, 1);
    connect(cbDaysOfTheWeeks, &QListWidget::itemChanged, this, &TTriggerPanels::changed);
  } else {
    cbDaysOfTheWeek = NewCombo(panel, "cbDaysOfTheWeek", std::vector<const char*>(std::begin(kDays), std::end(kDays)));
    which->addWidget(cbDaysOfTheWeek);
  }
  grid->addWidget(rbMonthlyDow, 2, 0);
  grid->addLayout(which, 2, 1);
  column->addWidget(NewLabel(panel, nullptr, "of the month(s):"));
  AddBitBoxes(panel, column, kMonths, 12, MonthBoxes);
  column->addStretch(1);
  // Enables the fields of the chosen variant and disables the others. It also emits changed,
  // because the switch can alter what Complete answers: the day list and the weekday list are
  // checked separately.
  auto byDate = [this] {
    bool date = rbMonthlyDate->isChecked();
    if (seMonthDay) seMonthDay->setEnabled(date);
    if (seMonthDays) seMonthDays->setEnabled(date);
    cbWhichWeek->setEnabled(!date);
    if (cbDaysOfTheWeek) cbDaysOfTheWeek->setEnabled(!date);
    if (cbDaysOfTheWeeks) cbDaysOfTheWeeks->setEnabled(!date);
    emit changed();
  };
  connect(rbMonthlyDate, &QRadioButton::toggled, this, byDate);
  // Called once directly, as the default button was checked before the signal was connected and
  // the fields would otherwise all start enabled.
  byDate();
  return panel;
}

// Fills the caller's array, which must have room for count boxes, in the order of the names. Four
// boxes go on a line: index 5 lands in row 1, column 1. The name also forms the object name, such
// as "ckbMonday".
void TTriggerPanels::AddBitBoxes(QWidget* panel, QVBoxLayout* column, const char* const* names, int count,
                                 QCheckBox** boxes) {
  auto* grid = new QGridLayout;
  for (int i = 0; i < count; ++i) {
    boxes[i] = NewCheck(panel, ("ckb" + std::string(names[i])).c_str(), names[i]);
    boxes[i]->setProperty("tag", 1 << i);  // the box's bit in the trigger
    grid->addWidget(boxes[i], i / 4, i % 4);
    connect(boxes[i], &QCheckBox::toggled, this, &TTriggerPanels::changed);
  }
  column->addLayout(grid);
}

void TTriggerPanels::ShowKind(TTriggerType kind) {
  pnlOneTimeOnly->setVisible(kind == ttOnce);
  pnlDaily->setVisible(kind == ttDaily);
  pnlWeekly->setVisible(kind == ttWeekly);
  pnlMonthly->setVisible(kind == ttMonthlyDate || kind == ttMonthlyDow);
  // Relies on the order of the enumeration: kinds after ttMonthlyDow are not started by the clock
  // and get no end date. A single start has none either.
  bool timed = kind <= ttMonthlyDow;
  ckbEndDate->setVisible(timed && kind != ttOnce);
  dtEndDate->setVisible(timed && kind != ttOnce);
}

// Store goes by the kind it is given and does not look at these buttons, so for the monthly panel
// the kind has to come from here.
TTriggerType TTriggerPanels::MonthlyKind() const { return rbMonthlyDow->isChecked() ? ttMonthlyDow : ttMonthlyDate; }

// Tells whether enough is chosen for the trigger to have a start. Weekly needs a weekday; the
// monthly kinds need a month and, where days are picked from a list, at least one of them. The
// single fields always hold a value, so they need no test, and neither do once and daily.
bool TTriggerPanels::Complete(TTriggerType kind) const {
  auto any = [](QCheckBox* const* boxes, int n) {
    for (int i = 0; i < n; ++i)
      if (boxes[i]->isChecked()) return true;
    return false;
  };
  switch (kind) {
    case ttWeekly: return any(DayBoxes, 7);
    case ttMonthlyDate: return any(MonthBoxes, 12) && (!seMonthDays || CheckedBits(seMonthDays) != 0);
    case ttMonthlyDow: return any(MonthBoxes, 12) && (!cbDaysOfTheWeeks || CheckedBits(cbDaysOfTheWeeks) != 0);
    default: return true;
  }
}

// Fills the fields of the trigger's own kind and leaves the other panels as they are. Checking
// boxes emits changed in passing, so listeners hear from this while the fields are still being
// filled.
void TTriggerPanels::Load(const TTrigger& trigger) {
  const TTaskTriggerRecord& t = trigger.Details();
  QTime time = TimeOf(trigger);
  // A trigger without a begin date shows today in the task's zone.
  QDate begin = ToQDate(trigger.GetBeginDate() > 0 ? trigger.GetBeginDate() : Today());
  switch (t.TriggerType) {
    case ttOnce:
      dtStartTimeOnce->setTime(time);
      dtStartDateOnce->setDate(begin);
      break;
    case ttDaily:
      dtStartTimeDaily->setTime(time);
      dtStartDateDaily->setDate(begin);
      (t.DaysInterval <= 1 ? rbEveryDay : rbEvery)->setChecked(true);
      // An interval of 0 is shown as 1, the lowest value the field takes. An interval of 3 checks
      // "Every" and shows 3.
      seIntervalDaily->setValue(std::max<int>(1, t.DaysInterval));
      break;
    case ttWeekly:
      dtStartTimeWeekly->setTime(time);
      seWeekInterval->setValue(std::max<int>(1, t.WeeksInterval));
      // Boxes whose bit is missing are unchecked too. A mask of 34 is 2 + 32, so Monday and Friday
      // end up checked.
      for (int i = 0; i < 7; ++i) DayBoxes[i]->setChecked(t.DaysOfTheWeek & (1u << i));
      break;
    case ttMonthlyDate:
    case ttMonthlyDow:
      dtStartTimeMonthly->setTime(time);
      for (int i = 0; i < 12; ++i) MonthBoxes[i]->setChecked(t.Months & (1u << i));
      if (t.TriggerType == ttMonthlyDate) {
        rbMonthlyDate->setChecked(true);
        if (seMonthDays) SetCheckedBits(seMonthDays, t.Days);
        // Bits count from 0 and days from 1: a mask of 16384 has bit 14 set and shows day 15. With
        // several days in the mask the lowest is shown.
        if (seMonthDay) seMonthDay->setValue(LowestBit(t.Days) + 1);
      } else {
        rbMonthlyDow->setChecked(true);
        // A week outside 1 to 5 is drawn to the nearest end, so 0 shows "First" and the index
        // stays within the list.
        cbWhichWeek->setCurrentIndex(std::clamp<int>(t.WhichWeek, 1, 5) - 1);
        if (cbDaysOfTheWeeks) SetCheckedBits(cbDaysOfTheWeeks, t.DaysOfTheWeek);
        if (cbDaysOfTheWeek) cbDaysOfTheWeek->setCurrentIndex(LowestBit(t.DaysOfTheWeek));
      }
      break;
    default: break;
  }
  ckbEndDate->setChecked(t.HasEndDate);
  // Without an end date the field keeps the date it had, ready for when the box is checked.
  if (t.HasEndDate && trigger.GetEndDate() > 0) dtEndDate->setDate(ToQDate(trigger.GetEndDate()));
  ShowKind(t.TriggerType);
}

// The whole part of the date value is the day, so rounding down gives midnight. Which day it is
// depends on the task's zone, not on the computer's.
TDateTime TTriggerPanels::Today() const { return std::floor(TaskNow(zone_)); }

// Writes the fields of the given kind into the trigger. Fields that belong to other kinds are left
// as they were, so their values say nothing about this trigger.
void TTriggerPanels::Store(TTrigger& trigger, TTriggerType kind) const {
  TTaskTriggerRecord& t = trigger.Details();
  const TDateTime today = Today();
  trigger.SetTriggerType(kind);
  // Collected once for both monthly kinds: January and March give 1 + 4 = 5.
  uint16_t months = 0;
  for (int i = 0; i < 12; ++i)
    if (MonthBoxes[i]->isChecked()) months |= static_cast<uint16_t>(1u << i);
  switch (kind) {
    case ttOnce: SetStart(trigger, dtStartTimeOnce->time(), FromQDate(dtStartDateOnce->date())); break;
    case ttDaily:
      SetStart(trigger, dtStartTimeDaily->time(), FromQDate(dtStartDateDaily->date()));
      // With "Every day" chosen the interval is 1, whatever number still stands in the disabled
      // field.
      t.DaysInterval = static_cast<uint16_t>(rbEveryDay->isChecked() ? 1 : seIntervalDaily->value());
      break;
    case ttWeekly: {
      // The weekly panel has no date field, so the schedule counts from today.
      SetStart(trigger, dtStartTimeWeekly->time(), today);
      t.WeeksInterval = static_cast<uint16_t>(seWeekInterval->value());
      uint16_t days = 0;
      for (int i = 0; i < 7; ++i)
        if (DayBoxes[i]->isChecked()) days |= static_cast<uint16_t>(1u << i);
      t.DaysOfTheWeek = days;
      break;
    }
    case ttMonthlyDate:
      SetStart(trigger, dtStartTimeMonthly->time(), today);
      // The list already delivers a mask; the single field is turned into one, so day 15 becomes 1
      // shifted by 14, which is 16384.
      t.Days = seMonthDays ? CheckedBits(seMonthDays) : 1u << (seMonthDay->value() - 1);
      t.Months = months;
      break;
    case ttMonthlyDow:
      // An existing begin date is kept here, and today is used when there is none.
      SetStart(trigger, dtStartTimeMonthly->time(), trigger.GetBeginDate() > 0 ? trigger.GetBeginDate() : today);
      t.WhichWeek = static_cast<uint16_t>(cbWhichWeek->currentIndex() + 1);
      t.VistaWeeks = 0;  // the week chosen on the page decides
      t.DaysOfTheWeek = static_cast<uint16_t>(cbDaysOfTheWeeks ? CheckedBits(cbDaysOfTheWeeks)
                                                               : 1u << cbDaysOfTheWeek->currentIndex());
      t.Months = months;
      break;
    // Other kinds have no fields here: after the kind itself is set, the end date and the rest of
    // the record stay untouched.
    default: return;
  }
  // The box can still be checked from another kind while it is hidden, so a single start is
  // excluded explicitly.
  t.HasEndDate = kind != ttOnce && ckbEndDate->isChecked();
  // When no end date applies, the stored date is not cleared; HasEndDate being false marks it as
  // unused.
  if (t.HasEndDate) trigger.SetEndDate(FromQDate(dtEndDate->date()));
}

}  // namespace lds
