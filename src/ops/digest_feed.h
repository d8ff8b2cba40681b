// Hands a stream of bytes to a sink on a thread of its own, so that a
// digest (-c) runs beside the transfer instead of on its thread.
//
// The bytes are copied into a ring of a few large blocks; a full block goes
// to the feed's thread, which passes it to the sink, in order, and gives it
// back. The transfer waits only when every block is still waiting for the
// sink (the sink is slower than the transfer), and at Finish, which waits
// until the sink has seen every byte. A stream that ends inside its first
// block starts no thread: Finish passes it to the sink on the caller's
// thread (small files cost no thread). When no thread can be started, every
// block goes to the sink on the caller's thread, as it fills.
//
// Shared between the caller's thread and the feed's, guarded by mutex_: the
// queue of full blocks (head_, queued_, lengths_) and ending_. A block's
// bytes are written by the caller before it is queued and read by the feed's
// thread until it is given back; the mutex orders both.
#pragma once

#include <array>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace vorsal::ops {

class DigestFeed {
 public:
  using Sink = std::function<void(const char* bytes, std::size_t count)>;
  static constexpr std::size_t kBlockSize = std::size_t{256} << 10;
  static constexpr std::size_t kBlocks = 4;

  explicit DigestFeed(Sink sink);
  // Finishes the stream when the caller has not.
  ~DigestFeed();
  DigestFeed(const DigestFeed&) = delete;
  DigestFeed& operator=(const DigestFeed&) = delete;

  // Called by one thread (the transfer's).
  void Push(const char* bytes, std::size_t count);
  // The sink has seen every byte pushed, and the feed's thread has ended.
  // Further calls do nothing.
  void Finish();

 private:
  void HandOver(bool last);
  void Run();

  Sink sink_;
  // The caller's: the block being filled and how far.
  std::size_t fill_ = 0;
  std::size_t filled_ = 0;
  bool started_ = false;
  bool inline_ = false;
  bool finished_ = false;
  std::array<std::unique_ptr<char[]>, kBlocks> blocks_;

  std::mutex mutex_;  // guards the four below
  std::size_t head_ = 0;
  std::size_t queued_ = 0;
  std::array<std::size_t, kBlocks> lengths_{};
  bool ending_ = false;
  std::condition_variable ready_;  // a block was queued, or the stream ends
  std::condition_variable freed_;  // the feed's thread gave a block back
  std::thread thread_;
};

}  // namespace vorsal::ops
