#include "ops/data_sockets.h"

#include <fcntl.h>

#include "transport/control_channel.h"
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

int DataSockets::Open(int control) {
  int first = transport::kNoSocket;
  int data = transport::kNoSocket;
  const int c = transport::OpenDataConnection(job_.ActiveMode, control, first, data, job_.WaitCount,
                                              job_.TraceStream);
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

int DataSockets::Accept(int control) {
  if (job_.ActiveMode != transport::kActiveMode) return 0;
  int data = transport::kNoSocket;
  const int c = transport::AcceptDataConnection(job_.ActiveMode, control, listener_, data,
                                                job_.WaitCount, job_.TraceStream);
  if (c == 0) {
    data_ = data;
    return 0;
  }
  if (c == kAcceptTimedOut) {
    transport::IoControl io;
    io.WaitCount = job_.WaitCount;
    transport::AwaitReply(control, {}, "425", io, job_.TraceStream);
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
