// TCP sockets over IPv4 and IPv6 with bounded readiness waits. A socket is a descriptor;
// the operations never hand out descriptors 0 to 2, so every socket they
// return is positive and kNoSocket (-1) stands for "no socket".
#pragma once

#include <cstdio>
#include <span>
#include <string>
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

// Closes the socket the owner holds, if any, with its trace line.
// 0 (also when it holds none); -93 close failed.
int CloseSocket(platform::Descriptor& socket, std::FILE* trace);

// Connects to a numeric IPv4 or IPv6 address (ParseIpAddress) within
// wait_count x 4 s (silently: no warning line) and hands the socket back in
// blocking mode. The connected socket (> 0), which the caller owns; -20 not a
// numeric address (also 255.255.255.255); -21 socket creation failed; -22
// SO_REUSEADDR failed; -25 connect failed or did not complete in time.
int ConnectTo(std::string_view address, int port, int wait_count, std::FILE* trace);

// Time between the start of one connection attempt and the next while the
// first has not answered (RFC 8305's connection attempt delay).
inline constexpr int kAttemptDelayMs = 250;

// Connects to the first of several addresses that answers, in their order:
// each attempt starts when the one before it failed, or kAttemptDelayMs
// after it started without an answer, while earlier ones go on (RFC 8305,
// "Happy Eyeballs"); the first to connect wins and the others are closed.
// All within wait_count x 4 s. used receives the winner's address. Results
// as ConnectTo's (-20 only when no address is numeric; otherwise the last
// failure's code).
int ConnectFirst(std::span<const std::string> addresses, int port, int wait_count, std::FILE* trace,
                 std::string& used);

// The local ports an active-mode listener may take: first..last, each tried
// in turn when the one before is in use; {0, 0}: one the system chooses.
struct PortRange {
  int first = 0;
  int last = 0;
  bool chosen_by_system() const { return first == 0; }
};

// Waits for and accepts one connection on a listening socket: up to
// wait_count waits of 4 s, each time-out followed by warning W00034 and a
// 500 ms pause (at most wait_count x 4.5 s in all). With a non-empty
// expected_peer (an address as IpText gives it) a connection from any other address is
// closed and the wait goes on within the same budget, as it does after a
// connection that was reset before its peer address could be read.
// The accepted socket (> 0), which the caller owns; -32 accept failed and
// -60 reading the peer address failed: the listener is of no further use and
// is closed here (listener is empty then); -33 the wait failed; -34 nothing
// arrived in time (the listener stays with its owner).
int AcceptConnection(platform::Descriptor& listener, int wait_count, std::FILE* trace,
                     std::string_view expected_peer = {});

}  // namespace vorsal::transport
