// What stands at a remote path, found with SIZE and CWD. The probes leave the
// control connection's current directory where the following STOR, LIST or
// RNTO expects it (see ProbeRemotePath).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string_view>

#include "charconv/conv_code.h"

namespace vorsal::ops {

// Probe results (also kept in the job's ActionKind).
inline constexpr int kAbsent = 0;
inline constexpr int kIsFile = 1;
inline constexpr int kIsDirectory = 2;
inline constexpr int kParentMissing = 3;

// SIZE path (after "TYPE I" when size is wanted); when SIZE is refused and
// dir_test is 1, ProbeRemoteDir decides. return_flag 0: a found file leaves
// the current directory in its parent, an absent path (directory test made)
// in its parent, a directory in itself, a missing parent unchanged;
// return_flag 1: the current directory is unchanged.
// 0..3 as above; transport codes of TYPE/SIZE unchanged; c - 100 (-5100) for
// the CWD into a found file's parent; ProbeRemoteDir failures less 200.
int ProbeRemotePath(int control, std::string_view path, int dir_test, int return_flag,
                    int64_t* size, charconv::ConvCode conv, int wait_count, std::FILE* trace);

// CWD parent, CWD base name (with PWD before and CWD back when return_flag is
// 1). 0 parent missing, 1 not a directory, 2 directory; PWD failures
// unchanged; c - 100 for a CWD transport failure; c - 200 (-5200) for the
// return CWD.
int ProbeRemoteDir(int control, std::string_view path, int return_flag, charconv::ConvCode conv,
                   int wait_count, std::FILE* trace);

}  // namespace vorsal::ops
