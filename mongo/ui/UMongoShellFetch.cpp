// Piecewise reading of shell-text results and the sample reads of the source pages.
#include "mongo/ui/UMongoShellFetch.h"

#include <algorithm>
#include <typeinfo>

#include "mongo/UJsonBson.h"
#include "mongo/UMongoObjectFactory.h"
#include "mongo/UMongoReader.h"
#include "mongo/UTcpSocket.h"
#include "mongo/UMongoConnection.h"
#include "mongo/UShellQuery.h"

namespace lds {
namespace {

// The finds with an open cursor, so the owner of a wire can end them before the wire goes.
std::vector<TMongoShellFetch*>& OpenFetches() {
  // Holds plain pointers: each fetch has to leave the list before it dies, which Stop does and the
  // destructor ensures. There is no lock, so fetches belong on one thread.
  static std::vector<TMongoShellFetch*> fetches;
  return fetches;
}

}  // namespace

TMongoShellFetch::TMongoShellFetch() = default;
TMongoShellFetch::~TMongoShellFetch() { Stop(); }

// A command is run to its end here and leaves Done set, so Fetch then has nothing to give. A find
// only gets its cursor prepared; its documents come through Fetch.
void TMongoShellFetch::Start(TMongoLink& wire, const std::string& text, int batchSize) {
  Stop();
  Count = 0;
  Reply.clear();
  StopReason.clear();
  IsFind = IsShellFind(text);
  if (!IsFind) {
    Done = true;
    Reply = EvalShellText(wire, text);
    return;
  }
  TShellFind find = ReadShellFind(text);
  // Zero or less means no limit. With batches of 200, a limit of 50 asks for 50 documents, while a
  // limit of 500 or none asks for 200.
  Limit = find.Limit;
  Collection = find.Collection;
  Cursor = std::make_unique<TMongoLinkQuery>(wire);
  Wire = &wire;
  OpenFetches().push_back(this);
  // No batch beyond the limit: the server would send documents nobody reads.
  Cursor->NumberToReturn = Limit > 0 && (batchSize <= 0 || Limit < batchSize) ? Limit : batchSize;
  Record = NewBsonDocument();
  Done = false;
  // The fetch already has a cursor and is in the open list, so a failure has to go through Stop,
  // which takes both back.
  try {
    PrepareShellQuery(*Cursor, text);
  } catch (...) {
    Stop();
    throw;
  }
}

// Appends up to `count` documents to `out` and returns whether more may follow. With a limit of 25
// and steps of 20, the first call adds 20 and returns true, the second adds 5 and returns false.
bool TMongoShellFetch::Fetch(int count, std::vector<std::string>& out) {
  if (Done) return false;
  try {
    for (int i = 0; i < count; ++i) {
      Record = NewBsonDocument();  // a document of its own shows its own field order
      if ((Limit > 0 && Count >= Limit) || !Cursor->Next(Record)) {
        Stop();
        return false;
      }
      out.push_back(BsonDocToShellText(Record));
      ++Count;
    }
  } catch (const std::exception& e) {
    // Collection, Count and Record survive Stop, so the failure can still name its document: Count
    // is not yet raised, so with 2 read it is number 3.
    Stop();
    // A value that cannot be read is the data's fault: said as a run says it, where it is.
    if (dynamic_cast<const TBSONFailurePlace*>(&e)) RaiseDocumentReadFailure(Collection, Count + 1, Record, e);
    throw;
  } catch (...) {
    Stop();
    throw;
  }
  // When the limit is reached on the last turn of the loop, the cursor is closed now rather than
  // by another call.
  if (Limit > 0 && Count >= Limit) Stop();
  return !Done;
}

// Can be called repeatedly. The wire has to be still there, because ending the cursor uses it;
// Count, Reply and StopReason stay for whoever shows the result.
void TMongoShellFetch::Stop() {
  Done = true;
  if (!Cursor) return;
  Cursor.reset();  // kills the server's cursor when it is still open
  Wire = nullptr;
  auto& open = OpenFetches();
  open.erase(std::remove(open.begin(), open.end(), this), open.end());
}

void StopShellFetches(const TMongoLink* wire, const std::string& reason) {
  // A copy, because Stop removes the fetch from the list being walked.
  std::vector<TMongoShellFetch*> open = OpenFetches();
  for (TMongoShellFetch* fetch : open) {
    if (fetch->Wire != wire) continue;
    fetch->StopReason = reason;
    fetch->Stop();
  }
}

int ReadShellSample(TMongoLink& wire, const std::string& text, int cap, std::vector<std::string>& lines) {
  lines.clear();
  TMongoShellFetch fetch;
  fetch.Start(wire, text, cap);
  // A command gives one line but a count of 0, as it read no documents.
  if (!fetch.IsFind) {
    lines.push_back(fetch.Reply);
    return 0;
  }
  fetch.Fetch(cap, lines);
  return fetch.Count;
}

std::string ShownCountText(int count, bool first, const std::string& word) {
  return std::string(first ? "First " : "") + std::to_string(count) + " " + word;
}

TMongoLink& SourceWire(TMongoConnection& connection) {
  if (!connection.Wire() || !connection.Wire()->Socket().Connected()) {
    // Comes before Open, while the old wire still exists for the cursors on it. A null wire
    // matches no fetch in the list.
    StopShellFetches(connection.Wire(), "The connection was opened again; the fetch stopped. ");
    connection.Open();
  }
  return *connection.Wire();
}

std::string ConnectionLostText(const TMongoConnection& connection, const std::string& lost, const std::string& failure,
                               const std::string& advice) {
  const std::string server = connection.Host + ":" + std::to_string(connection.Port);
  return "The connection to MongoDB server " + server + " is lost" +
         (lost.empty() ? ", and logging on again failed: " : ": " + lost + ". Logging on again failed: ") + failure +
         ". Once the server answers, " + advice + ".";
}

// Tries `read` at most twice: on the open connection, and again after logging on if the connection
// ended meanwhile. `read` therefore has to start afresh each time. A failure with the connection
// still open is passed on unchanged.
void ReadFromSource(TMongoConnection& connection, const std::string& retry,
                    const std::function<void(TMongoLink&)>& read) {
  auto open = [&] { return connection.Wire() && connection.Wire()->Socket().Connected(); };
  // Why the connection ended, when the wire knows: said once, whatever logging on again gives.
  std::string lost = connection.Wire() ? connection.Wire()->LostReason() : std::string();
  if (open()) {
    try {
      read(*connection.Wire());
      return;
    } catch (const std::exception& e) {
      // Only a connection that ended is made again; a failure the server answered is the read's own.
      if (!IsConnectionFailure(e) || open()) throw;
      lost = ReasonWithoutServer(connection, e);
    }
  }
  std::string failure;
  try {
    read(SourceWire(connection));
    return;
  } catch (const std::exception& e) {
    // The new connection works but the read failed by itself, so that failure is the one to
    // report.
    if (!IsConnectionFailure(e)) throw;
    failure = ReasonWithoutServer(connection, e);
  }
  throw ESourceConnectionLost(ConnectionLostText(connection, lost, failure, retry + " to log on again"));
}

std::string ServerFailureText(const TMongoConnection* connection, const std::string& failure) {
  std::string server = connection ? connection->Host + ":" + std::to_string(connection->Port) : "(not logged on)";
  return "MongoDB server " + server + ": " + failure;
}

// The casts also accept derived classes. The typeid test takes EMongoException itself only, so a
// class derived from it does not count unless it is named above.
bool IsConnectionFailure(const std::exception& failure) {
  return dynamic_cast<const ETcpSocketError*>(&failure) || dynamic_cast<const EMongoConnectFailed*>(&failure) ||
         dynamic_cast<const EMongoNotConnected*>(&failure) || dynamic_cast<const EMongoTransferError*>(&failure) ||
         typeid(failure) == typeid(EMongoException);
}

std::string ReadFailureText(const TMongoConnection* connection, const std::exception& failure) {
  // This text already names the server, which would otherwise be said twice.
  if (dynamic_cast<const ESourceConnectionLost*>(&failure)) return failure.what();
  return IsConnectionFailure(failure) ? ServerFailureText(connection, failure.what()) : failure.what();
}

std::string ReasonWithoutServer(const TMongoConnection& connection, const std::exception& failure) {
  const TMongoLink* wire = connection.Wire();
  if (dynamic_cast<const EMongoNotConnected*>(&failure) && wire && !wire->LostReason().empty())
    return wire->LostReason();
  std::string text = failure.what();
  const std::string server = connection.Host + ":" + std::to_string(connection.Port);
  // Drops each mention of the server, as the surrounding message names it: "timeout (db1:27017)"
  // becomes "timeout".
  for (const std::string& named : {" (" + server + ")", " \"" + server + "\"", " " + server})
    for (size_t at; (at = text.find(named)) != std::string::npos;) text.erase(at, named.size());
  return text;
}

TMongoConnection& SourceConnection() {
  TMongoConnection* connection = SourceMongoObjectFactory ? SourceMongoObjectFactory->GetConnection() : nullptr;
  if (!connection) throw EMongoNotConnected("not logged on");
  return *connection;
}

}  // namespace lds
