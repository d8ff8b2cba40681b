// Sending and receiving with the shared retry rule (4 s readiness waits up to
// the wait count, warnings W00042/W00047 and a 500 ms pause per time-out) and
// optional character-code conversion of the bytes on the way.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string_view>
#include <vector>

#include "charconv/conv_code.h"
#include "transport/byte_link.h"

namespace vorsal::transport {

// Per-exchange settings; the caller owns it, usually on its own stack.
struct IoControl {
  charconv::ConvCode Code = 0;    // 12, 13, 21, 23, 31, 32 convert; anything else passes bytes
  charconv::ConvState State = 0;  // carried from call to call; callers reset it
  // Intermediate area for converted (send) or raw (receive) bytes; grown as
  // needed. nullptr selects an area of the call's own, which limits one
  // receive with conversion to 512 bytes.
  std::vector<char>* Buffer = nullptr;
  int16_t WaitCount = 6;
  int16_t HashFlag = 0;   // 1: hash marks are being drawn on standard output
  // 0 trace the text (control); 1 trace byte counts (data); 2 data whose
  // byte counts the caller traces (a receive loop that converts them itself);
  // 3 control text the reader traces once each reply is judged.
  int16_t TraceMode = 0;
};

// Sends all of data (converted first when io.Code selects a converter).
// The number of bytes that went onto the socket; -40 send failed; -41 the
// wait failed; -42 every wait timed out; -43 a character the remote code
// cannot hold, -44 malformed UTF-8, -48 any other conversion failure.
int SendData(ByteLink& link, std::string_view data, IoControl& io, std::FILE* trace);

// Receives at most capacity bytes in one call, converts them when io.Code
// selects a converter and NUL-terminates the result in destination, which is
// never overrun: the receive is made smaller when the converted bytes might
// not fit. Without conversion destination must hold capacity + 1 bytes.
// raw_count (optional) gets the bytes that came off the socket.
// Bytes that convert to nothing yet (a character's first bytes, a shift
// sequence) are kept in io.State; on a data stream (io.TraceMode 1 or 2) the call
// then receives again, on the control connection it gives back 0 with
// raw_count > 0.
// The result length (0: the peer closed, or no room is left); -45 receive
// failed; -46 the wait failed; -47 every wait timed out; -43 a character
// the local code cannot hold, -44 malformed UTF-8, -48 any other conversion
// failure.
int ReceiveData(ByteLink& link, std::span<char> destination, int capacity, int64_t* raw_count,
                IoControl& io, std::FILE* trace);

}  // namespace vorsal::transport
