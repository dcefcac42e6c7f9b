// The MongoDB legacy wire protocol client: one connection bound to one database, and its cursors.
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/SysUtils.h"
#include "mongo/UBSONDocument.h"
#include "core/Streams.h"
#include "mongo/UTcpSocket.h"

namespace lds {

class EMongoException : public Exception {
public:
  using Exception::Exception;
  const char* ClassName() const override { return "EMongoException"; }
};
class EMongoConnectFailed : public EMongoException {
public:
  using EMongoException::EMongoException;
  const char* ClassName() const override { return "EMongoConnectFailed"; }
};
class EMongoNotConnected : public EMongoException {
public:
  using EMongoException::EMongoException;
  const char* ClassName() const override { return "EMongoNotConnected"; }
};
class EMongoTransferError : public EMongoException {
public:
  using EMongoException::EMongoException;
  const char* ClassName() const override { return "EMongoTransferError"; }
};
class EMongoQueryError : public EMongoException {
public:
  using EMongoException::EMongoException;
  const char* ClassName() const override { return "EMongoQueryError"; }
};
class EMongoCommandError : public EMongoException {
public:
  using EMongoException::EMongoException;
  const char* ClassName() const override { return "EMongoCommandError"; }
};

using IBSONDocumentPtr = std::shared_ptr<IBSONDocument>;

/// Wire opcodes.
enum : int32_t { OP_REPLY = 1, OP_QUERY = 2004, OP_GET_MORE = 2005, OP_KILL_CURSORS = 2007 };

/// Offsets in a message: the standard header, then the fields of an OP_REPLY.
enum : size_t {
  MsgLengthOffset = 0,
  MsgRequestIdOffset = 4,
  MsgResponseToOffset = 8,
  MsgOpCodeOffset = 12,
  MsgHeaderSize = 16,
  ReplyFlagsOffset = 16,
  ReplyCursorIdOffset = 20,
  ReplyStartingFromOffset = 28,
  ReplyNumberReturnedOffset = 32,
  ReplyDocumentsOffset = 36,
};

/// OP_REPLY response flags.
enum : int32_t { ReplyCursorNotFound = 1, ReplyQueryFailure = 2 };

/// The smallest and largest reply accepted: a bare OP_REPLY header, and 48 MiB.
constexpr int32_t MongoMinReplyLength = ReplyDocumentsOffset;
constexpr int32_t MongoMaxReplyLength = 48 * 1024 * 1024;

/// One TCP connection to one MongoDB server, bound to one database name.
/// A link and its cursors belong to one thread: nothing here locks, since requests share one
/// buffer and replies one socket, and a lock per call would not make interleaved cursors safe.
class TMongoLink {
public:
  explicit TMongoLink(const std::string& databaseName);
  ~TMongoLink();  ///< sends what still waits to be sent
  TMongoLink(const TMongoLink&) = delete;
  TMongoLink& operator=(const TMongoLink&) = delete;

  /// Connects to host:port with TCP no-delay on.
  void Open(const std::string& host, int port);
  /// One OP_QUERY round trip (skip 0, return 1); the result is the first document of the reply.
  void Get(const std::string& collection, const IBSONDocumentPtr& query, IBSONDocumentPtr& result,
           const IBSONDocumentPtr& projection = nullptr);
  /// True when {ping: 1} on "admin" answers ok = 1; false on any exception, whose message then
  /// stays in LastPingError, but a wait the person stopped (EWaitStopped), which is raised.
  bool Ping();
  std::string LastPingError;
  /// Why this link closed its connection, in plain words ("the server closed the connection"); empty
  /// while it did not.
  const std::string& LostReason() const { return LostReason_; }
  /// Runs a command on "$cmd" of the wire's database and checks its "ok".
  void RunWireCommand(const IBSONDocumentPtr& command, IBSONDocumentPtr& reply);
  /// The command {count: collection}: the reply's "n".
  int32_t CountDocuments(const std::string& collection);

  // Steps shared with the cursor.
  void BeginMessage(int32_t opcode, int32_t flags, const std::string& collection);
  void WriteCString(const std::string& s);
  void WriteInt32(int32_t v);
  void WriteInt64(int64_t v);
  void WriteDocument(const IBSONDocumentPtr& doc);  ///< the empty document when none
  /// Sends the built request; the reply, when one is awaited, goes to `replyStream`. A request
  /// that awaits no reply is held and sent together with the next one that does.
  int32_t PostRequest(TMemoryStream* replyStream);
  /// Reads replies until the one to `requestId` is in its stream, positioned at the first document.
  void ReadMsg(int32_t requestId);
  /// Frees the queue entries whose reply would go to `replyStream` (its owner is going away after a
  /// failure); a late reply to them is then an unexpected response.
  void ForgetReplyStream(const TMemoryStream* replyStream);
  /// Gives up the reply to `requestId` (a get-more read ahead that is no longer wanted): when it
  /// arrives it is read and dropped; when it is in already, its entry is freed.
  void ForgetRequest(int32_t requestId);

  /// Longest wait for the connection and for each piece of a reply (and of a send), in milliseconds.
  int ConnectTimeoutMs = 30 * 1000;
  int ReplyTimeoutMs = 10 * 60 * 1000;

