#include "ops/data_sockets.h"

#include "transport/data_connection.h"
#include "transport/sockets.h"

namespace vorsal::ops {
namespace {

constexpr int kAcceptTimedOut = -34;
constexpr int kAcceptFailed = -32;  // the listening socket is already closed
constexpr int kPeerUnknown = -60;   // both sockets are already closed

}  // namespace

DataSockets::~DataSockets() {
  transport::CloseSocket(data_, job_.TraceStream);
  transport::CloseSocket(listener_, job_.TraceStream);
}

int DataSockets::Open(transport::ControlSession& control) {
  int first = transport::kNoSocket;
  int data = transport::kNoSocket;
  const int c = transport::OpenDataConnection(control, job_.ActiveMode, first, data);
  if (c < 0) return c;
  (job_.ActiveMode == transport::kActiveMode ? listener_ : data_) = platform::Descriptor(first);
  return 0;
}

void DataSockets::Abandon() {
  transport::CloseSocket(job_.ActiveMode == transport::kActiveMode ? listener_ : data_,
                         job_.TraceStream);
}

int DataSockets::Accept(transport::ControlSession& control) {
  if (job_.ActiveMode != transport::kActiveMode) return 0;
  int data = transport::kNoSocket;
  const int c =
      transport::AcceptDataConnection(control, job_.ActiveMode, listener_.get(), data);
  if (c == 0) {
    data_ = platform::Descriptor(data);
    return 0;
  }
  if (c == kAcceptTimedOut) control.AwaitReply({}, "425");
  if (c == kAcceptFailed || c == kPeerUnknown) {
    listener_.Release();
  } else {
    transport::CloseSocket(listener_, job_.TraceStream);
  }
  return c;
}

int DataSockets::CloseListener() { return transport::CloseSocket(listener_, job_.TraceStream); }

}  // namespace vorsal::ops
