// "-detailv": the modules of the program with their revision texts.
#include <cstdio>
#include <initializer_list>

#include "cli/usage.h"
#include "transport/tls/tls_context.h"

namespace vorsal::cli {
namespace {

// Writes a fixed report to stdout: PrintModuleList prints a heading, then calls PrintBanner once
// per group, which puts the group's name at four spaces and its revision texts at eight. Names and
// revisions are literals, so a change to a listed source shows here only after its text is edited
// too. The TLS line at the end is the exception, since its version is asked for at run time.
void PrintBanner(const char* module, std::initializer_list<const char*> revisions) {
  std::printf("    tarnel_%s.obj\n", module);
  for (const char* revision : revisions) std::printf("        %s\n", revision);
}

}  // namespace

void PrintModuleList() {
  std::printf("%s is compesed of\n", kProgramName);
  PrintBanner("FtpClient", {"$Revision: cli/run_driver.cpp 1.0.0 2026/12/15 $"});
  PrintBanner("FtpClientPassword", {"$Revision: password/password_store.cpp 1.0.0 2026/12/15 $",
                                    "$Revision: password/password_store.h 1.0.0 2026/12/15 $"});
  // Opens the sub-list of the two groups that follow; the line of spaces after them closes it.
  // fputs adds no line end, so both texts carry their own.
  std::fputs("    tarnel_FtpClientPassword.obj contains ...\n", stdout);
  PrintBanner("CommonRijndael", {"$Revision: password/crypto/rijndael.cpp 1.0.0 2026/12/15 $",
                                 "$Revision: password/crypto/rijndael.h 1.0.0 2026/12/15 $"});
  PrintBanner("CommonSha1", {"$Revision: password/crypto/sha1.cpp 1.0.0 2026/12/15 $",
                             "$Revision: password/crypto/sha1.h 1.0.0 2026/12/15 $"});
  std::fputs("    \n", stdout);
  PrintBanner("CommonFunc1", {"$Revision: cli/options.cpp 1.0.0 2026/12/15 $",
                              "$Revision: cli/options.h 1.0.0 2026/12/15 $"});
  PrintBanner("CharConvBase", {"$Revision: charconv/converter_selection.cpp 1.0.0 2026/12/15 $",
                               "$Revision: charconv/converters.h 1.0.0 2026/12/15 $"});
  PrintBanner("FileAccessRights", {"$Revision: ops/local_tree.cpp 1.0.0 2026/12/15 $",
                                   "$Revision: ops/local_tree.h 1.0.0 2026/12/15 $"});
  // The TLS library of -tls, as loaded at run time.
  std::printf("    TLS: %s\n", transport::tls::LibraryVersion().c_str());
}

}  // namespace vorsal::cli
