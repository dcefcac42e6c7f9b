// Wizards of a conversion: the view configuration that wires the page controllers to the session,
// the save/load agent, the three wizard kinds, and the window side of the session object factory.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/UConvertSession.h"
#include "engine/ui/UBaseControllers.h"
#include "ui/windows/UConvertRowsSelectController.h"
#include "engine/ui/UConvertUIPackage.h"
#include "ui/windows/UExecuteController.h"
#include "ui/windows/UItemMapController.h"
#include "ui/windows/USessionManager.h"
#include "engine/ui/UWizardDlg.h"
#include "ui/windows/UConvertSessionWindowFactory.h"

class QEventLoop;

namespace lds {

class TConvertSessionObjectFactory;
class TConvertWizard;

class TConvertSessionFormMapper {
public:
  void Add(TDataConvertController* controller) { Controllers.push_back(controller); }
  void LoadAll();
  void SaveAll();
  bool ValidateAll();
  void SessionRanAll();
  std::vector<TDataConvertController*> Controllers;  ///< not owned
};

class TConvertSessionSaveLoadAgent {
public:
  void Load(const std::string& fileName);
  /// Both open the save dialog over `over`, the page whose button asked.
  bool Save(QWidget* over = nullptr);
  bool CloseQuery(QWidget* over = nullptr);
  TConvertSession* Session = nullptr;               ///< not owned
  TConvertSessionFormMapper* FormMapper = nullptr;  ///< not owned
};

class TConvertSessionWindowFactory;

class TConvertSessionViewConfiguration {
public:
  TConvertSessionViewConfiguration(TConvertSessionWindowFactory& factory, TConvertSession& session,
                                   TConvertUIPackage& package);
  void LoadFromFile(const std::string& fileName) { SaveLoadAgent.Load(fileName); }
  bool Save(QWidget* over = nullptr) { return SaveLoadAgent.Save(over); }
  bool CloseQuery(QWidget* over = nullptr) { return SaveLoadAgent.CloseQuery(over); }
  void SaveAll() { FormMapper.SaveAll(); }
  bool Execute() { return ExecuteController->Run(); }
  void Stop() { ExecuteController->Stop(); }
  void ViewOutput(QWidget* over) {
    if (DestSetController) DestSetController->ViewOutput(over);
  }

  std::vector<std::unique_ptr<TDataConvertController>> Controllers;  ///< owns the eight
  TDataConvertController* SourceSetController = nullptr;
  TDestSetController* DestSetController = nullptr;
  TItemMapController* ItemMapController = nullptr;
  TFieldMapController* FieldMapController = nullptr;
  TPreviewController* PreviewController = nullptr;
  TConvertRowsSelectController* RowsSelectController = nullptr;
  TConvertSessionExecuteController* ExecuteController = nullptr;
  TConvertMiscController* MiscController = nullptr;
  TConvertSessionFormMapper FormMapper;
  TConvertSessionSaveLoadAgent SaveLoadAgent;
  TConvertSession* Session = nullptr;      ///< not owned
  TConvertUIPackage* UIPackage = nullptr;  ///< not owned

private:
  void SourceSetChanged();
  void DestSetChanged();
  void FieldMapChanged();
};

class TConvertWizard {
public:
  TConvertWizard(TConvertSessionWindowFactory& factory, TConvertTypeOptions* options);
  virtual ~TConvertWizard();
  /// Second phase of creation (the steps call the kind's own operations).
  void Init();
  /// Shows the first page and returns when the wizard's pages are closed.
  int Execute();
  /// Shows the first page without waiting (tests and screenshots drive the wizard themselves).
  void Start();
  void LoadSessionFile(const std::string& fileName);
  /// Loads without waiting for the summary page to close.
  void StartLoadedSession(const std::string& fileName);
  virtual void ShowLoadedSession();
  /// The page a loaded session opens on, filled from the session.
  virtual TWizardDlg* ShowLoadedPage();
  TWizardDlg* CurrentPage() const;
  bool IsClosed() const { return Closed; }

