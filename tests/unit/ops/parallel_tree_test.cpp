#include "ops/parallel_tree.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "ops/item_output.h"
#include "ops/worker_pool.h"
#include "memory_stream.h"

namespace vorsal::ops {
namespace {

using Capture = vorsal::testing::MemoryStream;

// What the fake connections did, shared by all of them.
struct Record {
  std::mutex mutex;
  std::set<int> ran;           // entries run
  std::array<int, kMaxConnections> started{};
  std::array<int, kMaxConnections> ended{};
  std::atomic<int> running{0};
  std::atomic<int> most_running{0};
};

// An entry prints one line; every fifth asks a question in its turn; a
// chosen entry fails; a chosen connection cannot log in.
class FakeConnection : public TreeConnection {
 public:
  FakeConnection(int index, Record& record, std::FILE* console, int failing_entry, int refused)
      : index_(index), record_(record), console_(console), failing_entry_(failing_entry),
        refused_(refused) {}

  int Start() override {
    ++record_.started[static_cast<std::size_t>(index_)];
    return index_ == refused_ ? -17200 : 0;
  }

  int Run(TreeEntry& entry) override {
    const int now = ++record_.running;
    for (int most = record_.most_running; now > most && !record_.most_running.compare_exchange_weak(most, now);) {
    }
    {
      const std::lock_guard<std::mutex> lock(record_.mutex);
      record_.ran.insert(entry.seq());
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200 * (entry.seq() % 4)));
    int stop = 0;
    if (entry.seq() % 5 == 4) {
      if (!entry.TakeTurn()) {
        stop = 3;
      } else {
        std::fprintf(console_, "question %d\n", entry.seq());
      }
    }
    if (stop == 0 && entry.seq() == failing_entry_) stop = -42245;
    if (stop == 0) std::fprintf(entry.report(), "entry %d on a connection\n", entry.seq());
    --record_.running;
    return stop;
  }

  void End() override { ++record_.ended[static_cast<std::size_t>(index_)]; }

 private:
  int index_;
  Record& record_;
  std::FILE* console_;
  int failing_entry_;
  int refused_;
};

struct Outcome {
  int result;
  std::string console;
  std::string warnings;
};

Outcome RunFake(int connections, int entries, Record& record, int failing_entry = -1,
                int refused = -1, bool streamed = false) {
  Capture console;
  Capture warnings;
  TreeSchedule schedule(console.stream(), ScheduleWindow(connections));
  MadeDirs made;
  if (!streamed) {
    for (int i = 0; i < entries; ++i) schedule.Add();
    schedule.Close();
  }
  TreeRun run;
  run.connections = connections;
  run.warnings = warnings.stream();
  run.make = [&](int index) {
    return std::make_unique<FakeConnection>(index, record, console.stream(), failing_entry, refused);
  };
  if (streamed) {
    run.produce = [&](TreeConnection&) {
      for (int i = 0; i < entries; ++i) {
        if (i % 10 == 9) {
          schedule.AddDone("notice " + std::to_string(i) + "\n", 0);
        } else {
          schedule.Add();
        }
        std::this_thread::sleep_for(std::chrono::microseconds(100));
      }
      schedule.Close();
      return true;
    };
  }
  const int result = RunTree(run, schedule, made);
  return {result, console.Text(), warnings.Text()};
}

std::string Expected(int entries, int failing_entry = -1, bool streamed = false) {
  std::string text;
  for (int i = 0; i < entries; ++i) {
    if (streamed && i % 10 == 9) {
      text += "notice " + std::to_string(i) + "\n";
      continue;
    }
    if (i % 5 == 4) text += "question " + std::to_string(i) + "\n";
    if (i == failing_entry) break;
    text += "entry " + std::to_string(i) + " on a connection\n";
  }
  return text;
}

TEST(RunTree, EveryEntryOnceLinesAndQuestionsInOrder) {
  for (int connections : {1, 4, 16}) {
    Record record;
    const Outcome outcome = RunFake(connections, 120, record);
    EXPECT_EQ(outcome.result, 0);
    EXPECT_EQ(outcome.console, Expected(120)) << connections;
    EXPECT_EQ(outcome.warnings, "");
    EXPECT_EQ(record.ran.size(), 120u);
    EXPECT_LE(record.most_running, connections);
    EXPECT_EQ(record.started[0], 0);  // the connection already logged in
    EXPECT_EQ(record.ended[0], 0);    // is ended by the caller
    for (int i = 1; i < connections; ++i) {
      EXPECT_EQ(record.started[static_cast<std::size_t>(i)], 1);
      EXPECT_EQ(record.ended[static_cast<std::size_t>(i)], 1);
    }
  }
}

TEST(RunTree, EntriesProducedWhileOthersRun) {
  Record record;
  const Outcome outcome = RunFake(4, 95, record, -1, -1, true);
  EXPECT_EQ(outcome.result, 0);
  EXPECT_EQ(outcome.console, Expected(95, -1, true));
}

TEST(RunTree, FirstFailingEntryEndsTheJobAndEveryConnectionEnds) {
  Record record;
  const Outcome outcome = RunFake(4, 200, record, 37);
  EXPECT_EQ(outcome.result, -42245);
  EXPECT_EQ(outcome.console, Expected(200, 37));
  for (int i = 0; i <= 37; ++i) EXPECT_EQ(record.ran.count(i), 1u) << i;
  // Entries past the failure may have started, but no further than the window.
  EXPECT_LT(*record.ran.rbegin(), 37 + ScheduleWindow(4));
  for (int i = 1; i < 4; ++i) EXPECT_EQ(record.ended[static_cast<std::size_t>(i)], 1);
}

TEST(RunTree, RefusedLoginLeavesTheOthersAndOneWarning) {
  Record record;
  const Outcome outcome = RunFake(4, 60, record, -1, 2);
  EXPECT_EQ(outcome.result, 0);
  EXPECT_EQ(outcome.console, Expected(60));
  EXPECT_EQ(outcome.warnings.rfind("Vorsal-W17000: ", 0), 0u);
  EXPECT_NE(outcome.warnings.find(" [3/4] "), std::string::npos);
  EXPECT_EQ(outcome.warnings.find('\n'), outcome.warnings.size() - 1);  // one line
  EXPECT_EQ(record.ended[2], 0);  // refused: nothing to end
  EXPECT_EQ(record.ran.size(), 60u);
}

// Entries 1.. each run on a thread of their own while entry 0 stays
// unfinished until every one of them is done or 5 s have passed.
class DirEntries {
 public:
  explicit DirEntries(int entries) : schedule_(console_.stream(), 16) {
    for (int i = 0; i < entries; ++i) schedule_.Add();
    schedule_.Close();
    for (int i = 0; i < entries; ++i) schedule_.Take();
  }

