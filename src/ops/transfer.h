// Single-file transfer pieces shared by the directory transfers and rename.
#pragma once

#include <string>
#include <string_view>

#include "ops/ftp_job.h"
#include "transport/control_session.h"
#include "transport/transfer_loops.h"

namespace vorsal::ops {

// One file's whole transfer, a single file job's or a tree's file: the send
// or receive of PutFile / GetFile, its record (-report) and, when it
// succeeded, its report lines. 0, a positive stop code, or a negative code.
int TransferOneFile(transport::ControlSession& control, FileJob& file);

// Sends file.SourcePath (a local file or "-" for standard input) to
// file.DestPath. 0, a positive stop code, or a negative code (-3xxxx).
int PutFile(transport::ControlSession& control, FileJob& file);

// Receives file.SourcePath into file.DestPath (a local file or "-" for
// standard output). 0, a positive stop code, or a negative code (-4xxxx).
int GetFile(transport::ControlSession& control, FileJob& file);

// What the transfer loop needs of the file, local_path being its local end.
// A binary transfer converts nothing.
transport::TransferRequest TransferRequestOf(const FileJob& file, const std::string& local_path);

// 0 ASCII when the base name's extension is one of the text extensions
// (case-sensitive: txt, c, html, ...), else 1 binary.
int IsBinaryByExtension(std::string_view path);

// SITE CHMOD with the permission as three digits and the remote path,
// expecting 200. 0; -5000 refused; a transport code.
int SetRemotePermission(transport::ControlSession& control, std::string_view remote_path,
                        int permission);

}  // namespace vorsal::ops
