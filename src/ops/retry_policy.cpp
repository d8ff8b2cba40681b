#include "ops/retry_policy.h"

#include <algorithm>

namespace vorsal::ops {
namespace {

// The kind of a failure code: its last two digits.
int KindOf(int code) { return (-code) % 100; }

bool IsTransientKind(int kind) {
  switch (kind) {
    case 25:  // connect refused or timed out
    case 34:  // no data connection came in time (active mode)
    case 40: case 41: case 42:  // sending failed or timed out
    case 45: case 46: case 47: case 48:  // receiving failed, the peer closed, or timed out
      return true;
    default:
      return false;
  }
}

bool IsTransientReply(int reply) {
  switch (reply) {
    case 421: case 425: case 426: case 450: case 451: case 452:
      return true;
    default:
      return false;
  }
}

}  // namespace

bool IsTransientFailure(int code, int reply) {
  if (code >= 0) return false;
  const int kind = KindOf(code);
  if (kind == 0) return IsTransientReply(reply);  // an NG reply: which one decides
  return IsTransientKind(kind);
}

int RetryWaitSeconds(int retry) {
  if (retry < 1) return 0;
  if (retry > 5) return kRetryWaitCapSeconds;
  return std::min(1 << (retry - 1), kRetryWaitCapSeconds);
}

int RetryWaitTotalSeconds(int retries) {
  int total = 0;
  for (int retry = 1; retry <= retries; ++retry) total += RetryWaitSeconds(retry);
  return total;
}

}  // namespace vorsal::ops
