#include "platform/removed_on_signal.h"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>

namespace vorsal::platform {
namespace {

// Enough for every connection's file under the largest -par, many times over.
constexpr int kEntries = 256;

enum EntryState : int { kFree, kFilling, kLive, kRemoving };

struct Entry {
  std::atomic<int> state{kFree};
  int folder = -1;
  char name[NAME_MAX + 1] = {};
};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler reads the states");

Entry g_entries[kEntries];

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

void PauseBriefly() {
  const timespec millisecond{0, 1000000};
  nanosleep(&millisecond, nullptr);
}

// Runs on the signal; only async-signal-safe calls. An entry that another
// thread is filling in is waited for (at most 100 ms): that thread holds
// the signals back, so it finishes meanwhile.
extern "C" void RemoveAndRaise(int signal_number) {
  for (Entry& entry : g_entries) {
    int state = entry.state.load();
    for (int wait = 0; state == kFilling && wait < 100; ++wait) {
      PauseBriefly();
      state = entry.state.load();
    }
    if (state == kLive && entry.state.compare_exchange_strong(state, kRemoving)) {
      unlinkat(entry.folder, entry.name, 0);
    }
  }
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);  // delivered when the handler returns: the run ends as the signal says
}

sigset_t TheSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (const int signal_number : kSignals) sigaddset(&set, signal_number);
  return set;
}

// Once, before the first name is entered. A signal the run was started
// with ignored (nohup) stays ignored; one that already has a handler keeps it.
void InstallHandlers() {
  struct sigaction action {};
  action.sa_handler = RemoveAndRaise;
  action.sa_mask = TheSignals();
  action.sa_flags = SA_RESTART;
  for (const int signal_number : kSignals) {
    struct sigaction previous {};
    if (sigaction(signal_number, nullptr, &previous) == 0 && previous.sa_handler == SIG_DFL) {
      sigaction(signal_number, &action, nullptr);
    }
  }
}

}  // namespace

RemovedOnSignal::Blocked::Blocked() {
  const sigset_t set = TheSignals();
  pthread_sigmask(SIG_BLOCK, &set, &previous_);
}

RemovedOnSignal::Blocked::~Blocked() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

bool RemovedOnSignal::Reserve(int folder, const std::string& name) {
  static const bool installed = (InstallHandlers(), true);
  (void)installed;
  if (name.size() > NAME_MAX || name.find('\0') != std::string::npos) return false;
  for (int i = 0; i < kEntries; ++i) {
    Entry& entry = g_entries[i];
    int expected = kFree;
    if (!entry.state.compare_exchange_strong(expected, kFilling)) continue;
    entry.folder = folder;
    std::memcpy(entry.name, name.c_str(), name.size() + 1);
    entry_ = i;
    return true;
  }
  return false;
}

void RemovedOnSignal::Settle(bool created) {
  if (created) {
    g_entries[entry_].state.store(kLive);
  } else {
    g_entries[entry_].state.store(kFree);
    entry_ = -1;
  }
}

void RemovedOnSignal::Forget() {
  if (entry_ < 0) return;
  std::atomic<int>& state = g_entries[entry_].state;
  entry_ = -1;
  int expected = kLive;
  if (state.compare_exchange_strong(expected, kFree)) return;
  // A signal is removing the file and ending the run: the folder stays
  // open until it has (the run ends long before the second is up).
  for (int wait = 0; wait < 1000 && state.load() == kRemoving; ++wait) PauseBriefly();
}

}  // namespace vorsal::platform
