#include "transport/tls/openssl_library.h"

#include <dlfcn.h>
#include <openssl/opensslv.h>

#include <optional>

namespace vorsal::transport::tls {
namespace {

#define VORSAL_TEXT(x) #x
#define VORSAL_SONAME(prefix, version) prefix VORSAL_TEXT(version)
// The major version the program was built against: its functions and
// structures are what the headers above describe.
constexpr const char* kLibrary = VORSAL_SONAME("libssl.so.", OPENSSL_SHLIB_VERSION);
#undef VORSAL_SONAME
#undef VORSAL_TEXT

template <typename Function>
bool Bind(void* library, const char* name, Function& function) {
  // dlsym hands back a data pointer; POSIX guarantees it converts to the
  // function's own type.
  function = reinterpret_cast<Function>(dlsym(library, name));  // NOLINT(cppcoreguidelines-pro-type-reinterpret-cast)
  return function != nullptr;
}

// A loaded library: unloaded when its owner ends, unless Keep hands it to
// the rest of the run.
class LibraryHandle {
 public:
  explicit LibraryHandle(void* handle) : handle_(handle) {}
  ~LibraryHandle() {
    if (handle_ != nullptr) dlclose(handle_);
  }
  LibraryHandle(const LibraryHandle&) = delete;
  LibraryHandle& operator=(const LibraryHandle&) = delete;
  void* get() const { return handle_; }
  void Keep() { handle_ = nullptr; }

 private:
  void* handle_;
};

std::optional<OpenSsl> Load() {
  // libssl brings libcrypto, whose functions dlsym finds through it.
  LibraryHandle library(dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL));
  if (library.get() == nullptr) return std::nullopt;
  OpenSsl api;
  // A library that lacks a function is unloaded again: no job can use it.
#define VORSAL_OPENSSL_BIND(name) \
  if (!Bind(library.get(), #name, api.name)) return std::nullopt;
  VORSAL_OPENSSL_FUNCTIONS(VORSAL_OPENSSL_BIND)
#undef VORSAL_OPENSSL_BIND
  // Kept loaded: sessions and contexts live until the run ends.
  library.Keep();
  return api;
}

}  // namespace

const char* OpenSslFileName() { return kLibrary; }

const OpenSsl* LoadOpenSsl() {
  static const std::optional<OpenSsl> loaded = Load();
  return loaded ? &*loaded : nullptr;
}

}  // namespace vorsal::transport::tls
