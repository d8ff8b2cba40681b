// Internal helpers shared by the transport's source files (not for callers
// outside src/transport).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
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

// Dotted text and port of a socket's peer (getpeername) or local side
// (getsockname). False when the address cannot be read.
bool PeerAddress(int socket, std::string& address, int* port);
bool LocalAddress(int socket, std::string& address, int* port);

// The retry rule before one socket call: up to wait_count 4 s waits, each
// time-out announced with one warning line and followed by a 500 ms pause.
// 0 ready; -41/-46 the wait failed; -42/-47 every wait timed out (send/receive).
int WaitWithRetry(ByteLink& link, int direction, const IoControl& io, std::FILE* trace);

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

// LF to CR LF and CR removal over every byte of source (NUL bytes included),
// keeping a Shift-JIS lead byte together with its trail byte even when the
// pair is split between two calls (pending_lead carries the split). dst needs
// 2 * source.size() (expansion) or source.size() (removal, may be in place).
// With pairs false (UTF-8 text, where CR and LF are never part of a
// character) every byte stands alone.
std::size_t ExpandLineEnds(std::string_view source, char* dst, bool& pending_lead, bool pairs = true);
std::size_t DropCarriageReturns(std::string_view source, char* dst, bool& pending_lead, bool pairs = true);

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

// The common end of a transfer: shut down and close the data socket, then
// read the 226 reply. 0; a failure c of the socket or the reply is c - shift;
// an NG reply is ng_code.
int FinishTransfer(ControlSession& control, platform::Descriptor& data, int direction, int shift,
                   int ng_code);

// Overwrites a text that held a secret.
void Wipe(std::string& text);

}  // namespace vorsal::transport::wire
