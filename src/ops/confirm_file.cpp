#include "ops/confirm_file.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <utility>

#include "ops/confirm_texts.h"
#include "ops/ftp_job.h"
#include "ops/result_codes.h"
#include "platform/console.h"
#include "transport/control_commands.h"

namespace vorsal::ops {
namespace {

constexpr int kNgReply = 1;
// FEAT lists a line per feature; a server with many stays within this.
constexpr std::size_t kFeatureArea = 8192;

const DigestMethod* FirstComputable(const ServerDigests& offered) {
  for (const DigestMethod* method : offered.offered) {
    if (transport::DigestAvailable(method->algorithm)) return method;
  }
  return nullptr;
}

std::string Label(const FileJob& job) {
  return std::string(IsSend(job.settings.Operation) ? "PUT" : "GET") + (job.Type == kAscii ? "A" : "B");
}

// The remote copy as the job names it.
const std::string& RemoteShown(const FileJob& job) {
  return IsSend(job.settings.Operation) ? job.DestPath : job.SourcePath;
}

// The line of a remote copy that differs, on the job's report stream.
void PrintDiffers(const FileJob& job) {
  const ConfirmOutcome& seen = job.Confirmation;
  std::FILE* const out = ReportOut(job);
  platform::ConsolePrint(out, kTextConfirmFailed, Label(job).c_str(), RemoteShown(job).c_str(),
                         seen.method.c_str());
  platform::ConsolePrint(out, kTextConfirmSize, static_cast<long long>(seen.bytes));
  if (seen.server_size >= 0 && seen.server_size != seen.bytes) {
    platform::ConsolePrint(out, kTextConfirmServerSize, static_cast<long long>(seen.server_size));
  }
  if (!seen.digest.empty()) {
    platform::ConsolePrint(out, kTextConfirmDigest, seen.digest.c_str());
    if (!seen.server_digest.empty() && seen.server_digest != seen.digest) {
      platform::ConsolePrint(out, kTextConfirmServerDigest, seen.server_digest.c_str());
    }
  }
  if (*seen.line_ends != '\0') platform::ConsolePrint(out, kTextConfirmLineEnds, seen.line_ends);
  platform::ConsoleWrite(out, "\n");
  std::fflush(out);
}

// SIZE of path: the size, or a kind of the confirmation step.
int64_t RemoteSize(transport::ControlSession& control, std::string_view path) {
  const int64_t size = transport::QueryRemoteFile(control, path);
  if (size == -5000) return code::kSizeRefused;
  return size;
}

// A server reads the whole file before it answers a digest command: its
// reply may take the session's waits and one more 4 s wait for every 32 MiB
// (a server that digests no faster than 8 MiB/s, busy as it may be).
constexpr int64_t kBytesPerExtraWait = int64_t{32} << 20;

int DigestWaitCount(const transport::ControlSession& control, int64_t bytes) {
  const int64_t extra = (bytes + kBytesPerExtraWait - 1) / kBytesPerExtraWait;
  return static_cast<int>(std::min<int64_t>(control.wait_count() + extra, 9999));
}

// The server's digest of path by the method seen computed with (the wait
// grows with outcome.bytes): 0 with outcome.server_digest set, or a kind.
int ServerDigest(transport::ControlSession& control, const ConfirmObserver& seen, std::string_view path,
                 ConfirmOutcome& outcome) {
  const DigestMethod& method = *seen.method();
  std::array<char, transport::kReplyAreaSize> reply{};
  if (method.hash_name != nullptr && seen.hash_selected() != method.hash_name) {
    std::string line = std::string("OPTS HASH ") + method.hash_name + "\r\n";
    const int c = control.CommandReply(line, reply, "200");
    if (c == kNgReply) return code::kDigestRefused;
    if (c < 0) return c;
  }
  std::string line = std::string(method.command) + " ";
  line.append(path);
  line.append("\r\n");
  // HASH answers 213, the X commands 250; some servers answer 200 or 213.
  const int c = control.CommandReply(line, reply, "213,250,200", transport::LineCode::kNames,
                                     DigestWaitCount(control, outcome.bytes));
  if (c == kNgReply) return code::kDigestRefused;
  if (c < 0) return c;
  outcome.server_digest = DigestInReply(method, std::string_view(reply.data(), std::strlen(reply.data())));
  return outcome.server_digest.empty() ? code::kDigestRefused : 0;
}

}  // namespace

int ConfirmPlan::Method(transport::ControlSession& control, int area, const DigestMethod*& method,
                        std::string& hash_selected) {
  const std::lock_guard<std::mutex> lock(mutex_);
  if (!asked_) {
    std::vector<char> reply(kFeatureArea);
    const int c = control.CommandReply("FEAT\r\n", reply, "211");
    if (c < 0) return c;
    // A server without FEAT offers nothing beyond SIZE.
    if (c == 0) {
      const ServerDigests offered = ParseFeatures(std::string_view(reply.data(), std::strlen(reply.data())));
      method_ = FirstComputable(offered);
      hash_selected_ = offered.hash_selected;
    }
    asked_ = true;
    if (method_ == nullptr) {
      platform::ConsolePrint(stderr, kTextOnlySizeWarning, -(area + code::kConfirmStep) + code::kOnlySizeWarning);
      std::fflush(stderr);
    }
  }
  method = method_;
  hash_selected = hash_selected_;
  return 0;
}

ConfirmObserver::ConfirmObserver(const DigestMethod* method, std::string hash_selected, bool ascii)
    : method_(method), hash_selected_(std::move(hash_selected)), ascii_(ascii) {
  if (method_ != nullptr) {
    wire_ = std::make_unique<transport::FileDigest>(method_->algorithm);
    if (ascii_) lf_ = std::make_unique<transport::FileDigest>(method_->algorithm);
  }
  if (WantsBytes()) {
    feed_ = std::make_unique<DigestFeed>([this](const char* bytes, std::size_t count) { Digest(bytes, count); });
  }
}

void ConfirmObserver::Moved(const transport::BytesStep& step) {
  wire_bytes_ += static_cast<int64_t>(step.wire_count);
  if (step.wire != nullptr && feed_) feed_->Push(step.wire, step.wire_count);
}

void ConfirmObserver::Digest(const char* bytes, std::size_t count) {
  if (wire_) wire_->Update(bytes, count);
  if (!ascii_) return;
  // The LF form: every CR that stands directly before an LF left out.
  std::size_t i = 0;
  if (pending_cr_ && count > 0) {
    pending_cr_ = false;
    if (bytes[0] != '\n') TakeLf("\r", 1);
  }
  while (i < count) {
    const void* found = std::memchr(bytes + i, '\r', count - i);
    if (found == nullptr) {
      TakeLf(bytes + i, count - i);
      break;
    }
    const auto cr = static_cast<std::size_t>(static_cast<const char*>(found) - bytes);
    TakeLf(bytes + i, cr - i);
    if (cr + 1 == count) {
      pending_cr_ = true;
      break;
    }
    if (bytes[cr + 1] != '\n') TakeLf("\r", 1);
    i = cr + 1;
  }
}

void ConfirmObserver::TakeLf(const char* bytes, std::size_t count) {
  lf_bytes_ += static_cast<int64_t>(count);
  if (lf_) lf_->Update(bytes, count);
}

void ConfirmObserver::Finish() {
  if (finished_) return;
  finished_ = true;
  if (feed_) feed_->Finish();
  if (pending_cr_) TakeLf("\r", 1);
  pending_cr_ = false;
  if (wire_) wire_hex_ = wire_->FinishHex();
  if (lf_) lf_hex_ = lf_->FinishHex();
}

int ConfirmRemoteCopy(transport::ControlSession& control, FileJob& job, ConfirmObserver& seen,
                      std::string_view remote_path, int area) {
  seen.Finish();
  ConfirmOutcome& outcome = job.Confirmation;
  const DigestMethod* const method = seen.method();
  outcome.method = method != nullptr ? method->name : "SIZE";
  outcome.bytes = seen.wire_bytes();
  outcome.digest = seen.wire_digest();
  const int step = area + code::kConfirmStep;
  // What the server stores: compared in binary; SIZE is refused in ASCII by many.
  if (seen.ascii()) {
    if (const int c = transport::SetTransferType(control, true); c < 0) return c + step;
  }
  const int64_t size = RemoteSize(control, remote_path);
  if (size < 0) return static_cast<int>(size) + step;
  outcome.server_size = size;
  if (seen.ascii()) {
    // The form the server's size names; the wire's when both have it.
    const bool lf = size != seen.wire_bytes() && size == seen.lf_bytes();
    outcome.line_ends = lf ? "LF" : "CRLF";
    if (lf) {
      outcome.bytes = seen.lf_bytes();
      outcome.digest = seen.lf_digest();
    }
  }
  if (size != outcome.bytes) {
    outcome.matched = 0;
    PrintDiffers(job);
    return step + code::kSizeDiffers;
  }
  if (method != nullptr) {
    const int c = ServerDigest(control, seen, remote_path, outcome);
    if (c < 0) return c + step;
    if (outcome.server_digest != outcome.digest) {
      outcome.matched = 0;
      PrintDiffers(job);
      return step + code::kDigestDiffers;
    }
  }
  outcome.matched = 1;
  return 0;
}

void PrintConfirmedLine(std::FILE* stream, const FileJob& job) {
  const ConfirmOutcome& seen = job.Confirmation;
  platform::ConsolePrint(stream, kTextConfirmed, Label(job).c_str(), seen.method.c_str());
  platform::ConsolePrint(stream, kTextConfirmSize, static_cast<long long>(seen.bytes));
  if (!seen.digest.empty()) platform::ConsolePrint(stream, kTextConfirmDigest, seen.digest.c_str());
  if (*seen.line_ends != '\0') platform::ConsolePrint(stream, kTextConfirmLineEnds, seen.line_ends);
  platform::ConsolePrint(stream, kTextConfirmRemote, RemoteShown(job).c_str());
  platform::ConsoleWrite(stream, "\n");
  std::fflush(stream);
}

}  // namespace vorsal::ops
