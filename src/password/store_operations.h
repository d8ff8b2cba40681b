// The store's operations on a given file with a given account key; the
// public entry points in password_store.h find both from the system.
#pragma once

#include <cstdio>
#include <optional>
#include <string>

#include "password/account_key.h"
#include "password/password_store.h"

namespace vorsal::password {

enum class StoreCommand { kAdd, kDelete, kList };

// "add", "del" or "list"; nothing for any other name.
std::optional<StoreCommand> ParseStoreCommand(const char* name);

// Reads a hidden line of at most max_length keys into buffer (max_length + 1 bytes).
using HiddenReader = int (*)(char* buffer, int max_length, const char* prompt);

struct StoreSetup {
  std::string directory;   // the folder of the file, ending in '/'
  std::string path;        // the password file
  AccountKey key{};        // the account part of every cell key
  std::FILE* out = stdout;  // the listing and the line end after the prompt
  HiddenReader read_hidden = nullptr;
};

// Account "SYSTEM" with system_flag, else the effective user; the file
// ".vorsal_<account>.dat" in the store's folder (store_location.h). Nothing
// when the user name or the folder cannot be found.
std::optional<StoreSetup> MakeStoreSetup(const char* program_path, int system_flag);

int RunStoreCommand(FileImage& image, StoreCommand command, const char* host, const char* user,
                    const char* password, const StoreSetup& setup);

// The lookup after its length checks: 0, -81210, -812xx, -81300.
int RunLookup(char* out, FileImage& image, const char* host, const char* user, const StoreSetup& setup);

}  // namespace vorsal::password
