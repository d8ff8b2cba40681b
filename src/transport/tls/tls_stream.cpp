#include "transport/tls/tls_stream.h"

#include <arpa/inet.h>

#include <climits>
#include <string>
#include <string_view>
#include <utility>

#include "transport/tls/openssl_library.h"

namespace vorsal::transport::tls {

// The BIO under the SSL object hands every byte to the Carrier, so TLS
// records travel through the same plain send and receive as clear text
// does. Its data pointer is the stream's link.
struct CarrierLink {
  Carrier* carrier = nullptr;
  bool failed = false;  // the carrier broke (as opposed to a clean end)
  bool ended = false;   // the peer closed the plain connection (TCP FIN)
};

namespace {

using Link = CarrierLink;

Link* LinkOf(BIO* bio) { return static_cast<Link*>(LoadedOpenSsl().BIO_get_data(bio)); }

constexpr int kRetryFlags = BIO_FLAGS_RWS | BIO_FLAGS_SHOULD_RETRY;

int CarrierWrite(BIO* bio, const char* data, size_t length, size_t* written) {
  LoadedOpenSsl().BIO_clear_flags(bio, kRetryFlags);
  Link* link = LinkOf(bio);
  const IoResult r = link->carrier->TrySend({data, length});
  if (r.status == IoStatus::kDone) {
    *written = r.count;
    return 1;
  }
  if (r.status == IoStatus::kWantWrite) {
    LoadedOpenSsl().BIO_set_flags(bio, BIO_FLAGS_WRITE | BIO_FLAGS_SHOULD_RETRY);
  } else {
    link->failed = true;
  }
  *written = 0;
  return 0;
}

int CarrierRead(BIO* bio, char* into, size_t length, size_t* read) {
  LoadedOpenSsl().BIO_clear_flags(bio, kRetryFlags);
  Link* link = LinkOf(bio);
  const IoResult r = link->carrier->TryReceive({into, length});
  *read = r.status == IoStatus::kDone ? r.count : 0;
  if (r.status == IoStatus::kDone) return 1;
  if (r.status == IoStatus::kWantRead) {
    LoadedOpenSsl().BIO_set_flags(bio, BIO_FLAGS_READ | BIO_FLAGS_SHOULD_RETRY);
  } else if (r.status == IoStatus::kFailed) {
    link->failed = true;
  } else if (r.status == IoStatus::kEnd) {
    link->ended = true;
  }
  return 0;
}

long CarrierControl(BIO* bio, int command, long /*number*/, void* /*pointer*/) {
  switch (command) {
    case BIO_CTRL_FLUSH:
      return 1;  // nothing is held back
    case BIO_CTRL_EOF:
      // The end of the plain stream: OpenSSL asks after a read that gave
      // nothing, and only a true answer lets it see a peer that closed
      // without close_notify (SSL_OP_IGNORE_UNEXPECTED_EOF then ends the
      // stream instead of failing it).
      return LinkOf(bio)->ended ? 1 : 0;
    default:
      return 0;
  }
}

int CarrierCreate(BIO* bio) {
  LoadedOpenSsl().BIO_set_init(bio, 1);
  return 1;
}

// Made once per run, once the library is loaded.
const BIO_METHOD* CarrierMethod() {
  static BIO_METHOD* method = [] {
    const OpenSsl& ssl = LoadedOpenSsl();
    BIO_METHOD* m = ssl.BIO_meth_new(ssl.BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "vorsal carrier");
    if (m != nullptr) {
      ssl.BIO_meth_set_write_ex(m, CarrierWrite);
      ssl.BIO_meth_set_read_ex(m, CarrierRead);
      ssl.BIO_meth_set_ctrl(m, CarrierControl);
      ssl.BIO_meth_set_create(m, CarrierCreate);
    }
    return m;
  }();
  return method;
}

// The IP address a host text stands for, in the form the certificate check
// reads (no brackets, no zone index), or empty for a name.
std::string IpAddressOf(std::string_view host) {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  std::string address(host.substr(0, host.find('%')));
  in_addr ignored4{};
  in6_addr ignored6{};
  if (inet_pton(AF_INET, address.c_str(), &ignored4) == 1 ||
      inet_pton(AF_INET6, address.c_str(), &ignored6) == 1) {
    return address;
  }
  return {};
}

int VerifyFailure(long verify_result) {
  switch (verify_result) {
    case X509_V_OK:
      return kHandshakeFailed;
    case X509_V_ERR_CERT_HAS_EXPIRED:
    case X509_V_ERR_CERT_NOT_YET_VALID:
      return kExpired;
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
      return kNameMismatch;
    default:
      return kUntrusted;
  }
}

int Clamp(std::size_t length) { return length > INT_MAX ? INT_MAX : static_cast<int>(length); }

}  // namespace

TlsStream::TlsStream() = default;

TlsStream::~TlsStream() { Release(); }

void TlsStream::Release() {
  if (ssl_ != nullptr) LoadedOpenSsl().SSL_free(std::exchange(ssl_, nullptr));  // frees the BIO, which only points at the link
  link_.reset();
  close_sent_ = false;
  end_without_notify_ = false;
}

TlsStream::TlsStream(TlsStream&& other) noexcept
    : ssl_(std::exchange(other.ssl_, nullptr)),
      link_(std::move(other.link_)),
      close_sent_(other.close_sent_),
      end_without_notify_(other.end_without_notify_) {}

TlsStream& TlsStream::operator=(TlsStream&& other) noexcept {
  if (this != &other) {
    Release();
    ssl_ = std::exchange(other.ssl_, nullptr);
    link_ = std::move(other.link_);
    close_sent_ = other.close_sent_;
    end_without_notify_ = other.end_without_notify_;
  }
  return *this;
}

int TlsStream::Begin(const TlsContext& context, Carrier& carrier, std::string_view host,
                     const TlsSession* reuse) {
  Release();
  if (!context.Ready() || CarrierMethod() == nullptr) return kSetupFailed;
  const OpenSsl& api = LoadedOpenSsl();
  SSL* ssl = api.SSL_new(context.Handle());
  if (ssl == nullptr) return kSetupFailed;
  ssl_ = ssl;
  link_ = std::make_unique<Link>(Link{&carrier, false});
  BIO* bio = api.BIO_new(CarrierMethod());
  if (bio == nullptr) return kSetupFailed;
  api.BIO_set_data(bio, link_.get());
  api.SSL_set_bio(ssl, bio, bio);
  const std::string name(host);
  bool named = false;
  // An address given as the host must be one of the certificate's IP
  // addresses (either family); a name, one of its names.
  if (const std::string address = IpAddressOf(name); !address.empty()) {
    named = api.X509_VERIFY_PARAM_set1_ip_asc(api.SSL_get0_param(ssl), address.c_str()) == 1;
  } else {
    // The server name indication (SSL_set_tlsext_host_name).
    named = api.SSL_set1_host(ssl, name.c_str()) == 1 &&
            api.SSL_ctrl(ssl, SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name,
                         const_cast<char*>(name.c_str())) == 1;  // NOLINT(cppcoreguidelines-pro-type-const-cast)
  }
  if (!named) return kSetupFailed;
  if (reuse != nullptr && !reuse->Empty() && api.SSL_set_session(ssl, reuse->Handle()) != 1) {
    return kSetupFailed;
  }
  api.SSL_set_connect_state(ssl);
  return 0;
}

// What a call that returned r (not a success) means: wait for the
// descriptor, the peer's end (when end_allowed), or failure with `failure`.
IoResult TlsStream::Stopped(int r, int failure, bool end_allowed) {
  switch (LoadedOpenSsl().SSL_get_error(ssl_, r)) {
    case SSL_ERROR_WANT_READ:
      return {IoStatus::kWantRead, 0, 0};
    case SSL_ERROR_WANT_WRITE:
      return {IoStatus::kWantWrite, 0, 0};
    case SSL_ERROR_ZERO_RETURN:
      if (end_allowed && !link_->failed) {
        // Once close_notify has arrived OpenSSL reads no further, so a plain
        // end seen by then is one without it.
        end_without_notify_ = link_->ended;
        return {IoStatus::kEnd, 0, 0};
      }
      [[fallthrough]];
    default:
      LoadedOpenSsl().ERR_clear_error();
      return {IoStatus::kFailed, 0, failure};
  }
}

IoResult TlsStream::Handshake() {
  if (ssl_ == nullptr) return {IoStatus::kFailed, 0, kSetupFailed};
  LoadedOpenSsl().ERR_clear_error();
  const int r = LoadedOpenSsl().SSL_do_handshake(ssl_);
  if (r == 1) return {IoStatus::kDone, 0, 0};
  return Stopped(r, VerifyFailure(LoadedOpenSsl().SSL_get_verify_result(ssl_)), false);
}

IoResult TlsStream::Send(std::span<const char> bytes) {
  if (ssl_ == nullptr) return {IoStatus::kFailed, 0, -40};
  if (bytes.empty()) return {IoStatus::kDone, 0, 0};
  LoadedOpenSsl().ERR_clear_error();
  const int r = LoadedOpenSsl().SSL_write(ssl_, bytes.data(), Clamp(bytes.size()));
  if (r > 0) return {IoStatus::kDone, static_cast<std::size_t>(r), 0};
  return Stopped(r, -40, false);
}

IoResult TlsStream::Receive(std::span<char> into) {
  if (ssl_ == nullptr) return {IoStatus::kFailed, 0, -45};
  if (into.empty()) return {IoStatus::kDone, 0, 0};
  // SSL_read hands over one record (at most 16 KiB) a call; the caller's
  // area is filled with as many as have arrived, so that a download writes
  // its file in large pieces. Whatever stops the filling (nothing more yet,
  // the end, a failure) is reported by the next call, which meets it again.
  std::size_t got = 0;
  while (got < into.size()) {
    LoadedOpenSsl().ERR_clear_error();
    const int r = LoadedOpenSsl().SSL_read(ssl_, into.data() + got, Clamp(into.size() - got));
    if (r > 0) {
      got += static_cast<std::size_t>(r);
      continue;
    }
    if (got == 0) return Stopped(r, -45, true);
    LoadedOpenSsl().ERR_clear_error();
    break;
  }
  return {IoStatus::kDone, got, 0};
}

IoResult TlsStream::SendCloseNotify() {
  if (ssl_ == nullptr) return {IoStatus::kFailed, 0, -40};
  if (close_sent_) return {IoStatus::kDone, 0, 0};
  LoadedOpenSsl().ERR_clear_error();
  const int r = LoadedOpenSsl().SSL_shutdown(ssl_);
  if (r < 0) return Stopped(r, -40, false);
  close_sent_ = true;
  return {IoStatus::kDone, 0, 0};
}

bool TlsStream::Buffered() const { return ssl_ != nullptr && LoadedOpenSsl().SSL_has_pending(ssl_) == 1; }

TlsSession TlsStream::Session() const {
  return TlsSession(ssl_ != nullptr ? LoadedOpenSsl().SSL_get1_session(ssl_) : nullptr);
}

bool TlsStream::Reused() const { return ssl_ != nullptr && LoadedOpenSsl().SSL_session_reused(ssl_) == 1; }

const char* TlsStream::Protocol() const { return ssl_ != nullptr ? LoadedOpenSsl().SSL_get_version(ssl_) : ""; }

}  // namespace vorsal::transport::tls
