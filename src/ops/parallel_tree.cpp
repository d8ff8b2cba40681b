#include "ops/parallel_tree.h"

#include <algorithm>
#include <array>
#include <mutex>

#include "messages/messages.h"
#include "ops/dir_transfer_texts.h"
#include "ops/ftp_job.h"
#include "ops/questions.h"
#include "ops/worker_pool.h"
#include "platform/console.h"

namespace vorsal::ops {
namespace {

constexpr int kEntriesPerConnection = 16;

// Whether a further connection was refused for the server's certificate or
// its TLS start: the first connection passed the same checks, so this one
// met another party, which the user must hear of.
bool RefusedForTls(int code) { return code <= -10370 && code >= -10374; }

// The further connections' logins: one warning line, once every one of them
// is known, when some could not log in; before it, the line of the first
// TLS refusal among them.
class LoginTally {
 public:
  LoginTally(int connections, std::FILE* warnings)
      : requested_(connections), pending_(connections - 1), working_(1), warnings_(warnings) {}

  // code: the further connection's Start result (0 logged in).
  void Report(int code) {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (code == 0) ++working_;
    if (tls_refusal_ == 0 && RefusedForTls(code)) tls_refusal_ = code;
    if (--pending_ == 0 && working_ < requested_) {
      if (tls_refusal_ != 0) {
        std::array<char, kMessageAreaSize> area{};
        messages::PrintError(area, tls_refusal_);
      }
      platform::ConsolePrint(warnings_, kTextExtraLoginsWarning, working_, requested_);
      std::fflush(warnings_);
    }
  }

 private:
  std::mutex mutex_;
  int requested_;
  int pending_;
  int working_;
  int tls_refusal_ = 0;
  std::FILE* warnings_;
};

void TakeEntries(TreeConnection& connection, TreeSchedule& schedule, MadeDirs& made) {
  ItemOutput output;
  while (RunNextEntry(connection, schedule, made, output)) {
  }
}

}  // namespace

bool RunNextEntry(TreeConnection& connection, TreeSchedule& schedule, MadeDirs& made, ItemOutput& output,
                  bool for_producer) {
  const int seq = schedule.Take(for_producer);
  if (seq == TreeSchedule::kNone) return false;
  TreeEntry entry(schedule, made, seq, output);
  // Without a memory stream the entry writes straight out, so in its turn.
  const bool may_run = output.stream() != nullptr || entry.TakeTurn();
  const int stop = may_run ? connection.Run(entry) : kCancelFile;  // past the end: never shown
  schedule.Finish(seq, output.Take(), stop, entry.reached(), entry.TakeNotes());
  return true;
}

TreeEntry::TreeEntry(TreeSchedule& schedule, MadeDirs& made, int seq, ItemOutput& output)
    : schedule_(schedule),
      made_(made),
      seq_(seq),
      output_(output),
      report_(output.stream() != nullptr ? output.stream() : schedule.console()) {}

bool TreeEntry::TakeTurn() {
  if (has_turn_) return true;
  has_turn_ = schedule_.WaitTurn(seq_, output_.Take());
  if (has_turn_) schedule_.WriteNotes(notes_.Take());
  return has_turn_;
}

TreeEntry::~TreeEntry() {
  if (!claimed_) return;
  made_.Release();
  schedule_.Wake();
}

bool TreeEntry::WaitForDir(std::string_view dir, bool may_make) {
  if (has_turn_ || claimed_) return true;
  if (may_make) {
    // A making that asks nothing needs no turn: the entry makes the directory
    // when no earlier entry needs it (the one-connection job's maker), or, in
    // its turn, when every earlier one passed it by; one maker at a time.
    return schedule_.WaitUntil(seq_, [&](bool in_turn) {
      if (made_.Contains(dir)) return true;
      claimed_ = (in_turn || made_.FirstNeeds(dir, seq_)) && made_.Claim();
      return claimed_;
    });
  }
  const TreeSchedule::Waited waited = schedule_.WaitTurnUnless(
      seq_, [&] { return output_.Take(); }, [&] { return made_.Contains(dir); });
  has_turn_ = waited == TreeSchedule::Waited::kTurn;
  if (has_turn_) schedule_.WriteNotes(notes_.Take());
  return waited != TreeSchedule::Waited::kEnded;
}

void TreeEntry::PassQuestions() { schedule_.PassQuestions(seq_); }

bool TreeEntry::WaitEarlierQuestions() { return schedule_.WaitEarlierQuestions(seq_); }

void TreeEntry::NoteDirMade(std::string_view dir) {
  made_.Add(dir);
  if (claimed_) made_.Release();
  claimed_ = false;
  schedule_.Wake();
}

int ScheduleWindow(int connections) { return kEntriesPerConnection * connections; }

int ConnectionsWithinRoom(int wanted, int free) {
  const int own = kDescriptorsPerConnection - 1 + kDescriptorsSpare;
  const int further = free > own ? (free - own) / kDescriptorsPerConnection : 0;
  return std::clamp(1 + further, 1, std::max(wanted, 1));
}

int RunTree(const TreeRun& run, TreeSchedule& schedule, MadeDirs& made) {
  LoginTally tally(run.connections, run.warnings);
  const auto body = [&](int index) {
    const std::unique_ptr<TreeConnection> connection = run.make(index);
    if (index == 0) {
      if (!run.produce || run.produce(*connection)) TakeEntries(*connection, schedule, made);
      return;
    }
    const int started = connection->Start();
    tally.Report(started);
    if (started != 0) return;
    TakeEntries(*connection, schedule, made);
    connection->End();
  };
  RunWorkers(run.connections, body, [&](int) { tally.Report(-1); });
  return schedule.Result();
}

}  // namespace vorsal::ops
