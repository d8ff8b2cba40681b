// Process entry: decides the local code from the locale, then the run driver
// does the work.
#include "cli/run_driver.h"
#include "platform/console.h"
#include "platform/cp932_iconv.h"
#include "platform/local_code.h"

int main(int argc, char** argv) {
  vorsal::platform::SetTextConverter(vorsal::platform::Cp932ToUtf8ByIconv);
  vorsal::platform::DecideLocalCode();
  return vorsal::cli::RunDriver(argc, argv);
}
