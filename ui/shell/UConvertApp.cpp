// Application base of conversion programs.
#include "ui/shell/UConvertApp.h"

#include "core/ULog.h"

namespace lds {

namespace {
std::unique_ptr<TConvertApp>& OwnedApp() {
  static std::unique_ptr<TConvertApp> app;
  return app;
}
}  // namespace

// Each reference is cleared only if it is this object's own, so a second application that Create
// refuses can be destroyed without disturbing the running one.
TConvertApp::~TConvertApp() {
  if (GlobalSessionObjectFactory == SessionObjectFactory.get()) GlobalSessionObjectFactory = nullptr;
  if (AppInstance == this) AppInstance = nullptr;
}

TConvertApp* TConvertApp::Create(std::unique_ptr<TConvertApp> app) {
  if (AppInstance) throw EAbort();
  TConvertApp* result = app.get();
  // Ownership is stored before Init, so a failed start-up frees the object here, and its
  // destructor clears AppInstance for a later Create.
  OwnedApp() = std::move(app);
  try {
    result->Init();
  } catch (...) {
    OwnedApp().reset();
    throw;
  }
  return result;
}

void TConvertApp::Init() {
  // Set before the creation steps so that GetApp already works inside them.
  AppInstance = this;
  try {
    CreateSessionObjectFactory();
    CreateObjects();
    GlobalSessionObjectFactory = SessionObjectFactory.get();
    GetStartFlag();
  } catch (const std::exception& e) {
    TLog::GetGlobalLogger()->Error(e.what());
    ShowErrorReport(e.what());
    throw EAbort();
  }
}

void TConvertApp::FreeInstance() {
  std::unique_ptr<TConvertApp>& app = OwnedApp();
  if (!app) return;
  GlobalSessionObjectFactory = nullptr;
  app->SessionObjectFactory.reset();
  // Called while the object is still whole: from the base destructor, the virtual call would no
  // longer reach the derived class.
  app->FreeObjects();
  app.reset();
  AppInstance = nullptr;
}

int TConvertApp::Run() {
  int status = TApp::Run();
  FreeInstance();  // frees this object: nothing of it is used afterwards
  return status;
}

TConvertApp* TConvertApp::GetApp() { return GetAppAs<TConvertApp>("TConvertApp not create."); }

}  // namespace lds
