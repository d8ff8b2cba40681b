// Delivery confirmation (-c): after a file's data has moved, the server's
// SIZE of the remote copy must equal the bytes moved and, where FEAT offers
// a digest command, the server's digest must equal the one computed while
// the data streamed.
//
// ASCII mode: the server may store the wire's CR LF lines as they came or
// as LF lines (as Unix servers do); either form is computed while the data
// streams, and the remote copy must match one of them in both size and
// digest. The line names the form that matched ("CRLF" or "LF").
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "ops/confirm_methods.h"
#include "ops/confirm_outcome.h"
#include "ops/digest_feed.h"
#include "transport/byte_observer.h"
#include "transport/control_session.h"
#include "transport/file_digest.h"

namespace vorsal::ops {

struct FileJob;

// The job's choice of method, shared by its files and connections: FEAT is
// asked once, by the first file that needs it; the others wait for its answer.
class ConfirmPlan {
 public:
  // 0 with method set (nullptr: the server offers nothing beyond SIZE, and
  // the warning line says so once per job); a transport code of FEAT.
  // hash_selected: the HASH algorithm the server has selected ("" when none).
  int Method(transport::ControlSession& control, int area, const DigestMethod*& method,
             std::string& hash_selected);

 private:
  std::mutex mutex_;  // guards everything below
  bool asked_ = false;
  const DigestMethod* method_ = nullptr;
  std::string hash_selected_;
};

// Sees a file's wire bytes: counts them and digests them (both line-end
// forms in ASCII mode). The digests and the LF form are worked out on a
// thread of the observer's own (DigestFeed), so the transfer does not wait
// for them; the counts and digests are read after Finish.
class ConfirmObserver final : public transport::ByteObserver {
 public:
  // hash_selected: the HASH algorithm the server has selected (ConfirmPlan).
  ConfirmObserver(const DigestMethod* method, std::string hash_selected, bool ascii);
  ~ConfirmObserver() = default;
  ConfirmObserver(const ConfirmObserver&) = delete;
  ConfirmObserver& operator=(const ConfirmObserver&) = delete;
  [[nodiscard]] bool WantsBytes() const override { return method_ != nullptr || ascii_; }
  void Moved(const transport::BytesStep& step) override;

  const DigestMethod* method() const { return method_; }
  const std::string& hash_selected() const { return hash_selected_; }
  bool ascii() const { return ascii_; }
  // Ends the stream: waits until every byte is digested, then sets the
  // counts and digests of the wire form and the LF form. Further calls do
  // nothing.
  void Finish();
  int64_t wire_bytes() const { return wire_bytes_; }
  int64_t lf_bytes() const { return lf_bytes_; }
  const std::string& wire_digest() const { return wire_hex_; }
  const std::string& lf_digest() const { return lf_hex_; }

 private:
  // On the feed's thread (or in Finish): the digests of the wire's bytes.
  void Digest(const char* bytes, std::size_t count);
  void TakeLf(const char* bytes, std::size_t count);

  const DigestMethod* method_;
  std::string hash_selected_;
  bool ascii_;
  std::unique_ptr<transport::FileDigest> wire_;
  std::unique_ptr<transport::FileDigest> lf_;
  int64_t wire_bytes_ = 0;
  int64_t lf_bytes_ = 0;
  bool pending_cr_ = false;
  std::string wire_hex_;
  std::string lf_hex_;
  bool finished_ = false;
  // Last, so that it ends (and its thread with it) before what its sink uses.
  std::unique_ptr<DigestFeed> feed_;
};

// SIZE of remote_path (after TYPE I in ASCII mode) and, with a digest
// method, the server's digest of it, compared with what seen saw. Fills
// job.Confirmation and prints the line of a copy that differs. 0 confirmed;
// area + code::kConfirmStep + the kind (kSizeDiffers, kDigestDiffers,
// kSizeRefused, kDigestRefused, or a transport code of the commands).
int ConfirmRemoteCopy(transport::ControlSession& control, FileJob& job, ConfirmObserver& seen,
                      std::string_view remote_path, int area);

// The line of a confirmed file (the job's Confirmation) on the job's report stream.
void PrintConfirmedLine(std::FILE* stream, const FileJob& job);

}  // namespace vorsal::ops
