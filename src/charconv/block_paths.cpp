// Which block converters run: decided once from the processor.
#include "charconv/block_paths.h"

#include <atomic>

namespace vorsal::charconv::detail {
namespace {

// Chooses how wide the vector loops may be and keeps the choice in one atomic that converters such
// as EucToSjis read. The features are tested from widest to narrowest; WidestBlockPath caches the
// answer, which is both the starting value of the atomic and the cap SetBlockPath applies. Builds
// for targets other than x86-64 get kNone and block converters that take nothing, so the callers
// need no conditions of their own.
BlockPath ProcessorPath() {
#if defined(__x86_64__)
  // The feature tests read data this call fills in; without it, a first use from a static
  // initializer could come before that data is ready.
  __builtin_cpu_init();
  // Both paths need all three, so a processor with AVX2 but no BMI2 gets kNone.
  const bool bits = __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt");
  // One missing AVX-512 feature is enough to fall through to the AVX2 test below.
  if (bits && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
      __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi") &&
      __builtin_cpu_supports("avx512vbmi2") && __builtin_cpu_supports("pclmul")) {
    return BlockPath::kAvx512;
  }
  if (bits && __builtin_cpu_supports("avx2")) return BlockPath::kAvx2;
#endif
  return BlockPath::kNone;
}

std::atomic<BlockPath>& Active() {
  // Set at the first call, so a converter run from another file's static initializer still finds a
  // valid path.
  static std::atomic<BlockPath> active{WidestBlockPath()};
  return active;
}

}  // namespace

BlockPath WidestBlockPath() {
  static const BlockPath widest = ProcessorPath();
  return widest;
}

// Relaxed order is enough: the value guards no other data, and a stale path still gives the same
// output bytes.
BlockPath ActiveBlockPath() { return Active().load(std::memory_order_relaxed); }

// Relies on the enumerators being declared from narrowest to widest. Asking for kAvx512 where the
// widest is kAvx2 stores kAvx2; passing the returned path back restores the earlier one.
BlockPath SetBlockPath(BlockPath path) { return Active().exchange(path < WidestBlockPath() ? path : WidestBlockPath()); }

#if !defined(__x86_64__)
// These definitions are needed for linking, since callers name the functions on every target. A
// result of 0 read and 0 written leaves all the input to the byte loop, and `mode` stays as it
// was.
Progress EucBlocksToSjis256(const unsigned char*, std::size_t, unsigned char*) { return {}; }
Progress EucBlocksToSjis512(const unsigned char*, std::size_t, unsigned char*) { return {}; }
Progress JisBlocksToSjis256(const unsigned char*, std::size_t, unsigned char*, int&) { return {}; }
Progress JisBlocksToSjis512(const unsigned char*, std::size_t, unsigned char*, int&) { return {}; }
Progress JisBlocksToEuc256(const unsigned char*, std::size_t, unsigned char*, int&) { return {}; }
Progress JisBlocksToEuc512(const unsigned char*, std::size_t, unsigned char*, int&) { return {}; }
Progress SjisBlocksToEuc256(const unsigned char*, std::size_t, unsigned char*, int&) { return {}; }
Progress SjisBlocksToEuc512(const unsigned char*, std::size_t, unsigned char*, int&) { return {}; }
Progress SjisBlocksToJis256(const unsigned char*, std::size_t, unsigned char*, int&) { return {}; }
Progress EucBlocksToJis256(const unsigned char*, std::size_t, unsigned char*, int&) { return {}; }
Progress SjisBlocksToJis512(const unsigned char*, std::size_t, unsigned char*, int&) { return {}; }
Progress EucBlocksToJis512(const unsigned char*, std::size_t, unsigned char*, int&) { return {}; }
Progress Utf8BlocksToPairs256(const WrittenBytesTable&, const unsigned char*, std::size_t, unsigned char*) { return {}; }
Progress Utf8BlocksToJis256(const WrittenBytesTable&, const unsigned char*, std::size_t, unsigned char*, int&) { return {}; }
Progress SjisBlocksToUtf8256(const PairsToUtf8Table&, const unsigned char*, std::size_t, unsigned char*) { return {}; }
Progress EucBlocksToUtf8256(const PairsToUtf8Table&, const unsigned char*, std::size_t, unsigned char*) { return {}; }
Progress Utf8BlocksToSjis512(const uint16_t*, const unsigned char*, std::size_t, unsigned char*) { return {}; }
Progress Utf8BlocksToEuc512(const uint16_t*, const unsigned char*, std::size_t, unsigned char*) { return {}; }
#endif

}  // namespace vorsal::charconv::detail
