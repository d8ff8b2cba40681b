#include "password/store_location.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>

#include "platform/account.h"

#ifndef VORSAL_SYSTEM_INSTALL
#define VORSAL_SYSTEM_INSTALL 0
#endif
#ifndef VORSAL_SYSTEM_STORE_DIR
#define VORSAL_SYSTEM_STORE_DIR "/var/lib/vorsal"
#endif

namespace vorsal::password {
namespace {

bool IsAbsolute(const char* path) { return path != nullptr && path[0] == '/'; }

std::string WithSlash(std::string path) {
  if (path.empty() || path.back() != '/') path += '/';
  return path;
}

bool IsDirectory(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

bool InstalledLayout() { return VORSAL_SYSTEM_INSTALL != 0; }

const char* SystemStoreDirectory() { return VORSAL_SYSTEM_STORE_DIR; }

std::optional<std::string> InstalledStoreDirectory(int system_flag, const StoreEnvironment& environment) {
  if (system_flag != 0) return WithSlash(SystemStoreDirectory());
  // A relative XDG_CONFIG_HOME is to be ignored (XDG base directory rules).
  if (IsAbsolute(environment.config_home)) return WithSlash(environment.config_home) + "vorsal/";
  // HOME is missing or empty where a scheduler starts with a bare environment.
  const char* home = environment.home;
  if (!IsAbsolute(home) && environment.account_home) home = environment.account_home->c_str();
  if (!IsAbsolute(home)) return std::nullopt;
  return WithSlash(home) + ".config/vorsal/";
}

std::optional<std::string> StoreDirectory(const char* program_path, int system_flag) {
  if (!InstalledLayout()) return platform::ProgramDirectory(program_path);
  StoreEnvironment environment;
  environment.config_home = std::getenv("XDG_CONFIG_HOME");
  environment.home = std::getenv("HOME");
  if (!IsAbsolute(environment.config_home) && !IsAbsolute(environment.home)) {
    environment.account_home = platform::EffectiveUserHome();
  }
  return InstalledStoreDirectory(system_flag, environment);
}

bool MakeStoreDirectory(const std::string& directory) {
  if (IsDirectory(directory)) return true;
  // Parents first: each one this run creates is private, as the XDG rules
  // ask of a configuration folder.
  for (std::size_t slash = directory.find('/', 1); slash != std::string::npos;
       slash = directory.find('/', slash + 1)) {
    const std::string part = directory.substr(0, slash);
    if (::mkdir(part.c_str(), 0700) == 0) {
      ::chmod(part.c_str(), 0700);  // whatever the umask left
    } else if (errno != EEXIST) {
      return false;
    }
  }
  return IsDirectory(directory);
}

}  // namespace vorsal::password
