// Owner of the sockets of one data connection: the listening socket (active
// mode) and the data socket until a transfer loop takes it. Whatever is still
// open when the owner goes away is closed (with its trace line), so no
// failure path leaves a descriptor behind.
#pragma once

#include "ops/ftp_job.h"
#include "platform/descriptor.h"
#include "transport/control_session.h"

namespace vorsal::ops {

class DataSockets {
 public:
  explicit DataSockets(const TransferSettings& settings) : settings_(settings) {}
  ~DataSockets();
  DataSockets(const DataSockets&) = delete;
  DataSockets& operator=(const DataSockets&) = delete;

  // OpenDataConnection. 0 or its failure code.
  int Open(transport::ControlSession& control);
  // Closes the first socket after a refused or failed transfer command.
  void Abandon();
  // AcceptDataConnection (active mode only). On a time-out (-34) the server's
  // pending 425 reply is read. The failure code, or 0.
  int Accept(transport::ControlSession& control);
  // Hands the data socket to the transfer loop, which closes it.
  platform::Descriptor TakeData() { return std::move(data_); }
  // Closes the listening socket (active mode). 0 or CloseSocket's code.
  int CloseListener();

 private:
  const TransferSettings& settings_;  // its mode (-a) and trace (-plog)
  platform::Descriptor listener_;
  platform::Descriptor data_;
};

}  // namespace vorsal::ops
