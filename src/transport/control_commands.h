// Control commands built on CommandReply. Names travel with the caller's
// conversion code (the job's NameConv). NG replies become -5000 (-5001,
// -5100, -5200 where stated); transport codes pass through (-40..-49) unless
// a shift is stated. -49: the argument holds CR or LF after conversion.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>

#include "charconv/conv_code.h"

namespace vorsal::transport {

// TYPE I (binary_flag 1) or TYPE A; any final reply is accepted.
// 0 or a transport code.
int SetTransferType(int control, int binary_flag, int wait_count, std::FILE* trace);

// SIZE path. The size (>= 0, digits after the code; 0 when none); -5000 NG
// reply (e.g. not the expected "213"); transport code.
int64_t QueryRemoteFile(int control, std::string_view path, std::string_view expected,
                        charconv::ConvCode conv, int wait_count, std::FILE* trace);

// "verb argument" or "verb" alone when argument is empty (CWD, DELE, RNFR,
// RNTO, SITE CHMOD). reply: the caller's area or empty. 0; -5000; transport code.
int SimpleCommand(int control, std::string_view verb, std::string_view argument,
                  std::span<char> reply, std::string_view expected, charconv::ConvCode conv,
                  int wait_count, std::FILE* trace);

// PWD (257) and the directory it names. 0; -5000 NG reply; -5001 unmatched
// quote; transport code.
int GetRemoteDir(int control, std::string& path, charconv::ConvCode conv, int wait_count,
                 std::FILE* trace);

// Enters (CWD 250) or creates (MKD 257 then CWD 250) the directories of path
// (its last component is a file name and is not used). 0; -5100 CWD after MKD
// refused; -5200 MKD refused; -140..-149 CWD transport; -240..-249 MKD transport.
int EnterOrMakeDirs(int control, std::string_view path, charconv::ConvCode conv, int wait_count,
                    std::FILE* trace);

// LIST or "LIST argument", expecting 150 or 125 (data connection prepared
// before). 0; -5000; transport code.
int RequestList(int control, std::string_view argument, charconv::ConvCode conv, int wait_count,
                std::FILE* trace);

}  // namespace vorsal::transport
