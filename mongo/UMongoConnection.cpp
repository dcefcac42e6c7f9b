// The connection of one side (logon settings and the open wire) and the database dictionary that
// lists databases and collections through it.
#include "mongo/UMongoConnection.h"

#include "core/ULog.h"
#include "mongo/UJsonBson.h"
#include "mongo/UJsonParser.h"
#include "mongo/UMongoAuth.h"
#include "mongo/UShellQuery.h"

namespace lds {

namespace {

// The "name" of each object in an array of a parsed reply, as text.
void AddNames(TJsonArray* items, TStringList& names) {
  // A reply without the expected array adds no names instead of failing, and so does an element
  // that is no object or has no "name".
  if (!items) return;
  for (int i = 0; i < items->Length(); ++i) {
    PJsonValue item = items->GetO(i);
    TJsonTableString* members = item ? item->MemberTable() : nullptr;
    PJsonValue name = members ? members->GetO("name") : nullptr;
    if (name) names.Add(name->ToText());
  }
}

// Null passes through, so calls can be nested: a missing outer member makes the inner lookup null
// as well.
PJsonValue Member(const PJsonValue& v, std::string_view name) {
  TJsonTableString* members = v ? v->MemberTable() : nullptr;
  return members ? members->GetO(name) : nullptr;
}

}  // namespace

// ---- TMongoConnection ----

TMongoConnection::~TMongoConnection() = default;

void TMongoConnection::Open() {
  wire_.reset();
  wire_ = std::make_unique<TMongoLink>(Database);
  wire_->Open(Host, Port);
  // Without both a user name and a password the wire stays unauthenticated. Close makes the same
  // test, so it logs out only where a logon was due.
  if (UserName.empty() || Password.empty()) return;
  try {
    AuthenticateCr(*wire_, UserName, Password);
  } catch (const std::exception&) {
    // The second mechanism runs on the same wire, after any failure of the first. If it fails too,
    // its error is the one the caller sees.
    try {
      AuthenticateScramSha1(*wire_, UserName, Password);
    } catch (const std::exception&) {
      wire_.reset();
      throw;  // as it came: the caller may tell a wrong password from a lost connection
    }
  }
}

void TMongoConnection::Close() {
  if (!wire_) return;
  // Logout talks to the server, so it must come before the wire is freed.
  if (!UserName.empty() && !Password.empty()) Logout(*wire_);
  wire_.reset();
}

// The null test shields Ping from a missing wire. A wait stopped by the user is raised from here,
// not answered as false.
bool TMongoConnection::IsConnected() { return wire_ && wire_->Ping(); }

std::string TMongoConnection::RunCommand(std::string_view jsonText) {
  // Logged before the wire is tested, so a command refused for want of a connection shows in the
  // log too.
  TLog::GetGlobalLogger()->Debug("RunCommand: " + std::string(jsonText));
  if (!wire_) throw EMongoNotConnected("not connected to the server");
  auto command = JsonToBsonDoc(jsonText);
  IBSONDocumentPtr reply;
  // Raises EMongoCommandError unless the reply's "ok" is 1, so only replies of commands that
  // succeeded are returned as JSON.
  wire_->RunWireCommand(command, reply);
  return BsonDocToJson(reply);
}

std::string TMongoConnection::GetBuildInfo() { return RunCommand("{\"buildInfo\": 1}"); }

std::string BuildInfoLines(const std::string& side, const std::string& buildInfo) {
  std::string version;
  try {
    PJsonValue member = Member(ParseJson(buildInfo), "version");
    if (member) version = member->ToText();
  } catch (const std::exception&) {
    // A reply that is no JSON object is shown as it came.
  }
  std::string pretty = PrettyJson(buildInfo), lines;
  for (size_t i = 0; i < pretty.size(); ++i) {
    // Adds a CR only where a line feed has none before it, so an existing CR LF is not doubled.
    if (pretty[i] == '\n' && (i == 0 || pretty[i - 1] != '\r')) lines += '\r';
    lines += pretty[i];
  }
  return side + " DB Version: " + (version.empty() ? "unknown" : version) + "\r\n" + side +
         " DB Build Information:\r\n" + lines;
}

// ---- TMongoDictionary ----

TMongoConnection& TMongoDictionary::Connection() const {
  if (!connection_) throw EMongoNotConnected("not connected to the server");
  return *connection_;
}

std::unique_ptr<TStringList> TMongoDictionary::GetDatabaseNames() {
  auto names = std::make_unique<TStringList>();
  PJsonValue reply = ParseJson(Connection().RunCommand("{ listDatabases: 1 }"));
  PJsonValue databases = Member(reply, "databases");
  AddNames(databases ? databases->ArrayItems() : nullptr, *names);
  return names;
}

// Answers from the connection's settings without asking the server, but still raises when no
// connection is set.
std::string TMongoDictionary::GetCurrentDatabase() const { return Connection().Database; }

std::unique_ptr<TStringList> TMongoDictionary::GetCollectionNames() {
  auto names = std::make_unique<TStringList>();
  PJsonValue reply = ParseJson(Connection().RunCommand("{ listCollections: 1 }"));
  // The names sit one level deeper than in listDatabases, under "cursor". No further batch is
  // fetched, so collections beyond the first batch are not listed.
  PJsonValue batch = Member(Member(reply, "cursor"), "firstBatch");
  AddNames(batch ? batch->ArrayItems() : nullptr, *names);
  return names;
}

}  // namespace lds
