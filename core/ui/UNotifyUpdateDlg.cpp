// Update notice and checks.
#include "core/ui/UNotifyUpdateDlg.h"

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

#include <QCheckBox>
#include <QApplication>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/DateTime.h"
#include "core/SysUtils.h"
#include "core/UFileUtils.h"
#include "core/ULog.h"
#include "core/UNotifyUpdate.h"
#include "core/URegistry.h"
#include "core/UVersionInfo.h"
#include "core/ui/UDialogService.h"
#include "core/ui/UFormBuilder.h"
#include "core/ui/UHyperLink.h"
#include "core/ui/USlotGuard.h"

namespace lds {

namespace {

// Asks the update server for the latest version on a detached thread and shows the outcome in a
// small dialog on the application's thread. Start launches either the automatic check, which is
// silent unless a newer version is found, or the manual one, which ends in a notice either way.
// Both pass their result to Finish, which queues the dialog. The registry values under this key
// carry the server address, the reminder choice and the last check date from one run to the next.
constexpr const char* kAppKey = "Software\\Korvell\\Lodestrand";
constexpr const char* kProduct = "Lodestrand";

// Counts checks from Start until Finish is done with them. Each path through Finish lowers it
// once, so a new early return there must do the same.
std::atomic<int> g_running{0};

// "True" or a non-zero number; anything else is false.
bool RegBoolText(const std::string& text) {
  std::string t = Trim(text);
  if (SameText(t, "True")) return true;
  std::optional<int32_t> value = TryStrToInt(t);
  return value && *value != 0;
}

// A run of decimal digits only.
bool Digits(std::string_view text, int& value) {
  // Callers pass at most four characters, so the sum cannot overflow: "2024" builds up as 2, 20,
  // 202, 2024.
  value = 0;
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return true;
}

// Strips trailing slashes so that callers can append "/" and a page name without doubling it.
std::string BaseAddress() {
  std::string base = GetUpdateURL();
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base;
}

// None ends a check without a window.
enum class TNotice { None, UpdateAvailable, LatestVersion };

// Hands a worker's outcome to the window thread, which shows the notice. The automatic check starts
// before the window run makes its application object, so the hand-over waits for one.
void Finish(const TUpdateCheck& check, TNotice notice, const char* caption) {
  if (notice == TNotice::None) {
    --g_running;
    return;
  }
  QCoreApplication* app = nullptr;
  // Polls every 50 ms and gives up after 600000 ms, which is ten minutes; only this worker thread
  // is held up.
  for (int waited = 0; !(app = QCoreApplication::instance()) && waited < 600000; waited += 50)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  if (!app) {
    --g_running;
    return;
  }
  // Widgets may only be made on the application's thread, so the lambda is queued there. It copies
  // the check because the worker's own object is gone by the time it runs; the caption is copied
  // as a pointer and must stay a string literal.
  QMetaObject::invokeMethod(
      app,
      [check, notice, caption] {
        GuardSlot([&] {
          auto* form = new TNotifyUpdateDlg();
          form->setWindowTitle(QString::fromUtf8(caption));
          form->CurrentVersion = check.CurrentVersion;
          form->LatestVersion = check.LatestVersion;
          if (notice == TNotice::UpdateAvailable)
            form->ShowUpdateAvailable();
          else
            form->ShowLatestVersion();
        });
        // Lowered after the dialog is shown, so RunningChecks still counts a check whose notice is
        // waiting in the queue.
        --g_running;
      },
      Qt::QueuedConnection);
}

}  // namespace

std::string GetUpdateURL() { return Trim(ReadRegString(kAppKey, "UpdateURL")); }

TNotifyUpdateDlg::TNotifyUpdateDlg(QWidget* parent) : QDialog(parent) {
  setObjectName("NotifyUpdateDlg");
  setWindowTitle("Upgrade Notify");
  // The dialog is made with new and shown without blocking, so it deletes itself when closed; it
  // must not live on the stack or be used after closing.
  setAttribute(Qt::WA_DeleteOnClose);
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, QColor(0xFF, 0xFB, 0xF0));  // cream
  setPalette(pal);
  auto* layout = new QVBoxLayout(this);
  lblHeader = NewLabel(this, "lblHeader");
  QFont bold = lblHeader->font();
  bold.setBold(true);
  lblHeader->setFont(bold);
  layout->addWidget(lblHeader);
  auto* row = new QHBoxLayout;
  lblNotify = NewLabel(this, "lblNotify");
  lblLink = Named("lblLink", new THyperLink(this));
  row->addWidget(lblNotify);
  row->addWidget(lblLink, 1);
  layout->addLayout(row);
  auto* bottom = new QHBoxLayout;
  chkNotShow = NewCheck(this, "chkNotShow", "Do not remind me again");
  btnClose = NewButton(this, "btnClose", "Close");
  btnClose->setDefault(true);
  bottom->addWidget(chkNotShow);
  bottom->addStretch(1);
  bottom->addWidget(btnClose);
  layout->addLayout(bottom);
  // The clicked signal comes from the user's action, not from setChecked, so the setting is
  // written only on a real choice.
  connect(chkNotShow, &QCheckBox::clicked, this, [this] { GuardSlot([this] { chkNotShowClick(); }); });
  connect(btnClose, &QPushButton::clicked, this, &QDialog::close);
}

void TNotifyUpdateDlg::NotifyUpdate() { Start(false); }
void TNotifyUpdateDlg::CheckUpdate() { Start(true); }
int TNotifyUpdateDlg::RunningChecks() { return g_running.load(); }

