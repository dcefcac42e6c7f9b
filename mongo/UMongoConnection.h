// The connection of one side (logon settings and the open wire) and the database dictionary that
// lists databases and collections through it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/StringList.h"
#include "mongo/UMongoLink.h"

namespace lds {

/// Logon settings of one server and its open, authenticated wire.
class TMongoConnection {
public:
  TMongoConnection() = default;
  ~TMongoConnection();
  TMongoConnection(const TMongoConnection&) = delete;
  TMongoConnection& operator=(const TMongoConnection&) = delete;

  /// Connects and authenticates (MONGODB-CR, else SCRAM-SHA-1); raises on failure.
  void Open();
  /// Logs out (with user name and password) and frees the wire.
  void Close();
  /// True when a wire exists and answers a ping.
  bool IsConnected();
  /// Why the last IsConnected answered false.
  std::string PingError() const { return wire_ ? wire_->LastPingError : "not connected"; }
  /// Runs a command given as JSON text on the connection's database; the reply as compact JSON.
  std::string RunCommand(std::string_view jsonText);
  std::string GetBuildInfo();

  /// The open wire, or null.
  TMongoLink* Wire() const { return wire_.get(); }

  std::string Host;
  int32_t Port = 27017;
  std::string Database;
  std::string UserName;
  std::string Password;

private:
  std::unique_ptr<TMongoLink> wire_;
};

/// Lists databases and collections through a connection (not owned).
class TMongoDictionary {
public:
  void SetConnection(TMongoConnection* connection) { connection_ = connection; }
  /// The "name" of each element of listDatabases' "databases", in the server's order.
  std::unique_ptr<TStringList> GetDatabaseNames();
  std::string GetCurrentDatabase() const;
  /// The "name" of each element of listCollections' first batch, in the server's order.
  std::unique_ptr<TStringList> GetCollectionNames();

private:
  TMongoConnection& Connection() const;
  TMongoConnection* connection_ = nullptr;
};

/// The server's build information as lines a person reads, joined by CR LF: "<side> DB Version: 6.0.5",
/// then "<side> DB Build Information:" and the reply's members indented, one a line.
std::string BuildInfoLines(const std::string& side, const std::string& buildInfo);

}  // namespace lds
