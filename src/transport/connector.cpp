/*
 * Makes connections, listeners and links out of the system's TCP sockets, and gives other
 * connectors a plain one-by-one connect over several addresses. A descriptor from a connect or
 * accept is wrapped in a plain link first, and securing then replaces that link with a TLS link
 * that owns it. The one system connector is shared by the whole process and keeps no state between
 * calls.
 */
#include "transport/connector.h"

#include "transport/data_connection.h"
#include "transport/sockets.h"
#include "transport/tls_link.h"
#include "transport/wire.h"

namespace vorsal::transport {
namespace {

class SocketConnector final : public Connector {
 public:
  int Connect(std::string_view address, int port, int wait_count, std::FILE* trace) override {
    return ConnectTo(address, port, wait_count, trace);
  }
  int ConnectFirst(std::span<const std::string> addresses, int port, int wait_count, std::FILE* trace,
                   std::string& used) override {
    // The qualifier picks the namespace's function; the bare name would find this member first.
    return transport::ConnectFirst(addresses, port, wait_count, trace, used);
  }
  int Listen(std::string_view local_address, PortRange ports, int& chosen_port,
             std::FILE* trace) override {
    return OpenListenSocket(ports, chosen_port, trace, local_address);
  }
  int Accept(platform::Descriptor& listener, int wait_count, std::FILE* trace,
             std::string_view expected_peer) override {
    return AcceptConnection(listener, wait_count, trace, expected_peer);
  }
  std::unique_ptr<ByteLink> Link(int socket) override { return std::make_unique<SocketLink>(socket); }
  bool PeerAddress(int socket, std::string& address) override {
    return wire::PeerAddress(socket, address, nullptr);
  }
  bool LocalAddress(int socket, std::string& address) override {
    return wire::LocalAddress(socket, address, nullptr);
  }
  int Secure(std::unique_ptr<ByteLink>& link, const tls::TlsContext& context, std::string_view host,
             const ByteLink* control, const IoControl& io, std::FILE* trace) override {
    // control is a link this connector secured, so a TlsLink.
    tls::TlsSession session;
    // The cast is unchecked, so control must never be a plain link. Without a control link no
    // session is offered and the handshake starts afresh.
    if (control != nullptr) session = static_cast<const TlsLink*>(control)->Session();
    auto secured = std::make_unique<TlsLink>(std::move(link));
    const int started = secured->Start(context, host, control != nullptr ? &session : nullptr, io, trace);
    // The plain link was moved into secured, so link is set again even when Start failed; the
    // caller gets a usable object back along with the code.
    link = std::move(secured);
    return started;
  }
};

}  // namespace

int Connector::ConnectFirst(std::span<const std::string> addresses, int port, int wait_count,
                            std::FILE* trace, std::string& used) {
  // Returned as it stands when addresses is empty, since no attempt replaces it.
  int failure = -20;
  for (const std::string& address : addresses) {
    const int connected = Connect(address, port, wait_count, trace);
    if (connected >= 0) {
      used = address;
      return connected;
    }
    // A later failure overwrites an earlier one, so the caller sees the last address's code.
    failure = connected;
  }
  return failure;
}

Connector& SystemConnector() {
  static SocketConnector connector;
  return connector;
}

}  // namespace vorsal::transport
