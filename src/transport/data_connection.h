// The data connection of one transfer or listing: active (PORT, accept) or
// passive (PASV, connect).
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "transport/control_session.h"

namespace vorsal::transport {

inline constexpr int kActiveMode = 1;  // any other mode value is passive

// Listens on local_address (dotted; empty: any local address); port 0 lets
// the system choose.
// The listening socket (> 0); -21 socket; -22 SO_REUSEADDR; -30 bind (or an
// address that is not dotted); -31 listen; -50 reading the bound port.
int OpenListenSocket(int port, int& chosen_port, std::FILE* trace,
                     std::string_view local_address = {});

// Announces the control connection's local address and the port with PORT (200).
// 0; -52 local address unknown; -5000 NG reply; transport code (-40..-49).
int SendPortCommand(ControlSession& control, int port);

// PASV (227) and its address and port. The address given back is always the
// control connection's peer (a reply naming another host is not followed).
// 0; -5000 NG reply; -25 malformed reply (not six numbers 0..255) or peer
// address unknown; transport code (-40..-49).
int RequestPassive(ControlSession& control, std::string& address, int& port);

// Prepares the data connection before the transfer command.
// Active: first = listening socket, data untouched; 0; -21, -22, -30, -31, -50
// (listen); -52, -5000, -40..-49 (PORT; the listening socket is closed).
// Passive: data = first = connected socket; 0; -5100 PASV refused;
// -125 malformed PASV reply; -140..-149 PASV transport; -120..-125 connect.
int OpenDataConnection(ControlSession& control, int mode, int& first, int& data);

// After the transfer command: in active mode accepts the server's connection
// (only from the control connection's peer) into data; passive: nothing.
// 0; -32, -33, -34, -60 (see AcceptConnection).
int AcceptDataConnection(ControlSession& control, int mode, int listen_socket, int& data);

}  // namespace vorsal::transport
