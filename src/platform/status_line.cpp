/*
 * Keeps one line of text on standard error, with its drawn width, an on/off flag and a hold count
 * in a single process-wide state. EnableStatusLine must succeed before anything is drawn; after
 * that, drawing, erasing and the two guard classes meet at one mutex. A draw gives up when the
 * mutex is busy, while erasing waits for it. The signal handler takes no lock and relies on the
 * atomic width alone.
 */
#include "platform/status_line.h"

#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <string>

namespace vorsal::platform {
namespace {

struct StatusLineState {
  std::mutex mutex;
  std::atomic<bool> enabled{false};
  bool stdout_on_terminal = false;
  std::atomic<int> drawn_columns{0};  // changed under mutex; read by the signal handler too
  int holds = 0;                      // guarded by mutex
};

// EnableStatusLine calls this before it installs the handler, so the handler never has to
// construct the state itself.
StatusLineState& State() {
  static StatusLineState state;
  return state;
}

// The signals that end the program while the line may stand (Ctrl-C among
// them): the handler erases it, so no line is left behind, then lets the
// signal do what it would have done.
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

extern "C" void EraseAndRaise(int signal_number) {
  int left = State().drawn_columns.load();
  if (left > 0) {
    static constexpr char kBlanks[] = "\r                                                               ";
    (void)!write(STDERR_FILENO, kBlanks, 1);
    // A width of 100 goes out as 63 blanks, then 37. A failed write ends the loop, as retrying
    // could keep the process from dying.
    while (left > 0) {
      const int chunk = left < 63 ? left : 63;
      if (write(STDERR_FILENO, kBlanks + 1, static_cast<std::size_t>(chunk)) <= 0) break;
      left -= chunk;
    }
    (void)!write(STDERR_FILENO, kBlanks, 1);
  }
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);
}

void EraseOnEndingSignals() {
  struct sigaction action {};
  action.sa_handler = EraseAndRaise;
  sigemptyset(&action.sa_mask);
  for (const int signal_number : kEndingSignals) {
    struct sigaction previous {};
    sigaction(signal_number, nullptr, &previous);
    // A handler installed elsewhere is kept too: only the default action is replaced.
    if (previous.sa_handler == SIG_DFL) sigaction(signal_number, &action, nullptr);  // ignored stays ignored
  }
}

// Writes all of bytes to standard error; a failing terminal turns the line off.
void WriteToTerminal(StatusLineState& state, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = write(STDERR_FILENO, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      state.enabled = false;
      return;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

void EraseLocked(StatusLineState& state) {
  if (state.drawn_columns <= 0) return;
  std::string blank = "\r";
  blank.append(static_cast<std::size_t>(state.drawn_columns), ' ');
  blank += '\r';
  state.drawn_columns = 0;
  WriteToTerminal(state, blank);
}

bool ShowsOnTerminal(const StatusLineState& state, std::FILE* stream) {
  return stream == stderr || (stream == stdout && state.stdout_on_terminal);
}

}  // namespace

bool EnableStatusLine() {
  StatusLineState& state = State();
  const std::lock_guard<std::mutex> lock(state.mutex);
  if (!state.enabled && isatty(STDERR_FILENO) == 1) {
    // Stored before enabled is set, because StatusLineQuiet reads it without the mutex once it
    // sees enabled.
    state.stdout_on_terminal = isatty(STDOUT_FILENO) == 1;
    state.enabled = true;
    EraseOnEndingSignals();
  }
  return state.enabled;
}

bool StatusLineEnabled() { return State().enabled; }

int StatusLineColumns() {
  winsize size{};
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

void DrawStatusLine(std::string_view text, int columns) {
  StatusLineState& state = State();
  if (!state.enabled) return;
  // A draw that finds the mutex taken is dropped, so a worker never waits for another thread's
  // printing.
  const std::unique_lock<std::mutex> lock(state.mutex, std::try_to_lock);
  if (!lock.owns_lock() || state.holds > 0) return;
  std::string line = "\r";
  line.append(text);
  // With 50 columns drawn and 40 new ones, 10 blanks cover the old tail.
  if (state.drawn_columns > columns) {
    line.append(static_cast<std::size_t>(state.drawn_columns - columns), ' ');
  }
  // Set before the write, so a signal arriving during it still finds a width to erase.
  state.drawn_columns = columns;
  WriteToTerminal(state, line);
}

void EraseStatusLine() {
  StatusLineState& state = State();
  if (!state.enabled) return;
  const std::lock_guard<std::mutex> lock(state.mutex);
  EraseLocked(state);
}

StatusLineQuiet::StatusLineQuiet(std::FILE* stream) {
  StatusLineState& state = State();
  if (!state.enabled || !ShowsOnTerminal(state, stream)) return;
  // Stays locked until the destructor, so the same thread must not erase the line or create
  // another guard meanwhile.
  state.mutex.lock();
  stream_ = stream;
  EraseLocked(state);
}

StatusLineQuiet::~StatusLineQuiet() {
  if (stream_ == nullptr) return;
  std::fflush(stream_);
  State().mutex.unlock();
}

StatusLineHold::StatusLineHold() {
  StatusLineState& state = State();
  const std::lock_guard<std::mutex> lock(state.mutex);
  // Counted even while the line is off, so enabling it later cannot draw over an open question; a
  // count lets holds overlap.
  ++state.holds;
  if (state.enabled) EraseLocked(state);
}

StatusLineHold::~StatusLineHold() {
  StatusLineState& state = State();
  const std::lock_guard<std::mutex> lock(state.mutex);
  --state.holds;
}

}  // namespace vorsal::platform
