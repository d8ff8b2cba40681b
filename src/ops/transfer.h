// Single-file transfer pieces shared by the directory transfers and rename.
#pragma once

#include <string>
#include <string_view>

#include "ops/ftp_job.h"
#include "transport/control_session.h"
#include "transport/transfer_loops.h"

namespace vorsal::ops {

// Sends job.SourcePath (a local file or "-" for standard input) to
// job.DestPath. 0, a positive stop code, or a negative code (-3xxxx).
int PutFile(transport::ControlSession& control, FtpJob& job);

// Receives job.SourcePath into job.DestPath (a local file or "-" for standard
// output). 0, a positive stop code, or a negative code (-4xxxx).
int GetFile(transport::ControlSession& control, FtpJob& job);

// What the transfer loop needs of the job, local_path being its local end.
// A binary transfer converts nothing.
transport::TransferRequest TransferRequestOf(const FtpJob& job, const std::string& local_path);

// 0 ASCII when the base name's extension is one of the text extensions
// (case-sensitive: txt, c, html, ...), else 1 binary.
int IsBinaryByExtension(std::string_view path);

// SITE CHMOD with the permission as three digits and the remote path,
// expecting 200. 0; -5000 refused; a transport code.
int SetRemotePermission(transport::ControlSession& control, std::string_view remote_path,
                        int permission);

}  // namespace vorsal::ops
