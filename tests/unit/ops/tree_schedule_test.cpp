#include "ops/tree_schedule.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <initializer_list>
#include <tuple>
#include <vector>

#include "ops/item_output.h"
#include "memory_stream.h"
#include "ops/made_dirs.h"

namespace vorsal::ops {
namespace {

using Console = vorsal::testing::MemoryStream;

std::string Line(int seq) { return "line " + std::to_string(seq) + "\n"; }

// Runs a call that is to wait on a thread of its own. Blocked tells, without
// guessing a time, that the call sleeps in the kernel (its thread's state in
// /proc is S) and has not returned: it waits.
class Waiter {
 public:
  template <typename Call>
  explicit Waiter(Call call)
      : thread_([this, call] {
          tid_ = gettid();
          call();
          done_ = true;
        }) {}
  ~Waiter() { Join(); }
  Waiter(const Waiter&) = delete;
  Waiter& operator=(const Waiter&) = delete;

  // True once the thread sleeps with the call unfinished; false when the
  // call returned or it never slept within 5 s.
  bool Blocked() const {
    for (int i = 0; i < 5000 && !done_; ++i) {
      if (tid_ != 0 && State() == 'S') return !done_;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }
  void Join() {
    if (thread_.joinable()) thread_.join();
  }

 private:
  char State() const {
    std::ifstream stat("/proc/self/task/" + std::to_string(tid_.load()) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const std::size_t close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() ? text[close + 2] : '?';
  }

  std::atomic<pid_t> tid_{0};
  std::atomic<bool> done_{false};
  std::thread thread_;
};

TEST(TreeSchedule, LinesComeOutInOrderWhateverOrderEntriesFinish) {
  Console console;
  TreeSchedule schedule(console.stream(), 8);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(schedule.Add(), i);
  schedule.Close();
  for (int i = 0; i < 4; ++i) EXPECT_EQ(schedule.Take(), i);
  EXPECT_EQ(schedule.Take(), TreeSchedule::kNone);
  schedule.Finish(2, Line(2), 0);
  schedule.Finish(3, Line(3), 0);
  EXPECT_EQ(console.Text(), "");
  schedule.Finish(0, Line(0), 0);
  EXPECT_EQ(console.Text(), Line(0));
  schedule.Finish(1, Line(1), 0);
  EXPECT_EQ(console.Text(), Line(0) + Line(1) + Line(2) + Line(3));
  EXPECT_EQ(schedule.Result(), 0);
}

TEST(TreeSchedule, FirstStopInOrderDecidesAndHidesEverythingAfterIt) {
  Console console;
  TreeSchedule schedule(console.stream(), 16);
  for (int i = 0; i < 6; ++i) schedule.Add();
  schedule.Close();
  for (int i = 0; i < 4; ++i) EXPECT_EQ(schedule.Take(), i);
  schedule.Finish(3, Line(3), -42245);
  // Nothing past a stop is handed out, even before the earlier entries end.
  EXPECT_EQ(schedule.Take(), TreeSchedule::kNone);
  schedule.Finish(2, Line(2), 0);
  schedule.Finish(1, "question 1\n", 3);  // a cancel, known later but earlier in order
  EXPECT_EQ(schedule.Result(), 3);
  schedule.Finish(0, Line(0), 0);
  EXPECT_EQ(console.Text(), Line(0) + "question 1\n");
  EXPECT_FALSE(schedule.WaitTurn(2));
  EXPECT_FALSE(schedule.WaitTurn(5));
}

TEST(TreeSchedule, AFileThatReachedItsDestinationPastAStopKeepsItsLine) {
  Console console;
  TreeSchedule schedule(console.stream(), 16);
  for (int i = 0; i < 4; ++i) schedule.Add();
  schedule.Close();
  for (int i = 0; i < 4; ++i) EXPECT_EQ(schedule.Take(), i);
  schedule.Finish(3, Line(3), 0, true);   // reached, past the stop: shown after it
  schedule.Finish(2, Line(2), 3, false);  // cancelled past the stop: never shown
  schedule.Finish(1, Line(1), -42245);
  EXPECT_EQ(console.Text(), "");
  schedule.Finish(0, Line(0), 0);
  EXPECT_EQ(console.Text(), Line(0) + Line(1) + Line(3));
  EXPECT_EQ(schedule.Result(), -42245);
}

TEST(TreeSchedule, WarningsComeOutInTheJobsOrderBesideTheLines) {
  Console console;
  Console warnings;
  TreeSchedule schedule(console.stream(), 8, warnings.stream());
  for (int i = 0; i < 3; ++i) schedule.Add();
  schedule.Close();
  for (int i = 0; i < 3; ++i) EXPECT_EQ(schedule.Take(), i);
  schedule.Finish(2, Line(2), 0, false, "timeout 2\n");
  schedule.Finish(1, Line(1), 0, false, "timeout 1\n");
  EXPECT_EQ(warnings.Text(), "");
  schedule.Finish(0, Line(0), 0);
  EXPECT_EQ(console.Text(), Line(0) + Line(1) + Line(2));
  EXPECT_EQ(warnings.Text(), "timeout 1\ntimeout 2\n");
}

TEST(TreeSchedule, ASendWaitsForEveryEarlierQuestionAndNotPastAStop) {
  Console console;
  TreeSchedule schedule(console.stream(), 16);
  for (int i = 0; i < 4; ++i) schedule.Add();
  schedule.Close();
  for (int i = 0; i < 4; ++i) EXPECT_EQ(schedule.Take(), i);
  schedule.PassQuestions(1);
  EXPECT_TRUE(schedule.WaitEarlierQuestions(0));
  std::atomic<int> outcome{-1};
  std::thread third([&] { outcome = schedule.WaitEarlierQuestions(3) ? 1 : 0; });
  schedule.PassQuestions(2);
  EXPECT_EQ(outcome.load(), -1);  // entry 0's question is still open
  schedule.Finish(0, "question 0\n", 3);  // answered: the job stops
  third.join();
  EXPECT_EQ(outcome.load(), 0);
}

TEST(TreeSchedule, EntriesKnownOnArrivalPrintAndMayEndTheJob) {
  Console console;
  TreeSchedule schedule(console.stream(), 4);
  EXPECT_EQ(schedule.AddDone("skipped 0\n", 0), 0);
  EXPECT_EQ(console.Text(), "skipped 0\n");
  EXPECT_EQ(schedule.Add(), 1);
  EXPECT_EQ(schedule.Take(), 1);  // the known entry is passed over
  EXPECT_EQ(schedule.AddDone("", -41300), 2);
  schedule.Add();
  EXPECT_EQ(schedule.Take(), TreeSchedule::kNone);  // the failed listing ends it
  schedule.Finish(1, Line(1), 0);
  EXPECT_EQ(console.Text(), "skipped 0\n" + Line(1));
  EXPECT_EQ(schedule.Result(), -41300);
}

TEST(TreeSchedule, TakeWaitsForTheWindowAndForTheProducer) {
  Console console;
  TreeSchedule schedule(console.stream(), 2);
  for (int i = 0; i < 3; ++i) schedule.Add();
  EXPECT_EQ(schedule.Take(), 0);
  EXPECT_EQ(schedule.Take(), 1);
  std::atomic<int> taken{-2};
  {
    const Waiter waiter([&] { taken = schedule.Take(); });
    EXPECT_TRUE(waiter.Blocked());  // two entries out, none printed
    schedule.Finish(1, Line(1), 0);
    EXPECT_TRUE(waiter.Blocked());  // entry 1 is done but waits behind entry 0
    schedule.Finish(0, Line(0), 0);
  }
  EXPECT_EQ(taken, 2);
  {
    const Waiter last([&] { taken = schedule.Take(); });
    EXPECT_TRUE(last.Blocked());  // the producer has not closed yet
    schedule.Close();
  }
  EXPECT_EQ(taken, TreeSchedule::kNone);
}

// The producer takes entries itself when the others fall behind: it counts
// what waits, and never waits for an entry that only it could add.
TEST(TreeSchedule, TheProducerTakesWithoutWaitingForItself) {
  Console console;
  TreeSchedule schedule(console.stream(), 8);
  schedule.AddDone("skipped\n", 0);
  for (int i = 0; i < 2; ++i) schedule.Add();
  EXPECT_EQ(schedule.Waiting(), 2u);  // the known entry waits for nobody
  EXPECT_EQ(schedule.Take(false), 1);
  EXPECT_EQ(schedule.Waiting(), 1u);
  EXPECT_EQ(schedule.Take(false), 2);
  EXPECT_EQ(schedule.Waiting(), 0u);
  EXPECT_EQ(schedule.Take(false), TreeSchedule::kNone);  // open, yet nothing to wait for
}

TEST(TreeSchedule, TurnComesWhenEveryEarlierEntryHasPrinted) {
  Console console;
  TreeSchedule schedule(console.stream(), 8);
  for (int i = 0; i < 3; ++i) schedule.Add();
  for (int i = 0; i < 3; ++i) schedule.Take();
  std::atomic<bool> granted{false};
  {
    const Waiter asker([&] {
      granted = schedule.WaitTurn(2, "pending 2\n");
      std::fputs("question 2\n", console.stream());
      schedule.Finish(2, Line(2), 0);
    });
    schedule.Finish(1, Line(1), 0);
    EXPECT_TRUE(asker.Blocked());
    schedule.Finish(0, Line(0), 0);
  }
  EXPECT_TRUE(granted);
  EXPECT_EQ(console.Text(), Line(0) + Line(1) + "pending 2\nquestion 2\n" + Line(2));
}

TEST(TreeSchedule, AWaitForTheTurnEndsEarlyWhenItsConditionHolds) {
  Console console;
  TreeSchedule schedule(console.stream(), 8);
  for (int i = 0; i < 4; ++i) schedule.Add();
  for (int i = 0; i < 4; ++i) schedule.Take();
  std::atomic<bool> ready{false};
  std::atomic<int> waited{-1};
  {
    const Waiter early([&] {
      waited = static_cast<int>(schedule.WaitTurnUnless(
          2, [] { return std::string("never written\n"); }, [&] { return ready.load(); }));
    });
    EXPECT_TRUE(early.Blocked());
    ready = true;
    schedule.Wake();
  }
  EXPECT_EQ(waited, static_cast<int>(TreeSchedule::Waited::kReady));
  EXPECT_EQ(console.Text(), "");  // no turn taken, nothing written

  // The turn wins when it comes first, and writes what was pending.
  schedule.Finish(0, Line(0), 0);
  EXPECT_EQ(schedule.WaitTurnUnless(1, [] { return std::string("pending 1\n"); }, [] { return false; }),
            TreeSchedule::Waited::kTurn);
  EXPECT_EQ(console.Text(), Line(0) + "pending 1\n");
  schedule.Finish(1, Line(1), -42245);
  EXPECT_EQ(schedule.WaitTurnUnless(3, [] { return std::string(); }, [] { return false; }),
            TreeSchedule::Waited::kEnded);
}

TEST(TreeSchedule, WaitUntilIgnoresTheTurnButNotAnEarlierEnd) {
  Console console;
  TreeSchedule schedule(console.stream(), 8);
  for (int i = 0; i < 3; ++i) schedule.Add();
  for (int i = 0; i < 3; ++i) schedule.Take();
  std::atomic<bool> ready{false};
  std::atomic<int> result{-1};
  std::atomic<bool> saw_turn{false};
  {
    const Waiter waiter([&] {
      result = schedule.WaitUntil(1, [&](bool in_turn) {
        saw_turn = saw_turn || in_turn;
        return ready.load();
      }) ? 1 : 0;
    });
    schedule.Finish(0, Line(0), 0);  // entry 1's turn: not what it waits for
    EXPECT_TRUE(waiter.Blocked());
    ready = true;
    schedule.Wake();
  }
  EXPECT_EQ(result, 1);
  EXPECT_TRUE(saw_turn);
  EXPECT_TRUE(schedule.WaitUntil(2, [](bool in_turn) { return !in_turn; }));
  schedule.Finish(1, Line(1), -42245);
  EXPECT_FALSE(schedule.WaitUntil(2, [](bool) { return false; }));  // returns at once: the job has ended
}

// Many workers, random durations, a question now and then: the console shows
// exactly what one worker doing the entries in order would show.
TEST(TreeSchedule, ManyWorkersPrintLikeOne) {
  constexpr int kEntries = 300;
  Console console;
  TreeSchedule schedule(console.stream(), 12);
  for (int i = 0; i < kEntries; ++i) schedule.Add();
  schedule.Close();
  std::vector<std::thread> workers;
  workers.reserve(6);
  for (int w = 0; w < 6; ++w) {
    workers.emplace_back([&, w] {
      std::mt19937 random(static_cast<unsigned>(w));
      ItemOutput output;
      for (int seq = schedule.Take(); seq != TreeSchedule::kNone; seq = schedule.Take()) {
        std::fprintf(output.stream(), "start %d\n", seq);
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 400));
        if (seq % 7 == 3) {
          EXPECT_TRUE(schedule.WaitTurn(seq, output.Take()));
          std::fprintf(console.stream(), "question %d\n", seq);
        }
        std::fprintf(output.stream(), "end %d\n", seq);
        schedule.Finish(seq, output.Take(), 0);
      }
    });
  }
  for (std::thread& worker : workers) worker.join();
  std::string expected;
  for (int i = 0; i < kEntries; ++i) {
    expected += "start " + std::to_string(i) + "\n";
    if (i % 7 == 3) expected += "question " + std::to_string(i) + "\n";
    expected += "end " + std::to_string(i) + "\n";
  }
  EXPECT_EQ(console.Text(), expected);
}

TEST(ItemOutput, TakeReturnsWhatWasWrittenSinceTheLastTake) {
  ItemOutput output;
  std::FILE* const stream = output.stream();
  ASSERT_NE(stream, nullptr);
  std::fputs("a longer first line\n", stream);
  std::fprintf(stream, "%d\n", 2);
  EXPECT_EQ(output.Take(), "a longer first line\n2\n");
  EXPECT_EQ(output.Take(), "");
  std::fputs("c", stream);  // the stream handed out before stays the one to write to
  EXPECT_EQ(output.stream(), stream);
  EXPECT_EQ(output.Take(), "c");
}

TEST(MadeDirs, AMadeDirectoryBringsEveryDirectoryAboveIt) {
  MadeDirs made;
  made.Add("pub/new/sub");
  made.Add("/abs/x");
  for (const char* path : {"pub/new/sub", "pub/new", "pub", "/abs/x", "/abs"}) {
    EXPECT_TRUE(made.Contains(path)) << path;
  }
  for (const char* path : {"pub/new/other", "pub/ne", "new/sub", "/", "", "abs"}) {
    EXPECT_FALSE(made.Contains(path)) << path;
  }
}

// The entry to make a directory is the first that needs it or one below it,
// unless an earlier entry needs a directory above it that may still be missing.
TEST(MadeDirs, TheFirstEntryNeedingADirectoryOrOneBelowItMakesIt) {
  MadeDirs made;
  made.Need("up/a/x", 2);
  made.Need("up/b", 3);
  made.Need("up/a", 5);
  using Case = std::tuple<const char*, int, bool>;
  const auto check = [&](std::initializer_list<Case> cases) {
    for (const auto& [path, seq, first] : cases) EXPECT_EQ(made.FirstNeeds(path, seq), first) << path << " " << seq;
  };
  check({{"up", 2, true}, {"up", 3, false}, {"up/a", 2, true}, {"up/a", 5, false}, {"up/a/x", 2, true},
         {"up/b", 3, false}, {"elsewhere", 9, true}});
  made.Add("up");  // found, or made by entry 2: up/b is entry 3's to make
  check({{"up/b", 3, true}, {"up/a", 5, false}});
}

TEST(MadeDirs, OneMakerAtATime) {
  MadeDirs made;
  EXPECT_TRUE(made.Claim());
  EXPECT_FALSE(made.Claim());
  made.Release();
  EXPECT_TRUE(made.Claim());
}

}  // namespace
}  // namespace vorsal::ops
