// One blocking IPv4 TCP client socket: connect, send, receive, orderly shutdown.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>

#include "core/SysUtils.h"

namespace lds {

/// A failed socket call; the message is the system's text for the error.
class ETcpSocketError : public Exception {
public:
  using Exception::Exception;
  const char* ClassName() const override { return "ETcpSocketError"; }
};

/// The MongoDB client's transport. Calls block until done or failed, but never longer than the
/// time-outs: a server that accepts and then falls silent must not hang a scheduled run forever.
class TTcpSocket {
public:
  explicit TTcpSocket(int addressFamily);
  ~TTcpSocket();
  TTcpSocket(const TTcpSocket&) = delete;
  TTcpSocket& operator=(const TTcpSocket&) = delete;

  /// Resolves the host and connects; raises ETcpSocketError on failure.
  void Connect(const std::string& host, int port);
  /// One send call; gives the count the system took.
  size_t SendBuf(const void* bytes, size_t count);
  /// One receive call of at most `size` bytes; 0 when the peer closed or reset the connection.
  size_t ReceiveBuf(void* buffer, size_t size);
  /// Shuts the socket down in both directions when connected.
  void Disconnect();
  /// Turns the TCP no-delay option on or off.
  void SetNoDelay(bool on);
  /// Before a receive at the start of a reply: while this thread's wait hook is set, waits in short
  /// steps and calls the hook between them, until there is something to read or `satisfied` holds
  /// (calls the hook let through may have read the reply); a stop the hook asks for raises
  /// EWaitStopped. Without a hook it returns at once and the receive waits.
  void AwaitReadable(const std::function<bool()>& satisfied);

  bool Connected() const { return connected_; }
  int Handle() const { return handle_; }
  /// "host:port" of the last Connect.
  const std::string& Peer() const { return peer_; }

  /// Longest wait for a connection, and for any progress of a send or receive, in milliseconds (the
  /// latter as it is when Connect is called; 0 or less: no limit). A stop signal (SIGINT, SIGTERM,
  /// SIGHUP) ends any wait at once.
  int ConnectTimeoutMs = 30 * 1000;
  int TransferTimeoutMs = 10 * 60 * 1000;

private:
  /// Waits until the socket is ready for `events`; a time-out raises naming what was awaited and the peer.
  void WaitReady(short events, int timeoutMs, const char* what);
  [[noreturn]] void TimedOut(int timeoutMs, const char* what);
  /// After an interrupted call: raises, naming what was awaited, when a stop signal came; else false.
  bool StopRequested(const char* what);
  static constexpr time_t kNoLimitSeconds = 365L * 24 * 60 * 60;
  [[noreturn]] void RaiseLastError(int err, const std::string& context);
  [[noreturn]] void FailTransfer(int err);

  int handle_ = -1;
  int family_;
  std::string peer_;  ///< "host:port" for messages
  bool connected_ = false;
};

}  // namespace lds
