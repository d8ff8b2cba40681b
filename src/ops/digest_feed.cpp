#include "ops/digest_feed.h"

#include <algorithm>
#include <cstring>
#include <system_error>
#include <utility>

namespace vorsal::ops {

DigestFeed::DigestFeed(Sink sink) : sink_(std::move(sink)) {}

DigestFeed::~DigestFeed() { Finish(); }

void DigestFeed::Push(const char* bytes, std::size_t count) {
  while (count > 0) {
    if (!blocks_[fill_]) blocks_[fill_] = std::make_unique_for_overwrite<char[]>(kBlockSize);
    const std::size_t take = std::min(count, kBlockSize - filled_);
    std::memcpy(blocks_[fill_].get() + filled_, bytes, take);
    filled_ += take;
    bytes += take;
    count -= take;
    if (filled_ == kBlockSize) HandOver(false);
  }
}

void DigestFeed::HandOver(bool last) {
  if (!started_) {
    started_ = true;
    try {
      thread_ = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
      inline_ = true;
    }
  }
  if (inline_) {
    sink_(blocks_[fill_].get(), filled_);
    filled_ = 0;
    return;
  }
  {
    std::unique_lock<std::mutex> lock(mutex_);
    lengths_[fill_] = filled_;
    ++queued_;
    ready_.notify_one();
    // The next block is free once the thread has given one back; it needs
    // no more time than the sink takes for a block.
    if (!last) freed_.wait(lock, [this] { return queued_ < kBlocks; });
  }
  fill_ = (fill_ + 1) % kBlocks;
  filled_ = 0;
}

void DigestFeed::Run() {
  for (;;) {
    std::size_t index = 0;
    std::size_t length = 0;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      // Bounded by the caller: it queues a block or ends the stream (its
      // destructor does, whatever stopped the transfer).
      ready_.wait(lock, [this] { return queued_ > 0 || ending_; });
      if (queued_ == 0) return;
      index = head_;
      length = lengths_[index];
    }
    sink_(blocks_[index].get(), length);
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      head_ = (head_ + 1) % kBlocks;
      --queued_;
    }
    freed_.notify_one();
  }
}

void DigestFeed::Finish() {
  if (finished_) return;
  finished_ = true;
  if (!started_) {
    // Nothing was handed over: the whole stream is in the first block.
    if (filled_ > 0) sink_(blocks_[fill_].get(), filled_);
    filled_ = 0;
    return;
  }
  if (filled_ > 0) HandOver(true);
  if (!thread_.joinable()) return;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    ending_ = true;
  }
  ready_.notify_one();
  thread_.join();
}

}  // namespace vorsal::ops
