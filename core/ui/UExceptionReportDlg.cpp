// Error report dialog, its screenshot and its answer window.
#include "core/ui/UExceptionReportDlg.h"

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <optional>

#include <jpeglib.h>

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTextBrowser>
#include <QThread>
#include <QVBoxLayout>

#include "core/SysUtils.h"
#include "core/UApp.h"
#include "core/UExceptionReport.h"
#include "core/UFileUtils.h"
#include "core/UHttpClient.h"
#include "core/ULog.h"
#include "core/URegistry.h"
#include "core/UVersionInfo.h"
#include "core/ui/UDesktopOpen.h"
#include "core/ui/UDialogService.h"
#include "core/ui/UFormBuilder.h"
#include "core/ui/UModalForm.h"
#include "core/ui/USlotGuard.h"

namespace lds {

// Path of the last captured picture, shared between CaptureActiveFormScreenshot, which sets it,
// and ShowExceptionReportDialog, which hands it to the dialog. Empty means there is no picture.
std::string ScreenshotPath;

namespace {

// Registry key read by GetReportURL and quoted to the user by SendReport, so the message names the
// very place that is read.
constexpr const char* kAppKey = "Software\\Korvell\\Lodestrand";

bool Contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }
// substr shortens its count to the text's length, so a text shorter than the prefix compares
// unequal instead of throwing.
bool StartsWith(std::string_view text, std::string_view part) { return text.substr(0, part.size()) == part; }

// libjpeg reports errors through a callback that must not return.
struct TJpegError {
  // Must stay the first member: libjpeg only knows the address of this manager, and JpegErrorExit
  // casts it back to the whole TJpegError.
  jpeg_error_mgr Manager;
  // Filled by setjmp in WriteJpegRows and valid only while that function is running.
  std::jmp_buf Jump;
  char Message[JMSG_LENGTH_MAX];
};

// Replaces libjpeg's default handler, which would end the process. The message is formatted first,
// because WriteJpegRows destroys the compressor after the jump and then returns this text.
void JpegErrorExit(j_common_ptr info) {
  auto* error = reinterpret_cast<TJpegError*>(info->err);
  (*info->err->format_message)(info, error->Message);
  std::longjmp(error->Jump, 1);
}

// Compresses RGB rows into the open file; empty on success, else libjpeg's message.
std::string WriteJpegRows(std::FILE* file, const QImage& rgb, int quality) {
  // Zeroed so that jpeg_destroy_compress finds null pointers if creation itself fails.
  jpeg_compress_struct info{};
  TJpegError error{};
  info.err = jpeg_std_error(&error.Manager);
  error.Manager.error_exit = JpegErrorExit;
  // Returns 0 when first called and 1 when JpegErrorExit jumps back. It has to stand before the
  // first libjpeg call that can fail. The jump skips C++ destructors, so create no object that
  // needs one between here and jpeg_destroy_compress.
  if (setjmp(error.Jump)) {
    jpeg_destroy_compress(&info);
    return error.Message;
  }
  jpeg_create_compress(&info);
  jpeg_stdio_dest(&info, file);
  info.image_width = static_cast<JDIMENSION>(rgb.width());
  info.image_height = static_cast<JDIMENSION>(rgb.height());
  // Three bytes per pixel in R, G, B order, which SaveJpeg guarantees by converting to
  // Format_RGB888.
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  // Needs in_color_space to be set already, and would overwrite a quality chosen earlier, so it
  // stays between the two.
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, quality, TRUE);
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    // Rows are fetched one by one because QImage pads each to a multiple of four bytes: 5 pixels
    // take 15 bytes but occupy 16. libjpeg only reads the row; the cast is there because its
    // interface takes non-const pointers.
    auto* row = const_cast<JSAMPLE*>(rgb.constScanLine(static_cast<int>(info.next_scanline)));
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  return std::string();
}

// The windows of this program that cover the rectangle, drawn where they are (screens that cannot
// be read, such as an offscreen platform, still give the program's own windows).
QImage GrabOwnWindows(const QRect& area) {
  QImage image(area.size(), QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (!w->isVisible() || !w->frameGeometry().intersects(area)) continue;
    // Moves from desktop to picture coordinates: with the area at (100, 100), a window at (150,
    // 120) is drawn at (50, 20). grab() yields the window without its frame, hence geometry() here
    // and not frameGeometry().
    painter.drawPixmap(w->geometry().topLeft() - area.topLeft(), w->grab());
  }
  return image;
}

