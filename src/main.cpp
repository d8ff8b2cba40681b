// Process entry: decides the local code from the locale, then the run driver
// does the work.
#include "charconv/converters.h"
#include "cli/run_driver.h"
#include "platform/console.h"
#include "platform/locale_codeset.h"
#include "text/local_code.h"

int main(int argc, char** argv) {
  using vorsal::text::LocalCode;
  const LocalCode code = vorsal::text::LocalCodeOfCodeset(vorsal::platform::TakeLocaleCodeset());
  vorsal::text::SetLocalCode(code);
  // The program's texts are CP932; a UTF-8 console gets them through the
  // CP932 table of the converters.
  if (code == LocalCode::kUtf8) vorsal::platform::SetTextConverter(vorsal::charconv::SjisToUtf);
  return vorsal::cli::RunDriver(argc, argv);
}
