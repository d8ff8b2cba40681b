// Whether the block converters run: decided once from the processor.
#include "charconv/block_paths.h"

#include <atomic>

namespace vorsal::charconv::detail {
namespace {

bool ProcessorHasAvx2() {
#if defined(__x86_64__)
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") && __builtin_cpu_supports("popcnt");
#else
  return false;
#endif
}

std::atomic<bool>& Switch() {
  static std::atomic<bool> on{BlockPathsAvailable()};
  return on;
}

}  // namespace

bool BlockPathsAvailable() {
  static const bool available = ProcessorHasAvx2();
  return available;
}

bool BlockPathsOn() { return Switch().load(std::memory_order_relaxed); }

bool SetBlockPaths(bool on) { return Switch().exchange(on && BlockPathsAvailable()); }

#if !defined(__x86_64__)
Progress EucBlocksToSjis(const unsigned char*, std::size_t, unsigned char*) { return {}; }
#endif

}  // namespace vorsal::charconv::detail
