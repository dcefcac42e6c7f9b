// MongoDB logon settings: host, port, database, user and password, stored in the registry, in a
// session file section and read from command-line parameters.
#pragma once

#include <cstdint>
#include <string>

#include "engine/ULogonOption.h"
#include "mongo/UMongoConnection.h"

namespace lds {

class TMongoLogonOption : public TLogonOption {
public:
  const char* ClassName() const override { return "TMongoLogonOption"; }

  std::string GetRegistryKey() const override { return "Software\\Korvell\\MongoList"; }
  /// True when Host is not empty; else ErrorText "Please enter Host (hostname or ip).".
  bool Validate() override;
  void LoadFromRegistry(const std::string& item) override;
  void SaveToRegistry(const std::string& item) override;
  /// Defaults: "localhost", 27017, "test", no user.
  void LoadFromFile(const std::string& fileName, const std::string& section) override;
  void SaveToFile(const std::string& fileName, const std::string& section) override;
  std::string GetKind() const override { return "Mongo"; }
  /// Host, Port, Database, Username, Password (names in any letter case, values trimmed); a
  /// missing or non-integer port raises the integer-conversion error.
  void SetFromParams(const TStringList& params) override;
  std::string GetParamsText() const override;

  void AssignToConnection(TMongoConnection& connection) const;
  /// UserName@Host:Port:Database of the connection.
  static std::string GetItemKey(const TMongoConnection& connection);

  std::string Host;
  int32_t Port = 0;
  std::string Database;
  std::string Username;
};

/// Why a logon that gives only one of a user name and a password is refused before the server is asked
/// (the server would take it as no logon and refuse the first read as "not authorized"): "The logon
/// names the user "<name>" but no password" or "The logon has a password but no user name"; empty when
/// it gives both or neither.
std::string MissingCredentialText(const std::string& username, const std::string& password);

/// The trimmed value of the first name=value entry with that name (letter case ignored); "" when none.
std::string ParamValue(const TStringList& params, const std::string& name);

}  // namespace lds
