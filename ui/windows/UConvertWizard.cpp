// Wizards: building the pages, the UI package, the session and the view configuration; moving
// between pages; running, saving and loading.
#include "ui/windows/UConvertWizard.h"

#include <QApplication>
#include <QEventLoop>
#include <QScreen>
#include <algorithm>
#include <filesystem>

#include "core/ULog.h"
#include "core/UFileUtils.h"
#include "ui/shell/UConvertSessionCmdHandler.h"
#include "ui/shell/UConvertSessionObjectFactory.h"
#include "ui/shell/ULodestrandSessionObjectFactory.h"
#include "ui/windows/UDestFilePages.h"
#include "engine/ui/UFieldMapController.h"
#include "mongo/UMongoObjectFactory.h"
#include "mongo/UMongoReader.h"
#include "mongo/ui/UMongoShellFetch.h"
#include "mongo/ui/UMongoSourcePages.h"
#include "ui/windows/UOpenUrlDlg.h"
#include "ui/windows/UPreviewController.h"
#include "engine/ui/USaveFileDlgs.h"
#include "ui/windows/USourceSetController.h"
#include "core/ui/UComboEdit.h"
#include "core/ui/UDialogService.h"
#include "core/ui/USlotGuard.h"

namespace lds {

// The shape is read off the type names alone: "Set" anywhere in a name, case-sensitive, makes that
// side many items. "MongoCollection" to "Csv" gives OneToOne, "MongoCollectionSet" to "Csv"
// NToOne, and "MongoCollectionSet" to "CsvSet" NToN. One item into a set is the remaining case,
// None, which the factory methods near the end of the file refuse through RaiseConvertType.
TConvertShape ConvertShapeOf(const TConvertTypeOptions& o) {
  bool s = o.SourceType.find("Set") != std::string::npos;
  bool d = o.DestType.find("Set") != std::string::npos;
  if (!s && !d) return TConvertShape::OneToOne;
  if (s && !d) return TConvertShape::NToOne;
  if (s && d) return TConvertShape::NToN;
  return TConvertShape::None;
}

namespace {

// Marked noreturn so that a switch case or a branch can end in this call with no break or return
// after it. The text names the factory operation and the convert type, which is what a log reader
// needs to find the unsupported pair.
[[noreturn]] void RaiseConvertType(const char* operation, const TConvertTypeOptions& o) {
  throw Exception(std::string("TConvertSessionObjectFactory.") + operation +
                  " Error ConvertTypeOptions: " + o.GetTypeText());
}

// The wizard's own title: the export as the menus name it, the file format as the format dialog does.
std::string WizardTitle(const TConvertTypeOptions& o) {
  static const std::pair<const char*, const char*> kExports[] = {
      {"MongoCollectionToFile", "Export From Collection"},
      {"MongoQueryToFile", "Export From Query"},
      {"MongoCollectionSetToFile", "Export Similar Collections"},
      {"MongoCollectionSetToFileSet", "Export All Collections"}};
  static const std::pair<const char*, const char*> kFormats[] = {{"Txt", "TXT"},     {"Csv", "CSV"},  {"Tsv", "TSV"},
                                                                 {"Excel", "Excel"}, {"Sql", "SQL"},  {"Xml", "XML"},
                                                                 {"Json", "JSON"},   {"Html", "HTML"}};
  // Starts from the raw type, so a convert type that is not in kExports still gets a title, only a
  // less friendly one.
  std::string title = o.ConvertType;
  for (auto [type, caption] : kExports)
    if (o.ConvertType == type) title = caption;
  std::string format = o.DestType;
  // A set of files is titled by its item format: "CsvSet" becomes "Csv" here and "CSV" below, so
  // "MongoCollectionSetToFileSet" gives "Export All Collections to CSV - Lodestrand". The size
  // check leaves a bare "Set" alone instead of emptying it.
  if (format.size() > 3 && format.compare(format.size() - 3, 3, "Set") == 0) format.resize(format.size() - 3);
  // The loop goes on after a match, comparing the caption it has just put in. That does no harm
  // while no caption equals the key of a later row; keep to this when adding a format.
  for (auto [type, caption] : kFormats)
    if (format == type) format = caption;
  if (!format.empty()) title += " to " + format;
  return title + " - Lodestrand";
}

}  // namespace

// ---- form mapper, session manager, save/load agent

void TConvertSessionFormMapper::LoadAll() {
  for (auto* c : Controllers) c->LoadSessionOptions();
}

// The opposite way to LoadAll: the controllers put what their pages show into the session options.
// Nothing is checked here, so callers that need valid values run ValidateAll themselves.
void TConvertSessionFormMapper::SaveAll() {
  for (auto* c : Controllers) c->SaveSessionOptions();
}

// Called by RunConvert only after a run that ended without an exception.
void TConvertSessionFormMapper::SessionRanAll() {
  for (auto* c : Controllers) c->SessionRan();
}

// Stops at the first controller that refuses, so the ones after it are not asked in that round.
// With no controllers the answer is true.
bool TConvertSessionFormMapper::ValidateAll() {
  for (auto* c : Controllers)
    if (!c->Validate()) return false;
  return true;
}

// The session must be filled before the controllers read it. If LoadFromFile throws, LoadAll is
// not reached and the controllers are not told of a load.
void TConvertSessionSaveLoadAgent::Load(const std::string& fileName) {
  Session->LoadFromFile(fileName);
  FormMapper->LoadAll();
}

// Validation comes before SaveAll, so a refused page stops the save before this method has written
// anything into the session. False means either that refusal or a false answer from SaveAs.
bool TConvertSessionSaveLoadAgent::Save(QWidget* over) {
  if (!FormMapper->ValidateAll()) return false;
  FormMapper->SaveAll();
  return AppSessionManager().SaveAs(*Session, over);
}

// True lets the window close. The work is split into two try blocks because failures mean
// different things: one while finding out whether there is anything to save must not trap the user
// in the window, while one during the save itself must keep it open.
bool TConvertSessionSaveLoadAgent::CloseQuery(QWidget* over) {
  TSessionManager& manager = AppSessionManager();
  try {
    // Done before the question and without validation, so that QuerySave judges the session with
    // the current values of the pages in it. Validation waits until the user is known to want a
    // save; leaving without one needs no valid pages.
    FormMapper->SaveAll();
    if (!manager.QuerySave(*Session, over)) return true;
    if (!FormMapper->ValidateAll()) return false;
  } catch (const std::exception& e) {
    TLog::GetGlobalLogger()->Error(std::string("CloseQuery, ") + e.what());
    return true;
  }
  try {
    manager.SaveAs(*Session, over);
  } catch (const std::exception& e) {
    // The user said Yes: a failed save keeps the window open so the changes are not lost.
    TLog::GetGlobalLogger()->Error(std::string("Save session, ") + e.what());
    DialogService().ShowError(over, e.what());
    return false;
  }
  return true;
}

// ---- view configuration

TConvertSessionViewConfiguration::TConvertSessionViewConfiguration(TConvertSessionWindowFactory& factory,
                                                                   TConvertSession& session, TConvertUIPackage& package)
    : Session(&session), UIPackage(&package) {
  // The configuration holds plain pointers to the session and the package, so both must outlive
  // it. The body works in three passes: create the controllers and hook their change events, hand
  // each its part of the session, then hand each its part of the UI package.
  SaveLoadAgent.FormMapper = &FormMapper;
  const TConvertTypeOptions& o = *session.ConvertTypeOptions;
  // Controllers takes ownership, and the returned pointer keeps the concrete type for the members.
  // The raw pointer has to be read before the move, which leaves the unique_ptr empty.
  auto keep = [this](auto controller) {
    auto* raw = controller.get();
    Controllers.push_back(std::move(controller));
    return raw;
  };
  SourceSetController = keep(factory.NewSourceSetController(o));
  SourceSetController->OnChange = [this](QObject*) { SourceSetChanged(); };
  DestSetController = keep(factory.NewDestSetController(o));
  DestSetController->OnChange = [this](QObject*) { DestSetChanged(); };
  ItemMapController = keep(factory.NewItemMapController(o));
  FieldMapController = keep(factory.NewFieldMapController(o));
  FieldMapController->OnChange = [this](QObject*) { FieldMapChanged(); };
  PreviewController = keep(factory.NewPreviewController(o));
  RowsSelectController = keep(std::make_unique<TConvertRowsSelectController>());
  ExecuteController = keep(factory.NewExcuteController(o));
  MiscController = keep(std::make_unique<TConvertMiscController>());
  // Registers each controller, also the ones without a change hook, so that loading, saving and
  // validating reach all the parts of the session.
  for (auto& c : Controllers) FormMapper.Add(c.get());

  // The options.
  SaveLoadAgent.Session = &session;
  SourceSetController->SetModel(session.SourceSetOptions.get());
  DestSetController->SetModel(session.DestSetOptions.get());
  DestSetController->SetSourceSetOptions(session.SourceSetOptions.get());
  DestSetController->SetSession(&session);
  ItemMapController->SetModel(session.ItemMapOptions.get());
  // Either pointer may be null, when the session has no such set or the set has no options. The
  // null is passed on to the field map and preview controllers.
  TSourceOptions* source = session.SourceSetOptions ? session.SourceSetOptions->SourceOptions.get() : nullptr;
  TDestOptions* dest = session.DestSetOptions ? session.DestSetOptions->DestOptions.get() : nullptr;
  FieldMapController->SetSourceOptions(source);
  FieldMapController->SetDestOptions(dest);
  PreviewController->SetSourceOptions(source);
  PreviewController->SetDestOptions(dest);
  RowsSelectController->SetModel(session.RowsSelectOptions.get());
  ExecuteController->SetSession(&session);
  MiscController->SetModel(session.MiscOptions.get());

  // The UI packages.
  SourceSetController->SetUIPackage(package.SourceArea.get());
  DestSetController->SetUIPackage(package.DestArea.get());
  ItemMapController->SetUIPackage(package.ItemMap.get());
  FieldMapController->SetUIPackage(package.FieldMap.get());
  PreviewController->SetUIPackage(package.Preview.get());
  RowsSelectController->SetUIPackage(package.RowsSelect.get());
  // When the package has both an N-item execute part and an item map part, the output grid points
  // at the map's own column configuration, so the two grids share one instead of keeping copies.
  // It is linked before the execute controller is given its package.
  if (auto* exec = dynamic_cast<TNItemConvertExecuteUIPackage*>(package.Execute.get()))
    if (auto* map = dynamic_cast<TItemMapUIPackage*>(package.ItemMap.get()))
      exec->GridOutput.ColumnConfig = &map->ColumnConfig;
  ExecuteController->SetUIPackage(package.Execute.get());
  MiscController->SetUIPackage(package.Misc.get());
}

// Start of the change chain. The destination takes up the new source first; the item map, the
// field map and the preview follow. Keep the destination in front, so that the later controllers
// do not react to a destination still belonging to the old source.
void TConvertSessionViewConfiguration::SourceSetChanged() {
  DestSetController->RefreshFromSource();
  ItemMapController->SourceChanged();
  FieldMapController->SourceChanged();
  PreviewController->SourceChanged();
}

// The preview is not told directly. It hears of a destination change only if the field map
// controller in turn fires its own OnChange, which leads to FieldMapChanged.
void TConvertSessionViewConfiguration::DestSetChanged() {
  ItemMapController->DestChanged();
  FieldMapController->DestChanged();
}

void TConvertSessionViewConfiguration::FieldMapChanged() { PreviewController->FieldMapChanged(); }

// ---- wizard

TConvertWizard::TConvertWizard(TConvertSessionWindowFactory& factory, TConvertTypeOptions* options)
    : ConvertTypeOptions(options), Factory(factory) {}

// The pointer is cleared only while it still holds this wizard's options, as another wizard may
// have published its own since.
TConvertWizard::~TConvertWizard() {
  // The process-wide pointer must not outlive the wizard that published it.
  if (CurrentConvertTypeOptions == ConvertTypeOptions) CurrentConvertTypeOptions = nullptr;
  // Set first so that a page closing during the teardown finds CloseOthers returning at once. The
  // view configuration goes next, while the pages, the session and the UI package that its
  // controllers point to still exist.
  Closing = true;
  ViewConfiguration.reset();
  Pages.clear();
}

// Called by NewWizard after construction, because it relies on steps supplied by the derived
// wizards, which a base constructor could not reach. The order matters: pages, then the UI package
// bound to them, then the session, and last the view configuration that joins session and package.
// Pages are added in the order the user walks through them, which GoBack and the step captions
// depend on.
void TConvertWizard::Init() {
  CurrentConvertTypeOptions = ConvertTypeOptions;
  CreateSourceDialogs();
  DestPage = AddPage(Factory.NewDlg(ConvertTypeOptions->DestType,
                                    ConvertShapeOf(*ConvertTypeOptions) == TConvertShape::NToN ? "DestSet" : "Dest"));
  CreateItemMapDialog();
  auto summary = Factory.NewDlg(ConvertTypeOptions->DestType, "Summary");
  // The typed pointer is taken before AddPage moves the owner away; the page itself stays at the
  // same address. The page made for "Summary" has to be a TSummaryDlg, since the result is used
  // below without a null check. The same goes for "Convert" and TConvertDlg.
  SummaryPage = dynamic_cast<TSummaryDlg*>(summary.get());
  AddPage(std::move(summary));
  auto convert = Factory.NewDlg(ConvertTypeOptions->SourceType, "Convert");
  ConvertPage = dynamic_cast<TConvertDlg*>(convert.get());
  AddPage(std::move(convert));
  DestPage->OnNext = [this](TWizardDlg* p) { DestNext(p); };
  SummaryPage->OnNext = [this](TWizardDlg* p) { SummaryNext(p); };
  // Source and item map pages set their own OnNext where they are created; going back and closing
  // work alike for each page and are hooked here once.
  for (auto& page : Pages) {
    page->OnBack = [this](TWizardDlg* p) { GoBack(p); };
    page->OnClose = [this](TWizardDlg* p) { CloseOthers(p); };
  }
  // These handlers look up ViewConfiguration when they are called, not now. It does not exist yet,
  // but it is created further down, before Init returns and a page can be shown.
  ConvertPage->OnStop = [this] { ViewConfiguration->Stop(); };
  ConvertPage->OnSaveSession = [this] { ViewConfiguration->Save(ConvertPage); };
  ConvertPage->OnCloseQuery = [this](bool& canClose) { canClose = ViewConfiguration->CloseQuery(ConvertPage); };
  ConvertPage->OnView = [this] { ViewConfiguration->ViewOutput(ConvertPage); };

  UIPackage = Factory.NewConvertUIPackage(ConvertTypeOptions);
  AfterCreateUIPackage();
  BindUIPackages();
  // The session gets its own copy of the type options, apart from the object the wizard was given.
  // AfterCreateSession follows at once, so its changes are in the options before the controllers
  // receive them.
  Session = Factory.SessionFactory.NewSession(TConvertTypeOptions::CreateCopy(*ConvertTypeOptions));
  AfterCreateSession();
  ViewConfiguration = Factory.NewViewConfiguration(*Session, *UIPackage);
  FillStepCaptions();
  std::string title = WizardTitle(*ConvertTypeOptions);
  // Caption i belongs to page i. A derived wizard that adds a page must add its caption at the
  // same place in FillStepCaptions, or the later steps are labelled wrongly.
  for (size_t i = 0; i < Pages.size(); ++i) Pages[i]->DrawSteps(StepCaptions, static_cast<int>(i), title);
  FitPages();
}

namespace {

// What a page needs to show whole.
QSize PageNeeds(QWidget& page) {
  // Polishing applies the style and its fonts. A page that was never shown could otherwise report
  // hints that are too small.
  page.ensurePolished();
  return page.sizeHint().expandedTo(page.minimumSizeHint());
}

// The largest needs of every page of every wizard, of every format: measured once on pages made for it,
// so that a wizard has the one size whatever its format and a person's next wizard opens as large.
QSize LargestPageOfEveryFormat(TConvertSessionWindowFactory& factory) {
  static QSize largest;
  // A default QSize is invalid, so the first call falls through to the measuring and later calls
  // return the stored value for the rest of the process.
  if (largest.isValid()) return largest;
  QSize size(0, 0);
  // Each page lives only for the statement that measures it, and expandedTo keeps the larger width
  // and the larger height separately: 700x400 and 600x500 give 700x500.
  for (const auto& [itemType, kind] : TLodestrandSessionObjectFactory::PageKinds())
    size = size.expandedTo(PageNeeds(*factory.NewDlg(itemType, kind)));
  // Measured on its own because the item map page is built directly by the N-to-N wizard and not
  // through NewDlg.
  TItemMapDlg map;
  largest = size.expandedTo(PageNeeds(map));
  return largest;
}

// The size bounded by the room of the screen the wizard opens on, with the frame a window there has.
QSize OnScreen(QSize size) {
  QWidget* near = QApplication::activeWindow();
  QScreen* screen = near ? near->screen() : QGuiApplication::primaryScreen();
  if (!screen) return size;
  QMargins frame;
  // The frame is estimated from the active window, since the wizard has none of its own before it
  // is shown. With 8 pixels left, right and below and 31 above, an available area of 1920x1040
  // leaves 1904x1001 for the page. With no active window the margins stay zero.
  if (near) {
    QRect outer = near->frameGeometry(), inner = near->geometry();
    frame = QMargins(inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
                     outer.bottom() - inner.bottom());
  }
  return size.boundedTo(screen->availableGeometry().size().shrunkBy(frame));
}

}  // namespace

void TConvertWizard::FitPages() {
  // 624x442 is the floor. The pages of this wizard are measured again below on top of the shared
  // maximum, as they are the ones really shown.
  QSize size = QSize(624, 442).expandedTo(LargestPageOfEveryFormat(Factory));
  int lines = 0;
  for (auto& page : Pages) {
    size = size.expandedTo(PageNeeds(*page));
    lines = std::max(lines, page->fontMetrics().lineSpacing());
  }
  // A message shown on a page later (the Excel page's red one) takes its room from the page's
  // stretching part, not from the screen.
  size.rheight() += 4 * lines;
  size = OnScreen(size);
  for (auto& page : Pages) page->resize(size);
}

// Pages owns the page. The returned pointer stays valid as the vector grows, because only the
// unique_ptrs move, and it ends with Pages.clear() in the destructor. The position in Pages is the
// position among the steps.
TWizardDlg* TConvertWizard::AddPage(std::unique_ptr<TWizardDlg> page) {
  Pages.push_back(std::move(page));
  return Pages.back().get();
}

// Shows the first page and returns at once; Execute shows the same page but waits until the wizard
// is closed.
void TConvertWizard::Start() {
  Closed = false;
  Open(Pages.front().get());
}

void TConvertWizard::Open(TWizardDlg* page) {
  page->show();
  page->raise();
  // Placed, the page may have been made smaller to lie on the screen: the others take its size.
  for (auto& other : Pages)
    if (other.get() != page) other->resize(page->size());
}

// Blocks in a nested event loop until CloseOthers quits it. Loop points at a local object, so it
// is cleared right after exec; a later close would otherwise reach a loop that is gone.
void TConvertWizard::ShowModal(TWizardDlg* page) {
  Closed = false;
  Open(page);
  QEventLoop loop;
  Loop = &loop;
  loop.exec();
  Loop = nullptr;
}

// The result is a constant and says nothing about whether a conversion ran.
int TConvertWizard::Execute() {
  ShowModal(Pages.front().get());
  return 0;
}

// Returns only when the user has closed the wizard. If the load throws, no page is opened.
void TConvertWizard::LoadSessionFile(const std::string& fileName) {
  TLog::GetGlobalLogger()->Debug("Load session file: " + fileName);
  ViewConfiguration->LoadFromFile(fileName);
  ShowLoadedSession();
}

// The counterpart of LoadSessionFile that does not wait: the page is shown and the call returns.
void TConvertWizard::StartLoadedSession(const std::string& fileName) {
  TLog::GetGlobalLogger()->Debug("Load session file: " + fileName);
  ViewConfiguration->LoadFromFile(fileName);
  Closed = false;
  Open(ShowLoadedPage());
}

TWizardDlg* TConvertWizard::ShowLoadedPage() {
  // A saved column whose field cannot be known opens where its field is chosen, never on a Run.
  if (auto* map = dynamic_cast<TFileColumnMapController*>(ViewConfiguration->FieldMapController);
      map && map->HasUnknownColumns())
    return DestPage;
  // The summary is filled here because the user arrives on it without passing DestNext, which
  // fills it on the normal way.
  SummaryPage->ShowSession(*Session);
  return SummaryPage;
}

// A session whose source is a Url opens on the download page, since UrlNext lets nobody on before
// CheckDownloaded agrees. The summary need not be filled here, as DestNext does it on the way
// there.
TWizardDlg* T1To1Wizard::ShowLoadedPage() {
  if (!UrlPage) return TConvertWizard::ShowLoadedPage();
  PresetUrlPage();
  return UrlPage;
}

void TConvertWizard::ShowLoadedSession() { ShowModal(ShowLoadedPage()); }

// Null when no page is visible, as before the start and after closing.
TWizardDlg* TConvertWizard::CurrentPage() const {
  for (auto& page : Pages)
    if (page->isVisible()) return page.get();
  return nullptr;
}

void TConvertWizard::GoTo(TWizardDlg* from, TWizardDlg* to) {
  // The wizard is one window to the user: the next page takes the place and size of the last.
  if (from && from != to && from->isVisible()) to->setGeometry(from->geometry());
  // The next page is shown before the last one is hidden, so there is no moment without a window
  // of the wizard. From may be null, or the same page as to, and then nothing is hidden.
  to->show();
  to->raise();
  to->activateWindow();
  if (from && from != to) from->hide();
}

void TConvertWizard::GoBack(TWizardDlg* page) {
  // Starts at 1 because the first page has nothing before it. A page not found in Pages changes
  // nothing.
  for (size_t i = 1; i < Pages.size(); ++i)
    if (Pages[i].get() == page) GoTo(page, Pages[i - 1].get());
}

void TConvertWizard::CloseOthers(TWizardDlg* page) {
  // Closing the other pages below can fire their OnClose, which leads back here. The flag makes
  // those inner calls return, so Closed is set and the loop is quit once, by the outermost call.
  if (Closing) return;
  Closing = true;
  for (auto& other : Pages)
    if (other.get() != page) other->close();
  Closing = false;
  Closed = true;
  if (Loop) Loop->quit();
}

void TConvertWizard::SummaryNext(TWizardDlg*) {
  if (!SourceReachable(SummaryPage, "Run")) return;
  // An opened session's column whose field cannot be known is asked on the map, never run as a guess.
  if (auto* map = dynamic_cast<TFileColumnMapController*>(ViewConfiguration->FieldMapController);
      map && map->HasUnknownColumns()) {
    GoTo(SummaryPage, DestPage);
    // The result is not needed: the return below stops the run whatever the answer is.
    map->Validate();
    return;
  }
  // The convert page comes up first because RunConvert returns only after Execute has, and its
  // progress belongs on that page.
  GoTo(SummaryPage, ConvertPage);
  RunConvert();
}

// Asked before a step that depends on the source. The answer is also true where there is nothing
// to ping: no Mongo factory, no connection or no link. After a failed ping one new logon is tried,
// and only if that fails too is the error shown and false returned, which keeps the callers on
// their page.
bool TConvertWizard::SourceReachable(TWizardDlg* page, const char* button) {
  TMongoConnection* connection = SourceMongoObjectFactory ? SourceMongoObjectFactory->GetConnection() : nullptr;
  // The ping waits as every exchange of a page does: said on the page, ended by its Stop or Escape
  // (EWaitStopped, said by the page's wait).
  static const std::string kChecking = "checking that the server answers";  // kept, not copied
  TWaitActivity activity(kChecking);
  // Not logged on at all: the pages say so where they read.
  if (!connection || !connection->Wire() || connection->Wire()->Ping()) return true;
  // Said as the link gave it up (the server closed it), else as the ping failed on a live socket; a
  // socket the last logon did not connect has nothing more to say. The message names the server itself.
  TMongoLink* wire = connection->Wire();
  // Read before the new logon below, while the old link can still tell why it was lost. It stays
  // empty when the link gives no reason and its socket is not connected.
  std::string lost = wire->LostReason();
  if (lost.empty() && wire->Socket().Connected())
    lost = ReasonWithoutServer(*connection, Exception(wire->LastPingError));
  std::string failure;
  try {
    // The logon made again with its own settings: a server that is back answers the step as before.
    if (SourceWire(*connection).Ping()) return true;
    // The link is fetched from the connection again instead of using wire, because the logon just
    // made may have put another one in its place.
    failure = ReasonWithoutServer(*connection, Exception(connection->Wire()->LastPingError));
  } catch (const std::exception& e) {
    failure = ReasonWithoutServer(*connection, e);
  }
  // The button name is put into the advice: "Run" reads "press Run again to log on again". That
  // holds because pressing it calls this method once more, which tries the logon anew.
  DialogService().ShowError(page, ConnectionLostText(*connection, lost, failure,
                                                     std::string("press ") + button +
                                                         " again to log on again, or choose Database > Logoff and "
                                                         "then Database > Logon in the main window"));
  return false;
}

// The pages are saved into the session first, as the session is what gets executed. BeginConvert
// is matched by EndConvert on both ways out, so the page does not stay in its running state after
// a failure.
void TConvertWizard::RunConvert() {
  ViewConfiguration->SaveAll();
  ConvertPage->BeginConvert();
  try {
    ViewConfiguration->Execute();
  } catch (...) {
    // The page and the item map are put back, then the exception goes on to the caller.
    // SessionRanAll and the remembering of the file name are skipped, because the run did not
    // complete.
    ConvertPage->EndConvert();
    ViewConfiguration->ItemMapController->AfterConvert();
    throw;
  }
  ViewConfiguration->ItemMapController->AfterConvert();
  ViewConfiguration->FormMapper.SessionRanAll();
  ConvertPage->EndConvert();
  // The file a run wrote is the one worth offering again.
  if (auto* file = DestPage ? DestPage->findChild<TFilenameComboEdit*>("edtDataFile") : nullptr) file->Remember();
}

// A Url source gets a download page in front of the source page. UrlPage stays null otherwise, and
// the rest of this class tests it to tell the two cases apart. Whichever page comes first loses
// its Back button.
void T1To1Wizard::CreateSourceDialogs() {
  if (ConvertTypeOptions->SourceStoreType == "Url") {
    auto page = std::make_unique<TOpenUrlDlg>();
    page->DownloadType = ConvertTypeOptions->SourceType;
    UrlPage = page.get();
    AddPage(std::move(page));
    UrlPage->HideBackButton();
    UrlPage->OnNext = [this](TWizardDlg* p) { UrlNext(p); };
  }
  SourcePage = AddPage(Factory.NewDlg(ConvertTypeOptions->SourceType, "Source"));
  if (!UrlPage) SourcePage->HideBackButton();
  SourcePage->OnNext = [this](TWizardDlg* p) {
    // The reachability check stands first, so validation does not run against a source that no
    // longer answers.
    if (SourceReachable(p) && ViewConfiguration->SourceSetController->Validate()) GoTo(p, DestPage);
  };
}

void T1To1Wizard::UrlNext(TWizardDlg* page) {
  // Without a finished download the user stays on the page and neither the file nor the address is
  // passed on.
  if (!UrlPage->CheckDownloaded()) return;
  GoTo(page, SourcePage);
  if (auto* set = dynamic_cast<TSourceSetController*>(ViewConfiguration->SourceSetController))
    set->SetDataFile(UrlPage->GetDataFile());
  // The address is stored beside the data file so that a saved session can fill the download page
  // again in PresetUrlPage.
  if (auto* source = Session->SourceSetOptions ? Session->SourceSetOptions->SourceOptions.get() : nullptr)
    source->SetParam("Url", UrlPage->GetUrl());
}

void T1To1Wizard::PresetUrlPage() {
  if (auto* source = Session->SourceSetOptions ? Session->SourceSetOptions->SourceOptions.get() : nullptr) {
    UrlPage->SetUrl(source->GetParam("Url"));
    UrlPage->SetDataFile(source->GetParam("DataFile"));
  }
}

void T1To1Wizard::FillStepCaptions() {
  if (UrlPage) StepCaptions.emplace_back("Url", "Open Url");
  // After a download the file is already chosen, so the source step only configures it; without
  // one this step is where the source is opened.
  StepCaptions.emplace_back("Source", UrlPage ? "Config Source" : "Open Source");
  StepCaptions.emplace_back("Target", "Set Target");
  StepCaptions.emplace_back("Summary", "Summary");
  StepCaptions.emplace_back("Convert", "Convert Data");
}

// One page can host several parts: the destination page also carries the field map, and the
// summary page carries row selection, misc options and preview. The item map is not bound, as this
// wizard has no page for it.
void T1To1Wizard::BindUIPackages() {
  UIPackage->SourceArea->Bind(SourcePage);
  UIPackage->DestArea->Bind(DestPage);
  UIPackage->FieldMap->Bind(DestPage);
  UIPackage->RowsSelect->Bind(SummaryPage);
  UIPackage->Misc->Bind(SummaryPage);
  UIPackage->Preview->Bind(SummaryPage);
  UIPackage->Execute->Bind(ConvertPage);
}

void T1To1Wizard::DestNext(TWizardDlg* page) {
  auto& vc = *ViewConfiguration;
  // The checks run from left to right and stop at the first refusal, so the field map is validated
  // only against a destination that passed.
  if (!SourceReachable(page) || !vc.DestSetController->Validate() || !vc.FieldMapController->Validate()) return;
  // Must come before ShowSession, which describes the session and would otherwise show the field
  // map from before this page's changes.
  vc.FieldMapController->SaveAndNotify();
  SummaryPage->ShowSession(*Session);
  GoTo(page, SummaryPage);
}

void TNTo1Wizard::CreateSourceDialogs() {
  SourceSetPage = AddPage(Factory.NewDlg(ConvertTypeOptions->SourceType, "SourceSet"));
  SourceSetPage->OnNext = [this](TWizardDlg* p) { SourceSetNext(p); };
  // Decided by the item type inside the set. Only file items get a second source page, and
  // FileItems later keeps the captions and the target of SourceSetNext in step with that.
  FileItems = TConvertSessionObjectFactory::IsFileType(GetSetItemType(ConvertTypeOptions->SourceType));
  if (FileItems) {
    SourceFirstPage = AddPage(Factory.NewDlg(ConvertTypeOptions->SourceType, "SourceFirst"));
    SourceFirstPage->OnNext = [this](TWizardDlg* p) {
      if (ViewConfiguration->SourceSetController->Validate()) GoTo(p, DestPage);
    };
  }
}

// Two stored texts decide what is redone here. ChoiceMadeFrom holds the chosen items for which the
// column choice was made; PagesMadeFrom also covers the source item and its columns, and tells
// whether the later pages are out of date.
void TNTo1Wizard::SourceSetNext(TWizardDlg* page) {
  if (!SourceReachable(page)) return;
  auto& vc = *ViewConfiguration;
  auto* set = dynamic_cast<TNItemSourceSetOptions*>(Session->SourceSetOptions.get());
  // The choice reaches the model first, so the source options are set on the first chosen item
  // with documents before the pages after this one read them.
  vc.SourceSetController->SaveSessionOptions();
  if (!vc.SourceSetController->Validate()) return;
  try {
    // Other items chosen: a column choice made of the fields of the ones before is not carried over
    // (it would bring them along as empty columns).
    if (set && set->GetChoiceItems().Text() != ChoiceMadeFrom) set->SourceOptions->ForgetChoice();
    // (The chosen items count, not the Map page's rows: those are made from this choice later.)
    if (set && set->GetItemCount() > 0) set->ConfigFirstItemWithColumns();
    // Recorded only once the first item has been configured. If reading it throws, the old text
    // stays, so pressing Next again still sees a changed choice and forgets the old columns.
    if (set) ChoiceMadeFrom = set->GetChoiceItems().Text();
    // Back and Next again with the same choice leave the later pages as the person set them.
    // (A run leaves the source options on its last item: the pages are compared with what made them.)
    if (const std::string now = SourceState(); now != PagesMadeFrom) {
      // Runs the change chain through SourceSetChanged. With items A and B chosen, Next tells the
      // later pages once; Back and Next with the same two find an equal state and tell nobody. The
      // new state is stored after the notification, so one that throws is repeated next time.
      vc.SourceSetController->NotifyChange(nullptr);
      PagesMadeFrom = now;
    }
  } catch (const EUnreadableDocument& e) {
    // The data's fault, not the program's: said on the page, which stays for another choice.
    DialogService().ShowError(page, e.what());
    return;
  } catch (const std::exception& e) {
    // A connection lost while the samples were read: said, and Next again logs on again.
    if (!IsConnectionFailure(e)) throw;
    DialogService().ShowError(
        page, ReadFailureText(SourceMongoObjectFactory ? SourceMongoObjectFactory->GetConnection() : nullptr, e));
    return;
  }
  GoTo(page, FileItems ? SourceFirstPage : DestPage);
}

// Joins the chosen items, the current source item and its column names into one text, so that a
// single comparison notices a change in any of them. Empty when the session has no N-item source
// set.
std::string TNTo1Wizard::SourceState() const {
  auto* set = dynamic_cast<TNItemSourceSetOptions*>(Session->SourceSetOptions.get());
  if (!set) return {};
  return set->GetChoiceItems().Text() + "\n" + set->SourceOptions->ItemName + "\n" +
         set->SourceOptions->SourceColumnNames.Text();
}

TWizardDlg* TNTo1Wizard::ShowLoadedPage() {
  // The pages show the loaded session, made from the source as the load configured it.
  PagesMadeFrom = SourceState();
  if (auto* set = dynamic_cast<TNItemSourceSetOptions*>(Session->SourceSetOptions.get()))
    ChoiceMadeFrom = set->GetChoiceItems().Text();
  return TConvertWizard::ShowLoadedPage();
}

void TNTo1Wizard::FillStepCaptions() {
  StepCaptions.emplace_back("Open Source", "Open Source Set");
  if (FileItems) StepCaptions.emplace_back("Source Config", "Config Source");
  StepCaptions.emplace_back("Target", "Set Target");
  StepCaptions.emplace_back("Summary", "Summary");
  StepCaptions.emplace_back("Convert", "Convert Data");
}

// The source area is bound to both source pages when there are two, since its parts are spread
// over them. As in the one-to-one wizard, there is no item map page to bind.
void TNTo1Wizard::BindUIPackages() {
  UIPackage->SourceArea->Bind(SourceSetPage);
  if (SourceFirstPage) UIPackage->SourceArea->Bind(SourceFirstPage);
  UIPackage->DestArea->Bind(DestPage);
  UIPackage->FieldMap->Bind(DestPage);
  UIPackage->Misc->Bind(SummaryPage);
  UIPackage->RowsSelect->Bind(SummaryPage);
  UIPackage->Preview->Bind(SummaryPage);
  UIPackage->Execute->Bind(ConvertPage);
}

// Runs between the creation of the session and that of the view configuration, so the destination
// controller receives options already marked as taking many sources. A session without destination
// options is left as it is.
void TNTo1Wizard::AfterCreateSession() {
  if (Session->DestSetOptions && Session->DestSetOptions->DestOptions)
    Session->DestSetOptions->DestOptions->ManyToOne = true;
}

void TNTo1Wizard::DestNext(TWizardDlg* page) {
  auto& vc = *ViewConfiguration;
  if (!SourceReachable(page) || !vc.DestSetController->Validate() || !vc.FieldMapController->Validate()) return;
  vc.FieldMapController->SaveAndNotify();
  SummaryPage->ShowSession(*Session);
  GoTo(page, SummaryPage);
}

// Init calls this after the destination page and before the summary, which puts the map between
// them in Pages and so in the Back order.
void TNToNWizard::CreateItemMapDialog() {
  auto page = std::make_unique<TItemMapDlg>();
  ItemMapPage = page.get();
  AddPage(std::move(page));
  ItemMapPage->OnNext = [this](TWizardDlg* p) {
    // The summary is filled here and not in DestNext, because in this wizard the map is the last
    // page that changes the session before it.
    if (!SourceReachable(p) || !ViewConfiguration->ItemMapController->Validate()) return;
    SummaryPage->ShowSession(*Session);
    GoTo(p, SummaryPage);
  };
}

void TNToNWizard::FillStepCaptions() {
  StepCaptions.emplace_back("Open Source", "Open Source Set");
  if (FileItems) StepCaptions.emplace_back("Config Source", "Config Source Set");
  StepCaptions.emplace_back("Target", "Set Target Set");
  StepCaptions.emplace_back("Map", "Map Items");
  StepCaptions.emplace_back("Summary", "Summary");
  StepCaptions.emplace_back("Convert", "Convert Data");
}

// The item map is bound to its own page, and the preview is left unbound: this wizard shows no
// sample of a single destination.
void TNToNWizard::BindUIPackages() {
  UIPackage->SourceArea->Bind(SourceSetPage);
  if (SourceFirstPage) UIPackage->SourceArea->Bind(SourceFirstPage);
  UIPackage->DestArea->Bind(DestPage);
  UIPackage->FieldMap->Bind(DestPage);
  UIPackage->Misc->Bind(SummaryPage);
  UIPackage->RowsSelect->Bind(SummaryPage);
  UIPackage->ItemMap->Bind(ItemMapPage);
  UIPackage->Execute->Bind(ConvertPage);
}

// Called before BindUIPackages, so the setting is in place when the execute part is bound to the
// convert page.
void TNToNWizard::AfterCreateUIPackage() { UIPackage->Execute->SetViewCaptionLast(); }

void TNToNWizard::DestNext(TWizardDlg* page) {
  auto& vc = *ViewConfiguration;
  if (!SourceReachable(page) || !vc.DestSetController->Validate() || !vc.FieldMapController->Validate()) return;
  vc.FieldMapController->SaveAndNotify();
  // The files are named from the page's format (a CSV page's files are .csv) even when nothing on it
  // was changed.
  vc.DestSetController->SaveSessionOptions();
  // Has to follow the save above, since the file names are made from the format stored in the
  // session. With another kind of item map controller the step is skipped.
  if (auto* map = dynamic_cast<TNToNItemMapController*>(vc.ItemMapController)) map->ShowDestFiles();
  GoTo(page, ItemMapPage);
}

// ---- window factory

TConvertSessionWindowFactory::TConvertSessionWindowFactory(TConvertSessionObjectFactory& factory)
    : SessionFactory(factory) {}

// The wizard keeps the options pointer and does not copy it, so the caller must keep the object
// alive as long as the wizard.
std::unique_ptr<TConvertWizard> TConvertSessionWindowFactory::NewWizard(TConvertTypeOptions* options) {
  TLog::GetGlobalLogger()->Debug("NewWizard, ConvertTypeOptions, " + options->GetTypeText());
  std::unique_ptr<TConvertWizard> wizard;
  switch (ConvertShapeOf(*options)) {
    case TConvertShape::OneToOne: wizard = std::make_unique<T1To1Wizard>(*this, options); break;
    case TConvertShape::NToOne: wizard = std::make_unique<TNTo1Wizard>(*this, options); break;
    // Takes NToN, but a None type lands here too. It is refused during Init, at the latest when
    // the view configuration asks for its source set controller.
    default: wizard = std::make_unique<TNToNWizard>(*this, options); break;
  }
  wizard->Init();
  return wizard;
}

std::unique_ptr<TWizardDlg> TConvertSessionWindowFactory::NewDlg(const std::string& itemType, const std::string& kind) {
  return TRttiUtil::CastAs<TWizardDlg>(TLodestrandSessionObjectFactory::NewDlg(itemType, kind));
}

std::unique_ptr<TConvertUIPackage> TConvertSessionWindowFactory::NewConvertUIPackage(TConvertTypeOptions* options) {
  if (ConvertShapeOf(*options) == TConvertShape::NToN) return std::make_unique<TBatchConvertUIPackage>(*this, options);
  return std::make_unique<TConvertUIPackage>(*this, options);
}

std::unique_ptr<TPartUIPackage> TConvertSessionWindowFactory::NewSourceAreaUIPackage(const TConvertTypeOptions& o) {
  // Refused first, so the code after the one-item case deals only with real sets. One class serves
  // both set shapes and is told by the last argument which it is working for.
  if (ConvertShapeOf(o) == TConvertShape::None) RaiseConvertType("NewSourceAreaUIPackage", o);
  if (ConvertShapeOf(o) == TConvertShape::OneToOne) return NewSourceUIPackage(SessionFactory, o.SourceType);
  return std::make_unique<TNItemSourceSetUIPackage>(
      SessionFactory, GetSetItemType(o.SourceType),
      ConvertShapeOf(o) == TConvertShape::NToOne ? "SetTypeNTo1" : "SetTypeNToN");
}

std::unique_ptr<TPartUIPackage> TConvertSessionWindowFactory::NewDestAreaUIPackage(const TConvertTypeOptions& o) {
  switch (ConvertShapeOf(o)) {
    case TConvertShape::None: RaiseConvertType("NewDestAreaUIPackage", o);
    case TConvertShape::NToN:
      return std::make_unique<TNItemDestSetUIPackage>(SessionFactory, GetSetItemType(o.DestType));
    // Covers OneToOne and NToOne alike, as both write to a single destination.
    // NewDestSetController divides the shapes the same way.
    default: return NewDestUIPackage(SessionFactory, o.DestType);
  }
}

std::unique_ptr<TPartUIPackage> TConvertSessionWindowFactory::NewItemMapUIPackage(const TConvertTypeOptions& o) {
  switch (ConvertShapeOf(o)) {
    case TConvertShape::NToN: return std::make_unique<TItemMapUIPackage>();
    case TConvertShape::None: RaiseConvertType("NewItemMapUIPackage", o);
    default: return std::make_unique<TNullItemMapUIPackage>();
  }
}

std::unique_ptr<TPartUIPackage> TConvertSessionWindowFactory::NewFieldMapUIPackage(const TConvertTypeOptions& o) {
  // Destinations made of collections or tables get an empty part. It must still be an object,
  // because the wizards bind the field map without checking.
  if (o.DestType == "MongoCollectionSet" || o.DestType == "TableSet") return std::make_unique<TPartUIPackage>();
  return std::make_unique<TFieldMapUIPackage>();
}

std::unique_ptr<TPartUIPackage> TConvertSessionWindowFactory::NewPreviewUIPackage(const TConvertTypeOptions& o) {
  // The same condition as in NewPreviewController. The two must change together, or a grid
  // controller would be given a part without a grid.
  if (o.DestType == "Table") return std::make_unique<TGridPreviewUIPackage>();
  return std::make_unique<TPartUIPackage>();
}

std::unique_ptr<TConvertExecuteUIPackage> TConvertSessionWindowFactory::NewExecuteUIPackage(
    const TConvertTypeOptions& o) {
  // The split by shape has to match NewExcuteController, because the execute controller is handed
  // the part made here.
  switch (ConvertShapeOf(o)) {
    case TConvertShape::OneToOne: return std::make_unique<TConvertExecuteUIPackage>();
    case TConvertShape::None: RaiseConvertType("NewExecuteUIPackage", o);
    default: return std::make_unique<TNItemConvertExecuteUIPackage>();
  }
}

std::unique_ptr<TConvertSessionViewConfiguration> TConvertSessionWindowFactory::NewViewConfiguration(
    TConvertSession& session, TConvertUIPackage& package) {
  return std::make_unique<TConvertSessionViewConfiguration>(*this, session, package);
}

std::unique_ptr<TDataConvertController> TConvertSessionWindowFactory::NewSourceSetController(
    const TConvertTypeOptions& o) {
  switch (ConvertShapeOf(o)) {
    case TConvertShape::OneToOne: return std::make_unique<T1ItemSourceSetController>(SessionFactory, o.SourceType);
    case TConvertShape::NToOne:
      return std::make_unique<TNItemSourceSetController>(SessionFactory, GetSetItemType(o.SourceType), "SetTypeNTo1");
    case TConvertShape::NToN:
      return std::make_unique<TNItemSourceSetController>(SessionFactory, GetSetItemType(o.SourceType), "SetTypeNToN");
    default: RaiseConvertType("NewSourceSetController", o);
  }
}

std::unique_ptr<TDestSetController> TConvertSessionWindowFactory::NewDestSetController(const TConvertTypeOptions& o) {
  switch (ConvertShapeOf(o)) {
    case TConvertShape::None: RaiseConvertType("NewDestSetController", o);
    case TConvertShape::NToN:
      return std::make_unique<TNItemDestSetController>(SessionFactory, GetSetItemType(o.DestType));
    default: return std::make_unique<T1ItemDestSetController>(SessionFactory, o.DestType);
  }
}

std::unique_ptr<TItemMapController> TConvertSessionWindowFactory::NewItemMapController(const TConvertTypeOptions& o) {
  // A "none of these" convert type has no item map controller; the error names the options instead
  // of leaving a null behind for the change chain.
  switch (ConvertShapeOf(o)) {
    // The map's controller is put together from three column controllers: source item, destination
    // item and field configuration. The last two are chosen by the destination type, the first by
    // the source type.
    case TConvertShape::NToN:
      return std::make_unique<TNToNItemMapController>(o, NewItemMapSourceColumnController(o.SourceType),
                                                      NewItemMapDestColumnController(o.DestType),
                                                      NewItemMapFieldsConfigColumnController(o.DestType));
    case TConvertShape::None: RaiseConvertType("NewItemMapController", o);
    default: return std::make_unique<TNullItemMapController>();
  }
}

std::unique_ptr<TItemMapSourceColumnController> TConvertSessionWindowFactory::NewItemMapSourceColumnController(
    const std::string&) {
  return std::make_unique<TMongoCollectionItemMapSourceColumnController>();
}

std::unique_ptr<TItemMapDestColumnController> TConvertSessionWindowFactory::NewItemMapDestColumnController(
    const std::string&) {
  // Files name themselves after their collection: the column shows each one's file, nothing to edit.
  auto controller = std::make_unique<TFileItemMapDestColumnController>();
  // Set before the controller is handed over, so the map is built without the fields column from
  // the start.
  controller->HideFieldsColumn = true;
  return controller;
}

std::unique_ptr<TItemMapFiledsConfigColumnController>
TConvertSessionWindowFactory::NewItemMapFieldsConfigColumnController(const std::string&) {
  // Goes with the hidden fields column above: there is no per-item field configuration to edit,
  // but the map controller still gets an object to call.
  return std::make_unique<TNullItemMapFiledsConfigColumnController>();
}

std::unique_ptr<TFieldMapController> TConvertSessionWindowFactory::NewFieldMapController(const TConvertTypeOptions&) {
  // ShowLoadedPage and SummaryNext cast to this class to look for unknown columns. A controller of
  // another class would make those casts null and silently skip the check.
  return std::make_unique<TFileColumnMapController>();
}

std::unique_ptr<TPreviewController> TConvertSessionWindowFactory::NewPreviewController(const TConvertTypeOptions& o) {
  if (o.DestType == "Table") return std::make_unique<TGridPreviewController>();
  return std::make_unique<TNullPreviewController>();
}

std::unique_ptr<TConvertSessionExecuteController> TConvertSessionWindowFactory::NewExcuteController(
    const TConvertTypeOptions& o) {
  switch (ConvertShapeOf(o)) {
    case TConvertShape::OneToOne: return std::make_unique<TConvertSessionExecuteController>();
    case TConvertShape::None: RaiseConvertType("NewExcuteController", o);
    // Both set shapes use the N-item controller, even when the result is a single file, because
    // the run still goes over several sources.
    default: return std::make_unique<TNItemConvertSessionExecuteController>();
  }
}

}  // namespace lds
