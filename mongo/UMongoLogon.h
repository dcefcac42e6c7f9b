// The logon of one side: its connection, its settings and its dialog, and the three ways to log on
// (dialog, session file section, command-line parameters).
#pragma once

#include <memory>
#include <string>

#include "core/StringList.h"
#include "core/URttiUtil.h"
#include "mongo/UMongoConnection.h"
#include "mongo/UMongoLogonOption.h"

namespace lds {

/// What the logon needs of its dialog. The window layer's TMongoLogonForm implements it and
/// registers itself for creation by name under MongoLogonFormClassName.
class IMongoLogonForm : public TObject {
public:
  virtual void SetOption(TMongoLogonOption* option) = 0;
  /// Keeps the connection and loads the saved logons.
  virtual void SetConnection(TMongoConnection* connection) = 0;
  /// Caption, status "Not Connected." and the button "Connect".
  virtual void SetMode() = 0;
  virtual void ShowModal() = 0;
};

inline constexpr const char* MongoLogonFormClassName = "UMongoLogonForm.TMongoLogonForm";

class TMongoLogon {
public:
  TMongoLogon();
  virtual ~TMongoLogon();
  TMongoLogon(const TMongoLogon&) = delete;
  TMongoLogon& operator=(const TMongoLogon&) = delete;
  virtual const char* ClassName() const { return "TMongoLogon"; }

  TMongoLogonOption* GetLogonOption() const { return Option.get(); }
  TMongoConnection* GetConnection() const { return Connection.get(); }
  /// Loads the section, opens the connection; an open failure raises
  /// "Can not log on to database <Database> with the logon of the session file: <message>".
  bool LogonFromIni(const std::string& fileName, const std::string& section);
  /// Takes the parameters, opens the connection; an open failure raises
  /// "Can not log on to database <Database> with the logon given on the command line: <message>".
  bool LogonFromParams(const TStringList& params);
  /// Shows the logon dialog modally.
  bool LogonByDialog();
  void Logoff() { Connection->Close(); }
  bool IsConnected() { return Connection->IsConnected(); }

  std::unique_ptr<TMongoConnection> Connection;
  /// Made at the first dialog logon, so that a command-line run never creates a window.
  std::unique_ptr<IMongoLogonForm> Form;
  std::unique_ptr<TMongoLogonOption> Option;

private:
  /// Opens the connection; a failure raises the reason after the database and how the logon was given.
  bool OpenWithPrefix(const std::string& how);
};

}  // namespace lds
