// MongoDB object factories.
#include "mongo/UMongoObjectFactory.h"

namespace lds {

// Builds one side's objects around a single connection: the logon owns it, while the dictionary
// and each new reader are only given a pointer to it.
TMongoObjectFactory* SourceMongoObjectFactory = nullptr;
TMongoObjectFactory* TargetMongoObjectFactory = nullptr;
TMongoConvertObjectFactory* SourceMongoConvertObjectFactory = nullptr;
TMongoConvertObjectFactory* TargetMongoConvertObjectFactory = nullptr;

TMongoObjectFactory::TMongoObjectFactory() : Logon(std::make_unique<TMongoLogon>()) {
  Dictionary = std::make_unique<TMongoDictionary>();
  Dictionary->SetConnection(Logon->GetConnection());
}

TMongoObjectFactory::~TMongoObjectFactory() {
  // The dictionary was given the logon's connection, so it must go before its owner.
  Dictionary.reset();
  Logon.reset();
}

std::unique_ptr<TMongoReader> TMongoConvertObjectFactory::NewReader() const {
  auto reader = std::make_unique<TMongoReader>();
  reader->SetConnection(Connection);
  return reader;
}

}  // namespace lds
