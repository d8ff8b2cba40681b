// Process entry: decides the local code from the locale, then the run driver
// does the work.
#include "charconv/converters.h"
#include "cli/run_driver.h"
#include "platform/console.h"
#include "platform/local_code.h"

int main(int argc, char** argv) {
  // The program's texts are CP932; a UTF-8 console gets them through the
  // CP932 table of the converters.
  vorsal::platform::SetTextConverter(vorsal::charconv::SjisToUtf);
  vorsal::platform::DecideLocalCode();
  return vorsal::cli::RunDriver(argc, argv);
}
