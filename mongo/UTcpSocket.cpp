// One blocking IPv4 TCP client socket: connect, send, receive, orderly shutdown.
#include "mongo/UTcpSocket.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstring>

#include "core/SysUtils.h"
#include "core/UApp.h"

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
  peer_ = host + ":" + service;
  // Connect without blocking so that the wait can be bounded, then go back to blocking calls.
  const int flags = ::fcntl(handle_, F_GETFL);
  if (flags < 0 || ::fcntl(handle_, F_SETFL, flags | O_NONBLOCK) != 0) RaiseLastError(errno, peer_);
  int r;
  do {
    r = ::connect(handle_, reinterpret_cast<sockaddr*>(&addr), len);
  } while (r != 0 && errno == EINTR);
  if (r != 0 && errno != EINPROGRESS) RaiseLastError(errno, peer_);
  if (r != 0) {
    WaitReady(POLLOUT, ConnectTimeoutMs, "a connection to");
    int err = 0;
    socklen_t errLen = sizeof err;
    if (::getsockopt(handle_, SOL_SOCKET, SO_ERROR, &err, &errLen) != 0) err = errno;
    if (err != 0) RaiseLastError(err, peer_);
  }
  if (::fcntl(handle_, F_SETFL, flags) != 0) RaiseLastError(errno, peer_);
  // A socket with a time-out is never restarted after a signal handler: a stop request ends a wait
  // for a silent server at once. "No limit" is a limit of a year, so that this holds for it too.
  const timeval limit = TransferTimeoutMs > 0 ? timeval{TransferTimeoutMs / 1000, (TransferTimeoutMs % 1000) * 1000}
                                              : timeval{kNoLimitSeconds, 0};
  if (::setsockopt(handle_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit) != 0 ||
      ::setsockopt(handle_, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit) != 0)
    RaiseLastError(errno, peer_);
  connected_ = true;
}

void TTcpSocket::WaitReady(short events, int timeoutMs, const char* what) {
  pollfd p{handle_, events, 0};
  int r;
  do {
    r = ::poll(&p, 1, timeoutMs);
  } while (r < 0 && errno == EINTR && !StopRequested(what));
  if (r < 0) FailTransfer(errno);
  if (r == 0) TimedOut(timeoutMs, what);
}

bool TTcpSocket::StopRequested(const char* what) {
  const int signal = StopSignal();
  if (signal == 0) return false;
  // the reply may still come, and nothing could match it to its request any more
  Disconnect();
  throw ETcpSocketError("The run was stopped by " + SignalName(signal) + " while it waited for " + what + " " + peer_);
}

void TTcpSocket::TimedOut(int timeoutMs, const char* what) {
  // the stream is out of step now: whatever arrives later cannot be matched to a request
  Disconnect();
  throw ETcpSocketError("Timed out after " + FloatToStrGeneral(timeoutMs / 1000.0) + " s waiting for " + what + " " +
                        peer_);
}

// Sends and receives block with the transfer time-out set on the socket, so that each is one
// system call and not a wait and then the call.
size_t TTcpSocket::SendBuf(const void* bytes, size_t count) {
  for (;;) {
    const ssize_t n = ::send(handle_, bytes, count, MSG_NOSIGNAL);
    if (n >= 0) return static_cast<size_t>(n);
    if (errno == EINTR && !StopRequested("room to send a request to")) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      if (TransferTimeoutMs <= 0) continue;
      TimedOut(TransferTimeoutMs, "room to send a request to");
    }
    FailTransfer(errno);
  }
}

size_t TTcpSocket::ReceiveBuf(void* buffer, size_t size) {
  for (;;) {
    const ssize_t n = ::recv(handle_, buffer, size, 0);
    if (n >= 0) return static_cast<size_t>(n);
    // A server gone with a request of ours unread resets instead of closing: to the caller it is the same end.
    if (errno == ECONNRESET) return 0;
    if (errno == EINTR && !StopRequested("a reply from")) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      if (TransferTimeoutMs <= 0) continue;
      TimedOut(TransferTimeoutMs, "a reply from");
    }
    FailTransfer(errno);
  }
}

void TTcpSocket::AwaitReadable(const std::function<bool()>& satisfied) {
  if (!WaitHook()) return;
  // A reply that comes at once is read without a word to the window.
  constexpr int kQuietMs = 100, kStepMs = 25;
  pollfd p{handle_, POLLIN, 0};
  auto ready = [&](int ms) {
    int r;
    do {
      r = ::poll(&p, 1, ms);
    } while (r < 0 && errno == EINTR && !StopRequested("a reply from"));
    if (r < 0) FailTransfer(errno);
    return r > 0;
  };
  if (ready(kQuietMs)) return;
  const std::string awaited = "a reply from " + peer_;
  // The hook is taken away while it runs: a wait in a call it lets through just blocks.
  TWaitHook hook = SetWaitHook({});
  struct TGiveBack {
    TWaitHook& Hook;
    ~TGiveBack() {
      Hook("");
      SetWaitHook(std::move(Hook));
    }
  } giveBack{hook};
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    if (hook(awaited)) throw EWaitStopped("The run was stopped while it waited for " + awaited);
    if (!connected_ || satisfied()) return;
    if (ready(kStepMs)) return;
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    if (TransferTimeoutMs > 0 && waited.count() >= TransferTimeoutMs) TimedOut(TransferTimeoutMs, "a reply from");
  }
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
