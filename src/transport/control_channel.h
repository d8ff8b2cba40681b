// The control connection: command/reply readers, greeting, login and logout.
// Reader outcome: 0 expected reply (or any final reply when nothing is
// expected), 1 NG reply (a final reply with an unexpected code), or a negative
// transport code of SendData/ReceiveData.
#pragma once

#include <cstdio>
#include <span>
#include <string_view>

#include "transport/send_receive.h"

namespace vorsal::transport {

// Size of the readers' own reply areas (capacity 1023 plus the NUL).
inline constexpr int kReplyAreaSize = 1024;

// Sends one command line (with its CR LF) and reads up to its final reply.
// reply: the caller's area (capacity reply.size() - 1) or empty for the
// internal 1024-byte area; it keeps the whole reply text, NUL-terminated.
// expected: codes such as "150,125"; empty accepts any final reply; a 1xx
// reply that is not expected is preliminary and the next final line decides.
// The first deciding final line ends the reply; text that arrived after it
// (a fast server's "226" behind its "150") is handed to the next reader.
// The reply must be complete within one ReplyBudget (wait count x 4 s,
// however slowly or in how many pieces it arrives) and fit the area.
// Outcome 0 / 1 / transport code; -45 also when the reply fills the area;
// -47 when the budget is spent; -49 when the line (after name conversion) holds CR or LF before its final
// CR LF (nothing is sent then).
int CommandReply(int socket, std::string_view command, std::span<char> reply,
                 std::string_view expected, IoControl& io, std::FILE* trace);

// Reads a reply with no command before it (greeting, end of a transfer),
// judged line by line against one code as CommandReply judges, with the same
// budget and area. Outcome 0 / 1 / transport code (-45 also when the peer
// closed or the reply fills the area; -47 when the budget is spent).
int AwaitReply(int socket, std::span<char> reply, std::string_view expected_code, IoControl& io,
               std::FILE* trace);

// Connects (port from port_text, else the "ftp"/"tcp" service, else 21) and
// reads the 220 greeting. The control socket (> 0); -120..-125 connect;
// -140..-148 greeting transport; -5100 greeting not 220.
int OpenControlConnection(std::string_view address, std::string_view port_text, int wait_count,
                          std::FILE* trace);

// USER (331), password prompt when password is empty, PASS (230). password is
// the job's zero-filled area of 33 bytes; a typed password stays in it.
// 0; -140..-149 and -5100 (USER); -5201 nothing typed; -240..-249 and -5200 (PASS).
int LoginUser(int control, std::string_view user, std::span<char> password, int wait_count,
              std::FILE* trace);

// QUIT (221) and close of the control socket, which is closed on every path.
// 0; -140..-148 and -5100 (QUIT); -193 close failed.
int CloseSession(int control, int wait_count, std::FILE* trace);

}  // namespace vorsal::transport
