// The data-transfer loops. Each takes the data socket over and closes it:
// on success shut down and closed before the 226 reply is read; on failure
// closed when the loop stops. The wait count and the trace are the control
// session's. "-" as the local name means standard input (send) or standard
// output (receive). Hash marks: one per BufferSize bytes taken from the source.
// Data moves in blocks of many units; an ASCII transfer still expands and
// converts each unit by itself (docs/ARCHITECTURE.md, "One file's transfer").
#pragma once

#include <cstddef>
#include <cstdio>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "platform/descriptor.h"
#include "platform/staged_file.h"
#include "platform/tree_path.h"
#include "charconv/conv_code.h"
#include "transport/byte_observer.h"
#include "transport/control_session.h"
#include "transport/send_source.h"

namespace vorsal::transport {

// What a file transfer loop needs to know.
struct TransferRequest {
  std::string LocalPath;            // source (send) or destination (receive); "-": standard stream
  bool Ascii = false;               // ASCII type: line ends change on the standard streams
  bool Append = false;              // receive: append to the local file
  // A file of a local tree: the length of LocalPath's first part, the tree's
  // folder; no symbolic link below it is followed (platform::OpenFolderInTree).
  std::size_t TreeRoot = platform::kNotInTree;
  charconv::ConvCode DataConv = 0;  // conversion of the contents (0 for binary)
  bool HashMarks = false;
  std::FILE* Marks = nullptr;       // where hash marks go; nullptr: standard output
  int32_t BufferSize = 2048;        // the unit of conversion and hash marks (below 16: 2048)
  // Receive: the size the server gave for the file in binary mode (SIZE), or
  // -1 when unknown. The data a receive takes off the wire must come to it:
  // in binary mode exactly (more is a file that changed under the transfer,
  // and the receive stops as soon as it passes the size), in ASCII mode at
  // least (CR LF lines are never shorter than the file) and at most twice
  // (every byte an LF turned into CR LF). Data that ends short of it is a
  // broken transfer even when the server calls it complete.
  int64_t ExpectedBytes = -1;
  // Send: the local file, opened and checked before the transfer command
  // went out (SendSource::Open). The loop reads it and closes it.
  SendSource* Source = nullptr;
  // Told of the file's bytes as they pass (-progress, -c); empty: nobody.
  ByteObservers Observers{};
  // Receive into a file: run once the data and the 226 reply have come and
  // before the received file takes the destination's place. A negative
  // result fails the loop with that result, and the destination stays as
  // it was. Empty: nothing to run.
  std::function<int()> BeforeKeep{};
  // Receive: asked once the whole file has arrived and the server called it
  // complete, before it takes the destination's place; false discards it
  // (kKeepRefused). Empty: always kept.
  std::function<bool()> MayKeep;
  // Receive into a file: a staged file its caller keeps from one attempt of
  // the file to the next (a retry), opened here at the first and written on
  // at its descriptor's offset after; nullptr: the loop's own.
  platform::StagedFile* Staged = nullptr;
};

// A receive whose MayKeep said no: the file was discarded.
inline constexpr int kKeepRefused = -106;

// The unit of conversion and hash marks: BufferSize, or 2048 below 16.
inline int UnitSize(const TransferRequest& request) {
  return request.BufferSize < 16 ? 2048 : request.BufferSize;
}

inline std::FILE* MarksOut(const TransferRequest& request) {
  return request.Marks != nullptr ? request.Marks : stdout;
}

// What a loop counted: bytes taken from the source, bytes that reached the
// destination.
struct TransferCounts {
  int64_t SourceBytes = 0;
  int64_t DestBytes = 0;
};

// Sends request.Source (opened from request.LocalPath). Sets counted and
// returns DestBytes (>= 0); -1 no buffer; -100 nothing to send; -102 no
// source open; -103 read; -105 close; -140..-148
// send (-143, -144 also when the file ends inside a character); -245..-248 226
// reply transport; -290..-293 shutdown/close;
// -5200 completion reply not 226.
int64_t SendFileData(ControlSession& control, platform::Descriptor data,
                     const TransferRequest& request, TransferCounts& counted);

// Receives into request.LocalPath (appending when request.Append;
// otherwise into a temporary file that replaces it only when the whole
// transfer, 226 included, has succeeded: platform::StagedFile). Sets
// counted and returns SourceBytes (>= 0); -1 no buffer;
// -102 open; -104 write; -105 close (or the rename); -143..-148 receive
// (-143, -144 also when the data ends inside a character; -145 also when it
// passes or ends short of request.ExpectedBytes, or when a TLS data
// connection ended without close_notify and the data is not whole by that
// size); -245..-248 226 reply
// transport; -290..-293 shutdown/close; -5200 completion reply not 226.
int64_t ReceiveFileData(ControlSession& control, platform::Descriptor data,
                        const TransferRequest& request, TransferCounts& counted);

// The most listing text a run holds at once (all the listings of a tree
// walk's open levels together): what a server lists beyond it fails the run
// instead of the machine.
inline constexpr std::size_t kListingTextLimit = std::size_t{64} << 20;

// Whether a listing's names are converted with the session's name
// conversion as they arrive, or kept as the server's bytes (a tree walk
// converts and checks each name by itself, so that one name the local code
// cannot hold ends nothing but that name).
enum class ListingNames { kConverted, kAsListed };

// How a listing is received: a hash mark per receive written to marks
// (nullptr: no marks), the text's capacity never above limit, its names
// converted or kept.
struct ListingReceive {
  std::FILE* marks = nullptr;
  std::size_t limit = kListingTextLimit;
  ListingNames names = ListingNames::kConverted;
};

// Collects a listing into text as how says. Its length (>= 0); -9 no
// memory; -10 the listing is longer than how.limit; -45..-48 receive;
// -145..-148 226 reply transport; -190..-193 shutdown/close; -5100
// completion reply not 226.
int64_t ReceiveListingData(ControlSession& control, platform::Descriptor data, std::string& text,
                           const ListingReceive& how);

// Copies source up to its end or first NUL, turning every LF that no CR
// stands before into CR LF. destination must hold 2 * source.size() + 1
// bytes; it is NUL-terminated. Returns the destination length.
std::size_t LfToCrLf(std::span<char> destination, std::string_view source);

// The same walk dropping every run of CR bytes that stands directly before an
// LF (CR LF and CR CR LF become LF); other CRs stay. destination may start at
// source.data() (in place); it needs source.size() + 1 bytes. Returns the
// destination length.
std::size_t StripCr(std::span<char> destination, std::string_view source);

}  // namespace vorsal::transport
