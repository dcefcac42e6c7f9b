// The operations of the process-wide session object factory that the engine calls; the product's
// factory implements them and is published through GlobalSessionObjectFactory.
#pragma once

#include <memory>
#include <string>

#include "core/URttiUtil.h"

namespace lds {

class TConvertTypeOptions;
class TTaskSession;
class TConvertSession;
class TSessionExecutor;
class TOutputer;
class TSourceSetOptions;
class TDestSetOptions;
class TItemMapOptions;
class TSourceOptions;
class TSourceSetChoiceOptions;
class TDestOptions;
class TFileExportOptions;
class TDestSetContainOptions;
class TItemMapSourceColumnOptions;
class TItemMapDestColumnOptions;

class TSessionObjectFactory : public TObject {
public:
  const char* ClassName() const override { return "TSessionObjectFactory"; }

  virtual bool IsSessionFile(const std::string& fileName) const = 0;
  virtual std::unique_ptr<TTaskSession> NewSessionFromFile(const std::string& fileName) = 0;
  virtual std::unique_ptr<TSessionExecutor> NewSessionExecutor(const std::string& fileName) = 0;
  virtual std::unique_ptr<TOutputer> NewOutputer(const std::string& sessionFile, const std::string& logFile) = 0;

  // Called by the session and its models; every object returned belongs to the caller.
  virtual std::unique_ptr<TConvertSession> NewSession(std::unique_ptr<TConvertTypeOptions> options) = 0;
  virtual std::string GetSessionKind(const std::string& extension) const = 0;
  virtual std::unique_ptr<TSourceSetOptions> NewSourceSetOptions(const TConvertTypeOptions& options) = 0;
  virtual std::unique_ptr<TDestSetOptions> NewDestSetOptions(const TConvertTypeOptions& options) = 0;
  virtual std::unique_ptr<TItemMapOptions> NewItemMapOptions(const TConvertTypeOptions& options) = 0;
  virtual std::unique_ptr<TSourceOptions> NewSourceOptions(const std::string& itemType) = 0;
  virtual std::unique_ptr<TSourceSetChoiceOptions> NewSourceSetChoiceOptions(const std::string& itemType) = 0;
  virtual std::unique_ptr<TDestOptions> NewDestOptions(const std::string& itemType) = 0;
  virtual std::unique_ptr<TFileExportOptions> NewFileExportOptions(const std::string& itemType) = 0;
  virtual std::unique_ptr<TDestSetContainOptions> NewDestSetContainOptions(const std::string& itemType) = 0;
  virtual std::unique_ptr<TItemMapSourceColumnOptions> NewItemMapSourceColumnOptions(const std::string& sourceType) = 0;
  virtual std::unique_ptr<TItemMapDestColumnOptions> NewItemMapDestColumnOptions(const std::string& destType) = 0;
};

/// The product's factory, set once at start-up (not owned here).
extern TSessionObjectFactory* GlobalSessionObjectFactory;

/// GlobalSessionObjectFactory, or an exception when the program has not set one.
TSessionObjectFactory& SessionFactory();

}  // namespace lds
