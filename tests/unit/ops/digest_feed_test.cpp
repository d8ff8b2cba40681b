#include "ops/digest_feed.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <string>
#include <thread>
#include <vector>

namespace vorsal::ops {
namespace {

// What a sink saw, and on which threads.
struct Seen {
  std::string bytes;
  std::vector<std::thread::id> threads;
  std::chrono::microseconds pause{0};
};

DigestFeed::Sink Into(Seen& seen) {
  return [&seen](const char* bytes, std::size_t count) {
    if (seen.pause.count() > 0) std::this_thread::sleep_for(seen.pause);
    seen.bytes.append(bytes, count);
    if (seen.threads.empty() || seen.threads.back() != std::this_thread::get_id()) {
      seen.threads.push_back(std::this_thread::get_id());
    }
  };
}

std::string Stream(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 4099) & 0xFF);
  return bytes;
}

// Every byte reaches the sink once and in order, whatever the pieces and
// however often the ring wraps; a slow sink only makes the caller wait.
TEST(DigestFeed, TheSinkSeesTheWholeStreamInOrder) {
  constexpr std::size_t kBlock = DigestFeed::kBlockSize;
  const std::size_t sizes[] = {1, kBlock - 1, kBlock, kBlock + 1, DigestFeed::kBlocks * kBlock * 3 + 17};
  for (const bool slow : {false, true}) {
    for (const std::size_t size : sizes) {
      const std::string stream = Stream(size);
      Seen seen;
      if (slow) seen.pause = std::chrono::microseconds(300);
      DigestFeed feed(Into(seen));
      for (std::size_t at = 0, piece = 5; at < size; at += piece, piece = piece * 7 % 300007 + 1) {
        feed.Push(stream.data() + at, std::min(piece, size - at));
      }
      feed.Finish();
      feed.Finish();
      EXPECT_EQ(seen.bytes, stream) << size << (slow ? " slow" : "");
    }
  }
}

// A stream shorter than a block is passed on the caller's thread (no thread is
// started for a small file); a longer one on the feed's own.
TEST(DigestFeed, OnlyAStreamOfABlockOrMoreGetsAThread) {
  for (const std::size_t size : {std::size_t{0}, std::size_t{1000}, DigestFeed::kBlockSize, 3 * DigestFeed::kBlockSize}) {
    const std::string stream = Stream(size);
    Seen seen;
    {
      DigestFeed feed(Into(seen));
      feed.Push(stream.data(), stream.size());
      feed.Finish();
    }
    const bool threaded = size >= DigestFeed::kBlockSize;
    if (size == 0) {
      EXPECT_TRUE(seen.threads.empty());
    } else {
      ASSERT_EQ(seen.threads.size(), 1U) << size;
      EXPECT_EQ(seen.threads[0] != std::this_thread::get_id(), threaded) << size;
    }
  }
}

// A transfer that stops half-way ends its feed without Finish: the
// destructor passes what was pushed and ends the thread.
TEST(DigestFeed, EndsWithoutFinish) {
  const std::string stream = Stream(5 * DigestFeed::kBlockSize + 3);
  Seen seen;
  {
    DigestFeed feed(Into(seen));
    feed.Push(stream.data(), stream.size());
  }
  EXPECT_EQ(seen.bytes, stream);
}

}  // namespace
}  // namespace vorsal::ops