  const std::string& DatabaseName() const { return databaseName_; }
  void SetDatabaseName(const std::string& name) { databaseName_ = name; }
  int32_t NextRequestId() const { return nextRequestId_; }
  void SetNextRequestId(int32_t id) { nextRequestId_ = id; }
  size_t QueueCapacity() const { return queue_.size(); }
  TTcpSocket& Socket() { return *socket_; }
  /// Counts the connections made: a cursor id of one connection means nothing on the next.
  uint64_t ConnectionNumber() const { return connectionNumber_; }
  /// The bytes of the request being built (or of the last reply to Get).
  const TMemoryStream& RequestBuffer() const { return requestBuffer_; }

private:
  struct TQueueEntry {
    int32_t RequestId = 0;
    TMemoryStream* Reply = nullptr;
    bool Discard = false;  ///< nobody awaits the reply any more: read it and drop it
  };
  /// Reads and drops the rest of a reply; a closed connection raises only when `raise`.
  void SkipReplyBody(size_t count, bool raise);
  /// Reads a reply's header; a close before its first byte is one between replies, after it one
  /// in the middle of a reply.
  void ReceiveHeader(char* buffer, size_t count);
  void SendAll(const char* bytes, size_t count);
  /// Disconnects and raises `message`; `reason` (else the message) is kept for later requests.
  [[noreturn]] void FailAndDisconnect(const std::string& message, const std::string& reason = {});
  /// The server closed the connection, between two replies or in the middle of one.
  [[noreturn]] void FailClosed(bool midReply);
  /// A request on a closed connection: names the server and why the connection ended, when known.
  [[noreturn]] void FailNotConnected() const;

  std::unique_ptr<TTcpSocket> socket_;
  TMemoryStream requestBuffer_;
  std::string databaseName_;
  std::vector<TQueueEntry> queue_;
  std::string unsent_;  ///< requests that await no reply, held for the next send
  int32_t nextRequestId_ = 1;
  uint64_t connectionNumber_ = 0;
  std::string LostReason_;  ///< why this link closed its connection ("" when it did not)
};

/// One server-side cursor on a wire.
class TMongoLinkQuery {
public:
  explicit TMongoLinkQuery(TMongoLink& wire);
  ~TMongoLinkQuery();  ///< kills an open cursor first
  TMongoLinkQuery(const TMongoLinkQuery&) = delete;
  TMongoLinkQuery& operator=(const TMongoLinkQuery&) = delete;

  void Query(const std::string& collection, const IBSONDocumentPtr& query, int32_t flags,
             const IBSONDocumentPtr& projection);
  /// True with the next document loaded into `doc`, false at the end.
  bool Next(const IBSONDocumentPtr& doc);
  void KillCursor();

  int32_t NumberToReturn = 0;  ///< batch size of the query and of every get-more (0: the server's)
  int32_t NumberToSkip = 0;
  /// When on, the get-more of the next batch is sent as soon as a batch is started, so the server
  /// answers while this batch is used; a failure still surfaces where that batch is needed.
  bool ReadAhead = false;
  int64_t CursorId() const { return cursorId_; }
  /// Documents in the latest reply.
  int32_t BatchCount() const { return batchCount_; }
  /// The bytes of the document the latest Next loaded (valid until the next Next).
  std::string_view LastDocument() const { return lastDocument_; }
  /// Asks for the next batch now when ReadAhead is on, the cursor is open and none is asked for:
  /// a cursor whose current batch was begun before ReadAhead was set.
  void StartReadAhead() {
    if (ReadAhead && cursorId_ != 0) PostReadAhead();
  }

private:
  void ReadQueryReply(int32_t requestId);
  /// The next batch into reply_: the one read ahead, else asked for now.
  void NextBatch();
  int32_t PostGetMore(TMemoryStream* replyStream);
  void PostReadAhead();
  void DropReadAhead();

  TMongoLink& wire_;
  TMemoryStream streams_[2];  ///< the batch being read and the one read ahead
  TMemoryStream* reply_ = &streams_[0];
  int32_t aheadId_ = 0;            ///< request id of the get-more read ahead, 0 when none
  std::exception_ptr aheadError_;  ///< why posting it failed, raised when its batch is needed
  int32_t batchIndex_ = 0;
  int32_t batchCount_ = 0;
  std::string collection_;
  int64_t cursorId_ = 0;
  bool awaitingReply_ = false;  ///< a request of this cursor is queued and its reply not read
  IBSONDocumentPtr loadDoc_;    ///< the document of the latest Next, held
  IPersistStream* loadInto_ = nullptr;
  bool loadsOver_ = false;  ///< loadInto_ is a TBSONDocument
  std::string_view lastDocument_;
};

/// True when the value is a number equal to 1 (so 1.0 counts).
bool MongoOkIsOne(const Variant& v);
/// Saves a document into a stream through its codec.
void SaveBsonDocument(IBSONDocument& doc, TStream& stream);
/// Loads a document from a stream through its codec.
void LoadBsonDocument(IBSONDocument& doc, TStream& stream);

}  // namespace lds
