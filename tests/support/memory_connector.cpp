/*
 * Plays the network and the peer inside the client's own calls. Each connection is a MemoryEnd
 * shared by the connector and the links made for its descriptor: a send appends to what the end
 * received and at once runs its hook or the scripted peer, whose answers go into the end's queue
 * for later receives. Time is one counter in the connector, moved by waits and pauses. The first
 * Connect not set to fail makes the control connection; later ones, and Accept, make data
 * connections.
 */
#include "memory_connector.h"

#include <fcntl.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "transport/sockets.h"

namespace vorsal::transport::testing {

// The client's side of one in-memory connection.
class MemoryLink final : public ByteLink {
 public:
  MemoryLink(MemoryConnector& connector, std::shared_ptr<MemoryEnd> end, int label)
      : connector_(connector), end_(std::move(end)), label_(label) {}

  ssize_t SendSome(const char* bytes, std::size_t size) override {
    // Stored first, because the hook and TakeLines both read the bytes from received_.
    end_->received_.append(bytes, size);
    if (end_->on_send) {
      end_->on_send(*end_);
    } else if (end_->is_control_) {
      connector_.TakeLines(*end_);
    }
    return static_cast<ssize_t>(size);
  }

  ssize_t ReceiveSome(char* into, std::size_t size) override {
    auto& queue = end_->queue_;
    if (queue.empty()) {
      // A close shows only after the queue is drained; until then an empty queue means "not yet",
      // not the end of the stream.
      if (end_->closed_) return 0;
      errno = EAGAIN;
      return -1;
    }
    MemoryEnd::Chunk& front = queue.front();
    // Only WaitReady runs this delay down; receiving again or calling Pause does not.
    if (front.delay_ms > 0) {
      errno = EAGAIN;
      return -1;
    }
    const std::size_t n = std::min(size, front.bytes.size());
    std::copy_n(front.bytes.data(), n, into);
    front.bytes.erase(0, n);
    // An emptied chunk must go: left in front, it would make the next receive return 0, which
    // reads as the end.
    if (front.bytes.empty()) queue.pop_front();
    return static_cast<ssize_t>(n);
  }

  // Room to send is always there; bytes arrive after their chunk's delay,
  // and a wait that would outlast its budget moves the clock by the budget
  // and times out at once.
  int WaitReady(int direction, int budget_ms) override {
    if (direction == kSendSide) return 0;
    auto& queue = end_->queue_;
    const int budget = std::max(budget_ms, 0);
    if (queue.empty()) {
      if (end_->closed_) return 0;
      connector_.now_ += static_cast<uint32_t>(budget);
      return -12;
    }
    MemoryEnd::Chunk& front = queue.front();
    // With a delay of 500 and budgets of 200, two waits return -12 and leave 300, then 100; the
    // third moves the clock by 100 and returns 0.
    if (front.delay_ms <= budget) {
      connector_.now_ += static_cast<uint32_t>(front.delay_ms);
      front.delay_ms = 0;
      return 0;
    }
    connector_.now_ += static_cast<uint32_t>(budget);
    front.delay_ms -= budget;
    return -12;
  }

  int Label() const override { return label_; }

  int Shutdown(int direction, const IoControl& /*io*/, std::FILE* /*trace*/) override {
    if (direction == kSendSide) end_->client_finished_ = true;
    return 0;
  }

  uint32_t NowMs() const override { return connector_.now_; }
  void Pause(int milliseconds) override { connector_.now_ += static_cast<uint32_t>(milliseconds); }

