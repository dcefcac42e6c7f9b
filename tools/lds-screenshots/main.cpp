// Opens every window and dialog with sample data and saves a PNG of each.
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPlainTextEdit>
#include <QComboBox>
#include <QProgressBar>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QUrl>
#include <cstdio>

#include "core/ULog.h"
#include "engine/UTableStruct.h"
#include "mongo/UMongoLogonOption.h"
#include "mongo/UMongoObjectFactory.h"
#include "scheduler/ui/ULogonBatchFileCreateDlg.h"
#include "ui/shell/ULodestrandSessionObjectFactory.h"
#include "core/ui/UDesktopOpen.h"
#include "core/ui/UFileNameEdit.h"
#include "core/ui/UWindowOpening.h"
#include "ui/windows/UConvertWizard.h"
#include "ui/windows/UOpenUrlDlg.h"
#include "ui/windows/USessionSaveDlg.h"
#include "ui/windows/UStartupClasses.h"

#include "Shots.h"

namespace lds {

// Runs every group of window shots in one process and turns their results into the exit code. main
// points the user folders at a scratch place, creates the application and the global factories,
// then calls the groups one after another. ShootWizards and ShootHelp build their windows here,
// while the other groups are only called. The shots go through SaveShot, which lets pending events
// run between showing and grabbing so that layout and late updates reach the picture. A picture
// that cannot be written makes its group return false, yet the following groups still run.
bool SaveShot(QWidget* widget, const QString& folder, const QString& name, QSize size) {
  if (size.isValid()) widget->resize(size);
  widget->show();
  QApplication::processEvents();
  QString file = folder + "/" + name + ".png";
  if (!widget->grab().save(file)) {
    std::fprintf(stderr, "lds-screenshots: can not write %s\n", file.toLocal8Bit().constData());
    return false;
  }
  widget->hide();
  return true;
}

// Makes one wizard for each pair of conversion and destination type, puts sample values straight
// into its pages and saves them all, without running a conversion. Three single windows with their
// own sample data follow.
bool ShootWizards(TConvertSessionObjectFactory& factory, const QString& folder) {
  TConvertSessionWindowFactory windows(factory);
  bool ok = true;
  const std::pair<const char*, const char*> kinds[] = {{"MongoCollectionToFile", "Csv"},
                                                       {"MongoCollectionSetToFile", "Csv"},
                                                       {"MongoCollectionSetToFileSet", "CsvSet"},
                                                       {"MongoCollectionToFile", "Excel"},
                                                       {"MongoCollectionSetToFileSet", "ExcelSet"}};
  for (auto [convertType, destType] : kinds) {
    auto options = TConvertTypeOptions::CreateFromConvertType(convertType);
    options->DestType = destType;
    auto wizard = windows.NewWizard(options.get());
    wizard->SummaryPage->ShowSession(*wizard->Session);
    // Sample progress on the convert page.
    auto& out = wizard->UIPackage->Execute->Output;
    // The maximum goes first because a progress bar ignores a value outside its range, and 1200 is
    // above the default maximum of 100. 1200 of 10000 gives the 12 % of the label.
    out.pbConvert->setMaximum(10000);
    out.pbConvert->setValue(1200);
    out.lblPercent->setText("12 %");
    out.lblMessage->setText("1200 records / 10000 records    Elapsed: 00:00:06    Remaining: 00:00:44");
    // A warning of the run is a line of the output, as in the log.
    out.memOutput->setPlainText(
        "Converting...\nStart Convert\nThe encoding \"ANSI\" cannot hold every character of 2 values, whose missing "
        "characters were written as \"?\"; the first: column \"name\", record 2");
    // Three chosen collections on the item map page.
    if (auto* map = dynamic_cast<TNToNItemMapController*>(wizard->ViewConfiguration->ItemMapController)) {
      // Reached only when the item map controller is of the many-to-many type; for the other
      // wizards the cast gives null and the map is left alone.
      TStringList names;
      for (const char* name : {"customers", "orders", "products"}) names.Add(name);
      map->SourceColumnController->SourceView->FillRows(names);
      // The file each one is written to.
      std::string ext = std::string(destType) == "ExcelSet" ? ".xls" : ".csv";
      if (auto* files = dynamic_cast<TFileItemMapDestColumnView*>(map->DestColumnController->DestView))
        files->ShowFiles({"customers" + ext, "orders" + ext, "products" + ext});
    }
    // The CSV wizards keep their names; another file type is named after the wizard's type.
    QString kind = QString(convertType) + (std::string(destType).rfind("Csv", 0) == 0 ? "" : QString("-") + destType);
    // Pages are numbered from 1. "MongoCollectionToFile" with "Excel" gives
    // "MongoCollectionToFile-Excel-1-" and the page's class name, with "Csv" the same without
    // "-Excel". Without the suffix the second run of a conversion type would overwrite the
    // pictures of the first.
    for (size_t i = 0; i < wizard->Pages.size(); ++i)
      ok &= SaveShot(wizard->Pages[i].get(), folder,
                     QString("%1-%2-%3").arg(kind).arg(i + 1).arg(wizard->Pages[i]->ClassName()));
    wizard->Closing = true;
  }

  // The summary page with part of the rows chosen.
  auto options = TConvertTypeOptions::CreateFromConvertType("MongoCollectionToFile");
  options->DestType = "Csv";
  auto wizard = windows.NewWizard(options.get());
  if (auto* rows = wizard->ViewConfiguration->RowsSelectController->RowsView) {
    rows->ModeBox->setCurrentIndex(1);
    // Called directly after the mode is chosen, so the row count and skip fields are on view when
    // they are filled.
    rows->ShowPartControls(true);
    rows->RowCountEdit->setValue(1000);
    rows->SkipRowsEdit->setValue(10);
  }
  ok &= SaveShot(wizard->SummaryPage, folder, "TSimpleSummaryDlg-part-rows");
  wizard->Closing = true;

  // The open-URL page of a source stored as a URL.
  auto urlOptions = TConvertTypeOptions::CreateFromConvertType("MongoCollectionToFile");
  urlOptions->DestType = "Csv";
  // Must be set before NewWizard, which builds the pages from these options.
  urlOptions->SourceStoreType = "Url";
  auto urlWizard = windows.NewWizard(urlOptions.get());
  // The reference cast throws std::bad_cast if the wizard is not a one-to-one wizard, while a
  // missing URL page only skips the shot.
  if (auto* url = dynamic_cast<T1To1Wizard&>(*urlWizard).UrlPage) {
    url->SetUrl("http://example.com/data/export.csv?key=1");
    // Maximum before value again: 8192 of 20480 is 40 %.
    url->pgSaveFile->setMaximum(20480);
    url->pgSaveFile->setValue(8192);
    ok &= SaveShot(url, folder, "TOpenUrlDlg");
  }
  urlWizard->Closing = true;

  TSessionSaveDlg save;
  save.edtSessionFile->SetFileName("/home/user/Documents/Lodestrand/customers.uld");
  save.lblSessionDesc->setText("Save Session (From : shop.customers  To : File: customers.csv)");
  ok &= SaveShot(&save, folder, "TSessionSaveDlg");

  // Declared before the dialog, which keeps a pointer to it, so it is destroyed after the dialog.
  TMongoLogonOption logon;
  logon.Host = "localhost";
  logon.Port = 27017;
  logon.Database = "shop";
  logon.Username = "ana";
  logon.Password = "secret";
  TLogonBatchFileCreateDlg batch;
  batch.BatchOptions.SourceLogonOption = &logon;
  batch.SetSessionFile("/home/user/Documents/Lodestrand/customers.uld");
  // Both labels are computed from the batch options, so the logon option has to be in place by
  // now.
  batch.lblSourceDBType->setText(QString::fromStdString(batch.BatchOptions.GetSourceDBType() + " (Source DB)"));
  batch.lblSourceDBOptionString->setText(QString::fromStdString(batch.BatchOptions.GetSourceOptionString()));
  batch.findChild<QWidget*>("pnlDestDB")->hide();
  ok &= SaveShot(&batch, folder, "TLogonBatchFileCreateDlg", QSize(520, 260));
  return ok;
}

// The help page as the built-in text browser shows it (the browser shows the same file).
bool ShootHelp(const QString& folder) {
  QTextBrowser browser;
  QUrl page = QUrl::fromLocalFile(QString::fromStdString(HelpFileName()));
  browser.setSource(page);
  // A page that could not be loaded leaves the browser empty, and that is how a missing help file
  // is noticed.
  if (browser.toPlainText().isEmpty()) {
    std::fprintf(stderr, "lds-screenshots: no help page at %s\n", HelpFileName().c_str());
    return false;
  }
  return SaveShot(&browser, folder, "Help", QSize(820, 1000));
}

}  // namespace lds

