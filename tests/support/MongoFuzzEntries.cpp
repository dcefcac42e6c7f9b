// Shared entries of the MongoDB client's fuzz targets.
#include "MongoFuzzEntries.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "mongo/UBSONDocument.h"
#include "mongo/UJsonBson.h"
#include "mongo/UJsonParser.h"
#include "mongo/UMongoLink.h"

namespace lds::fuzz {

void ReadBsonDocument(const uint8_t* data, size_t size) {
  TBSONDocument doc;
  try {
    doc.LoadFromBuffer(reinterpret_cast<const char*>(data), size);
  } catch (const EBSONException&) {
    return;
  } catch (const EInvalidOperation&) {
    return;
  }
  std::string once, twice;
  try {
    doc.SaveToBytes(once);
  } catch (const EBSONException&) {
    return;  // a text shaped like a special form that cannot be written as one (a zero byte in a pattern)
  }
  TBSONDocument again;
  again.LoadFromBuffer(once.data(), once.size());
  again.SaveToBytes(twice);
  if (once != twice) std::abort();
}

namespace {

// A loopback listener that answers the first request of one connection with the given bytes, then
// closes, so a client waiting for more sees the end of the stream instead of hanging.
class TOneAnswerServer {
public:
  explicit TOneAnswerServer(std::string answer) : answer_(std::move(answer)) {
    listen_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(listen_, reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(listen_, 1) != 0 ||
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
      std::abort();  // the machine, not the input: no loopback
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~TOneAnswerServer() {
    ::shutdown(listen_, SHUT_RDWR);
    thread_.join();
    ::close(listen_);
  }
  int Port() const { return port_; }

private:
  void Serve() {
    const int fd = ::accept(listen_, nullptr, nullptr);
    if (fd < 0) return;
    char header[4];
    if (::recv(fd, header, 4, MSG_WAITALL) == 4) {
      int32_t length;
      std::memcpy(&length, header, 4);
      std::string rest(length > 4 && length < (1 << 20) ? length - 4 : 0, '\0');
      if (rest.empty() || ::recv(fd, rest.data(), rest.size(), MSG_WAITALL) == static_cast<ssize_t>(rest.size()))
        (void)::send(fd, answer_.data(), answer_.size(), MSG_NOSIGNAL);
    }
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
  }

  std::string answer_;
  int listen_ = -1;
  int port_ = 0;
  std::thread thread_;
};

}  // namespace

void ReadWireReply(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return;
  TOneAnswerServer server(std::string(reinterpret_cast<const char*>(data), size));
  try {
    TMongoLink link("fuzz");
    link.Open("127.0.0.1", server.Port());
    link.SetNextRequestId(1);  // kept replies answer request 1
    TMongoLinkQuery cursor(link);
    cursor.Query("fuzz.c", NewBsonDocument(), 0, nullptr);
    auto doc = NewBsonDocument();
    for (int i = 0; i < 100000 && cursor.Next(doc); ++i) {
    }
  } catch (const Exception&) {
  }
}

void ReadJsonText(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    PJsonValue value = ParseJson(text);
    TJsonTextWriterString out;
    if (value) value->WriteTo(out, true, true, 0);
  } catch (const Exception&) {
  }
  try {
    auto doc = JsonToBsonDoc(text);
    BsonDocToJson(doc);
  } catch (const Exception&) {
  }
}

}  // namespace lds::fuzz
