#include "password/password_store.h"

#include <cstring>

#include "password/password_entries.h"
#include "password/store_location.h"
#include "password/store_operations.h"

namespace vorsal::password {
namespace {

constexpr int kUnsupportedCommand = -82000;
constexpr int kCommandNoFileName = -82101;
constexpr int kCommandSaveOpen = -82302;
constexpr int kLookupHostTooLong = -81050;
constexpr int kLookupUserTooLong = -81051;
constexpr int kLookupNoFileName = -81101;

std::size_t Length(const char* text) { return text != nullptr ? std::strlen(text) : 0; }

}  // namespace

int PasswordCommand(FileImage& image, const char* host, const char* user, const char* password,
                    const char* program_path, const char* command, int system_flag) {
  const std::optional<StoreCommand> parsed = ParseStoreCommand(command);
  if (!parsed) return kUnsupportedCommand;
  const std::optional<StoreSetup> setup = MakeStoreSetup(program_path, system_flag);
  if (!setup) return kCommandNoFileName;
  // The installed per-user folder may not exist yet. Only a registration
  // creates it: listing and deleting never write, and a folder that cannot
  // be made fails the same way as a file that cannot be saved there.
  if (*parsed == StoreCommand::kAdd && InstalledLayout() && !MakeStoreDirectory(setup->directory)) {
    return kCommandSaveOpen;
  }
  return RunStoreCommand(image, *parsed, host, user, password, *setup);
}

int PasswordLookup(char* out, FileImage& image, const char* host, const char* user,
                   const char* program_path, int system_flag) {
  if (Length(host) > kHostSize) return kLookupHostTooLong;
  if (Length(user) > kUserSize) return kLookupUserTooLong;
  const std::optional<StoreSetup> setup = MakeStoreSetup(program_path, system_flag);
  if (!setup) return kLookupNoFileName;
  return RunLookup(out, image, host, user, *setup);
}

}  // namespace vorsal::password
