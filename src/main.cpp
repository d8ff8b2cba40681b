// Process entry only; the run driver does the work.
#include "cli/run_driver.h"

int main(int argc, char** argv) { return vorsal::cli::RunDriver(argc, argv); }