  // Runs each body on its own thread as entries 1, 2, ... and waits (wait_ms
  // at most) for all before entry 0 finishes; true when they were done first.
  bool RunBeforeEntryZero(const std::vector<std::function<void(TreeEntry&)>>& bodies, int wait_ms = 5000) {
    std::atomic<int> done{0};
    std::vector<std::thread> threads;
    int seq = 1;
    for (const auto& body : bodies) {
      threads.emplace_back([&, seq] {
        ItemOutput output;
        {
          TreeEntry entry(schedule_, made_, seq, output);
          body(entry);
        }
        ++done;
        schedule_.Finish(seq, output.Take(), 0);
      });
      ++seq;
    }
    for (int i = 0; i < wait_ms / 10 && done < static_cast<int>(bodies.size()); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const bool before = done == static_cast<int>(bodies.size());
    schedule_.Finish(0, "entry 0\n", 0);
    for (std::thread& thread : threads) thread.join();
    return before;
  }

  MadeDirs& made() { return made_; }
  std::string console() { return console_.Text(); }

 private:
  Capture console_;
  TreeSchedule schedule_;
  MadeDirs made_;
};

// Entry seq's file goes into dir (missing) with -d 0: it goes on once dir is
// made, or makes it when it may; gives_up: it fails before making.
std::function<void(TreeEntry&)> FileIn(const char* dir, std::atomic<int>& makers, std::atomic<int>& most_makers,
                                       std::array<std::atomic<int>, 8>& maker_of, bool gives_up = false) {
  return [&, dir, gives_up](TreeEntry& entry) {
    ASSERT_TRUE(entry.WaitForDir(dir, true));
    EXPECT_FALSE(entry.HasTurn());
    if (entry.made().Contains(dir)) return;
    const int now = ++makers;
    for (int most = most_makers; now > most && !most_makers.compare_exchange_weak(most, now);) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    --makers;
    if (gives_up) return;  // the claim goes with the entry
    maker_of[static_cast<std::size_t>(std::string_view(dir).back() - 'a')] = entry.seq();
    entry.NoteDirMade(dir);
    std::fprintf(entry.report(), "made %s\n", dir);
  };
}

// -d 0: the files of a new directory wait for the one that makes it, which
// is the first that needs it, not for the earlier files to print; one maker
// at a time.
TEST(TreeEntry, MissingDirectoryIsMadeByItsFirstFileWithoutWaitingForEarlierEntries) {
  DirEntries entries(6);
  const char* dirs[] = {"", "d/f", "d/f", "d/e", "d/f", "d/e"};
  for (int seq = 1; seq < 6; ++seq) entries.made().Need(dirs[seq], seq);
  std::atomic<int> makers{0};
  std::atomic<int> most_makers{0};
  std::array<std::atomic<int>, 8> maker_of{};
  std::vector<std::function<void(TreeEntry&)>> bodies;
  for (int seq = 1; seq < 6; ++seq) bodies.push_back(FileIn(dirs[seq], makers, most_makers, maker_of));
  EXPECT_TRUE(entries.RunBeforeEntryZero(bodies));
  EXPECT_EQ(maker_of[4], 3);  // d/e
  EXPECT_EQ(maker_of[5], 1);  // d/f
  EXPECT_EQ(most_makers, 1);
  EXPECT_TRUE(entries.made().Contains("d"));
  EXPECT_TRUE(entries.made().Claim());  // no claim outlives its entry
  EXPECT_EQ(entries.console().rfind("entry 0\nmade d/f\n", 0), 0u);  // lines keep their order
}

// A first file that fails before making its directory: the next file that
// needs it makes it in its turn, as with one connection.
TEST(TreeEntry, DirectoryTheFirstFileDidNotMakeIsMadeInTheNextOnesTurn) {
  DirEntries entries(3);
  entries.made().Need("g", 1);
  entries.made().Need("g", 2);
  std::atomic<int> makers{0};
  std::atomic<int> most_makers{0};
  std::array<std::atomic<int>, 8> maker_of{};
  const bool early = entries.RunBeforeEntryZero(
      {FileIn("g", makers, most_makers, maker_of, true), FileIn("g", makers, most_makers, maker_of)}, 200);
  EXPECT_FALSE(early);
  EXPECT_EQ(maker_of[6], 2);
  EXPECT_EQ(entries.console(), "entry 0\nmade g\n");
}

// -d 1: making asks, so it waits for the turn; an entry whose directory
// another made in its turn goes on without one.
TEST(TreeEntry, MissingDirectoryWithAQuestionWaitsForTheTurnOrTheMaker) {
  DirEntries entries(3);
  std::atomic<bool> first_had_turn{false};
  std::atomic<bool> second_had_turn{true};
  const bool early = entries.RunBeforeEntryZero({
      [&](TreeEntry& entry) {
        ASSERT_TRUE(entry.WaitForDir("q", false));
        first_had_turn = entry.HasTurn();
        entry.NoteDirMade("q");
      },
      [&](TreeEntry& entry) {
        ASSERT_TRUE(entry.WaitForDir("q", false));
        second_had_turn = entry.HasTurn();
      },
  }, 200);
  EXPECT_FALSE(early);  // the maker waited for entry 0 to print
  EXPECT_TRUE(first_had_turn);
  EXPECT_FALSE(second_had_turn);
}

TEST(RunWorkers, CountIsHeldToItsBounds) {
  std::atomic<int> calls{0};
  std::atomic<int> not_started{0};
  const auto body = [&](int) { ++calls; };
  const auto missed = [&](int) { ++not_started; };
  EXPECT_EQ(RunWorkers(0, body, missed), 1);
  EXPECT_EQ(RunWorkers(40, body, missed), kMaxConnections);
  EXPECT_EQ(calls, 1 + kMaxConnections);
  EXPECT_EQ(not_started, 0);
}

}  // namespace
}  // namespace vorsal::ops

namespace vorsal::ops {
namespace {

TEST(ConnectionsWithinRoom, AFurtherConnectionOnlyWithRoomForAllItMayHold) {
  const int own = kDescriptorsPerConnection - 1 + kDescriptorsSpare;
  struct Case {
    int wanted, free, expected;
  };
  for (const Case c : {Case{4, 0, 1}, Case{4, own, 1}, Case{4, own + kDescriptorsPerConnection - 1, 1},
                       Case{4, own + kDescriptorsPerConnection, 2}, Case{16, own + 3 * kDescriptorsPerConnection, 4},
                       Case{4, 1 << 16, 4}, Case{1, 1 << 16, 1}, Case{0, 1 << 16, 1}}) {
    EXPECT_EQ(ConnectionsWithinRoom(c.wanted, c.free), c.expected) << c.wanted << " " << c.free;
  }
}

}  // namespace
}  // namespace vorsal::ops
