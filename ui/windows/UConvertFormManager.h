// The form manager of conversion programs: adds the scheduled-task list and the log viewer.
#pragma once

#include <functional>

#include "ui/windows/UMDIFormManager.h"

namespace lds {

class TConvertFormManager : public TMDIFormManager {
public:
  using TMDIFormManager::TMDIFormManager;
  /// The scheduled-task list, shown modally.
  void ShowTaskList();
  /// The debug memory log, shown modally.
  void ShowLog();

  /// Shows the scheduled-task list window; set where that window is part of the program.
  std::function<void(QWidget* parent)> TaskListWindow;
};

}  // namespace lds
