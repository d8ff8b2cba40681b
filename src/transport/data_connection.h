// The data connection of one transfer or listing: active (PORT or EPRT,
// accept) or passive (PASV or EPSV, connect). Over IPv4 the commands are PORT
// and PASV; over IPv6, which they cannot express, EPRT and EPSV (RFC 2428).
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "platform/descriptor.h"
#include "transport/control_session.h"
#include "transport/sockets.h"

namespace vorsal::transport {

inline constexpr int kActiveMode = 1;  // any other mode value is passive

// Listens on local_address (IpText form of either family; empty: any local
// IPv4 address) on a port of ports (each in turn while it is in use), or
// one the system chooses.
// The listening socket (> 0), which the caller owns; -21 socket; -22
// SO_REUSEADDR; -30 bind (or an address that is not numeric); -31 listen;
// -35 every port of the range is in use; -50 reading the bound port.
int OpenListenSocket(PortRange ports, int& chosen_port, std::FILE* trace,
                     std::string_view local_address = {});

// The command that announces a listener on local_address and port:
// "PORT h1,h2,h3,h4,p1,p2\r\n" for an IPv4 address, "EPRT |2|address|port|\r\n"
// for an IPv6 one (without its zone index, which means nothing to the
// server).
std::string PortCommandLine(std::string_view local_address, int port);

// The port of a 229 reply's "(<d><d><d><port><d>)": four equal delimiters
// (any printable character but a digit), the address parts empty, the port
// 1..65535 in at most five digits. False for anything else.
bool ReadExtendedPassivePort(std::string_view reply, int& port);

// Announces the control connection's local address and the port with PORT
// or EPRT (200). 0; -52 local address unknown; -5000 NG reply; transport
// code (-40..-49).
int SendPortCommand(ControlSession& control, int port);

// PASV (227) or, over IPv6, EPSV (229), and the address and port to connect
// to. The address given back is always the control connection's peer (a
// PASV reply naming another host is not followed; an EPSV reply names none).
// 0; -5000 NG reply; -25 malformed reply (PASV: not six numbers 0..255;
// EPSV: see ReadExtendedPassivePort) or peer address unknown; transport code
// (-40..-49).
int RequestPassive(ControlSession& control, std::string& address, int& port);

// Plans PASV or EPSV to go out with the next command (TYPE, whose reply
// never changes what follows) when the mode is passive and the connection
// has proven it answers commands sent ahead in their turn
// (ControlSession::SendWithNext).
void SendPassiveRequestAhead(ControlSession& control, int mode);

// Prepares the data connection before the transfer command.
// Active: listener set, data untouched; 0; -21, -22, -30, -31, -35, -50
// (listen, on a port of the session's DataPorts); -52, -5000, -40..-49 (PORT
// or EPRT; the listener is closed).
// Passive: data = the connected socket; 0; -5100 PASV/EPSV refused;
// -125 malformed reply; -140..-149 PASV/EPSV transport; -120..-125 connect.
int OpenDataConnection(ControlSession& control, int mode, platform::Descriptor& listener,
                       platform::Descriptor& data);

// After the transfer command: in active mode accepts the server's connection
// (only from the control connection's peer) into data; passive: nothing.
// 0; -33, -34 (the listener stays); -32, -60 (the listener is closed).
int AcceptDataConnection(ControlSession& control, int mode, platform::Descriptor& listener,
                         platform::Descriptor& data);

}  // namespace vorsal::transport