void TNotifyUpdateDlg::Start(bool manual) {
  // No address set: there is no maker's server to ask.
  if (GetUpdateURL().empty()) {
    // Asked from a window's menu: said over that window.
    if (manual)
      DialogService().ShowMessage(QApplication::activeWindow(),
                                  "No update address is set: the setting \"UpdateURL\" (a string under " +
                                      std::string(kAppKey) + ") in " + TRegistryStore::Default().FileName() +
                                      " names the server to ask.");
    return;
  }
  // Raised before the thread starts, so the check is already counted when Start returns.
  ++g_running;
  std::thread(manual ? &TNotifyUpdateDlg::DoCheckUpdate : &TNotifyUpdateDlg::DoNotifyUpdate).detach();
}

void TNotifyUpdateDlg::DoNotifyUpdate() {
  TUpdateCheck check;
  TNotice notice = TNotice::None;
  try {
    std::string notNotify = ReadRegString(kAppKey, "NotNotifyUpdate");
    bool checkNow = false;
    // No stored value means the first run: the default is written and the check goes ahead without
    // looking at the date.
    if (notNotify.empty()) {
      WriteRegString(kAppKey, "NotNotifyUpdate", "False");
      checkNow = true;
    }
    // The reminder choice is tested first, and checkNow keeps IsCheckDue from being called on a
    // first run, where it would store today's date and answer false.
    if (!RegBoolText(notNotify) && (checkNow || check.IsCheckDue())) {
      if (check.IsNewVersionAvailable()) notice = TNotice::UpdateAvailable;
      check.SaveCheckDate();
    }
  } catch (const std::exception& e) {
    TLog::GetGlobalLogger()->Debug(std::string("Update check: ") + e.what());
    notice = TNotice::None;
  }
  Finish(check, notice, "Upgrade Notify");
}

void TNotifyUpdateDlg::DoCheckUpdate() {
  TUpdateCheck check;
  // Starts from a visible notice, unlike the automatic check, because the user asked and expects
  // an answer.
  TNotice notice = TNotice::LatestVersion;
  try {
    if (check.IsNewVersionAvailable()) notice = TNotice::UpdateAvailable;
    check.SaveCheckDate();
  } catch (const std::exception& e) {
    TLog::GetGlobalLogger()->Debug(std::string("Update check: ") + e.what());
  }
  Finish(check, notice, "Check Update");
}

void TUpdateCheck::ReadCurrentVersion() { CurrentVersion = GetExeMajorMinorVersion(GetExeName()); }

void TUpdateCheck::FetchLatestVersion() {
  // The values travel in a query, so they are percent-encoded.
  std::string address = BaseAddress() + "/versioncheck.php?product=" + kProduct +
                        "&version=" + PercentEncode(GetFileVersionText(GetExeName())) + "&username=";
  try {
    LatestVersion = Trim(HttpGetText(address));
  } catch (const std::exception& e) {
    TLog::GetGlobalLogger()->Debug(std::string("Update check: ") + e.what());
    // A failed request leaves both versions equal and does not throw, so the callers go on to save
    // the check date.
    LatestVersion = CurrentVersion;
  }
}

bool TUpdateCheck::IsNewVersionAvailable() {
  // The current version must be read first, since FetchLatestVersion falls back on it.
  ReadCurrentVersion();
  FetchLatestVersion();
  return IsNewerVersion(LatestVersion, CurrentVersion);
}

bool TUpdateCheck::IsCheckDue() {
  std::string text = ReadRegString(kAppKey, "CheckUpdateDate");
  // With no date stored, today's is saved and the waiting period starts from now.
  if (text.empty()) {
    SaveCheckDate();
    return false;
  }
  int year = 0, month = 0, day = 0;
  TDateTime date = 0;
  std::string_view t = text;
  // The length is tested before the substr calls, which would throw on a shorter text. "20240309"
  // gives year 2024, month 3, day 9. A bad date raises, and DoNotifyUpdate logs it and shows
  // nothing.
  if (t.size() != 8 || !Digits(t.substr(0, 4), year) || !Digits(t.substr(4, 2), month) ||
      !Digits(t.substr(6, 2), day) || !TryEncodeDate(year, month, day, date))
    throw Exception("'" + text + "' is not a valid date");
  // The stored date has no time part and counts as midnight: a check saved at 15:00 on 9 March is
  // due again just after midnight on the 10th.
  return Now() - date > 1.0;
}

void TUpdateCheck::SaveCheckDate() { WriteRegString(kAppKey, "CheckUpdateDate", FormatDateTime("yyyymmdd", Now())); }

void TNotifyUpdateDlg::ShowUpdateAvailable() {
  lblHeader->setText(QString::fromStdString("Updates are available for Lodestrand, version " + LatestVersion));
  lblNotify->setText("Please download and install latest version from ");
  std::string page = BaseAddress() + "/";
  lblLink->SetLink(page, page);
  lblLink->show();
  setModal(true);
  show();
}

void TNotifyUpdateDlg::ShowLatestVersion() {
  lblHeader->setText(QString::fromStdString("This is the latest version (" + CurrentVersion + ") of Lodestrand"));
  lblNotify->setText("You can see update news on this page: ");
  std::string page = BaseAddress() + "/update_news.php?product=" + kProduct;
  lblLink->SetLink(page, page);
  lblLink->show();
  setModal(true);
  show();
}

void TNotifyUpdateDlg::chkNotShowClick() {
  // RegBoolText reads "-1" as true and "0" as false. Neither is empty, so the next automatic check
  // does not take it for a first run.
  WriteRegString(kAppKey, "NotNotifyUpdate", chkNotShow->isChecked() ? "-1" : "0");
}

void InstallUpdateCheck() { SetUpdateCheckHandlers(&TNotifyUpdateDlg::NotifyUpdate, &TNotifyUpdateDlg::CheckUpdate); }

}  // namespace lds
