// TCP/IPv4 sockets with bounded readiness waits. A socket is a descriptor;
// the operations never hand out descriptors 0 to 2, so every socket they
// return is positive and kNoSocket (-1) stands for "no socket".
#pragma once

#include <cstdio>
#include <string_view>

#include "platform/descriptor.h"

namespace vorsal::transport {

inline constexpr int kNoSocket = -1;
// Direction codes: 1 sending side; any other value the receiving side.
inline constexpr int kSendSide = 1;
inline constexpr int kReceiveSide = 2;
// Every readiness wait lasts at most this long; a timed-out wait inside a
// retry loop is followed by a pause of kRetryPauseMs.
inline constexpr int kWaitSeconds = 4;
inline constexpr int kRetryPauseMs = 500;

// Waits until the socket is writable (direction 1) or readable (otherwise).
// 0 ready; -11 no socket (negative descriptor); -12 timed out; -13 the wait
// failed; -14 the socket is not in the ready set.
int WaitReady(int socket, int direction, int seconds);

// Shuts down one side after a 4 s readiness wait; the socket stays open.
// 0; -90 shutdown failed; -91 the wait failed; -93 the wait timed out.
int ShutdownSocket(int socket, int direction, std::FILE* trace);

// Closes the socket. 0; -93 close failed.
int CloseSocket(int socket, std::FILE* trace);
// Closes the socket the owner holds, if any (0 when none), as above.
int CloseSocket(platform::Descriptor& socket, std::FILE* trace);

// Connects to a dotted IPv4 address within wait_count x 4 s (silently: no
// warning line) and hands the socket back in blocking mode.
// The connected socket (> 0); -20 not a dotted address (also
// 255.255.255.255); -21 socket creation failed; -22 SO_REUSEADDR failed;
// -25 connect failed or did not complete in time.
int ConnectTo(std::string_view address, int port, int wait_count, std::FILE* trace);

// Waits for and accepts one connection on a listening socket: up to
// wait_count waits of 4 s, each time-out followed by warning W00034 and a
// 500 ms pause (at most wait_count x 4.5 s in all). With a non-empty
// expected_peer (dotted address) a connection from any other address is
// closed and the wait goes on within the same budget, as it does after a
// connection that was reset before its peer address could be read.
// The accepted socket (> 0); -32 accept failed (listening socket closed);
// -33 the wait failed; -34 nothing arrived in time; -60 reading the peer
// address failed (both sockets closed).
int AcceptConnection(int listen_socket, int wait_count, std::FILE* trace,
                     std::string_view expected_peer = {});

}  // namespace vorsal::transport
