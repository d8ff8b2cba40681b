// Owner of the sockets of one data connection: the listening socket (active
// mode) and the data socket. Whatever is still open when the owner goes away
// is closed, so no failure path leaves a descriptor behind.
#pragma once

#include <cstdio>

#include "ops/ftp_job.h"
#include "transport/control_session.h"

namespace vorsal::ops {

class DataSockets {
 public:
  explicit DataSockets(const FtpJob& job);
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
  int data() const { return data_; }
  // After the transfer loop: on success the loop has closed the data socket;
  // on failure it may have stopped before, and then it is closed here.
  void AfterLoop(bool succeeded);
  // Closes the listening socket (active mode). 0 or CloseSocket's code.
  int CloseListener();

 private:
  const FtpJob& job_;
  int listener_;
  int data_;
};

}  // namespace vorsal::ops
