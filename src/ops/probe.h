// What stands at a remote path, found with SIZE and CWD. The probes leave the
// control connection's current directory where the following STOR, LIST or
// RNTO expects it (see ProbeRemotePath).
#pragma once

#include <cstdint>
#include <string_view>

#include "transport/control_session.h"

namespace vorsal::ops {

// Probe results (also kept in the job's ActionKind).
inline constexpr int kAbsent = 0;
inline constexpr int kIsFile = 1;
inline constexpr int kIsDirectory = 2;
inline constexpr int kParentMissing = 3;

// What a probe does beyond SIZE.
struct ProbeMode {
  bool TestDirectory = false;  // SIZE refused: ProbeRemoteDir decides
  // false: a found file leaves the current directory in its parent, an absent
  // path (directory test made) in its parent, a directory in itself, a
  // missing parent unchanged; true: the current directory is unchanged.
  bool ReturnToStart = false;
};

// SIZE path (after "TYPE I" when size is wanted), then as mode says.
// 0..3 as above; transport codes of TYPE/SIZE unchanged; c - 100 (-5100) for
// the CWD into a found file's parent; ProbeRemoteDir failures less 200.
int ProbeRemotePath(transport::ControlSession& control, std::string_view path, ProbeMode mode,
                    int64_t* size);

// CWD parent, CWD base name (with PWD before and CWD back when
// return_to_start). 0 parent missing, 1 not a directory, 2 directory; PWD failures
// unchanged; c - 100 for a CWD transport failure; c - 200 (-5200) for the
// return CWD.
int ProbeRemoteDir(transport::ControlSession& control, std::string_view path, bool return_to_start);

}  // namespace vorsal::ops