using namespace lds;

int main(int argc, char** argv) {
  // The windows preset files in the user's folders (the run's log file): keep them in a scratch folder.
  QTemporaryDir home;
  // Set before the application object and the logger exist, so that whatever looks up these
  // folders later finds the scratch ones.
  qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toLocal8Bit());
  qputenv("XDG_DOCUMENTS_DIR", (home.path() + "/Documents").toLocal8Bit());
  QApplication app(argc, argv);
  InstallWindowOpening();
  // QApplication has already taken its own options out of argc and argv, so with "-platform
  // offscreen out" the first argument left is "out".
  QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("build/screenshots");
  QDir().mkpath(folder);
  TLog::GetGlobalLogger();
  RegisterStartupClasses();
  TLodestrandSessionObjectFactory factory;
  factory.Init();
  GlobalSessionObjectFactory = &factory;
  TMongoConvertObjectFactory readers;
  SourceMongoConvertObjectFactory = &readers;
  bool ok = ShootWizards(factory, folder);
  // The &= operator evaluates its right side even when ok is already false, so one failed group
  // does not stop the next.
  ok &= ShootMainWindow(folder);
  ok &= ShootDialogs(folder);
  ok &= ShootTaskWindows(folder);
  ok &= ShootHelp(folder);
  ok &= ShootSourcePages(factory, folder);
  // The globals point to locals of main and are cleared before those are destroyed.
  GlobalSessionObjectFactory = nullptr;
  SourceMongoConvertObjectFactory = nullptr;
  return ok ? 0 : 1;
}
