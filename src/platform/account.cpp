/*
 * Looks up the effective user, the machine and the program's folder from the account database, a
 * machine-id file and /proc/self/exe. The two user lookups share AccountField and differ just in
 * the passwd member they pass, while ProgramDirectory cuts either of its candidate paths with
 * DirectoryOf. Nothing is cached, so each call asks the system again.
 */
#include "platform/account.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "platform/file_stream.h"

namespace vorsal::platform {

namespace {

// One field of the effective user's account entry; nothing when the
// system has no entry or the field is empty.
std::optional<std::string> AccountField(char* passwd::*field) {
  const long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 1024);
  passwd entry{};
  passwd* found = nullptr;
  for (;;) {
    const int error = getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found);
    // ERANGE means the buffer is too small for the entry's strings; any other result ends the
    // loop. Starting from 1024 bytes, ten doublings reach the 1 MiB cap, where another ERANGE
    // gives up.
    if (error != ERANGE || buffer.size() >= (1u << 20)) break;
    buffer.resize(buffer.size() * 2);
  }
  if (found == nullptr || found->*field == nullptr || (found->*field)[0] == '\0') return std::nullopt;
  // The field points into buffer, so it is copied before buffer is freed.
  return std::string(found->*field);
}

}  // namespace

std::optional<std::string> EffectiveUserName() { return AccountField(&passwd::pw_name); }

std::optional<std::string> EffectiveUserHome() { return AccountField(&passwd::pw_dir); }

uint32_t MachineSerial(const char* machine_id_path) {
  const Stream file(std::fopen(machine_id_path, "re"));
  if (!file) return 0;
  char digits[8];
  const std::size_t got = std::fread(digits, 1, sizeof digits, file.get());
  if (got != sizeof digits) return 0;
  uint32_t value = 0;
  for (const char digit : digits) {
    int nibble;
    if (digit >= '0' && digit <= '9') {
      nibble = digit - '0';
    } else if (digit >= 'a' && digit <= 'f') {
      nibble = digit - 'a' + 10;
    } else if (digit >= 'A' && digit <= 'F') {
      nibble = digit - 'A' + 10;
    } else {
      return 0;
    }
    // The first digit ends up highest: "1a2b3c4d" gives 0x1a2b3c4d, eight digits filling the 32
    // bits exactly.
    value = (value << 4) | static_cast<uint32_t>(nibble);
  }
  return value;
}

namespace {

std::optional<std::string> DirectoryOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return std::nullopt;
  return path.substr(0, slash + 1);
}

}  // namespace

std::optional<std::string> ProgramDirectory(const char* argv0) {
  std::vector<char> target(4096);
  const ssize_t length = readlink("/proc/self/exe", target.data(), target.size());
  // readlink adds no terminator and truncates silently, so a result filling all 4096 bytes may be
  // cut short and argv0 is tried instead.
  if (length > 0 && static_cast<std::size_t>(length) < target.size()) {
    if (auto directory = DirectoryOf(std::string(target.data(), static_cast<std::size_t>(length)))) {
      return directory;
    }
  }
  if (argv0 == nullptr) return std::nullopt;
  return DirectoryOf(argv0);
}

}  // namespace vorsal::platform
