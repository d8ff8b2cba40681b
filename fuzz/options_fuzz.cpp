// Feeds any argument vector (arguments separated by NUL bytes) to the
// option parser with the program's table and checks what it hands back.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli/options.h"

namespace {

using namespace vorsal::cli;

void Check(bool condition) {
  if (!condition) std::abort();
}

std::vector<std::string> SplitArguments(const uint8_t* data, std::size_t size) {
  std::vector<std::string> args{"vorsal"};
  std::string current;
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      args.push_back(current);
      current.clear();
    } else {
      current.push_back(static_cast<char>(data[i]));
    }
  }
  args.push_back(current);
  return args;
}

// A filled slot points at an argument (the option itself or its value) or
// at a text of the table.
bool PointsIntoArgsOrTable(const char* value, const std::vector<const char*>& argv,
                           const OptionSpec& row) {
  for (const char* arg : argv) {
    if (arg != nullptr && value == arg) return true;
  }
  return value == row.EDefault || value == row.FDefault;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::vector<std::string> args = SplitArguments(data, size);
  std::vector<const char*> argv;
  for (const std::string& arg : args) argv.push_back(arg.c_str());
  argv.push_back(nullptr);
  const int argc = static_cast<int>(args.size());

  std::vector<OptionValue> slots(kOptionSlots);
  const auto table = OptionTable();
  const int result = ParseOptions(argc, argv.data(), slots, table);
  Check(result <= 0 && result >= -9);
  for (int row = 0; row < kOptionSlots; ++row) {
    const OptionValue& slot = slots[row];
    Check(slot.ArgIndex >= -1 && slot.ArgIndex < argc);
    if (slot.Value != nullptr) Check(PointsIntoArgsOrTable(slot.Value, argv, table[row]));
    if (result == 0 && slot.Value != nullptr && table[row].Enabled == 1) {
      Check(CheckOptionValue(table[row], slot.Value) == 0 || table[row].KeyWord[0] != '\0');
    }
  }
  return 0;
}
