// Placeholder until the terminal prompt lands: nothing can be typed.
#include "platform/terminal.h"

namespace vorsal::platform {

int ReadHiddenInput(char* buffer, int, const char*) {
  buffer[0] = '\0';
  return 0;
}

}  // namespace vorsal::platform