 private:
  MemoryConnector& connector_;
  std::shared_ptr<MemoryEnd> end_;
  int label_;
};

void MemoryEnd::Queue(std::string_view bytes, int delay_ms) {
  // Nothing to deliver: its delay goes to the next bytes.
  pending_delay_ += std::max(delay_ms, 0);
  if (bytes.empty()) return;
  // Queue("", 100) followed by Queue("x", 50) makes one chunk with a delay of 150.
  queue_.push_back({std::string(bytes), pending_delay_});
  pending_delay_ = 0;
}

MemoryConnector::~MemoryConnector() = default;

int MemoryConnector::NewDescriptor(std::shared_ptr<MemoryEnd> end) {
  int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  // Keeps connections off the numbers of the standard streams; if the duplication fails, fd is
  // negative and the check below reports it.
  if (fd >= 0 && fd <= 2) {
    const int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    close(fd);
    fd = moved;
  }
  if (fd < 0) return -21;
  by_descriptor_[fd] = std::move(end);  // a number the owner closed may come back
  return fd;
}

void MemoryConnector::TakeLines(MemoryEnd& end) {
  for (;;) {
    // An unfinished line stays for a later send: after "USER a\r\nPA" lines_taken_ is 8 and "PA"
    // waits.
    const std::size_t stop = end.received_.find("\r\n", end.lines_taken_);
    if (stop == std::string::npos) return;
    const std::string line = end.received_.substr(end.lines_taken_, stop - end.lines_taken_);
    // Moved on before the peer runs, so a line is handed out once even if the callback leads back
    // here.
    end.lines_taken_ = stop + 2;
    peer_.Command(line, end, *this);
  }
}

MemoryEnd& MemoryConnector::NextData() {
  // A passive connection is made before its command, and waits for it.
  for (auto it = data_ends_.rbegin(); it != data_ends_.rend(); ++it) {
    if (!(*it)->fed_) {
      (*it)->fed_ = true;
      return **it;
    }
  }
  // An active one is accepted after its command.
  auto end = std::make_shared<MemoryEnd>();
  // Marked now, so that a later NextData passes over this end once Accept has put it in
  // data_ends_.
  end->fed_ = true;
  streams_.push_back(end);
  return *end;
}

int MemoryConnector::Connect(std::string_view /*address*/, int /*port*/, int /*wait_count*/,
                             std::FILE* /*trace*/) {
  // Checked before anything is made, so a failed attempt does not use up the control connection.
  if (connect_failure_ != 0) return connect_failure_;
  auto end = std::make_shared<MemoryEnd>();
  if (control_ == nullptr) {
    end->is_control_ = true;
    control_ = end;
    const int fd = NewDescriptor(end);
    // Runs before Connect returns, so a queued greeting is there for the client's first receive.
    peer_.Connected(*end);
    return fd;
  }
  data_ends_.push_back(end);
  return NewDescriptor(end);
}

int MemoryConnector::Listen(std::string_view /*local_address*/, PortRange /*ports*/, int& chosen_port,
                            std::FILE* /*trace*/) {
  // A made-up number that ignores the requested range: 20002 once two data connections exist.
  chosen_port = 20000 + static_cast<int>(data_ends_.size());
  // A listener carries no bytes, so its number maps to null and Link treats it like an unknown
  // one.
  return NewDescriptor(nullptr);
}

int MemoryConnector::Accept(platform::Descriptor& listener, int /*wait_count*/, std::FILE* /*trace*/,
                            std::string_view /*expected_peer*/) {
  if (accept_failure_ != 0) {
    // As AcceptConnection: these failures leave the listening socket closed.
    if (accept_failure_ == -32 || accept_failure_ == -60) listener.Close();
    return accept_failure_;
  }
  std::shared_ptr<MemoryEnd> end;
  if (!streams_.empty()) {
    end = streams_.front();
    streams_.pop_front();
  } else {
    end = std::make_shared<MemoryEnd>();
    end->fed_ = true;  // nothing was queued for it: it stays silent
  }
  data_ends_.push_back(end);
  return NewDescriptor(end);
}

std::unique_ptr<ByteLink> MemoryConnector::Link(int socket) {
  const auto found = by_descriptor_.find(socket);
  if (found == by_descriptor_.end() || found->second == nullptr) {
    return std::make_unique<SocketLink>(kNoSocket);
  }
  return std::make_unique<MemoryLink>(*this, found->second, socket);
}

bool MemoryConnector::PeerAddress(int socket, std::string& address) {
  if (!by_descriptor_.contains(socket)) return false;
  address = address_;
  return true;
}

bool MemoryConnector::LocalAddress(int socket, std::string& address) {
  return PeerAddress(socket, address);
}

int MemoryConnector::Secure(std::unique_ptr<ByteLink>& link, const tls::TlsContext& context,
                            std::string_view host, const ByteLink* control, const IoControl& io,
                            std::FILE* trace) {
  // Counts attempts, including those that give back a failure.
  ++secured_;
  if (real_tls_) return SystemConnector().Secure(link, context, host, control, io, trace);
  return secure_outcome_;
}

}  // namespace vorsal::transport::testing
