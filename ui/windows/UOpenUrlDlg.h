// The first page of a one-to-one wizard whose source is stored as a URL: download the URL into a
// local file with progress, which then becomes the source page's data file.
#pragma once

#include <memory>
#include <string>

#include "engine/ui/UWizardDlg.h"

class QLabel;
class QLineEdit;
class QProgressBar;

namespace lds {

class TFileDownloader;
class TFileNameEdit;
class TGUIProgressMonitor;

class TOpenUrlDlg : public TWizardDlg {
  Q_OBJECT
public:
  TOpenUrlDlg();
  ~TOpenUrlDlg() override;
  const char* ClassName() const override { return "TOpenUrlDlg"; }

  /// The save-to name follows the URL: the application-data folder, the URL's file name, the type's extension.
  void UrlChanged();
  /// URL and save-to name are not empty; else the message and the focus.
  bool CheckInput();
  /// Downloads with the buttons switched; raises what the download raises.
  void SaveFile();
  /// Next: the file exists and its download completed (one more try when it did not).
  bool CheckDownloaded();

  std::string GetUrl() const;
  void SetUrl(const std::string& url);
  std::string GetDataFile() const;
  void SetDataFile(const std::string& fileName);

  std::unique_ptr<TFileDownloader> Downloader;
  std::unique_ptr<TGUIProgressMonitor> Monitor;
  std::string DownloadType;

  QLineEdit* edtUrl = nullptr;
  TFileNameEdit* edtSaveToFileName = nullptr;
  QPushButton* btnSaveFile = nullptr;
  QProgressBar* pgSaveFile = nullptr;
  QPushButton* btnStopSave = nullptr;
};

}  // namespace lds
