// Reading and writing the whole 5140-byte password file.
#pragma once

#include <string>

#include "password/account_key.h"
#include "password/password_store.h"

namespace vorsal::password {

// True when the digest in the image's last 20 bytes is that of its entries.
bool DigestMatches(const FileImage& image);

// 0; -10 no such file; -2 cannot open; -3 read error; -20 shorter than the
// image (bytes past it are ignored); -5 close error; -80 digest mismatch.
int LoadPasswordFile(FileImage& image, const std::string& path);

// Re-enciphers every cell, stamps the digest and replaces the file
// atomically with a new one of mode 0600, so a failed save leaves the old
// file whole. 0; -2 cannot create or put in place; -4 write error; -20 short
// write; -5 close error.
int SavePasswordFile(FileImage& image, const std::string& path, const AccountKey& key);

// Holds an exclusive advisory lock on path + ".lock" for its lifetime, so
// that load, change and save of two runs do not interleave. When the lock
// file cannot be made the directory is not writable, and no save could
// succeed anyway; the holder then just holds nothing.
class PasswordFileLock {
 public:
  explicit PasswordFileLock(const std::string& path);
  ~PasswordFileLock();
  PasswordFileLock(const PasswordFileLock&) = delete;
  PasswordFileLock& operator=(const PasswordFileLock&) = delete;

 private:
  int fd_ = -1;
};

}  // namespace vorsal::password
