// The MongoDB legacy wire protocol client: one connection bound to one database, and its cursors.
#include "mongo/UMongoLink.h"

#include <sys/socket.h>

#include <algorithm>
#include <climits>
#include <cstring>

#include "core/ByteReader.h"
#include "core/UApp.h"

namespace lds {

namespace {

constexpr size_t kReceivePiece = 65536;

int32_t Int32At(const TMemoryStream& s, size_t offset) {
  return static_cast<int32_t>(ReadLE32(s.DataString(), offset));
}

int64_t Int64At(const TMemoryStream& s, size_t offset) {
  return static_cast<int64_t>(ReadLE64(s.DataString(), offset));
}

}  // namespace

bool MongoOkIsOne(const Variant& v) { return v.IsNumeric() && v.ToDouble() == 1.0; }

void SaveBsonDocument(IBSONDocument& doc, TStream& stream) {
  auto* persist = dynamic_cast<IPersistStream*>(&doc);
  if (!persist) throw EIntfCastError();
  persist->Save(stream, false);
}

void LoadBsonDocument(IBSONDocument& doc, TStream& stream) {
  auto* persist = dynamic_cast<IPersistStream*>(&doc);
  if (!persist) throw EIntfCastError();
  persist->Load(stream);
}

// ---- TMongoLink ----

TMongoLink::TMongoLink(const std::string& databaseName)
    : socket_(std::make_unique<TTcpSocket>(AF_INET)), databaseName_(databaseName) {
  requestBuffer_.Reserve(65536);
}

TMongoLink::~TMongoLink() {
  try {
    if (!unsent_.empty() && socket_->Connected()) SendAll(unsent_.data(), unsent_.size());
  } catch (...) {
    // the server drops the cursors with the connection anyway
  }
}

void TMongoLink::Open(const std::string& host, int port) {
  socket_->Disconnect();
  // a socket that was shut down cannot connect again
  socket_ = std::make_unique<TTcpSocket>(AF_INET);
  socket_->ConnectTimeoutMs = ConnectTimeoutMs;
  socket_->TransferTimeoutMs = ReplyTimeoutMs;
  queue_.clear();  // replies awaited on the old connection never come
  unsent_.clear();
  LostReason_.clear();
  ++connectionNumber_;
  socket_->Connect(host, port);
  socket_->SetNoDelay(true);
  if (!socket_->Connected())
    throw EMongoConnectFailed("failed to connect to \"" + host + ":" + std::to_string(port) + "\"");
}

void TMongoLink::BeginMessage(int32_t opcode, int32_t flags, const std::string& collection) {
  if (!socket_->Connected()) FailNotConnected();
  requestBuffer_.Clear();
  WriteInt32(0);  // length, set when posted
  WriteInt32(0);  // request id, set when posted
  WriteInt32(0);  // response to
  WriteInt32(opcode);
  WriteInt32(flags);
  if (opcode != OP_KILL_CURSORS) WriteCString(databaseName_ + "." + collection);
}

void TMongoLink::WriteCString(const std::string& s) {
  if (s.find('\0') != std::string::npos) throw EMongoException("a name sent to the server contains a zero byte");
  requestBuffer_.Write(s.c_str(), s.size() + 1);
}

void TMongoLink::WriteInt32(int32_t v) { requestBuffer_.Write(&v, 4); }
void TMongoLink::WriteInt64(int64_t v) { requestBuffer_.Write(&v, 8); }

void TMongoLink::WriteDocument(const IBSONDocumentPtr& doc) {
  if (doc) {
    SaveBsonDocument(*doc, requestBuffer_);
  } else {
    static const char empty[5] = {5, 0, 0, 0, 0};
    requestBuffer_.Write(empty, 5);
  }
}

int32_t TMongoLink::PostRequest(TMemoryStream* replyStream) {
  const int32_t id = nextRequestId_;
  nextRequestId_ = id == INT32_MAX ? 1 : id + 1;
  if (replyStream) {
    auto free = std::find_if(queue_.begin(), queue_.end(), [](const TQueueEntry& e) { return e.RequestId == 0; });
    if (free == queue_.end()) {
      if (queue_.size() == queue_.capacity()) queue_.reserve(queue_.size() + 4);
      queue_.push_back({});
      free = queue_.end() - 1;
    }
    free->RequestId = id;
    free->Reply = replyStream;
  }
  const int32_t length = static_cast<int32_t>(requestBuffer_.Size());
  StoreLE32(requestBuffer_.Memory() + MsgLengthOffset, static_cast<uint32_t>(length));
  StoreLE32(requestBuffer_.Memory() + MsgRequestIdOffset, static_cast<uint32_t>(id));
  if (!replyStream) {
    // nothing awaits it (a cursor killed): it leaves with the next request, in the same send
    unsent_.append(requestBuffer_.Memory(), requestBuffer_.Size());
    return id;
  }
  if (unsent_.empty()) {
    SendAll(requestBuffer_.Memory(), requestBuffer_.Size());
  } else {
    std::string out = std::move(unsent_);
    unsent_.clear();
    out.append(requestBuffer_.Memory(), requestBuffer_.Size());
    SendAll(out.data(), out.size());
  }
  return id;
}

void TMongoLink::SendAll(const char* p, size_t left) {
  // the whole message must be on its way before the reply is awaited
  while (left > 0) {
    const size_t n = socket_->SendBuf(p, left);
    p += n;
    left -= n;
  }
}

void TMongoLink::FailAndDisconnect(const std::string& message, const std::string& reason) {
  // the stream is out of step with the replies: nothing after this can be read safely
  socket_->Disconnect();
  LostReason_ = reason.empty() ? message : reason;
  throw EMongoException(message);
}

void TMongoLink::FailClosed(bool midReply) {
  const std::string reason =
      std::string("the server closed the connection") + (midReply ? " in the middle of a reply" : "");
  FailAndDisconnect(reason + " (" + socket_->Peer() + ")", reason);
}

void TMongoLink::FailNotConnected() const {
  // A later request of the run is refused here: the user must still learn which server it was and why.
  std::string text = "not connected to the server";
  if (!socket_->Peer().empty()) text += " " + socket_->Peer();
  if (!LostReason_.empty()) text += " (the connection ended earlier: " + LostReason_ + ")";
  throw EMongoNotConnected(text);
}

void TMongoLink::ReceiveHeader(char* buffer, size_t count) {
  for (size_t have = 0; have < count;) {
    const size_t n = socket_->ReceiveBuf(buffer + have, count - have);
    if (n == 0) FailClosed(have > 0);
    have += n;
  }
}

void TMongoLink::ReadMsg(int32_t requestId) {
  auto awaitedEntry = [&] {
    return std::find_if(queue_.begin(), queue_.end(), [&](const TQueueEntry& e) { return e.RequestId == requestId; });
  };
  if (requestId == 0 || awaitedEntry() == queue_.end())
    throw EMongoException("a reply was awaited for a request that was never sent");
  for (;;) {
    // Looked up afresh: calls that a window let through while this one waited may have read its
    // reply, or added requests of their own.
    auto awaited = awaitedEntry();
    if (awaited == queue_.end()) throw EMongoException("the connection was opened again while a reply was awaited");
    if (!awaited->Reply) {  // its reply arrived while another was awaited
      awaited->RequestId = 0;
      return;
    }
    if (!socket_->Connected()) FailNotConnected();
    try {
      socket_->AwaitReadable([&] {
        auto entry = awaitedEntry();
        return entry == queue_.end() || !entry->Reply;
      });
    } catch (const EWaitStopped&) {
      ForgetRequest(requestId);  // the link stays usable: the late reply is read and dropped
      throw;
    }
    if (awaitedEntry() == queue_.end() || !awaitedEntry()->Reply) continue;
    if (!socket_->Connected()) FailNotConnected();
    // length, request id and response-to: enough to find whose reply this is
    char header[MsgOpCodeOffset];
    ReceiveHeader(header, sizeof header);
    const auto length = static_cast<int32_t>(LoadLE32(header + MsgLengthOffset));
    const auto responseTo = static_cast<int32_t>(LoadLE32(header + MsgResponseToOffset));
    if (length < MongoMinReplyLength || length > MongoMaxReplyLength)
      FailAndDisconnect("the server sent a reply that is not valid");
    auto entry = std::find_if(queue_.begin(), queue_.end(), [&](const TQueueEntry& e) {
      return e.RequestId != 0 && e.RequestId == responseTo && (e.Reply || e.Discard);
    });
    if (entry == queue_.end()) {
      SkipReplyBody(static_cast<size_t>(length) - sizeof header, false);
      throw EMongoTransferError("the server answered request " + std::to_string(responseTo) + ", which was never sent");
    }
    if (entry->Discard) {
      *entry = TQueueEntry{};
      SkipReplyBody(static_cast<size_t>(length) - sizeof header, true);
      continue;
    }
    TMemoryStream* reply = entry->Reply;
    entry->Reply = nullptr;
    const bool isAwaited = entry->RequestId == requestId;
    if (isAwaited) entry->RequestId = 0;
    reply->Clear();
    reply->Write(header, sizeof header);
    // grow with the data that arrives, not with what the length field claims
    size_t have = sizeof header;
    while (have < static_cast<size_t>(length)) {
      const size_t want = std::min(kReceivePiece, static_cast<size_t>(length) - have);
      reply->SetSize(have + want);
      const size_t n = socket_->ReceiveBuf(reply->Memory() + have, want);
      if (n == 0) {
        reply->SetSize(have);
        FailClosed(true);
      }
      have += n;
    }
    reply->SetSize(have);
    reply->Seek(ReplyDocumentsOffset, TSeekOrigin::soBeginning);
    if (isAwaited) return;
  }
}

void TMongoLink::SkipReplyBody(size_t count, bool raise) {
  char piece[4096];
  while (count > 0) {
    const size_t n = socket_->ReceiveBuf(piece, std::min(count, sizeof piece));
    if (n == 0) {
      if (!raise) return;
      FailClosed(true);
    }
    count -= n;
  }
}

void TMongoLink::ForgetReplyStream(const TMemoryStream* replyStream) {
  for (TQueueEntry& e : queue_)
    if (e.Reply == replyStream) e = TQueueEntry{};
}

void TMongoLink::ForgetRequest(int32_t requestId) {
  for (TQueueEntry& e : queue_) {
    if (e.RequestId != requestId || requestId == 0) continue;
    if (e.Reply || e.Discard) {
      e.Reply = nullptr;
      e.Discard = true;
    } else {
      e = TQueueEntry{};  // its reply is in already
    }
  }
}

void TMongoLink::Get(const std::string& collection, const IBSONDocumentPtr& query, IBSONDocumentPtr& result,
                     const IBSONDocumentPtr& projection) {
  BeginMessage(OP_QUERY, 0, collection);
  WriteInt32(0);
  WriteInt32(1);
  WriteDocument(query);
  if (projection) WriteDocument(projection);
  ReadMsg(PostRequest(&requestBuffer_));
  const int32_t flags = Int32At(requestBuffer_, ReplyFlagsOffset);
  if (flags & ReplyCursorNotFound) throw EMongoQueryError("the server no longer knows the query's cursor");
  if (Int32At(requestBuffer_, ReplyNumberReturnedOffset) == 0)
    throw EMongoQueryError("the server's reply holds no document");
  result = NewBsonDocument();
  LoadBsonDocument(*result, requestBuffer_);
  if (flags & ReplyQueryFailure)
    throw EMongoQueryError("the server refused the command: " + result->Get_Item("$err").ToString());
}

bool TMongoLink::Ping() {
  const std::string saved = databaseName_;
  databaseName_ = "admin";
  bool ok = false;
  try {
    IBSONDocumentPtr reply;
    Get("$cmd", BuildBsonDocument({Variant::FromString("ping"), Variant::FromInt(1)}), reply);
    ok = MongoOkIsOne(reply->Get_Item("ok"));
    LastPingError = ok ? "" : "the server's answer to ping is not ok";
  } catch (const EWaitStopped&) {
    // The person stopped the wait: no answer about the server, and nothing to log on again for.
    databaseName_ = saved;
    throw;
  } catch (const std::exception& e) {
    ok = false;
    LastPingError = e.what();
  } catch (...) {
    ok = false;
    LastPingError = "no answer to ping";
  }
  databaseName_ = saved;
  return ok;
}

void TMongoLink::RunWireCommand(const IBSONDocumentPtr& command, IBSONDocumentPtr& reply) {
  Get("$cmd", command, reply);
  if (MongoOkIsOne(reply->Get_Item("ok"))) return;
  std::string message;
  try {
    const auto items = command->ToVarArray();
    const std::string name = items.empty() ? std::string() : items.front().first;
    const Variant errmsg = reply->Get_Item("errmsg");
    if (errmsg.IsNull())
      message = "Unspecified error with \"" + name + "\"";
    else
      message = "Command \"" + name + "\" failed: " + errmsg.ToString();
  } catch (...) {
    message = "Command failed";
  }
  throw EMongoCommandError(message);
}

int32_t TMongoLink::CountDocuments(const std::string& collection) {
  IBSONDocumentPtr reply;
  RunWireCommand(BuildBsonDocument({Variant::FromString("count"), Variant::FromString(collection)}), reply);
  return static_cast<int32_t>(reply->Get_Item("n").ToInt64());
}

// ---- TMongoLinkQuery ----

TMongoLinkQuery::TMongoLinkQuery(TMongoLink& wire) : wire_(wire) { reply_->Reserve(65536); }

TMongoLinkQuery::~TMongoLinkQuery() {
  try {
    KillCursor();
  } catch (...) {
    // the connection is gone; the server drops its cursors with it
  }
  // a reply still awaited for this cursor must not be written into its freed stream
  if (awaitingReply_) wire_.ForgetReplyStream(reply_);
  DropReadAhead();
}

void TMongoLinkQuery::Query(const std::string& collection, const IBSONDocumentPtr& query, int32_t flags,
                            const IBSONDocumentPtr& projection) {
  KillCursor();
  int32_t id;
  {
    wire_.BeginMessage(OP_QUERY, flags, collection);
    wire_.WriteInt32(NumberToSkip);
    wire_.WriteInt32(NumberToReturn);
    wire_.WriteDocument(query);
    if (projection) wire_.WriteDocument(projection);
    awaitingReply_ = true;
    id = wire_.PostRequest(reply_);
  }
  ReadQueryReply(id);
  collection_ = collection;
}

void TMongoLinkQuery::ReadQueryReply(int32_t requestId) {
  wire_.ReadMsg(requestId);
  awaitingReply_ = false;
  cursorId_ = Int64At(*reply_, ReplyCursorIdOffset);
  batchCount_ = Int32At(*reply_, ReplyNumberReturnedOffset);
  batchIndex_ = 0;
  const int32_t flags = Int32At(*reply_, ReplyFlagsOffset);
  if (flags & ReplyCursorNotFound) throw EMongoQueryError("the server no longer knows the query's cursor");
  if (flags & ReplyQueryFailure) {
    batchCount_ = 0;
    auto error = NewBsonDocument();
    LoadBsonDocument(*error, *reply_);
    throw EMongoQueryError("the server refused the query: " + error->Get_Item("$err").ToString());
  }
}

bool TMongoLinkQuery::Next(const IBSONDocumentPtr& doc) {
  if (!doc) throw EMongoException("no document to read the reply into");
  bool more = batchIndex_ < batchCount_;
  if (!more) {
    if (cursorId_ == 0) return false;
    try {
      NextBatch();
    } catch (...) {
      doc->Clear();  // the document of the last batch must not be taken for the one that failed
      throw;
    }
    more = batchCount_ > 0;
  }
  if (more) {
    if (batchIndex_ == 0 && ReadAhead && cursorId_ != 0) PostReadAhead();
    ++NumberToSkip;
    ++batchIndex_;
    if (doc != loadDoc_) {  // the reader hands the same document for every record: cast it once
      loadDoc_ = doc;
      loadInto_ = dynamic_cast<IPersistStream*>(doc.get());
      if (!loadInto_) throw EIntfCastError();
      loadsOver_ = dynamic_cast<TBSONDocument*>(doc.get()) != nullptr;
    }
    // Our document's load leaves nothing of the one before it; another one is emptied first.
    if (!loadsOver_) doc->Clear();
    lastDocument_ = {};
    const int64_t start = reply_->Seek(0, TSeekOrigin::soCurrent);
    loadInto_->Load(*reply_);
    const int64_t end = reply_->Seek(0, TSeekOrigin::soCurrent);
    lastDocument_ = reply_->View().substr(static_cast<size_t>(start), static_cast<size_t>(end - start));
  }
  return more;
}

void TMongoLinkQuery::NextBatch() {
  if (aheadError_) {
    const std::exception_ptr error = aheadError_;
    aheadError_ = nullptr;
    std::rethrow_exception(error);
  }
  int32_t id;
  if (aheadId_ != 0) {
    id = aheadId_;
    aheadId_ = 0;
    reply_ = reply_ == &streams_[0] ? &streams_[1] : &streams_[0];
  } else {
    id = PostGetMore(reply_);
  }
  awaitingReply_ = true;
  ReadQueryReply(id);
}

int32_t TMongoLinkQuery::PostGetMore(TMemoryStream* replyStream) {
  wire_.BeginMessage(OP_GET_MORE, 0, collection_);
  wire_.WriteInt32(NumberToReturn);
  wire_.WriteInt64(cursorId_);
  return wire_.PostRequest(replyStream);
}

void TMongoLinkQuery::PostReadAhead() {
  if (aheadId_ != 0 || aheadError_) return;
  try {
    aheadId_ = PostGetMore(reply_ == &streams_[0] ? &streams_[1] : &streams_[0]);
  } catch (...) {
    // raised where the batch is needed, so that it names the document that could not be read
    aheadError_ = std::current_exception();
  }
}

void TMongoLinkQuery::DropReadAhead() {
  if (aheadId_ != 0) wire_.ForgetRequest(aheadId_);
  aheadId_ = 0;
  aheadError_ = nullptr;
}

void TMongoLinkQuery::KillCursor() {
  DropReadAhead();
  if (cursorId_ == 0) return;
  {
    wire_.BeginMessage(OP_KILL_CURSORS, 0, std::string());
    wire_.WriteInt32(1);
    wire_.WriteInt64(cursorId_);
    wire_.PostRequest(nullptr);
  }
  cursorId_ = 0;
}

}  // namespace lds
