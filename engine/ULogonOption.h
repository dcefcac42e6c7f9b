// Logon settings of a database server: the password part, kept encrypted in the registry and in
// session files, and the registry list of saved servers.
#pragma once

#include <string>

#include "core/StringList.h"

namespace lds {

class TLogonOption {
public:
  virtual ~TLogonOption() = default;
  virtual const char* ClassName() const { return "TLogonOption"; }

  /// The registry key (under the current user) holding one subkey per saved server.
  virtual std::string GetRegistryKey() const = 0;
  /// True when the settings are complete; otherwise ErrorText holds the reason.
  virtual bool Validate() = 0;
  virtual void LoadFromRegistry(const std::string& serverName);
  virtual void SaveToRegistry(const std::string& serverName);
  virtual void LoadFromFile(const std::string& fileName, const std::string& section);
  virtual void SaveToFile(const std::string& fileName, const std::string& section);
  /// A short kind word ("Mongo").
  virtual std::string GetKind() const = 0;
  /// Takes the settings from command-line parameters (name=value texts).
  virtual void SetFromParams(const TStringList& params) = 0;
  /// The settings as command-line parameters.
  virtual std::string GetParamsText() const = 0;
  virtual std::string GetDisplayText() const { return std::string(); }

  /// GetRegistryKey + "\" + the server name with every "\" written as "//".
  std::string GetServerKey(const std::string& serverName) const;
  /// The saved servers in registry order, without "LastTime".
  void GetServerNames(TStringList& list) const;
  /// The value "Last" + kind + "Server"; empty when missing.
  std::string GetLastServer(const std::string& kind) const;
  void SetLastServer(const std::string& serverName, const std::string& kind);

  std::string Password;  ///< plain text in memory
  bool SavePassword = false;
  bool PasswordEncrypted = false;
  std::string ErrorText;
};

}  // namespace lds
