// TMongoConvertApp: the conversion application with MongoDB sides: per-side object factories and
// reader factories, and the command-line run.
#pragma once

#include <memory>
#include <string>

#include "mongo/UMongoObjectFactory.h"
#include "ui/shell/UConvertApp.h"

namespace lds {

class TMongoConvertApp : public TConvertApp {
public:
  ~TMongoConvertApp() override;
  const char* ClassName() const override { return "TMongoConvertApp"; }

  /// Runs the command-line processor; true when every item of the session succeeded.
  bool RunCommandLine() override;
  /// The base text, then "Source DB Version: " and the build information of an open source.
  std::string GetSystemInfo() override;
  void CreateObjects() override;
  void FreeObjects() override;
  TLogonOption* GetSourceLogonOption() override;
  TLogonOption* GetTargetLogonOption() override;
  virtual bool HasSourceDB() { return false; }
  virtual bool HasTargetDB() { return false; }

  /// The singleton as TMongoConvertApp; raises "TMongoConvertApp not create." without one.
  static TMongoConvertApp* GetApp();

  std::unique_ptr<TMongoObjectFactory> SourceObjectFactory;
  std::unique_ptr<TMongoObjectFactory> TargetObjectFactory;
  std::unique_ptr<TMongoConvertObjectFactory> SourceConvertObjectFactory;
  std::unique_ptr<TMongoConvertObjectFactory> TargetConvertObjectFactory;
};

}  // namespace lds
