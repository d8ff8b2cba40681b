// Commands sent ahead of the reply before them (ControlSession::SendWithNext):
// the write of several lines, the reader of a reply to a command sent ahead,
// and the fall-back to one command at a time when a server mishandles them.
#include <algorithm>
#include <string>

#include "transport/control_session.h"
#include "transport/trace.h"
#include "transport/wire.h"

namespace vorsal::transport {
namespace {

// The most reply text dropped while the connection settles after a
// mishandled command sent ahead.
constexpr std::size_t kSettleLimit = 64 * 1024;
// The longest quiet time waited for, however slow the first replies were.
constexpr int64_t kQuietCapMs = 10'000;
constexpr int kWaitTimedOut = -12;
constexpr int kReplyOutOfTurn = -45;  // as a reply that could not be read

// The code of the deciding (last) line of a complete reply text.
std::string_view DecidingCode(std::string_view text) {
  if (text.ends_with("\r\n")) text.remove_suffix(2);
  const std::size_t start = text.rfind("\r\n");
  if (start != std::string_view::npos) text.remove_prefix(start + 2);
  return text.substr(0, 3);
}

// Whether a judged reply can be the reply to its command: an expected code,
// a refusal (4xx, 5xx), or, for a command that accepts any reply (TYPE), 200
// or 202. Anything else answers another command.
bool ReplyFits(std::string_view text, std::string_view expected, int outcome) {
  const std::string_view code = DecidingCode(text);
  if (code.empty()) return false;
  if (code[0] == '4' || code[0] == '5') return true;
  if (!expected.empty()) return outcome == 0;
  return code == "200" || code == "202";
}

}  // namespace

void ControlSession::SendWithNext(std::string_view command, LineCode code, Repeat repeat) {
  if (repeat == Repeat::kOnce ? !ProvenAhead() : !SendsAhead()) return;
  planned_.push_back({std::string(command), code, repeat});
}

// The command line and the planned ones in one write, so that they travel
// in one segment. A planned line that cannot go out as it is (a conversion
// failure, a line break inside) goes no further, nor do those after it:
// their own readers send them and meet the failure one at a time.
int ControlSession::SendBatch(std::string_view command, IoControl& io) {
  std::string batch;
  std::string_view bytes;
  if (const int failed = ConvertLine(command, io, bytes); failed != 0) {
    planned_.clear();
    return failed;
  }
  batch.assign(bytes);
  const std::size_t own = batch.size();
  for (const Planned& planned : planned_) {
    IoControl planned_io = LineIo(planned.code);
    if (ConvertLine(planned.command, planned_io, bytes) != 0) break;
    batch.append(bytes);
    sent_ahead_.push_back({planned.command, planned.code, planned.repeat, static_cast<int>(bytes.size())});
  }
  planned_.clear();
  const int sent = wire::SendAll(*link_, batch, io, settings_.Trace);
  if (sent < 0) {
    sent_ahead_.clear();
    return sent;
  }
  wire::TraceSent(link_->Label(), command, static_cast<int>(own), io, settings_.Trace);
  batch_sent_at_ = link_->NowMs();
  return static_cast<int>(own);
}

// The reply to the command sent ahead at the front: traced as sent now, in
// the order of one command at a time, then read once it begins to arrive.
int ControlSession::ReadAheadReply(std::span<char> area, std::string_view expected, LineCode code,
                                   int wait_count) {
  const SentAhead ahead = sent_ahead_.front();
  sent_ahead_.pop_front();
  IoControl io = LineIo(code);
  if (wait_count > 0) io.WaitCount = static_cast<int16_t>(std::min(wait_count, 9999));
  wire::TraceSent(link_->Label(), ahead.command, ahead.sent, io, settings_.Trace);
  io.TraceMode = kTraceJudged;
  if (unread_.empty()) {
    const int64_t late_ms = kAheadReplyWaitMs + 2 * static_cast<int64_t>(batch_first_reply_ms_);
    const int ready = link_->WaitReady(kReceiveSide, static_cast<int>(std::min(late_ms, kQuietCapMs)));
    // Nothing came: the server dropped the command (or is slow with it).
    if (ready == kWaitTimedOut) return ResendOneAtATime(ahead.command, ahead.repeat, area, expected, io);
  }
  const int outcome =
      JudgeAheadOutcome(ahead.command, ahead.repeat, area, expected, io, ReadReply(area, expected, io));
  if (outcome >= 0 && SendsAhead()) proven_ = true;
  return outcome;
}

// A reply read while commands sent ahead wait for theirs (or the last of
// them): a failure leaves their replies unread, so none that comes later can
// be trusted to be in its turn; a reply that does not fit its command
// answers another one.
int ControlSession::JudgeAheadOutcome(std::string_view command, Repeat repeat, std::span<char> area,
                                      std::string_view expected, IoControl& io, int outcome) {
  if (outcome < 0) {
    if (!sent_ahead_.empty()) settings_.Ahead->unfit = true;
    sent_ahead_.clear();
    return outcome;
  }
  if (!ReplyFits(std::string_view(area.data()), expected, outcome)) {
    return ResendOneAtATime(command, repeat, area, expected, io);
  }
  return outcome;
}

// A command sent ahead was dropped or its reply answers another command:
// this job sends no more ahead; once the connection is quiet the command
// goes out again, and the later ones sent ahead go out from their readers.
// A command that may go only once may have been carried out: guessing
// where the connection stands could put files in the wrong place, so its
// reader fails instead.
int ControlSession::ResendOneAtATime(std::string_view command, Repeat repeat, std::span<char> area,
                                     std::string_view expected, IoControl& io) {
  settings_.Ahead->unfit = true;
  sent_ahead_.clear();
  TraceLine(kTraceStampLine, settings_.Trace,
            "%4d     Reply out of turn for a command sent ahead; one command at a time from here",
            link_->Label());
  DrainUntilQuiet();
  if (repeat == Repeat::kOnce) return kReplyOutOfTurn;
  io.TraceMode = 0;
  const int sent = SendCommandLine(command, io);
  if (sent < 0) return sent;
  return ReadReply(area, expected, io);
}

// Drops what arrives until the connection has been quiet for the time a
// late reply is given, within one reply's budget.
void ControlSession::DrainUntilQuiet() {
  std::string dropped;
  dropped.swap(unread_);
  const int64_t quiet_ms =
      std::min(kAheadReplyWaitMs + 2 * static_cast<int64_t>(batch_first_reply_ms_), kQuietCapMs);
  const uint32_t start = link_->NowMs();
  const int64_t budget_ms = static_cast<int64_t>(std::max(settings_.WaitCount, 1)) * 4000;
  std::array<char, 1024> chunk{};
  while (dropped.size() < kSettleLimit) {
    const int64_t left = budget_ms - static_cast<int64_t>(static_cast<uint32_t>(link_->NowMs() - start));
    if (left <= 0) break;
    if (link_->WaitReady(kReceiveSide, static_cast<int>(std::min(quiet_ms, left))) != 0) break;
    const ssize_t n = link_->ReceiveSome(chunk.data(), chunk.size());
    if (n <= 0) break;
    dropped.append(chunk.data(), static_cast<std::size_t>(n));
  }
  TraceDropped(dropped);
}

}  // namespace vorsal::transport
