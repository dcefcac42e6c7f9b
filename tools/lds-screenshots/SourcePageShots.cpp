// The wizard's source side on the sample server: the collection page with its sample, the query
// page after a run, the collection list, the field map and the query window with a result.
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <cstdio>

#include "Shots.h"
#include "core/StringList.h"
#include "mongo/UMongoObjectFactory.h"
#include "ui/shell/UConvertSessionObjectFactory.h"
#include "ui/windows/UConvertWizard.h"
#include "mongo/ui/UMongoQueryForm.h"

namespace lds {
namespace {

// Opens the wizards and the query window on a live sample server and saves their pages as PNGs.
// ShootSourcePages starts the server, logs a local object factory on to it and puts that factory
// and its connection into the globals, so this must be done before ShootWithSource reads them.
// ShootWithSource then plays the user: it finds child widgets by object name, fills them, clicks,
// and grabs the page. The caller's globals go back before the local factory dies.
std::unique_ptr<TConvertWizard> NewShotWizard(TConvertSessionWindowFactory& windows, TConvertTypeOptions& options,
                                              const char* convertType) {
  auto made = TConvertTypeOptions::CreateFromConvertType(convertType);
  // The wizard is given the address of the caller's options, while the object behind made is gone
  // at the return, so the values are copied out. The caller must keep options alive longer than
  // the wizard.
  options = *made;
  // A made type of "FileSet" becomes "CsvSet" and every other one becomes "Csv".
  options.DestType = options.DestType == "FileSet" ? "CsvSet" : "Csv";
  auto wizard = windows.NewWizard(&options);
  wizard->Start();
  return wizard;
}

bool ShootWithSource(const QString& folder) {
  auto* factory = dynamic_cast<TConvertSessionObjectFactory*>(GlobalSessionObjectFactory);
  if (!factory) return false;
  TConvertSessionWindowFactory windows(*factory);
  bool ok = true;
  TConvertTypeOptions options;

  auto collection = NewShotWizard(windows, options, "MongoCollectionToFile");
  QWidget* page = collection->Pages[0].get();
  auto* box = page->findChild<QComboBox*>("cbbSourceCollection");
  // findText gives -1 when the server has no "customers", and the box would then show no choice.
  box->setCurrentIndex(box->findText("customers"));
  ok &= SaveShot(page, folder, "TOpenMongoCollectionDlg-customers");
  collection->Pages[0]->findChild<QPushButton*>("btnNext")->click();
  ok &= SaveShot(collection->DestPage, folder, "TFieldMap-customers");
  collection->Closing = true;

  TConvertTypeOptions queryOptions;
  auto query = NewShotWizard(windows, queryOptions, "MongoQueryToFile");
  page = query->Pages[0].get();
  page->findChild<QPlainTextEdit*>("edtQuery")
      ->setPlainText("db.orders.find({status: \"shipped\"}, {customer: 1, total: 1, placed: 1})");
  page->findChild<QPushButton*>("btnShowData")->click();
  ok &= SaveShot(page, folder, "TOpenMongoQueryDlg-run");
  query->Closing = true;

  TConvertTypeOptions setOptions;
  auto set = NewShotWizard(windows, setOptions, "MongoCollectionSetToFile");
  ok &= SaveShot(set->Pages[0].get(), folder, "TSourceMongoCollectionListDlg-shop");
  set->Closing = true;

  TMongoQueryForm form;
  form.SetObjectFactory(SourceMongoObjectFactory);
  form.SetQueryText("db.customers.find({vip: true}, {name: 1, address: 1, visits: 1})");
  form.resize(800, 560);
  form.show();
  form.RunQuery();
  QElapsedTimer clock;
  // Each pass handles events for about 10 ms, which lets the fetch report back to the form. When
  // the 300000 ms run out, the form is grabbed as it stands.
  clock.start();
  // Ends with the fetch; the bound is beyond what a loaded machine takes.
  while (form.IsFetching() && clock.elapsed() < 300000) QApplication::processEvents(QEventLoop::AllEvents, 10);
  ok &= SaveShot(&form, folder, "TMongoQueryForm-result", QSize(800, 560));
  return ok;
}

}  // namespace

bool ShootSourcePages(TConvertSessionObjectFactory& factory, const QString& folder) {
  QProcess server;
  int port = 0;
  if (!StartSampleServer(server, port)) return false;
  // Declared after the process, so it is destroyed first, while the server is still there to be
  // disconnected from.
  TMongoObjectFactory source;
  TStringList params;
  params.Add("Host=127.0.0.1");
  params.Add("Port=" + std::to_string(port));
  params.Add("Database=shop");
  // A failed logon returns before any global is touched, so there is nothing to put back.
  if (!source.GetLogon()->LogonFromParams(params)) {
    std::fprintf(stderr, "lds-screenshots: no logon to the sample server on port %d\n", port);
    return false;
  }
  TMongoObjectFactory* callerSource = SourceMongoObjectFactory;
  SourceMongoObjectFactory = &source;
  TMongoConnection* callerConnection =
      SourceMongoConvertObjectFactory ? SourceMongoConvertObjectFactory->Connection : nullptr;
  if (SourceMongoConvertObjectFactory) SourceMongoConvertObjectFactory->SetConnection(source.GetConnection());
  bool ok = ShootWithSource(folder);
  // The destination forms too, logged on as a user is when they show.
  ok &= ShootDestPages(factory, folder);
  // The connection came from the local factory, so the readers must let go of it before this
  // function returns.
  if (SourceMongoConvertObjectFactory) SourceMongoConvertObjectFactory->SetConnection(callerConnection);
  SourceMongoObjectFactory = callerSource;
  return ok;
}

}  // namespace lds
