#pragma once

namespace vorsal::platform {

// Writes the prompt to standard error and reads keys from the controlling
// terminal without echo until Enter. Keeps at most max_length characters
// (further keys are dropped), NUL-terminates buffer (max_length + 1 bytes)
// and returns the count. The terminal mode is restored on every path.
// Without a terminal, or when the terminal goes away before Enter, nothing
// is typed: returns 0.
int ReadHiddenInput(char* buffer, int max_length, const char* prompt);

}  // namespace vorsal::platform
