// Logon of one side.
#include "mongo/UMongoLogon.h"

namespace lds {

// Logs one side on by filling Option and opening Connection from it. The session file and
// command-line ways load Option and then share OpenWithPrefix, which copies the settings to
// Connection before opening it. The dialog way instead lends the form both objects, and its result
// is whether Connection is connected once the form closes.
TMongoLogon::TMongoLogon()
    : Connection(std::make_unique<TMongoConnection>()), Option(std::make_unique<TMongoLogonOption>()) {}

TMongoLogon::~TMongoLogon() {
  // The form goes first because it holds raw pointers to the other two; default member order would
  // destroy Option before it.
  Form.reset();
  Option.reset();
  Connection.reset();
}

bool TMongoLogon::OpenWithPrefix(const std::string& how) {
  Option->AssignToConnection(*Connection);
  std::string prefix = "Can not log on to database " + Option->Database + " " + how + ": ";
  try {
    Connection->Open();
  } catch (const std::exception& e) {
    throw Exception(prefix + e.what());
  }
  // Something that takes the connection but is no working server fails the logon with its reason.
  if (!Connection->IsConnected()) throw Exception(prefix + Connection->PingError());
  return true;
}

bool TMongoLogon::LogonFromIni(const std::string& fileName, const std::string& section) {
  Option->LoadFromFile(fileName, section);
  return OpenWithPrefix("with the logon of the session file");
}

bool TMongoLogon::LogonFromParams(const TStringList& params) {
  Option->SetFromParams(params);
  return OpenWithPrefix("with the logon given on the command line");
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
