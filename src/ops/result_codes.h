// How far a job got (its progress mark) and how its failure codes are built.
//
// A failure code is built on the way up: the lowest layer's small code names
// the kind in its last two digits, the step that failed adds its hundreds and
// the area adds its ten-thousands, so that c + code::kSendArea +
// code::kTypeStep is the send's TYPE failure c - 31300.
#pragma once

#include <cstdint>

namespace vorsal::ops {

// Each stage of a job raises the job's ProgressMark; after a failure the
// dispatcher picks the closing line by it (transferred or not, post-processing
// failed or not).
namespace mark {
inline constexpr int16_t kStarted = 0;
inline constexpr int16_t kConnected = 1;           // greeting accepted
inline constexpr int16_t kLoggedIn = 3;            // the working copy starts here
inline constexpr int16_t kFileListBuilt = 5;       // directory send
inline constexpr int16_t kFileStarted = 7;         // directory send: a file under way
inline constexpr int16_t kDestinationProbed = 9;   // and not a directory
inline constexpr int16_t kDestinationReady = 11;   // questions answered, directories made
inline constexpr int16_t kCommandAccepted = 15;    // STOR, APPE, RETR; rename: RNFR
inline constexpr int16_t kDataMoved = 17;          // data connection closed; rename: RNTO
inline constexpr int16_t kTransferFinished = 21;   // post-processing begins
inline constexpr int16_t kPermissionSet = 25;      // or none asked for
inline constexpr int16_t kReported = 27;           // report line printed
inline constexpr int16_t kFileHandled = 29;        // directory send: back in the start directory
inline constexpr int16_t kAllFilesHandled = 35;    // directory transfers
inline constexpr int16_t kSummaryPrinted = 36;     // directory transfers
inline constexpr int16_t kOperationDone = 37;      // dispatcher: operation succeeded
inline constexpr int16_t kLoggedOut = 39;          // dispatcher: job complete
}  // namespace mark

namespace code {
// Areas (ten-thousands).
inline constexpr int kConnectArea = -10000;  // connection and greeting
inline constexpr int kRenameArea = -20000;
inline constexpr int kSendArea = -30000;
inline constexpr int kReceiveArea = -40000;
inline constexpr int kListArea = -50000;

// Stages of the job around its operation.
inline constexpr int kLoginStage = -12000;
inline constexpr int kLogoutStage = -10100;  // QUIT after a successful operation

// Steps of a single-file transfer, the same in both directions (added to the
// direction's area).
inline constexpr int kProbeStep = 0;             // remote probe, questions
inline constexpr int kMakeDirsStep = -1000;      // destination directories
inline constexpr int kTypeStep = -1300;
inline constexpr int kOpenDataStep = -1400;
inline constexpr int kAcceptDataStep = -1700;
inline constexpr int kCloseListenerStep = -1900;
inline constexpr int kTransferStep = -2100;      // transfer command and data loop
inline constexpr int kPermissionStep = -4300;    // SITE CHMOD (send only)
inline constexpr int kConfirmStep = -8000;       // -c: SIZE and digest of the remote copy

// Outcomes of a single-file transfer (added to the direction's area).
inline constexpr int kSourceMissing = -3000;     // no local file / remote not a file
inline constexpr int kDestIsDirectory = -3100;
inline constexpr int kCommandRefused = -7100;    // STOR or RETR refused; APPE one less

// Kinds of the confirmation step (-c), added to the area and kConfirmStep.
inline constexpr int kSizeDiffers = -10;     // SIZE is not the bytes moved
inline constexpr int kDigestDiffers = -20;   // the server's digest is not the one computed
inline constexpr int kSizeRefused = -50;     // SIZE refused: nothing to confirm with
inline constexpr int kDigestRefused = -51;   // the digest command refused, or no digest in its reply
inline constexpr int kOnlySizeWarning = 60;  // W38060 / W48060: the server offers only SIZE
}  // namespace code

}  // namespace vorsal::ops
