// The error report: the failure's message, a screenshot and the debug log, posted to the report
// address only when the user asks for it.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include <QDialog>

class QCheckBox;
class QImage;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTextBrowser;

namespace lds {

/// Full path of the last screenshot, or empty; cleared at every report.
extern std::string ScreenshotPath;
/// Clears ScreenshotPath; with an active window writes its picture as JPEG and sets the path.
void CaptureActiveFormScreenshot();
/// Saves that screen rectangle as a JPEG file of quality 70.
void CaptureScreenToJpeg(int left, int top, int right, int bottom, const std::string& fileName);
/// Writes the picture as a JPEG file (libjpeg); raises naming the file on failure.
void SaveJpeg(const QImage& image, const std::string& fileName, int quality);

/// A known class of database-driver failures and the hint that solves it.
class TOfficeVersionSolution {
public:
  bool FindSolution(const std::string& text);
  std::string AppArch = "x86", AccessArch, AccessVersion;
  std::string Hint, Keyword;
};

class TExceptionReportDlg : public QDialog {
  Q_OBJECT
public:
  explicit TExceptionReportDlg(QWidget* parent = nullptr);

  void SetMessage(const std::string& message) { Message = message; }
  /// A path loads the picture and ticks "Include Screenshot"; an empty one unticks it.
  void SetScreenshot(const std::string& path);
  /// Headline, fields, solution hint, then the modal dialog.
  void ShowReport();
  /// Headline, fields and solution hint without showing (ShowReport's first steps).
  void PrepareReport();
  void CollectSystemFields();
  void FindSolutionHint();
  void SendReport();
  void AddScreenshotField();
  void AddLogField();
  void PostReport();

  /// Sets a field; an empty value removes it; a new name goes to the end.
  void SetField(const std::string& name, const std::string& value);
  std::string Field(const std::string& name) const;

  std::string Message;
  std::vector<std::pair<std::string, std::string>> Fields;
  std::string Answer;

  QLabel* lblMessage = nullptr;
  QLabel* lblNotify = nullptr;
  QLabel* imgScreenshot = nullptr;
  QCheckBox* chkScreenshot = nullptr;
  QCheckBox* chkLog = nullptr;
  QPlainTextEdit* memLog = nullptr;
  QPushButton* OKBtn = nullptr;
  QPushButton* CancelBtn = nullptr;

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void OKBtnClick();
  void lblNotifyClick();
  std::string Screenshot;
};

/// The report endpoint's address ("ReportURL" under the program's key); empty: nothing can be sent.
std::string GetReportURL();

/// The answer window.
class TWebBrowserForm : public QDialog {
  Q_OBJECT
public:
  explicit TWebBrowserForm(QWidget* parent = nullptr);
  void ShowHtml(const std::string& text);
  QTextBrowser* WebBrowser = nullptr;
};

/// Shows the report's answer modally, maximized when asked.
void ShowHtmlAnswer(const std::string& html, bool maximized);
/// The whole report: screenshot, dialog, post on request, answer.
void ShowExceptionReportDialog(const std::string& message);
/// Makes core's ShowExceptionReport open the dialog above.
void InstallExceptionReport();

}  // namespace lds
