// What one non-blocking attempt on a connection's byte stream did, and the
// plain stream the TLS records travel over. Nothing here waits: a caller that
// meets kWantRead or kWantWrite runs its own bounded readiness wait on
// Descriptor() in that direction and tries again.
#pragma once

#include <cstddef>
#include <span>

namespace vorsal::transport::tls {

enum class IoStatus {
  kDone,       // count bytes moved (a shutdown step finished)
  kWantRead,   // nothing can move until the descriptor is readable
  kWantWrite,  // nothing can move until the descriptor is writable
  kEnd,        // the peer ended its side of the stream
  kFailed,     // the stream is broken; code holds the result code
};

struct IoResult {
  IoStatus status = IoStatus::kFailed;
  std::size_t count = 0;
  int code = 0;  // with kFailed: a negative result code (see tls_stream.h)
};

// The plain connection below TLS. Each call tries once and never blocks.
class Carrier {
 public:
  virtual ~Carrier() = default;
  // kDone with the count taken (> 0), kWantWrite, or kFailed (code -40).
  virtual IoResult TrySend(std::span<const char> bytes) = 0;
  // kDone with the count received (> 0), kWantRead, kEnd, or kFailed (-45).
  virtual IoResult TryReceive(std::span<char> into) = 0;
  // The descriptor the caller's readiness waits watch.
  [[nodiscard]] virtual int Descriptor() const = 0;
};

}  // namespace vorsal::transport::tls
