/*
 * Moves a connection's bytes through the plain socket calls and takes a link's default time from
 * the platform clock.
 */
#include "transport/byte_link.h"

#include <sys/socket.h>

#include "platform/clock.h"
#include "transport/sockets.h"
#include "transport/wire.h"

namespace vorsal::transport {

uint32_t ByteLink::NowMs() const { return platform::NowMs(); }

void ByteLink::Pause(int milliseconds) { platform::SleepMs(milliseconds); }

ssize_t SocketLink::SendSome(const char* bytes, std::size_t size) {
  // MSG_NOSIGNAL turns a send to a closed peer into EPIPE instead of a SIGPIPE, whose default
  // action ends the process.
  return send(socket_, bytes, size, MSG_NOSIGNAL | MSG_DONTWAIT);
}

ssize_t SocketLink::ReceiveSome(char* into, std::size_t size) {
  return recv(socket_, into, size, MSG_DONTWAIT);
}

int SocketLink::WaitReady(int direction, int budget_ms) {
  return wire::WaitReadyMs(socket_, direction, budget_ms);
}

int SocketLink::Shutdown(int direction, const IoControl& /*io*/, std::FILE* trace) {
  return ShutdownSocket(socket_, direction, trace);
}

}  // namespace vorsal::transport