  bool Closing = false;
  TConvertTypeOptions* ConvertTypeOptions = nullptr;  ///< not owned
  std::unique_ptr<TConvertSession> Session;
  std::unique_ptr<TConvertUIPackage> UIPackage;
  std::unique_ptr<TConvertSessionViewConfiguration> ViewConfiguration;
  std::vector<std::pair<std::string, std::string>> StepCaptions;
  TWizardDlg* DestPage = nullptr;
  TSummaryDlg* SummaryPage = nullptr;
  TConvertDlg* ConvertPage = nullptr;
  std::vector<std::unique_ptr<TWizardDlg>> Pages;

protected:
  virtual void CreateSourceDialogs() = 0;
  virtual void CreateItemMapDialog() = 0;
  virtual void FillStepCaptions() = 0;
  virtual void BindUIPackages() = 0;
  virtual void AfterCreateSession() {}
  virtual void AfterCreateUIPackage() {}
  virtual void DestNext(TWizardDlg* page) = 0;

  TWizardDlg* AddPage(std::unique_ptr<TWizardDlg> page);
  /// Gives every page the one size that holds the largest, with room for what a page says while the
  /// person is on it: the wizard keeps its size and its buttons their place from page to page.
  void FitPages();
  /// Shows the page the wizard opens on; every page takes the size it was given on the screen.
  void Open(TWizardDlg* page);
  void GoTo(TWizardDlg* from, TWizardDlg* to);
  void GoBack(TWizardDlg* page);
  void CloseOthers(TWizardDlg* page);
  void SummaryNext(TWizardDlg* page);
  /// Before a step forward: the source server still answers, or its logon is made again; when it
  /// cannot be, the page says the connection is lost and how to log on again, and the step is not taken.
  bool SourceReachable(TWizardDlg* page, const char* button = "Next");
  void RunConvert();
  void ShowModal(TWizardDlg* page);

  TConvertSessionWindowFactory& Factory;
  QEventLoop* Loop = nullptr;
  bool Closed = false;
};

class TOpenUrlDlg;

class T1To1Wizard : public TConvertWizard {
public:
  using TConvertWizard::TConvertWizard;
  TWizardDlg* ShowLoadedPage() override;
  TOpenUrlDlg* UrlPage = nullptr;
  TWizardDlg* SourcePage = nullptr;

protected:
  void UrlNext(TWizardDlg* page);
  void PresetUrlPage();
  void CreateSourceDialogs() override;
  void CreateItemMapDialog() override {}
  void FillStepCaptions() override;
  void BindUIPackages() override;
  void DestNext(TWizardDlg* page) override;
};

class TNTo1Wizard : public TConvertWizard {
public:
  using TConvertWizard::TConvertWizard;
  bool FileItems = false;
  TWizardDlg* SourceSetPage = nullptr;
  TWizardDlg* SourceFirstPage = nullptr;
  /// The chosen items, the item the columns came from and its columns, as the later pages were last
  /// made from them.
  std::string PagesMadeFrom;
  /// The chosen items a column choice was last made for.
  std::string ChoiceMadeFrom;
  TWizardDlg* ShowLoadedPage() override;

protected:
  void CreateSourceDialogs() override;
  void CreateItemMapDialog() override {}
  void FillStepCaptions() override;
  void BindUIPackages() override;
  void AfterCreateSession() override;
  void DestNext(TWizardDlg* page) override;
  void SourceSetNext(TWizardDlg* page);
  /// The chosen items, the item the source options are set on and its columns.
  std::string SourceState() const;
};

class TNToNWizard : public TNTo1Wizard {
public:
  using TNTo1Wizard::TNTo1Wizard;
  TItemMapDlg* ItemMapPage = nullptr;

protected:
  void CreateItemMapDialog() override;
  void FillStepCaptions() override;
  void BindUIPackages() override;
  void AfterCreateSession() override {}
  void AfterCreateUIPackage() override;
  void DestNext(TWizardDlg* page) override;
};

/// The shape (one to one, many to one, many to many) of a session's options.
enum class TConvertShape { OneToOne, NToOne, NToN, None };
TConvertShape ConvertShapeOf(const TConvertTypeOptions& options);

}  // namespace lds
