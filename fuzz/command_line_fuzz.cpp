// Feeds arbitrary argument vectors (the input split at NUL bytes) to the
// option parser, and each argument to the path and text functions, checking
// the invariants the run driver relies on.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli/driver_helpers.h"
#include "cli/options.h"
#include "text/paths.h"

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

void CheckPathFunctions(const std::string& arg) {
  Require(vorsal::text::CollapseSeparators(arg).size() <= arg.size());
  Require(vorsal::text::BaseNamePos(arg) <= arg.size());
  std::string cut = arg;
  const int position = vorsal::text::CutLastComponent(cut);
  Require(position == -1 ? cut == arg : cut.size() == static_cast<std::size_t>(position));
  std::vector<std::string> parts;
  Require(vorsal::text::SplitPath(arg, parts) == static_cast<int>(parts.size()) + 1);
  std::string token = arg;
  const char* next = vorsal::text::NextToken(token.data(), ' ');
  Require(next == nullptr || (next > token.data() && next < token.data() + token.size()));
  Require(vorsal::cli::UpperCopy(arg).size() == arg.size());
  const int code = vorsal::cli::ParseCodePair(arg);
  // A pair is two encoding numbers (SJIS, EUC, JIS, UTF: 1 to 4) as tens and ones.
  Require(code == -1 || code == -10 || code == -20 ||
          (code / 10 >= 1 && code / 10 <= 4 && code % 10 >= 1 && code % 10 <= 4));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  std::vector<std::string> args{"vorsal"};
  std::string current;
  for (std::size_t i = 0; i < size && args.size() < 64; ++i) {
    if (data[i] == 0) {
      args.push_back(current);
      current.clear();
    } else {
      current.push_back(static_cast<char>(data[i]));
    }
  }
  args.push_back(current);
  std::vector<const char*> argv;
  argv.reserve(args.size());
  for (const std::string& arg : args) argv.push_back(arg.c_str());

  std::vector<vorsal::cli::OptionValue> slots(vorsal::cli::kOptionSlots);
  const int argc = static_cast<int>(argv.size());
  const int result = vorsal::cli::ParseOptions(argc, argv.data(), slots, vorsal::cli::OptionTable());
  Require(result <= 0 && result >= -9);
  for (const auto& slot : slots) Require(slot.ArgIndex >= -1 && slot.ArgIndex < argc);
  if (result == 0) {
    for (int row : {vorsal::cli::kRowHost, vorsal::cli::kRowUser, vorsal::cli::kRowMode,
                    vorsal::cli::kRowCommand, vorsal::cli::kRowSource}) {
      Require(slots[row].Value != nullptr);
    }
  }
  for (std::size_t i = 1; i < args.size(); ++i) CheckPathFunctions(args[i]);
  return 0;
}
