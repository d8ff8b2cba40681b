/*
 * Opens the input of a send, hands out its bytes and closes it. Open comes first and picks the
 * route Read takes, stdio or the descriptor. Read records an error in failed_, so a short count
 * alone does not prove the end of input.
 */
#include "transport/send_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <utility>

#include "platform/std_descriptors.h"
#include "platform/tree_path.h"

namespace vorsal::transport {

int SendSource::Open(const std::string& path, std::size_t tree_root) {
  file_.Close();
  failed_ = false;
  from_stdin_ = false;
  if (path == "-") {
    if (platform::StandardDescriptorWasClosed(STDIN_FILENO)) return -102;
    from_stdin_ = true;
    return 0;
  }
  // O_NONBLOCK lets the open of a FIFO without a writer return at once, so the S_ISREG test can
  // reject it.
  constexpr int kFlags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  platform::Descriptor file;
  if (tree_root == platform::kNotInTree) {
    file = platform::Descriptor(open(path.c_str(), kFlags));
  } else {
    std::string base;
    const platform::Descriptor folder(platform::OpenFolderInTree(path, tree_root, base));
    if (folder.valid()) file = platform::Descriptor(openat(folder.get(), base.c_str(), kFlags | O_NOFOLLOW));
  }
  if (!file.valid()) return -102;
  struct stat info {};
  if (fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode) || !platform::SetBlocking(file.get(), true)) {
    return -102;
  }
  // Taken over only after every check, so a failed Open leaves file_ empty.
  file_ = std::move(file);
  return 0;
}

std::size_t SendSource::Read(char* into, std::size_t size) {
  if (from_stdin_) {
    const std::size_t n = std::fread(into, 1, size, stdin);
    if (n < size && std::ferror(stdin) != 0) failed_ = true;
    return n;
  }
  std::size_t got = 0;
  // A read may fall short: after 3000 of 8192 bytes the next asks for 5192 at offset 3000.
  while (got < size) {
    const ssize_t n = read(file_.get(), into + got, size - got);
    if (n > 0) {
      got += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) failed_ = true;
    break;
  }
  return got;
}

int SendSource::Close() {
  if (!file_.valid()) return 0;
  return file_.Close() == 0 ? 0 : -105;
}

}  // namespace vorsal::transport
