// Temporary files that a run ended by SIGTERM, SIGINT or SIGHUP removes
// before it exits: a staged receive that has to write under a name (where
// the file system cannot make a file without one) leaves no ".name.vorsal-*"
// behind when a scheduler or a user stops the run.
//
// The names sit in a fixed table that the signal handler walks with
// async-signal-safe calls only (unlinkat on the folder's descriptor); then
// the signal is raised again with its default action, so the run ends as it
// would have. A signal the run was started with ignored stays ignored.
#pragma once

#include <signal.h>

#include <string>

namespace vorsal::platform {

class RemovedOnSignal {
 public:
  RemovedOnSignal() = default;
  ~RemovedOnSignal() { Forget(); }
  RemovedOnSignal(const RemovedOnSignal&) = delete;
  RemovedOnSignal& operator=(const RemovedOnSignal&) = delete;

  // Calls make(), which creates name in folder and answers >= 0, or < 0
  // when it created nothing; from the moment the file exists until Forget,
  // a signal that ends the run removes it. The three signals wait while
  // this thread creates and enters the name, so the name is in the table
  // before the handler can run here. A name the table cannot take (every
  // entry in use, or too long) is created all the same and not tracked.
  template <typename Make>
  int Create(int folder, const std::string& name, Make make) {
    Forget();
    const Blocked blocked;
    const bool reserved = Reserve(folder, name);
    const int result = make();
    if (reserved) Settle(result >= 0);
    return result;
  }

  // The name is renamed or removed: a signal leaves it alone from now on.
  void Forget();

 private:
  // The three signals blocked in this thread while it lives.
  class Blocked {
   public:
    Blocked();
    ~Blocked();
    Blocked(const Blocked&) = delete;
    Blocked& operator=(const Blocked&) = delete;

   private:
    sigset_t previous_{};
  };

  bool Reserve(int folder, const std::string& name);
  void Settle(bool created);
  int entry_ = -1;
};

}  // namespace vorsal::platform
