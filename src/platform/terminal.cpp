#include "platform/terminal.h"

#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>

#include "platform/console.h"
#include "platform/descriptor.h"
#include "platform/wipe.h"

namespace vorsal::platform {
namespace {

constexpr int kRestoreSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr int kSignalCount = sizeof kRestoreSignals / sizeof kRestoreSignals[0];

// What a signal handler needs to put the terminal back.
volatile sig_atomic_t g_terminal_fd = -1;
termios g_saved_mode;

extern "C" void RestoreAndRaise(int signal_number) {
  if (g_terminal_fd >= 0) tcsetattr(g_terminal_fd, TCSAFLUSH, &g_saved_mode);
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);
}

// Owns the terminal descriptor, its silent mode and the signal handlers:
// everything is undone when it goes out of scope.
class SilentTerminal {
 public:
  SilentTerminal() : fd_(::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC)) {
    if (!fd_.valid()) return;
    if (tcgetattr(fd_.get(), &g_saved_mode) != 0) return;
    g_terminal_fd = fd_.get();
    struct sigaction action {};
    action.sa_handler = RestoreAndRaise;
    sigemptyset(&action.sa_mask);
    for (int i = 0; i < kSignalCount; ++i) {
      sigaction(kRestoreSignals[i], nullptr, &previous_[i]);
      if (previous_[i].sa_handler != SIG_IGN) sigaction(kRestoreSignals[i], &action, nullptr);  // ignored stays ignored
    }
    termios silent = g_saved_mode;
    silent.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ECHONL));
    silent.c_cc[VMIN] = 1;
    silent.c_cc[VTIME] = 0;
    ready_ = tcsetattr(fd_.get(), TCSAFLUSH, &silent) == 0;
  }

  ~SilentTerminal() {
    if (g_terminal_fd >= 0) {
      tcsetattr(fd_.get(), TCSAFLUSH, &g_saved_mode);
      g_terminal_fd = -1;
      for (int i = 0; i < kSignalCount; ++i) sigaction(kRestoreSignals[i], &previous_[i], nullptr);
    }
  }

  SilentTerminal(const SilentTerminal&) = delete;
  SilentTerminal& operator=(const SilentTerminal&) = delete;

  bool ready() const { return ready_; }

  // One key; false at the end of input or on a read failure.
  bool ReadKey(char& key) const {
    for (;;) {
      const ssize_t got = ::read(fd_.get(), &key, 1);
      if (got == 1) return true;
      if (got < 0 && errno == EINTR) continue;
      return false;
    }
  }

 private:
  Descriptor fd_;
  bool ready_ = false;
  struct sigaction previous_[kSignalCount] {};
};

}  // namespace

int ReadHiddenInput(char* buffer, int max_length, const char* prompt) {
  int stored = 0;
  const SilentTerminal terminal;  // silent before the prompt shows, so no early key is echoed
  ConsoleWrite(stderr, prompt);
  std::fflush(stderr);
  if (terminal.ready()) {
    char key = 0;
    bool ended = false;  // by Enter
    while (terminal.ReadKey(key)) {
      if (key == '\r' || key == '\n') {
        ended = true;
        break;
      }
      if (stored < max_length) buffer[stored++] = key;  // keys past the limit are dropped
    }
    WipeBytes(&key, sizeof key);
    // A terminal gone before Enter (hung up with SIGHUP ignored) leaves only
    // the first keys of a password: nothing was typed.
    if (!ended) {
      WipeBytes(buffer, static_cast<std::size_t>(stored));
      stored = 0;
    }
  }
  buffer[stored] = '\0';
  return stored;
}

}  // namespace vorsal::platform
