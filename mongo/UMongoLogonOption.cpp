// MongoDB logon settings.
#include "mongo/UMongoLogonOption.h"

#include "core/UFileUtils.h"
#include "core/UMyIniFile.h"
#include "core/URegistry.h"
#include "core/UStringUtils.h"

namespace lds {

// Moves the logon settings of a MongoDB server between the registry, a session file section,
// command-line parameters and a connection. The registry and file methods let the base class do
// its part first, then handle host, port, database and user name. The password is not among those
// four; the code here sets it only from parameters. AssignToConnection is the last step, handing
// all five values to the connection.
std::string ParamValue(const TStringList& params, const std::string& name) {
  for (const std::string& param : params) {
    size_t eq = param.find('=');
    // Only the first '=' splits, so "Password=a=b" yields "a=b". The name part is not trimmed:
    // "Host =x" is no match for Host.
    if (eq != std::string::npos && SameText(param.substr(0, eq), name)) return Trim(param.substr(eq + 1));
  }
  return std::string();
}

std::string MissingCredentialText(const std::string& username, const std::string& password) {
  if (!username.empty() && password.empty()) return "The logon names the user \"" + username + "\" but no password";
  if (username.empty() && !password.empty()) return "The logon has a password but no user name";
  return std::string();
}

bool TMongoLogonOption::Validate() {
  if (!Host.empty()) return true;
  ErrorText = "Please enter Host (hostname or ip).";
  return false;
}

void TMongoLogonOption::LoadFromRegistry(const std::string& item) {
  TLogonOption::LoadFromRegistry(item);
  TRegistry reg;
  // When the key does not open, these four fields keep their earlier values although the base
  // class part has already run.
  if (!reg.OpenKey(GetServerKey(item), true)) return;
  Host = reg.ReadString("Host");
  Port = reg.ReadInteger("Port");
  Database = reg.ReadString("Database");
  Username = reg.ReadString("Username");
}

void TMongoLogonOption::SaveToRegistry(const std::string& item) {
  TLogonOption::SaveToRegistry(item);
  TRegistry reg;
  if (!reg.OpenKey(GetServerKey(item), true)) return;
  reg.WriteString("Host", Host);
  reg.WriteInteger("Port", Port);
  reg.WriteString("Database", Database);
  reg.WriteString("Username", Username);
}

void TMongoLogonOption::LoadFromFile(const std::string& fileName, const std::string& section) {
  TLogonOption::LoadFromFile(fileName, section);
  TMyIniFile ini(ExpandFileName(fileName));
  Host = ini.ReadString(section, "Host", "localhost");
  Port = ini.ReadInteger(section, "Port", 27017);
  Database = ini.ReadString(section, "Database", "test");
  Username = ini.ReadString(section, "Username", "");
}

void TMongoLogonOption::SaveToFile(const std::string& fileName, const std::string& section) {
  TLogonOption::SaveToFile(fileName, section);
  TIniFile ini(fileName);
  ini.WriteString(section, "DBType", "Mongo");
  ini.WriteString(section, "Host", Host);
  ini.WriteInteger(section, "Port", Port);
  ini.WriteString(section, "Database", Database);
  ini.WriteString(section, "Username", Username);
}

void TMongoLogonOption::SetFromParams(const TStringList& params) {
  Host = ParamValue(params, "Host");
  // There is no default port here, unlike in LoadFromFile. When the conversion raises, Host is
  // already replaced while the fields below still hold their earlier values.
  Port = StrToInt(ParamValue(params, "Port"));
  Database = ParamValue(params, "Database");
  Username = ParamValue(params, "Username");
  Password = ParamValue(params, "Password");
}

std::string TMongoLogonOption::GetParamsText() const {
  return " mongo_username=\"" + Username + "\" mongo_password=\"" + Password + "\" mongo_host=\"" + Host +
         "\" mongo_database=\"" + Database + "\" mongo_port=\"" + std::to_string(Port) + "\"";
}

// Opens nothing itself: TMongoLogon::OpenWithPrefix calls it just before Open.
void TMongoLogonOption::AssignToConnection(TMongoConnection& connection) const {
  connection.Host = Host;
  connection.Port = Port;
  connection.Database = Database;
  connection.UserName = Username;
  connection.Password = Password;
}

// User "ann" on db1, port 27017, database "shop" gives "ann@db1:27017:shop"; without a user the
// key starts with "@". Logons that differ only in password share one key.
std::string TMongoLogonOption::GetItemKey(const TMongoConnection& connection) {
  return connection.UserName + "@" + connection.Host + ":" + std::to_string(connection.Port) + ":" +
         connection.Database;
}

}  // namespace lds
