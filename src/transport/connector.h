// Where a session's connections come from: the system's TCP sockets, or in
// tests and fuzz targets an in-memory peer. Descriptors stay what callers
// own and close; the connector makes them, answers their addresses and gives
// each the link its bytes pass through.
#pragma once

#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "platform/descriptor.h"
#include "transport/byte_link.h"
#include "transport/send_receive.h"
#include "transport/sockets.h"
#include "transport/tls/tls_context.h"

namespace vorsal::transport {

class Connector {
 public:
  virtual ~Connector() = default;
  // As ConnectTo: the connected descriptor (> 0) or its failure code.
  virtual int Connect(std::string_view address, int port, int wait_count, std::FILE* trace) = 0;
  // As ConnectFirst: the first of the addresses that answers. This one tries
  // them one after the other with Connect.
  virtual int ConnectFirst(std::span<const std::string> addresses, int port, int wait_count,
                           std::FILE* trace, std::string& used);
  // As OpenListenSocket: the listening descriptor or its code.
  virtual int Listen(std::string_view local_address, PortRange ports, int& chosen_port,
                     std::FILE* trace) = 0;
  // As AcceptConnection: the accepted descriptor or its code; on -32 and -60
  // the listener is closed (emptied), on every other outcome it stays.
  virtual int Accept(platform::Descriptor& listener, int wait_count, std::FILE* trace,
                     std::string_view expected_peer) = 0;
  // The plain link over a connected descriptor.
  virtual std::unique_ptr<ByteLink> Link(int socket) = 0;
  // Address (IpText form) of a connected descriptor's peer or local side; false
  // when it cannot be read.
  virtual bool PeerAddress(int socket, std::string& address) = 0;
  virtual bool LocalAddress(int socket, std::string& address) = 0;
  // Puts TLS over a connected link (the client handshake for host; a data
  // connection resumes the session of control, the control connection's
  // link this connector secured). 0 with link secured; TlsLink::Start's codes.
  virtual int Secure(std::unique_ptr<ByteLink>& link, const tls::TlsContext& context,
                     std::string_view host, const ByteLink* control, const IoControl& io,
                     std::FILE* trace) = 0;
};

// The system's sockets (one for the whole process; it holds no state).
Connector& SystemConnector();

}  // namespace vorsal::transport
