// TConvertApp: the application base of conversion programs; makes the session object factory and
// the database side's objects, publishes them, and frees everything at the end of the run.
#pragma once

#include <memory>

#include "core/UApp.h"
#include "engine/ULogonOption.h"
#include "ui/shell/UConvertSessionObjectFactory.h"

namespace lds {

/// The silent abort: ends a start-up without a message.
class EAbort : public Exception {
public:
  EAbort() : Exception("Operation aborted") {}
  const char* ClassName() const override { return "EAbort"; }
};

class TConvertApp : public TApp {
public:
  ~TConvertApp() override;
  const char* ClassName() const override { return "TConvertApp"; }

  /// The creation steps after construction: the factory, the database objects, the process-wide
  /// references. A failure is logged, shown in window runs and ends in EAbort.
  void Init() override;
  /// The base run, then the application object frees itself; gives the exit status.
  int Run() override;

  virtual void CreateObjects() = 0;
  virtual void FreeObjects() = 0;
  virtual void CreateSessionObjectFactory() = 0;
  virtual bool GetStartFlag() { return false; }
  virtual TLogonOption* GetSourceLogonOption() = 0;
  virtual TLogonOption* GetTargetLogonOption() = 0;

  /// The singleton as TConvertApp; raises "TConvertApp not create." without one.
  static TConvertApp* GetApp();
  /// Takes the new application object as the process's singleton and runs its creation steps;
  /// EAbort when one exists already.
  static TConvertApp* Create(std::unique_ptr<TConvertApp> app);
  /// Frees the singleton (factory first, then the database objects) and clears AppInstance.
  static void FreeInstance();

  std::unique_ptr<TConvertSessionObjectFactory> SessionObjectFactory;

protected:
  /// The singleton as T; raises the message when there is none of that class.
  template <class T>
  static T* GetAppAs(const char* missingMessage) {
    auto* app = dynamic_cast<T*>(AppInstance);
    if (!app) throw Exception(missingMessage);
    return app;
  }
};

}  // namespace lds
