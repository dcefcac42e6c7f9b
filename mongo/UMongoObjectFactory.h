// The MongoDB objects of one side: its logon (with the connection) and database dictionary, and the
// maker of readers bound to a connection; the process-wide references the application publishes.
#pragma once

#include <memory>

#include "mongo/UMongoConnection.h"
#include "mongo/UMongoLogon.h"
#include "mongo/UMongoReader.h"

namespace lds {

class TMongoObjectFactory {
public:
  /// Makes the logon, then the dictionary on the logon's connection.
  TMongoObjectFactory();
  virtual ~TMongoObjectFactory();
  TMongoObjectFactory(const TMongoObjectFactory&) = delete;
  TMongoObjectFactory& operator=(const TMongoObjectFactory&) = delete;
  virtual const char* ClassName() const { return "TMongoObjectFactory"; }

  TMongoConnection* GetConnection() const { return Logon->GetConnection(); }
  TMongoDictionary* GetDictionary() const { return Dictionary.get(); }
  TMongoLogon* GetLogon() const { return Logon.get(); }

  std::unique_ptr<TMongoLogon> Logon;
  std::unique_ptr<TMongoDictionary> Dictionary;
};

class TMongoConvertObjectFactory {
public:
  virtual ~TMongoConvertObjectFactory() = default;
  virtual const char* ClassName() const { return "TMongoConvertObjectFactory"; }

  void SetConnection(TMongoConnection* connection) { Connection = connection; }
  /// A new reader on the connection, owned by the caller.
  std::unique_ptr<TMongoReader> NewReader() const;

  TMongoConnection* Connection = nullptr;  ///< not owned
};

/// Set once by the application object; none before and after it lives.
extern TMongoObjectFactory* SourceMongoObjectFactory;
extern TMongoObjectFactory* TargetMongoObjectFactory;
extern TMongoConvertObjectFactory* SourceMongoConvertObjectFactory;
extern TMongoConvertObjectFactory* TargetMongoConvertObjectFactory;

}  // namespace lds
