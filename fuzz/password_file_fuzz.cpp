// Loads any 5140-byte image as the password file and runs one operation on
// it, the input's choice: the lookup, or the list, delete or add command. The
// first byte chooses how the image is made: raw bytes (the digest usually
// fails), raw bytes with a correct digest stamped on (so the entries are
// decrypted and searched), or entries written from arbitrary plain fields
// (non-terminated, embedded zeros). The file lives in tmpfs, and the fuzz
// build saves it without a flush.
#include <fuzzer/FuzzedDataProvider.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "password/crypto/sha1.h"
#include "scratch_folder.h"
#include "password/password_entries.h"
#include "password/store_operations.h"

namespace {

using namespace vorsal::password;

std::string g_path;
std::FILE* g_null = nullptr;

void Check(bool condition) {
  if (!condition) std::abort();
}

void StampDigest(FileImage& image) {
  crypto::Sha1Context context;
  crypto::Sha1Begin(&context);
  crypto::Sha1Add(&context, image.data(), kEntriesSize);
  crypto::Sha1End(&context, image.data() + kEntriesSize);
}

template <std::size_t N>
SecretBytes<N> Field(FuzzedDataProvider& provider) {
  SecretBytes<N> field{};
  const std::string bytes = provider.ConsumeBytesAsString(N);
  std::copy(bytes.begin(), bytes.end(), field.begin());
  return field;
}

void WriteImage(const FileImage& image, std::size_t extra) {
  std::FILE* file = std::fopen(g_path.c_str(), "wb");
  Check(file != nullptr);
  std::fwrite(image.data(), 1, image.size(), file);
  for (std::size_t i = 0; i < extra; ++i) std::fputc('x', file);
  std::fclose(file);
}

int FailingReader(char*, int, const char*) { return 0; }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // tmpfs when there is one: the saves write a whole file each.
  g_path = vorsal::fuzzing::MakeScratchFolder("vorsal-pwfuzz") + "/.vorsal_fuzz.dat";
  g_null = std::fopen("/dev/null", "w");
  Check(g_null != nullptr);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  FuzzedDataProvider provider(data, size);
  const int how = provider.ConsumeIntegralInRange(0, 2);
  const bool lookup = provider.ConsumeBool();
  const StoreCommand command =
      provider.PickValueInArray({StoreCommand::kList, StoreCommand::kDelete, StoreCommand::kAdd});
  const std::size_t extra = provider.ConsumeIntegralInRange<std::size_t>(0, 2);
  const std::string host = provider.ConsumeRandomLengthString(80);
  const std::string user = provider.ConsumeRandomLengthString(40);
  const std::string password = provider.ConsumeRandomLengthString(40);

  StoreSetup setup;
  setup.path = g_path;
  setup.key = BuildAccountKey("fuzz", 0x12345678);
  setup.out = g_null;
  setup.read_hidden = FailingReader;

  FileImage image{};
  if (how == 2) {
    for (int index = 0; index < kEntryCount && provider.remaining_bytes() > 0; ++index) {
      const HostField h = Field<kHostSize>(provider);
      const UserField u = Field<kUserSize>(provider);
      const PasswordField p = Field<kPasswordSize>(provider);
      Check(WriteEntry(image, setup.key, index, h, u, p));
    }
  } else {
    const std::string bytes = provider.ConsumeRemainingBytesAsString();
    std::copy_n(bytes.begin(), std::min(bytes.size(), image.size()), image.begin());
  }
  if (how != 0) StampDigest(image);
  WriteImage(image, extra);

  char out[kPasswordSize + 1];
  std::memset(out, 0x55, sizeof out);
  FileImage work{};
  if (lookup) {
    const int found = RunLookup(out, work, host.c_str(), user.c_str(), setup);
    Check(found == 0 || found == -81280 || found == -81300);
    if (found == 0) Check(out[kPasswordSize] == '\0');
    return 0;
  }
  if (command == StoreCommand::kList) {
    Check(RunStoreCommand(work, command, "", "", "", setup) == 0 || how == 0);
    return 0;
  }
  const int changed = RunStoreCommand(work, command, host.c_str(), user.c_str(), password.c_str(), setup);
  Check(changed <= 0);
  // What a change saved must load again.
  if (changed == 0) Check(RunLookup(out, work, host.c_str(), user.c_str(), setup) != -81280);
  return 0;
}
