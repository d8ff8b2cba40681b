// Placeholder until the password store lands: every call fails.
#include "password/password_store.h"

#include <cstdio>

namespace vorsal::password {

int PasswordCommand(FileImage&, const char*, const char*, const char*, const char*, const char*, int) {
  std::fputs("vorsal: the password store is not available in this build\n", stderr);
  return -82000;
}

int PasswordLookup(char*, FileImage&, const char*, const char*, const char*, int) {
  std::fputs("vorsal: the password store is not available in this build\n", stderr);
  return -81101;
}

}  // namespace vorsal::password
