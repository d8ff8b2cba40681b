// Reading and writing the whole 5140-byte password file.
#pragma once

#include <string>

#include "password/account_key.h"
#include "password/password_store.h"
#include "platform/descriptor.h"

namespace vorsal::password {

// True when the digest in the image's last 20 bytes is that of its entries.
bool DigestMatches(const FileImage& image);

// 0; -10 no such file; -2 cannot open or not a regular file; -3 read error; -20 shorter than the
// image (bytes past it are ignored); -5 close error; -80 digest mismatch.
int LoadPasswordFile(FileImage& image, const std::string& path);

// Re-enciphers every cell, stamps the digest and replaces the file
// atomically with a new one of mode 0600, so a failed save leaves the old
// file whole. Temporary copies that a killed run left beside it are removed
// first (call it under PasswordFileLock). 0; -2 cannot create or put in place; -4 write error; -20 short
// write; -5 close error.
int SavePasswordFile(FileImage& image, const std::string& path, const AccountKey& key);

// Holds an exclusive advisory lock on path + ".lock" for its lifetime, so
// that load, change and save of two runs do not interleave. The lock file is
// never reached through a symbolic link and must be a regular file; when it
// cannot be opened or locked the holder holds nothing (held() is false) and
// the change must not go ahead.
class PasswordFileLock {
 public:
  explicit PasswordFileLock(const std::string& path);
  bool held() const { return lock_.valid(); }

 private:
  platform::Descriptor lock_;  // closing it releases the lock
};

}  // namespace vorsal::password