// Shortens known kinds of message for the dialog's label; the first match wins and other messages
// pass unchanged. The full message still goes into the report's fields.
std::string Headline(const std::string& message) {
  if (StartsWith(message, "Assertion failure")) return "Assertion failure";
  if (StartsWith(message, "Access violation")) return "Memory Error";
  if (Contains(message, "UniDAC")) return "Database Error";
  return message;
}

// The number between the first "v" and the next "." of a version text; 0 without one.
int MajorOfVersionText(const std::string& version) {
  size_t v = version.find('v');
  if (v == std::string::npos) return 0;
  size_t dot = version.find('.', v + 1);
  std::string number = version.substr(v + 1, dot == std::string::npos ? std::string::npos : dot - v - 1);
  std::optional<int32_t> value = TryStrToInt(number);
  return value ? *value : 0;
}

QString Q(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

void SaveJpeg(const QImage& image, const std::string& fileName, int quality) {
  // Brings every source format to the layout WriteJpegRows declares to libjpeg. A null image stays
  // null and is refused below, before the file is created.
  QImage rgb = image.convertToFormat(QImage::Format_RGB888);
  if (rgb.isNull() || rgb.width() == 0 || rgb.height() == 0)
    throw Exception("Can not write the picture " + fileName + ": the picture is empty");
  std::FILE* file = std::fopen(fileName.c_str(), "wb");
  if (!file) throw EInOutError("Can not write the picture " + fileName + ": " + std::strerror(errno));
  std::string error = WriteJpegRows(file, rgb, quality);
  // Closed before any throw, so the handle is released on failure too. The result matters because
  // buffered data may be written only now, and a full disk can first show here.
  bool closed = std::fclose(file) == 0;
  if (!error.empty() || !closed)
    throw EInOutError("Can not write the picture " + fileName + ": " + (error.empty() ? "close failed" : error));
}

// `right` and `bottom` lie just outside the area, while QRect's corner points are inclusive, hence
// the - 1: left 10 and right 110 cover columns 10 to 109, a width of 100.
void CaptureScreenToJpeg(int left, int top, int right, int bottom, const std::string& fileName) {
  QRect area(QPoint(left, top), QPoint(right - 1, bottom - 1));
  QImage image;
  if (QScreen* screen = QGuiApplication::screenAt(area.center()))
    image = screen->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage();
  // A screen that gives no picture, or one whose pixel size differs from the area, is replaced by
  // a drawing of the program's own windows.
  if (image.isNull() || image.size() != area.size()) image = GrabOwnWindows(area);
  SaveJpeg(image, fileName, 70);
}

void CaptureActiveFormScreenshot() {
  ScreenshotPath.clear();
  QWidget* form = QApplication::activeWindow();
  if (!form) return;
  QRect r = form->frameGeometry();
  // Set before the capture is tried, so if that throws, the path names a picture that may not
  // exist; ShowExceptionReportDialog clears it then.
  ScreenshotPath = GetAppDataSubFolder("Lodestrand") + "screenshot.jpg";
  // QRect::right() is the last column inside the rectangle, so 1 is added to get the exclusive
  // edge CaptureScreenToJpeg expects.
  CaptureScreenToJpeg(r.left(), r.top(), r.right() + 1, r.bottom() + 1, ScreenshotPath);
}

// Hint and Keyword are emptied first, so after a false result they hold nothing from an earlier
// call. The caller must have set AccessArch and AccessVersion.
bool TOfficeVersionSolution::FindSolution(const std::string& text) {
  Hint.clear();
  Keyword.clear();
  if (!Contains(text, ".mdb") && !Contains(text, ".accdb") && !Contains(text, "Cannot create ODBC alias")) return false;
  // The rule of a 32-bit program: only the newer file kind needs the engine.
  if (!Contains(text, ".accdb")) return false;
  // An x64 Access always gets the hint. An x86 or unknown one gets it only with no version or a
  // major below 12: "v11.0" applies, "v14.0" does not. Any other architecture gets none.
  bool applies = false;
  if (AccessArch == "x64")
    applies = true;
  else if (AccessArch == "x86" || AccessArch.empty())
    applies = AccessVersion.empty() || MajorOfVersionText(AccessVersion) < 12;
  if (!applies) return false;
  Hint =
      "If you can not open Office 2007 and above file (*.accdb, *.xlsx), please download and install Microsoft Access "
      "Database Engine.";
  Keyword = "office_engine";
  return true;
}

// Trimmed, so a value of blanks counts as no address and SendReport sends nothing.
std::string GetReportURL() { return Trim(ReadRegString(kAppKey, "ReportURL")); }

TExceptionReportDlg::TExceptionReportDlg(QWidget* parent) : QDialog(parent) {
  setObjectName("ExceptionReportDlg");
  setWindowTitle("Error Message");
  auto* layout = new QVBoxLayout(this);
  lblMessage = NewLabel(this, "lblMessage");
  lblMessage->setWordWrap(true);
  QFont bold = lblMessage->font();
  bold.setBold(true);
  lblMessage->setFont(bold);
  layout->addWidget(lblMessage);
  lblNotify = NewLabel(this, "lblNotify", "Report error and search the solution");
  lblNotify->setStyleSheet("color: blue; text-decoration: underline;");
  lblNotify->setCursor(Qt::PointingHandCursor);
  // A QLabel has no clicked signal, so this label and the screenshot pass their mouse events
  // through eventFilter.
  lblNotify->installEventFilter(this);
  layout->addWidget(lblNotify);
  imgScreenshot = NewLabel(this, "imgScreenshot");
  imgScreenshot->setMinimumSize(360, 200);
  imgScreenshot->setAlignment(Qt::AlignCenter);
  imgScreenshot->setCursor(Qt::PointingHandCursor);
  imgScreenshot->installEventFilter(this);
  layout->addWidget(imgScreenshot);
  chkScreenshot = NewCheck(this, "chkScreenshot", "Include Screenshot", true);
  layout->addWidget(chkScreenshot);
  chkLog = NewCheck(this, "chkLog", "Include Log", true);
  layout->addWidget(chkLog);
  memLog = Named("memLog", new QPlainTextEdit(this));
  memLog->setReadOnly(true);
  // A snapshot for reading only. AddLogField fetches the log again when the report is sent, so the
  // report may hold later lines than the box.
  memLog->setPlainText(Q(TDebugHelper::GetLogText()));
  layout->addWidget(memLog, 1);
  OKBtn = NewButton(this, "OKBtn", "Send Report");
  // Sending leaves the machine: only a click or Space on it sends, Return closes the window.
  OKBtn->setAutoDefault(false);
  CancelBtn = NewButton(this, "CancelBtn", "Close");
  CancelBtn->setDefault(true);
  layout->addLayout(NewButtonRow({OKBtn, CancelBtn}));

  connect(OKBtn, &QPushButton::clicked, this, [this] { GuardSlot([this] { OKBtnClick(); }); });
  connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
  // Unticking hides what would be left out. SetScreenshot relies on this too: by clearing the tick
  // for an empty path it also hides the picture area.
  connect(chkScreenshot, &QCheckBox::toggled, imgScreenshot, &QWidget::setVisible);
  connect(chkLog, &QCheckBox::toggled, memLog, &QWidget::setVisible);
}

// Acts on release of the left button, as a button would. Returning true ends the event's handling;
// everything else, including a click on an empty screenshot area, goes on to QDialog.
bool TExceptionReportDlg::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
    if (watched == lblNotify) {
      GuardSlot([this] { lblNotifyClick(); });
      return true;
    }
    if (watched == imgScreenshot && !Screenshot.empty()) {
      GuardSlot([this] { OpenWithDesktopOrTell(this, Screenshot); });
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

void TExceptionReportDlg::SetScreenshot(const std::string& path) {
  Screenshot = path;
  if (path.empty()) {
    imgScreenshot->clear();
    chkScreenshot->setChecked(false);
    return;
  }
  QPixmap picture(Q(path));
  imgScreenshot->setPixmap(picture.scaled(360, 200, Qt::KeepAspectRatio, Qt::SmoothTransformation));
  chkScreenshot->setChecked(true);
}

// Keeps at most one entry per name and never stores an empty value: setting an empty one removes
// the field. Replacing keeps the field's position, and PostReport sends the fields in that order.
void TExceptionReportDlg::SetField(const std::string& name, const std::string& value) {
  for (auto it = Fields.begin(); it != Fields.end(); ++it) {
    if (it->first != name) continue;
    if (value.empty())
      Fields.erase(it);
    else
      it->second = value;
    return;
  }
  if (!value.empty()) Fields.emplace_back(name, value);
}

// A missing field reads as empty, the same as one that was cleared.
std::string TExceptionReportDlg::Field(const std::string& name) const {
  for (const auto& [n, v] : Fields)
    if (n == name) return v;
  return std::string();
}

// Needs Message to be set beforehand. It fills the label and the fields without opening the
// window.
void TExceptionReportDlg::PrepareReport() {
  std::string headline = Headline(Message);
  lblMessage->setText(Q(headline));
  lblMessage->setToolTip(Q(headline));
  CollectSystemFields();
  FindSolutionHint();
}

void TExceptionReportDlg::ShowReport() {
  PrepareReport();
  ExecModal(*this);
}

void TExceptionReportDlg::CollectSystemFields() {
  SetField("app_name", "Lodestrand");
  SetField("os_version", GetOSVersionText());
  SetField("app_version", GetAppVersionText());
  // The brackets keep this value from being empty, so the field is present even when no version is
  // found.
  SetField("access_version", GetAccessVersion() + " (" + GetAccessArch() + ")");
  SetField("excel_version", GetExcelVersion() + " (" + GetExcelArch() + ")");
  // AppInstance may be null, in which case the report goes without system information.
  std::string systemInfo = AppInstance ? AppInstance->GetSystemInfo() : std::string();
  SetField("info", "Exception: " + Message + "\r\n\r\nSystem Info: " + systemInfo);
  SetField("msg", Message);
}

void TExceptionReportDlg::FindSolutionHint() {
  TOfficeVersionSolution solution;
  solution.AppArch = GetAppArch();
  solution.AccessArch = GetAccessArch();
  solution.AccessVersion = GetAccessVersion();
  // The message is tried first and the log only if it gives no hint. The second try starts clean
  // because FindSolution empties its results.
  if (!solution.FindSolution(Message) && !solution.FindSolution(TDebugHelper::GetLogText())) return;
  lblNotify->setText(Q(solution.Hint));
  lblNotify->setToolTip(Q(solution.Hint));
  // Sent along with the report, and also read by ShowExceptionReportDialog to decide whether the
  // answer opens maximized.
  SetField("keyword", solution.Keyword);
}

// The window closes after SendReport returns, whether or not a report went out. If SendReport
// throws, accept is not reached and the window stays open.
void TExceptionReportDlg::OKBtnClick() {
  SendReport();
  accept();
}

void TExceptionReportDlg::lblNotifyClick() {
  // Override cursors form a stack, so each set needs exactly one restore. The catch block does it
  // for a failing send and passes the exception on; otherwise the wait cursor would stay.
  QApplication::setOverrideCursor(Qt::WaitCursor);
  try {
    SendReport();
  } catch (...) {
    QApplication::restoreOverrideCursor();
    throw;
  }
  QApplication::restoreOverrideCursor();
  accept();
}

void TExceptionReportDlg::SendReport() {
  // No endpoint is built in: without an address set by the user nothing leaves the machine.
  if (GetReportURL().empty()) {
    DialogService().ShowMessage(this,
                                "The report was not sent: no report address is set (the string value "
                                "\"ReportURL\" under " +
                                    std::string(kAppKey) + ").");
    return;
  }
  // Both fields must be settled before PostReport, which sends whatever Fields holds at that
  // moment.
  AddScreenshotField();
  AddLogField();
  PostReport();
}

void TExceptionReportDlg::AddScreenshotField() {
  // The field holds the path, not the picture. With the box unticked the empty value removes a
  // field set by an earlier attempt.
  SetField("screenshot", chkScreenshot->isChecked() ? Screenshot : std::string());
}

void TExceptionReportDlg::AddLogField() {
  if (chkLog->isChecked()) {
    SetField("log", TDebugHelper::GetLogText());
    // The log is emptied once its text is in the field, before the post. From then on the report's
    // copy lives in Fields.
    TDebugHelper::ClearLog();
  } else {
    SetField("log", std::string());
  }
}

void TExceptionReportDlg::PostReport() {
  std::vector<THttpFormPart> parts;
  for (const auto& [name, value] : Fields) {
    THttpFormPart part{name, value, false, std::string()};
    // A field with "screenshot" in its name is sent as a file, its value being the path; the rest
    // go as plain values. The content type comes from the lower-cased path, so "screenshot.JPG"
    // matches "jpg".
    if (Contains(LowerCase(name), "screenshot")) {
      part.IsFile = true;
      std::string path = LowerCase(value);
      if (Contains(path, "jpg"))
        part.ContentType = "mime/jpeg";
      else if (Contains(path, "gif"))
        part.ContentType = "mime/gif";
      else if (Contains(path, "png"))
        part.ContentType = "mime/png";
    }
    parts.push_back(std::move(part));
  }
  // Trailing slashes are removed so that the path appended below does not begin with a double one.
  std::string base = GetReportURL();
  while (!base.empty() && base.back() == '/') base.pop_back();
  try {
    THttpClient client;
    Answer = client.PostForm(base + "/report_exception.php", parts);
  } catch (const std::exception& e) {
    // An empty Answer is how ShowExceptionReportDialog knows there is nothing to show.
    Answer.clear();
    DialogService().ShowError(this, e.what());
  }
}

TWebBrowserForm::TWebBrowserForm(QWidget* parent) : QDialog(parent) {
  setObjectName("WebBrowserForm");
  setWindowTitle("Web Browser");
  resize(800, 600);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  WebBrowser = Named("WebBrowser", new QTextBrowser(this));
  WebBrowser->setOpenLinks(false);  // the answer is shown, never followed
  layout->addWidget(WebBrowser);
}

void TWebBrowserForm::ShowHtml(const std::string& text) {
  WebBrowser->clear();
  // Trimmed first so that leading blanks do not hide the tag. The test is exact and
  // case-sensitive: an answer starting with "<HTML>" gets another "<html>" in front.
  std::string html = Trim(text);
  if (!StartsWith(html, "<html>")) html = "<html>" + html;
  WebBrowser->setHtml(Q(html));
}

// The form lives on the stack and exec blocks, so this returns once the user has closed the
// window.
void ShowHtmlAnswer(const std::string& html, bool maximized) {
  TWebBrowserForm form(QApplication::activeWindow());
  form.ShowHtml(html);
  if (maximized) form.setWindowState(form.windowState() | Qt::WindowMaximized);
  form.exec();
}

void ShowExceptionReportDialog(const std::string& message) {
  // The cast also gives null when there is no application object or only a QCoreApplication, where
  // no widget may be created.
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;  // no window run: the log has it
  // A report must open even when the picture cannot be taken.
  try {
    // Taken before the dialog exists, so the picture shows the window that was active at the error
    // and not the report itself.
    CaptureActiveFormScreenshot();
  } catch (const std::exception& e) {
    TLog::GetGlobalLogger()->Error(std::string("Screenshot: ") + e.what());
    ScreenshotPath.clear();
  }
  QThread::msleep(300);
  std::string keyword, answer;
  {
    // The inner block destroys the dialog before the answer is shown, so the answer window cannot
    // take it as its parent. Keyword and answer are copied out for that reason.
    TExceptionReportDlg dialog(QApplication::activeWindow());
    dialog.SetMessage(message);
    dialog.SetScreenshot(ScreenshotPath);
    dialog.ShowReport();
    keyword = dialog.Field("keyword");
    answer = dialog.Answer;
  }
  if (!answer.empty()) ShowHtmlAnswer(answer, !keyword.empty());
}

void InstallExceptionReport() { SetExceptionReportHandler(&ShowExceptionReportDialog); }

}  // namespace lds
