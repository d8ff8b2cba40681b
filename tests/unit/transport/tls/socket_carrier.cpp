/*
 * Maps one non-blocking send or recv on a socket to an IoResult. Nothing waits here: a full or
 * empty socket buffer gives kWantWrite or kWantRead, and the caller waits before it tries again.
 */
#include "socket_carrier.h"

#include <sys/socket.h>

#include <cerrno>

namespace vorsal::transport::tls {

IoResult SocketCarrier::TrySend(std::span<const char> bytes) {
  for (;;) {
    const ssize_t n = send(socket_, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n >= 0) return {IoStatus::kDone, static_cast<std::size_t>(n), 0};
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return {IoStatus::kWantWrite, 0, 0};
    return {IoStatus::kFailed, 0, -40};
  }
}

IoResult SocketCarrier::TryReceive(std::span<char> into) {
  for (;;) {
    const ssize_t n = recv(socket_, into.data(), into.size(), MSG_DONTWAIT);
    if (n > 0) return {IoStatus::kDone, static_cast<std::size_t>(n), 0};
    // recv returns 0 for an empty span too, so into must hold at least one byte.
    if (n == 0) return {IoStatus::kEnd, 0, 0};
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return {IoStatus::kWantRead, 0, 0};
    return {IoStatus::kFailed, 0, -45};
  }
}

}  // namespace vorsal::transport::tls
