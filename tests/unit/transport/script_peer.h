// A scripted FTP peer on 127.0.0.1 for the transport tests: it accepts one
// control connection, records every line it reads and runs the test's script
// (replies, split segments, silence, close, data connections) on its thread.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace vorsal::transport::testing {

// A listening socket on 127.0.0.1 with a port of the kernel's choice.
int ListenLoopback(int& port);
// Accepts with a 20 s limit so a failing test cannot hang the run; -1 then.
int AcceptWithin(int listen_fd);

class PeerSession {
 public:
  explicit PeerSession(int fd) : fd_(fd) {}
  // Reads one line up to CR LF (without it) and records it; "" when closed.
  std::string ReadLine();
  // Sends the pieces as separate TCP segments, pausing between them.
  void Send(std::string_view bytes);
  // Sends bytes; false once the client has gone.
  bool TrySend(std::string_view bytes);
  void SendSplit(const std::vector<std::string>& pieces, int pause_ms = 60);
  void Close();
  // Passive side: listens on 127.0.0.1 and returns the port.
  int ListenForData();
  int AcceptData();
  // Active side: connects to the address of a "PORT h1,h2,h3,h4,p1,p2" line.
  int ConnectForPort(std::string_view port_line);
  static std::string ReadAll(int fd);
  static void WriteAll(int fd, std::string_view bytes);
  static void CloseFd(int fd);
  std::vector<std::string> Lines();

 private:
  int fd_;
  int data_listen_ = -1;
  std::string pending_;
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

class ScriptPeer {
 public:
  using Script = std::function<void(PeerSession&)>;
  explicit ScriptPeer(Script script);
  ~ScriptPeer();
  ScriptPeer(const ScriptPeer&) = delete;
  ScriptPeer& operator=(const ScriptPeer&) = delete;

  int port() const { return port_; }
  // Waits for the script to end and returns the lines it read.
  std::vector<std::string> Finish();

 private:
  int listen_fd_ = -1;
  int port_ = 0;
  std::vector<std::string> lines_;
  std::thread thread_;
};

// Connects a client socket to the peer (the transport's own ConnectTo).
int ConnectToPeer(const ScriptPeer& peer);

// Lines a reply-only script: sends each chunk as its own segment.
ScriptPeer::Script ReplyChunks(std::vector<std::string> chunks, bool read_command = true,
                               bool close_after = false);

}  // namespace vorsal::transport::testing
