// Reads the result of shell text a piece at a time, so a window can show a sample or fill a long
// result without blocking until the whole result has arrived.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "mongo/UMongoLink.h"

namespace lds {

class TMongoConnection;

class TMongoShellFetch {
public:
  TMongoShellFetch();
  ~TMongoShellFetch();

  /// Starts the text on the wire. A find opens a cursor that asks the server for `batchSize`
  /// documents at a time (0: the server's own batch); any other text is evaluated at once and its
  /// reply is kept in Reply.
  void Start(TMongoLink& wire, const std::string& text, int batchSize);
  /// Appends up to `count` more documents as indented JSON; false once the result is complete
  /// (no more documents, or the text's ".limit(" reached). The cursor is closed then.
  bool Fetch(int count, std::vector<std::string>& out);
  /// Ends an unfinished find: the server's cursor is killed.
  void Stop();

  bool IsFind = false;
  /// Why an unfinished find was ended from outside (its connection closed or opened again).
  std::string StopReason;
  bool Done = true;
  int Count = 0;           ///< documents fetched so far
  int Limit = 0;           ///< the text's ".limit(" count, 0 for none
  std::string Collection;  ///< the find's collection
  std::string Reply;       ///< the evaluated reply of a text that is no find

private:
  friend void StopShellFetches(const TMongoLink* wire, const std::string& reason);
  std::unique_ptr<TMongoLinkQuery> Cursor;
  const TMongoLink* Wire = nullptr;
  IBSONDocumentPtr Record;
};

/// Ends every unfinished find on the wire while the wire still exists: a cursor must not outlive
/// its wire. Called before a connection closes or is opened again.
void StopShellFetches(const TMongoLink* wire, const std::string& reason);

/// Documents of the text, at most `cap` of them, read in one batch of that size: a sample never
/// makes the server send more than it shows. Gives the number of documents; an evaluated text
/// gives 0 and its reply as the only line.
int ReadShellSample(TMongoLink& wire, const std::string& text, int cap, std::vector<std::string>& lines);

/// How many documents a window shows: "First 10 Records" when the read stopped at what the window
/// shows at most (`first`: more may follow), "3 Records" otherwise (`word`: "Records" or "records").
std::string ShownCountText(int count, bool first, const std::string& word);

/// The open wire of a source connection; a connection whose server went away is opened again.
TMongoLink& SourceWire(TMongoConnection& connection);

/// A read of the source that failed for its connection, logging on again too: the text says what
/// happened and what the person does once the server answers.
class ESourceConnectionLost : public Exception {
public:
  using Exception::Exception;
  const char* ClassName() const override { return "ESourceConnectionLost"; }
};
/// "The connection to MongoDB server <host>:<port> is lost: <lost>. Logging on again failed:
/// <failure>. Once the server answers, <advice>."
std::string ConnectionLostText(const TMongoConnection& connection, const std::string& lost, const std::string& failure,
                               const std::string& advice);
/// Runs a read through the source connection. A connection the server closed (a server restarted)
/// is logged on again and the read made once more, as Next does; a read that still fails for the
/// connection raises ESourceConnectionLost, whose advice is `retry` (what the person does again).
void ReadFromSource(TMongoConnection& connection, const std::string& retry,
                    const std::function<void(TMongoLink&)>& read);
/// "MongoDB server <host>:<port>: <failure>", the message of a failed read on a page.
std::string ServerFailureText(const TMongoConnection* connection, const std::string& failure);
/// A lost or refused connection, as against an error the server answered (a bad query).
bool IsConnectionFailure(const std::exception& failure);
/// The message of a failed read: a lost or refused connection names the server, an error the
/// server answered (a bad query) is its own text.
std::string ReadFailureText(const TMongoConnection* connection, const std::exception& failure);
/// The failure's text without the server's address, for a message that names the server itself:
/// "Connection refused (127.0.0.1:27017)" gives "Connection refused"; a request refused because the
/// connection had ended gives why it ended.
std::string ReasonWithoutServer(const TMongoConnection& connection, const std::exception& failure);
/// The source connection of the window, or a "not logged on" error.
TMongoConnection& SourceConnection();

}  // namespace lds
