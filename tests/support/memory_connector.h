// An in-memory stand-in for the system's sockets, for tests and fuzz
// targets: a whole job (control connection, passive and active data
// connections) runs against a scripted peer in the same thread, with no
// sockets, no threads and no real waits. The peer answers each command line
// the moment it is sent; what it queues arrives in the chunks it chose, each
// after a delay on the connector's own clock, and a wait for bytes that will
// not come in time returns at once as a time-out with the clock moved on.
//
// Descriptors are real but cheap (eventfd), so that callers own and close
// them as they close sockets.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/descriptor.h"
#include "transport/connector.h"

namespace vorsal::transport::testing {

class MemoryConnector;

// One connection as the peer sees it.
class MemoryEnd {
 public:
  // Queues bytes for the client, delivered in one piece after delay_ms of
  // waiting (the client's receive calls may still take them in parts); the
  // delay of a piece without bytes is added to the next piece's.
  void Queue(std::string_view bytes, int delay_ms = 0);
  // The peer ends its side: once the queue is read the client sees the end.
  void Close() { closed_ = true; }
  // Everything the client sent on this connection.
  const std::string& received() const { return received_; }
  bool client_finished() const { return client_finished_; }
  // Runs after each send of the client on this connection, once the bytes
  // are in received() (a TLS server takes its records there). While set, a
  // control connection's bytes are no longer taken as command lines.
  std::function<void(MemoryEnd&)> on_send;

 private:
  friend class MemoryConnector;
  friend class MemoryLink;
  struct Chunk {
    std::string bytes;
    int delay_ms;
  };
  std::deque<Chunk> queue_;  // never an empty chunk
  int pending_delay_ = 0;     // of queued chunks without bytes
  std::string received_;
  std::size_t lines_taken_ = 0;  // control: received_ bytes handed to the peer as lines
  bool closed_ = false;
  bool client_finished_ = false;
  bool is_control_ = false;
  bool fed_ = false;  // data: took its stream from the connector's queue
};

// The scripted side. Every callback runs on the client's own thread, inside
// the client's call that caused it; by default the peer says nothing.
class MemoryPeer {
 public:
  virtual ~MemoryPeer() = default;
  // A control connection was made (queue the greeting here).
  virtual void Connected(MemoryEnd& /*control*/) {}
  // One command line the client sent, without its CR LF.
  virtual void Command(std::string_view /*line*/, MemoryEnd& /*control*/,
                       MemoryConnector& /*connector*/) {}
};

// Answers each command line with the next of its replies (nothing once they
// have run out) and keeps the lines.
class ReplyPeer final : public MemoryPeer {
 public:
  explicit ReplyPeer(std::vector<std::string> replies) : replies_(std::move(replies)) {}
  void Command(std::string_view line, MemoryEnd& control, MemoryConnector& /*connector*/) override {
    lines.emplace_back(line);
    if (next_ < replies_.size()) control.Queue(replies_[next_++]);
  }
  std::vector<std::string> lines;

 private:
  std::vector<std::string> replies_;
  std::size_t next_ = 0;
};

class MemoryConnector final : public Connector {
 public:
  explicit MemoryConnector(MemoryPeer& peer) : peer_(peer) {}
  ~MemoryConnector() override;
  MemoryConnector(const MemoryConnector&) = delete;
  MemoryConnector& operator=(const MemoryConnector&) = delete;

  // A control connection made as a session's Open makes it.
  platform::Descriptor OpenControl() { return platform::Descriptor(Connect("127.0.0.1", 21, 1, nullptr)); }
  // The next data connection's stream (passive or active, whichever the
  // client opens next that has none yet): it delivers what the peer queues on
  // the end given back.
  MemoryEnd& NextData();
  // Connect and Accept fail with code (ConnectTo's / AcceptConnection's)
  // from now on; 0 lets them succeed again.
  void FailConnect(int code) { connect_failure_ = code; }
  void FailAccept(int code) { accept_failure_ = code; }
  // TLS: Secure gives back code (0: the link counts as secured, its bytes
  // still pass in clear); how many times Secure ran.
  void SecureOutcome(int code) { secure_outcome_ = code; }
  // From now on Secure runs the real TLS client over the in-memory link
  // (a MemoryTlsServer serves the other end).
  void RealTls() { real_tls_ = true; }
  int secured() const { return secured_; }
  // The address every connection's peer and local side has (127.0.0.1
  // unless set: "::1" makes the session one over IPv6).
  void SetAddress(std::string address) { address_ = std::move(address); }
  // The milliseconds the connector's clock has run (waits and pauses).
  uint32_t now() const { return now_; }
  // Every data connection made so far, oldest first.
  const std::vector<std::shared_ptr<MemoryEnd>>& data_ends() const { return data_ends_; }
  MemoryEnd* control() const { return control_.get(); }

  int Connect(std::string_view address, int port, int wait_count, std::FILE* trace) override;
  int Listen(std::string_view local_address, PortRange ports, int& chosen_port,
             std::FILE* trace) override;
  int Accept(platform::Descriptor& listener, int wait_count, std::FILE* trace,
             std::string_view expected_peer) override;
  std::unique_ptr<ByteLink> Link(int socket) override;
  bool PeerAddress(int socket, std::string& address) override;
  bool LocalAddress(int socket, std::string& address) override;
  int Secure(std::unique_ptr<ByteLink>& link, const tls::TlsContext& context, std::string_view host,
             const ByteLink* control, const IoControl& io, std::FILE* trace) override;

 private:
  friend class MemoryLink;
  int NewDescriptor(std::shared_ptr<MemoryEnd> end);
  void TakeLines(MemoryEnd& end);

  MemoryPeer& peer_;
  uint32_t now_ = 0;
  int connect_failure_ = 0;
  int accept_failure_ = 0;
  int secure_outcome_ = 0;
  std::string address_ = "127.0.0.1";
  int secured_ = 0;
  bool real_tls_ = false;
  std::shared_ptr<MemoryEnd> control_;
  std::vector<std::shared_ptr<MemoryEnd>> data_ends_;
  std::deque<std::shared_ptr<MemoryEnd>> streams_;  // queued by NextData, not yet taken
  std::map<int, std::shared_ptr<MemoryEnd>> by_descriptor_;
};

}  // namespace vorsal::transport::testing
