// One blocking IPv4 TCP client socket: connect, send, receive, orderly shutdown.
#include "mongo/UTcpSocket.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace lds {

TTcpSocket::TTcpSocket(int addressFamily) : family_(addressFamily) {
  handle_ = ::socket(family_, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (handle_ < 0) RaiseLastError(errno, "");
}

TTcpSocket::~TTcpSocket() {
  if (handle_ >= 0) ::close(handle_);
}

void TTcpSocket::RaiseLastError(int err, const std::string& context) {
  std::string msg = std::strerror(err);
  if (!context.empty()) msg += " (" + context + ")";
  throw ETcpSocketError(msg);
}

void TTcpSocket::FailTransfer(int err) {
  // the owner sees a failed transfer as a closed connection
  Disconnect();
  RaiseLastError(err, "");
}

void TTcpSocket::Connect(const std::string& host, int port) {
  // Every host goes through the resolver; dotted addresses come back unchanged without a lookup.
  addrinfo hints{};
  hints.ai_family = family_;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  const int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
  if (rc != 0 || !found) {
    std::string msg = rc == EAI_SYSTEM ? std::strerror(errno) : gai_strerror(rc);
    if (found) ::freeaddrinfo(found);
    throw ETcpSocketError(msg + " (" + host + ")");
  }
  sockaddr_storage addr{};
  const socklen_t len = found->ai_addrlen;
  std::memcpy(&addr, found->ai_addr, std::min<size_t>(len, sizeof addr));
  ::freeaddrinfo(found);
  int r;
  do {
    r = ::connect(handle_, reinterpret_cast<sockaddr*>(&addr), len);
  } while (r != 0 && errno == EINTR);
  if (r != 0) RaiseLastError(errno, host + ":" + service);
  connected_ = true;
}

size_t TTcpSocket::SendBuf(const void* bytes, size_t count) {
  ssize_t n;
  do {
    n = ::send(handle_, bytes, count, MSG_NOSIGNAL);
  } while (n < 0 && errno == EINTR);
  if (n < 0) FailTransfer(errno);
  return static_cast<size_t>(n);
}

size_t TTcpSocket::ReceiveBuf(void* buffer, size_t size) {
  ssize_t n;
  do {
    n = ::recv(handle_, buffer, size, 0);
  } while (n < 0 && errno == EINTR);
  if (n < 0) FailTransfer(errno);
  return static_cast<size_t>(n);
}

void TTcpSocket::Disconnect() {
  if (!connected_) return;
  connected_ = false;
  ::shutdown(handle_, SHUT_RDWR);
}

void TTcpSocket::SetNoDelay(bool on) {
  const int v = on ? 1 : 0;
  if (::setsockopt(handle_, IPPROTO_TCP, TCP_NODELAY, &v, sizeof v) != 0) RaiseLastError(errno, "");
}

}  // namespace lds
