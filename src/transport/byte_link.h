// The one place a connection's bytes go out and come in. The readers, the
// commands and the transfer loops move bytes only through a ByteLink, one
// buffer per call, so a TLS layer can wrap the plain socket here, and tests
// or fuzz targets can put an in-memory pair in its place, with nothing above
// it changing.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace vorsal::transport {

struct IoControl;

class ByteLink {
 public:
  virtual ~ByteLink() = default;
  // Both calls never block. The bytes taken or received (0 from
  // ReceiveSome: the peer closed); -1 with errno set (EAGAIN: not ready).
  virtual ssize_t SendSome(const char* bytes, std::size_t size) = 0;
  virtual ssize_t ReceiveSome(char* into, std::size_t size) = 0;
  // Waits at most budget_ms for room to send (direction kSendSide) or bytes
  // to receive. 0 ready; -11 no connection; -12 timed out; -13 the wait
  // failed; -14 not ready.
  virtual int WaitReady(int direction, int budget_ms) = 0;
  // The number trace lines show for this connection.
  virtual int Label() const = 0;
  // After ReceiveSome gave 0: true when nothing above TCP confirmed the end
  // of the stream (a TLS connection closed without close_notify), so that
  // only the transfer's own checks can tell a whole stream from a cut one.
  virtual bool EndUnconfirmed() const { return false; }
  // A descriptor the kernel may copy a file into directly (sendfile), or -1
  // when bytes must pass through SendSome (a wrapped or in-memory link).
  virtual int KernelDescriptor() const { return -1; }
  // Ends the stream in one direction (kSendSide, else receiving) at the end
  // of a transfer; the descriptor's owner closes it afterwards.
  // 0; -90 failed; -91 the wait failed; -92 or -93 timed out.
  virtual int Shutdown(int direction, const IoControl& io, std::FILE* trace) = 0;
  // The clock the waits on this link are measured by, and the pause after a
  // timed-out wait: the system's, or an in-memory link's own time.
  virtual uint32_t NowMs() const;
  virtual void Pause(int milliseconds);
};

// A plain TCP socket; the descriptor is owned elsewhere (a Descriptor).
class SocketLink final : public ByteLink {
 public:
  explicit SocketLink(int socket) : socket_(socket) {}
  ssize_t SendSome(const char* bytes, std::size_t size) override;
  ssize_t ReceiveSome(char* into, std::size_t size) override;
  int WaitReady(int direction, int budget_ms) override;
  int Label() const override { return socket_; }
  int KernelDescriptor() const override { return socket_; }
  int Shutdown(int direction, const IoControl& io, std::FILE* trace) override;

 private:
  int socket_;
};

}  // namespace vorsal::transport
