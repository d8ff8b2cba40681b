/*
 * Reads the monotonic clock and sleeps in milliseconds.
 */
#include "platform/clock.h"

#include <cerrno>
#include <ctime>

namespace vorsal::platform {

uint32_t NowMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // Wraps after 2^32 ms, about 49.7 days; unsigned subtraction still gives shorter differences
  // correctly.
  return static_cast<uint32_t>(static_cast<uint64_t>(ts.tv_sec) * 1000u +
                               static_cast<uint64_t>(ts.tv_nsec) / 1000000u);
}

void SleepMs(int milliseconds) {
  timespec ts{milliseconds / 1000, static_cast<long>(milliseconds % 1000) * 1000000L};
  // nanosleep leaves the unslept time in ts, so an interrupted sleep resumes with the remainder.
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

}  // namespace vorsal::platform
