// The four trigger panels the new-task wizard and the task properties dialog share: one time only,
// daily, weekly and monthly, with an optional end date under them.
#pragma once

#include <QDate>
#include <QWidget>

#include "scheduler/TaskSched.h"

class QCheckBox;
class QComboBox;
class QDateEdit;
class QListWidget;
class QRadioButton;
class QSpinBox;
class QTimeEdit;
class QVBoxLayout;

namespace lds {

class TTriggerPanels : public QWidget {
  Q_OBJECT
public:
  /// `pickMany`: the days of the month and the monthly weekdays are check lists (the properties
  /// dialog) instead of one day and one weekday (the wizard). The pickers start at the next minute
  /// in `zone`, the zone the task's schedule is read in.
  TTriggerPanels(QWidget* parent, bool pickMany, const TTaskZone& zone);

  /// Shows the panel of the kind (none for the kinds without details).
  void ShowKind(TTriggerType kind);
  /// The monthly panel's kind: by date or by day of the week.
  TTriggerType MonthlyKind() const;
  /// Whether the panel of the kind has what it needs (a weekday, a month, a day).
  bool Complete(TTriggerType kind) const;
  /// Sets the panel of the trigger's kind from the trigger and shows it.
  void Load(const TTrigger& trigger);
  /// Writes the panel of the kind into the trigger (weekly and monthly triggers begin today).
  void Store(TTrigger& trigger, TTriggerType kind) const;

  QWidget *pnlOneTimeOnly, *pnlDaily, *pnlWeekly, *pnlMonthly;
  QTimeEdit *dtStartTimeOnce, *dtStartTimeDaily, *dtStartTimeWeekly, *dtStartTimeMonthly;
  QDateEdit *dtStartDateOnce, *dtStartDateDaily;
  QRadioButton *rbEveryDay, *rbEvery, *rbMonthlyDate, *rbMonthlyDow;
  QSpinBox *seIntervalDaily, *seWeekInterval, *seMonthDay = nullptr;
  QComboBox* cbWhichWeek;
  QComboBox* cbDaysOfTheWeek = nullptr;
  QListWidget* seMonthDays = nullptr;
  QListWidget* cbDaysOfTheWeeks = nullptr;
  QCheckBox* DayBoxes[7];
  QCheckBox* MonthBoxes[12];
  QCheckBox* ckbEndDate;
  QDateEdit* dtEndDate;

signals:
  /// Something that decides whether the panel is complete changed.
  void changed();

private:
  // One builder a panel, in the order of the trigger kinds.
  QWidget* NewOneTimePanel();
  QWidget* NewDailyPanel();
  QWidget* NewWeeklyPanel();
  QWidget* NewMonthlyPanel();
  /// A grid of check boxes named "ckb" + name, four to a row.
  void AddBitBoxes(QWidget* panel, QVBoxLayout* column, const char* const* names, int count, QCheckBox** boxes);
  /// Today in the zone the schedule is read in.
  TDateTime Today() const;
  bool pickMany_;
  TTaskZone zone_;
};

/// A QDateTime-free date of the core's date-time values.
QDate ToQDate(TDateTime value);
TDateTime FromQDate(const QDate& date);

}  // namespace lds
