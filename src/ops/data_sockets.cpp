#include "ops/data_sockets.h"

#include "transport/data_connection.h"
#include "transport/sockets.h"

namespace vorsal::ops {
namespace {

constexpr int kAcceptTimedOut = -34;

}  // namespace

DataSockets::~DataSockets() {
  transport::CloseSocket(data_, settings_.TraceStream);
  transport::CloseSocket(listener_, settings_.TraceStream);
}

int DataSockets::Open(transport::ControlSession& control) {
  return transport::OpenDataConnection(control, settings_.ActiveMode, listener_, data_);
}

void DataSockets::Abandon() {
  transport::CloseSocket(settings_.ActiveMode == transport::kActiveMode ? listener_ : data_,
                         settings_.TraceStream);
}

int DataSockets::Accept(transport::ControlSession& control) {
  if (settings_.ActiveMode != transport::kActiveMode) return 0;
  // A listener that failed is closed by the accept itself; the one left
  // after a time-out or a failed wait is closed here.
  const int c = transport::AcceptDataConnection(control, settings_.ActiveMode, listener_, data_);
  if (c == 0) return 0;
  if (c == kAcceptTimedOut) control.AwaitReply({}, "425");
  transport::CloseSocket(listener_, settings_.TraceStream);
  return c;
}

int DataSockets::CloseListener() { return transport::CloseSocket(listener_, settings_.TraceStream); }

}  // namespace vorsal::ops
