// The data-transfer loops. Each owns the data socket from its start; on
// success it leaves it shut down and closed and has read the 226 reply.
// "-" as the local name means standard input (send) or standard output
// (receive). Hash marks: one per 2048 bytes (the job's BufferSize) taken from
// the source.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "ops/ftp_job.h"

namespace vorsal::transport {

// Sends job.SourcePath. Sets job.SourceBytes/DestBytes and returns DestBytes
// (>= 0); -1 no buffer; -100 nothing to send; -102 open; -103 read; -105 close;
// -140..-148 send (-143, -144 also when the file ends inside a character); -245..-248 226 reply transport; -290..-293 shutdown/close;
// -5200 completion reply not 226.
int64_t SendFileData(int control, int data, ops::FtpJob& job);

// Receives into job.DestPath ("ab" when job.AppendOrLong > 0). Sets
// job.SourceBytes/DestBytes and returns SourceBytes (>= 0); -1 no buffer;
// -102 open; -104 write; -105 close; -143..-148 receive (-143, -144 also
// when the data ends inside a character); -245..-248 226 reply
// transport; -290..-293 shutdown/close; -5200 completion reply not 226.
int64_t ReceiveFileData(int control, int data, ops::FtpJob& job);

// Collects a listing (converted with job.NameConv) into text. Its length
// (>= 0); -9 no memory; -45..-48 receive; -145..-148 226 reply transport;
// -190..-193 shutdown/close; -5100 completion reply not 226.
int64_t ReceiveListingData(int control, int data, std::string& text, ops::FtpJob& job);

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
