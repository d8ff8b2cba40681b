// Internal helpers shared by the transport's source files (not for callers
// outside src/transport).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/descriptor.h"
#include "transport/byte_link.h"
#include "transport/send_receive.h"

namespace vorsal::transport {
class ControlSession;
}

namespace vorsal::transport::wire {

// Moves a new descriptor above 0..2 (so it is positive and never taken for
// "no socket") and returns it; closes it and returns -1 when that fails.
int KeepAboveStdio(int fd);

// WaitReady with a budget in milliseconds.
int WaitReadyMs(int socket, int direction, int budget_ms);

// Address text (IpText) and port of a socket's peer (getpeername) or local side
// (getsockname). False when the address cannot be read.
bool PeerAddress(int socket, std::string& address, int* port);
bool LocalAddress(int socket, std::string& address, int* port);

// The retry rule before one socket call: up to wait_count 4 s waits, each
// time-out announced with one warning line and followed by a 500 ms pause.
// 0 ready; -41/-46 the wait failed; -42/-47 every wait timed out (send/receive).
int WaitWithRetry(ByteLink& link, int direction, const IoControl& io, std::FILE* trace);

// The time one exchange may wait, however its bytes arrive: wait_count
// readiness waits of 4 s in all, counted from the budget's start, in either
// direction. It bounds a control reply, one receive of a data stream, a TLS
// handshake and the end of a TLS data connection, where a link may report
// bytes (part of a TLS record) that give the reader nothing yet. Every wait
// that times out is announced as WaitWithRetry announces it (W00042/W00047,
// the trace line and the 500 ms pause, which the budget does not count); a
// wait cut short because the budget ran out is announced as the last one.
class WaitBudget {
 public:
  // Time and waits are the link's (ByteLink::NowMs, WaitReady); io gives the
  // wait count and whether hash marks are being drawn, trace the trace file.
  WaitBudget(ByteLink& link, const IoControl& io, std::FILE* trace);
  // 0 ready; -41/-46 the wait failed; -42/-47 the budget is spent
  // (sending/receiving).
  int Wait(int direction);
  // The budget's time has run out, whether or not a wait timed out (a peer
  // that never stops sending never lets one).
  [[nodiscard]] bool Spent() const { return LeftMs() <= 0; }

 private:
  int64_t LeftMs() const;
  ByteLink& link_;
  int wait_count_;
  int hash_flag_;
  std::FILE* trace_;
  uint32_t start_;
  int64_t allowed_ms_;
  int attempts_ = 0;
};

// Traces received control text as the receives do: its first line with the
// time, each further line under it.
void TraceReplyText(int label, std::string_view text, std::FILE* trace);

// ReceiveData with every wait, across receives that bring nothing to hand
// over, counted against budget (a control reply's). Same results.
int ReceiveWithin(ByteLink& link, std::span<char> destination, int capacity, int64_t* raw_count,
                  IoControl& io, std::FILE* trace, WaitBudget& budget);

// Converts outgoing bytes into area when io.Code selects a converter. 0 with
// out set (to data itself when nothing converts); the failure kind of
// charconv::TransportFailure (-43, -44, -48) when the conversion fails.
int ConvertOutgoing(std::string_view data, IoControl& io, std::vector<char>& area,
                    std::string_view& out);

// Sends bytes completely with the retry rule before every send call.
// The count sent; -40, -41, -42.
int SendAll(ByteLink& link, std::string_view bytes, const IoControl& io, std::FILE* trace);

// Traces a sent command or data chunk as SendData does.
void TraceSent(int label, std::string_view input, int sent, const IoControl& io,
               std::FILE* trace);

// Line ends of ASCII transfers over every byte of source (NUL bytes
// included), one chunk of a stream at a time.
//
// Sending: LF becomes CR LF unless a CR stands before it, so a line that
// already ends in CR LF keeps one CR. after_cr carries the last byte's
// CR-ness to the next chunk (false at the start). dst needs 2 * source.size().
std::size_t ExpandLineEnds(std::string_view source, char* dst, bool& after_cr);

// Receiving: a run of CRs directly before an LF is dropped, so CR LF and a
// doubled CR CR LF both become LF; any other CR is data and stays. A run at
// the end of the chunk is held (its count in held, 0 at the start) until the
// next byte decides it; when a chunk shows that held CRs were data, release
// says how many the caller writes before this chunk's bytes. At the end of
// the stream the caller writes the CRs still held. dst needs source.size()
// and may be source itself. Returns the bytes written to dst.
std::size_t DropLineEndCrs(std::string_view source, char* dst, std::size_t& held,
                           std::size_t& release);

// The units a transfer moves per read, receive or send: most, or fewer so
// that the block stays within block_bytes; at least one.
inline std::size_t UnitsPerBlock(std::size_t unit, std::size_t block_bytes, std::size_t most) {
  const std::size_t fit = unit > 0 ? block_bytes / unit : most;
  return fit < 1 ? 1 : (fit < most ? fit : most);
}

// Hash marks: one per `unit` bytes taken from the source, the last partial
// unit included, then a newline at the end.
class HashMarks {
 public:
  HashMarks(bool on, std::FILE* out, int64_t unit) : on_(on), out_(out), unit_(unit) {}
  void Count(int64_t bytes);
  void Finish();

 private:
  void DrawUpTo(int64_t marks);
  bool on_;
  std::FILE* out_;
  int64_t unit_;
  int64_t total_ = 0;
  int64_t drawn_ = 0;
};

// What every data loop begins with: the data connection's link (a TLS
// handshake first when the session is encrypted) and the IoControl of its
// sends or receives, with the session's wait count and byte-count tracing.
struct DataLoopStart {
  std::unique_ptr<ByteLink> link;
  IoControl io;
};

// code: the conversion of the contents (the receives and sends convert in
// areas of their own, or the loop converts by itself). 0; the failure of
// ControlSession::OpenDataLink.
int StartDataLoop(ControlSession& control, int data, charconv::ConvCode code, bool hash_marks,
                  DataLoopStart& start);

// The result codes of a transfer's end: a failure c of the socket or the
// reply becomes c - shift; an NG reply is ng_code.
struct FinishCodes {
  int shift;
  int ng_code;
};
inline constexpr FinishCodes kFileFinishCodes{200, -5200};
inline constexpr FinishCodes kListingFinishCodes{100, -5100};

// The common end of a transfer: shut down and close the data socket, then
// read the 226 reply. 0; else a failure in codes.
int FinishTransfer(ControlSession& control, ByteLink& link, platform::Descriptor& data, int direction,
                   FinishCodes codes);

// Closes a transfer loop's data socket, with its trace line, when the loop
// leaves it open (it stopped before FinishTransfer): declared before the loop
// runs, it closes after everything the loop held.
class LeftoverSocketClose {
 public:
  LeftoverSocketClose(ControlSession& control, platform::Descriptor& data)
      : control_(control), data_(data) {}
  ~LeftoverSocketClose();
  LeftoverSocketClose(const LeftoverSocketClose&) = delete;
  LeftoverSocketClose& operator=(const LeftoverSocketClose&) = delete;

 private:
  ControlSession& control_;
  platform::Descriptor& data_;
};

}  // namespace vorsal::transport::wire
