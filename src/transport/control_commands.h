// Control commands built on ControlSession::CommandReply. Names travel with
// the session's name conversion. NG replies become -5000 (-5001,
// -5100, -5200 where stated); transport codes pass through (-40..-49) unless
// a shift is stated. -49: the argument holds CR or LF after conversion.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "transport/control_session.h"

namespace vorsal::transport {

// TYPE I (binary_flag 1) or TYPE A; any final reply is accepted.
// 0 or a transport code.
int SetTransferType(ControlSession& control, bool binary);

// SIZE path. The size (>= 0, digits after the code; 0 when none); -5000 NG
// reply (not "213"); transport code.
int64_t QueryRemoteFile(ControlSession& control, std::string_view path);

// Plans "verb argument" (with name conversion) to go out with the next
// command, whose reply must never change that it follows
// (ControlSession::SendWithNext); its reply is read by the function that
// sends it, called with the same line.
void SendAhead(ControlSession& control, std::string_view verb, std::string_view argument,
               Repeat repeat = Repeat::kSafe);

// "verb argument" or "verb" alone when argument is empty (CWD, DELE, RNFR,
// RNTO, SITE CHMOD). 0; -5000; transport code.
int SimpleCommand(ControlSession& control, std::string_view verb, std::string_view argument,
                  std::string_view expected);

// "CWD .." (250), sent without name conversion. 0; -5000; transport code.
int ChangeToParent(ControlSession& control);

// PWD (257) and the directory it names. 0; -5000 NG reply; -5001 unmatched
// quote; transport code.
int GetRemoteDir(ControlSession& control, std::string& path);

// Enters (CWD 250) or creates (MKD 257 then CWD 250) the directories of path
// (its last component is a file name and is not used). 0; -5100 CWD after MKD
// refused; -5200 MKD refused; -140..-149 CWD transport; -240..-249 MKD transport.
int EnterOrMakeDirs(ControlSession& control, std::string_view path);

// LIST or "LIST argument", expecting 150 or 125 (data connection prepared
// before). 0; -5000; transport code.
int RequestList(ControlSession& control, std::string_view argument);

}  // namespace vorsal::transport
