// One blocking IPv4 TCP client socket: connect, send, receive, orderly shutdown.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/SysUtils.h"

namespace lds {

/// A failed socket call; the message is the system's text for the error.
class ETcpSocketError : public Exception {
public:
  using Exception::Exception;
  const char* ClassName() const override { return "ETcpSocketError"; }
};

/// The MongoDB client's transport; no time-outs, every call blocks until done or failed.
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
  /// One receive call of at most `size` bytes; 0 when the peer closed the connection.
  size_t ReceiveBuf(void* buffer, size_t size);
  /// Shuts the socket down in both directions when connected.
  void Disconnect();
  /// Turns the TCP no-delay option on or off.
  void SetNoDelay(bool on);

  bool Connected() const { return connected_; }
  int Handle() const { return handle_; }

private:
  [[noreturn]] void RaiseLastError(int err, const std::string& context);
  [[noreturn]] void FailTransfer(int err);

  int handle_ = -1;
  int family_;
  bool connected_ = false;
};

}  // namespace lds
