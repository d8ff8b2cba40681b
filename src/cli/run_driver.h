#pragma once

namespace vorsal::cli {

// Parses the command line, selects the run mode, runs it and returns the
// process exit status (0, 1, or -1 which the shell sees as 255).
int RunDriver(int argc, char** argv);

}  // namespace vorsal::cli
