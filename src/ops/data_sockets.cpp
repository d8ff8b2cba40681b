#include "ops/data_sockets.h"

#include <fcntl.h>

#include "transport/data_connection.h"
#include "transport/sockets.h"

namespace vorsal::ops {
namespace {

constexpr int kAcceptTimedOut = -34;
constexpr int kAcceptFailed = -32;     // the listening socket is already closed
constexpr int kPeerUnknown = -60;      // both sockets are already closed

void CloseIfOpen(int& socket, std::FILE* trace) {
  if (socket != transport::kNoSocket) transport::CloseSocket(socket, trace);
  socket = transport::kNoSocket;
}

}  // namespace

DataSockets::DataSockets(const FtpJob& job)
    : job_(job), listener_(transport::kNoSocket), data_(transport::kNoSocket) {}

DataSockets::~DataSockets() {
  CloseIfOpen(data_, job_.TraceStream);
  CloseIfOpen(listener_, job_.TraceStream);
}

int DataSockets::Open(transport::ControlSession& control) {
  int first = transport::kNoSocket;
  int data = transport::kNoSocket;
  const int c = transport::OpenDataConnection(control, job_.ActiveMode, first, data);
  if (c < 0) return c;
  if (job_.ActiveMode == transport::kActiveMode) {
    listener_ = first;
  } else {
    data_ = first;
  }
  return 0;
}

void DataSockets::Abandon() {
  CloseIfOpen(job_.ActiveMode == transport::kActiveMode ? listener_ : data_, job_.TraceStream);
}

int DataSockets::Accept(transport::ControlSession& control) {
  if (job_.ActiveMode != transport::kActiveMode) return 0;
  int data = transport::kNoSocket;
  const int c = transport::AcceptDataConnection(control, job_.ActiveMode, listener_, data);
  if (c == 0) {
    data_ = data;
    return 0;
  }
  if (c == kAcceptTimedOut) {
    control.AwaitReply({}, "425");
  }
  if (c == kAcceptFailed || c == kPeerUnknown) {
    listener_ = transport::kNoSocket;
  } else {
    CloseIfOpen(listener_, job_.TraceStream);
  }
  return c;
}

void DataSockets::AfterLoop(bool succeeded) {
  // The loop closes the data socket at its end and opens nothing after that,
  // so a descriptor that is still valid here is still the data socket.
  if (!succeeded && data_ != transport::kNoSocket && ::fcntl(data_, F_GETFD) != -1) {
    transport::CloseSocket(data_, job_.TraceStream);
  }
  data_ = transport::kNoSocket;
}

int DataSockets::CloseListener() {
  if (listener_ == transport::kNoSocket) return 0;
  const int c = transport::CloseSocket(listener_, job_.TraceStream);
  listener_ = transport::kNoSocket;
  return c;
}

}  // namespace vorsal::ops
