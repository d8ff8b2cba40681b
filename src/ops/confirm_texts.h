// Texts of the delivery confirmation (-c), Shift-JIS bytes.
#pragma once

namespace vorsal::ops {

// A confirmed file: label, method, size; then the optional fields; then the remote path.
extern const char* const kTextConfirmed;         // "%s", "%s", "%lld"
extern const char* const kTextConfirmFailed;     // label, remote path, method
extern const char* const kTextConfirmSize;       // "%lld" bytes
extern const char* const kTextConfirmServerSize; // "%lld": the server's, when it differs
extern const char* const kTextConfirmDigest;     // "%s"
extern const char* const kTextConfirmServerDigest;  // "%s": the server's, when it differs
extern const char* const kTextConfirmLineEnds;   // "%s": CRLF or LF (ASCII mode)
extern const char* const kTextConfirmRemote;     // "%s"
// Standard error, once a job: "%05d" is W38060 or W48060.
extern const char* const kTextOnlySizeWarning;
// The summary's count of confirmed files: "%d".
extern const char* const kTextConfirmedFiles;

}  // namespace vorsal::ops
