// The main window's small windows: the about box, the start window (once per window run) and the
// manual update check; also the product's web addresses.
#pragma once

#include <functional>

class QWidget;

namespace lds {

inline constexpr const char* ProductHomePage = "https://lodestrand.invalid/";
inline constexpr const char* ProductSupportEmail = "support@lodestrand.invalid";

class TDialogFactory {
public:
  void ShowAbout(QWidget* parent);
  /// The start window, a new one each time.
  void ShowStartTask(QWidget* parent);
  /// The start window when the user has not turned it off and it has not shown yet in this run.
  void ShowStartTaskOnce(QWidget* parent);
  void CheckUpdate();

  bool StartTaskShown = false;
  /// Shows the start window; the main window sets it, since the start window runs its commands.
  std::function<void(QWidget* parent)> StartTaskWindow;
  /// Replaces the product's about box (tests).
  std::function<void(QWidget* parent)> AboutWindow;
};

}  // namespace lds
