// Tests of the TCP socket: resolving, connecting, a closing peer and disconnecting.
#include "mongo/UTcpSocket.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "TestWait.h"
#include "core/UApp.h"

namespace lds {
namespace {

// A loopback listener that accepts one connection and closes it at once.
struct TClosingPeer {
  int Fd = -1;
  int Port = 0;
  TClosingPeer() {
    Fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(Fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(Fd, 4);
    socklen_t len = sizeof a;
    getsockname(Fd, reinterpret_cast<sockaddr*>(&a), &len);
    Port = ntohs(a.sin_port);
  }
  void AcceptAndClose() { close(accept(Fd, nullptr, nullptr)); }
  ~TClosingPeer() { close(Fd); }
};

TEST(TTcpSocket, ConnectsByAddressAndByNameAndSeesThePeerClose) {
  for (const char* host : {"127.0.0.1", "localhost"}) {
    TClosingPeer peer;
    TTcpSocket s(AF_INET);
    s.Connect(host, peer.Port);
    EXPECT_TRUE(s.Connected());
    peer.AcceptAndClose();
    char buf[8];
    EXPECT_EQ(s.ReceiveBuf(buf, sizeof buf), 0u) << host;
    s.Disconnect();
    EXPECT_FALSE(s.Connected());
  }
}

// A peer that closes with our request unread resets the connection: the same end as a close.
TEST(TTcpSocket, APeerThatResetsIsSeenToClose) {
  TClosingPeer peer;
  TTcpSocket s(AF_INET);
  s.Connect("127.0.0.1", peer.Port);
  const char request[] = "unread request";
  ASSERT_EQ(s.SendBuf(request, sizeof request), sizeof request);
  int accepted = accept(peer.Fd, nullptr, nullptr);
  ASSERT_GE(accepted, 0);
  char first;  // the request is in the peer's buffer once a byte of it can be peeked
  ASSERT_EQ(recv(accepted, &first, 1, MSG_PEEK), 1);
  close(accepted);
  char buf[8];
  EXPECT_EQ(s.ReceiveBuf(buf, sizeof buf), 0u);
  s.Disconnect();
}

TEST(TTcpSocket, Failures) {
  TTcpSocket never(AF_INET);
  never.Disconnect();  // does nothing
  EXPECT_FALSE(never.Connected());
  // names that begin with a digit are resolved too, and fail as names
  TTcpSocket s(AF_INET);
  EXPECT_THROW(s.Connect("1nosuchhost.invalid", 27017), ETcpSocketError);
  int port;
  {
    TClosingPeer gone;
    port = gone.Port;
  }
  TTcpSocket refused(AF_INET);
  try {
    refused.Connect("127.0.0.1", port);
    ADD_FAILURE();
  } catch (const ETcpSocketError& e) {
    EXPECT_EQ(e.Message(), "Connection refused (127.0.0.1:" + std::to_string(port) + ")");
  }
  EXPECT_FALSE(refused.Connected());
}

// A listener whose queue is full answers no further connection: the connect gives up after its
// time-out and says what it waited for.
TEST(TTcpSocket, ConnectWaitIsBounded) {
  TClosingPeer full;
  listen(full.Fd, 0);
  std::vector<std::unique_ptr<TTcpSocket>> queued;
  std::string message;
  for (int i = 0; i < 8 && message.empty(); ++i) {
    auto s = std::make_unique<TTcpSocket>(AF_INET);
    s->ConnectTimeoutMs = 300;
    try {
      s->Connect("127.0.0.1", full.Port);
    } catch (const ETcpSocketError& e) {
      message = e.what();
    }
    queued.push_back(std::move(s));
  }
  EXPECT_EQ(message, "Timed out after 0.3 s waiting for a connection to 127.0.0.1:" + std::to_string(full.Port));
}

// A server that takes the connection and never answers holds a receive until its time-out; a stop
// signal ends the wait at once, with or without a time-out, and says what was awaited.
TEST(TTcpSocket, AStopSignalEndsAWaitForASilentServer) {
  InstallStopSignals();
  for (int timeoutMs : {10 * 60 * 1000, 0}) {
    ClearStopSignal();
    TClosingPeer silent;  // the connection waits in its queue, never accepted
    TTcpSocket s(AF_INET);
    s.TransferTimeoutMs = timeoutMs;
    s.Connect("127.0.0.1", silent.Port);
    const pthread_t waiting = pthread_self();
    std::thread stopper([waiting] {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      pthread_kill(waiting, SIGTERM);
    });
    auto start = std::chrono::steady_clock::now();
    std::string message;
    try {
      char buf[16];
      s.ReceiveBuf(buf, sizeof buf);
    } catch (const ETcpSocketError& e) {
      message = e.what();
    }
    stopper.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, test::kWaitBound) << timeoutMs;
    EXPECT_EQ(message, "The run was stopped by SIGTERM while it waited for a reply from 127.0.0.1:" +
                           std::to_string(silent.Port))
        << timeoutMs;
    EXPECT_FALSE(s.Connected());
  }
  ClearStopSignal();
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) ::signal(signal, SIG_DFL);
}

}  // namespace
}  // namespace lds
