// Logon of one side.
#include "mongo/UMongoLogon.h"

namespace lds {

TMongoLogon::TMongoLogon()
    : Connection(std::make_unique<TMongoConnection>()), Option(std::make_unique<TMongoLogonOption>()) {}

TMongoLogon::~TMongoLogon() {
  Form.reset();
  Option.reset();
  Connection.reset();
}

bool TMongoLogon::OpenWithPrefix(const std::string& prefix) {
  Option->AssignToConnection(*Connection);
  try {
    Connection->Open();
  } catch (const std::exception& e) {
    throw Exception(prefix + Option->Database + ". " + e.what());
  }
  // Something that takes the connection but is no working server fails the logon with its reason.
  if (!Connection->IsConnected()) throw Exception(prefix + Option->Database + ". " + Connection->PingError());
  return true;
}

bool TMongoLogon::LogonFromIni(const std::string& fileName, const std::string& section) {
  Option->LoadFromFile(fileName, section);
  return OpenWithPrefix("Can not via ini login database ");
}

bool TMongoLogon::LogonFromParams(const TStringList& params) {
  Option->SetFromParams(params);
  return OpenWithPrefix("Can not via cmd login database ");
}

bool TMongoLogon::LogonByDialog() {
  if (!Form) {
    Form = TRttiUtil::CreateObjectAs<IMongoLogonForm>(MongoLogonFormClassName);
    Form->SetOption(Option.get());
  }
  Form->SetConnection(Connection.get());
  Form->SetMode();
  Form->ShowModal();
  return Connection->IsConnected();
}

}  // namespace lds
