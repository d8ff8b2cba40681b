/*
 * Carries out add, delete, list and lookup on the password file. RunStoreCommand sends a listing
 * to ListEntries and changes to ApplyChange, which loads, checks, edits and saves under the file
 * lock; an add without a password passes through AddWithPrompt first. MakeStoreSetup must run
 * before either entry point, since it supplies the path and key they share. Failures come back as
 * negative codes, many of them a stage base plus the file layer's own code.
 */
#include "password/store_operations.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string_view>
#include <vector>

#include "password/password_entries.h"
#include "password/password_file.h"
#include "password/password_texts.h"
#include "password/store_location.h"
#include "platform/account.h"
#include "platform/console.h"
#include "platform/random.h"
#include "platform/terminal.h"

namespace vorsal::password {
namespace {

// These repeat values that LoadPasswordFile, SavePasswordFile and FindEntry return; a change on
// one side alone breaks the comparisons below.
constexpr int kNoFile = -10;
constexpr int kOpenError = -2;
constexpr int kNotFound = -90;

// Stage bases are added to a file code: a file that is too short (-20) while loading gives -82200
// - 20 = -82220.
constexpr int kLoadStage = -82200;
constexpr int kSaveStage = -82300;
constexpr int kLookupLoadStage = -81200;
constexpr int kHostMissing = -83100;
constexpr int kUserMissing = -83101;
constexpr int kHostTooLong = -83150;
constexpr int kUserTooLong = -83151;
constexpr int kPasswordTooLong = -83152;
constexpr int kAlreadyRegistered = -83200;
constexpr int kStoreFull = -83300;
constexpr int kNotRegistered = -83400;
constexpr int kNothingTyped = -83500;
constexpr int kListOutOfMemory = -83709;
constexpr int kLookupNotFound = -81300;

// The views own nothing, so the caller's strings, or the typed buffer in AddWithPrompt, must
// outlive the request.
struct Request {
  StoreCommand command;
  std::string_view host;
  std::string_view user;
  std::string_view password;
};

// The first failing test decides the code. An empty host is refused because a blank one marks a
// free entry; an empty password passes, which lets AddWithPrompt run this check before asking.
int CheckFields(const Request& request) {
  if (request.host.empty()) return kHostMissing;
  if (request.host.size() > kHostSize) return kHostTooLong;
  if (request.user.empty()) return kUserMissing;
  if (request.user.size() > kUserSize) return kUserTooLong;
  if (request.password.size() > kPasswordSize) return kPasswordTooLong;
  return 0;
}

int RandomStart() {
  uint8_t byte = 0;
  platform::FillRandom(std::span(&byte, 1));  // on failure entry 0 is as good a start as any
  // 256 is a multiple of 32, so the remainder favours no entry; byte 200 gives 8.
  return byte % kEntryCount;
}

// Loads the file, or starts from empty entries when adding to a missing one.
int PrepareImage(FileImage& image, const Request& request, const StoreSetup& setup) {
  const int loaded = LoadPasswordFile(image, setup.path);
  if (loaded == kNoFile && request.command == StoreCommand::kDelete) return kNotRegistered;
  // The blank entries exist only in memory until the save creates the file. A random source
  // failure gives -82304, the same code as a write error during saving.
  if (loaded == kNoFile) return FillEmptyEntries(image, setup.key) ? 0 : kSaveStage - 4;
  return loaded == 0 ? 0 : kLoadStage + loaded;
}

// Loads and checks a change; slot receives the entry it will write.
int LoadAndCheck(FileImage& image, const Request& request, const StoreSetup& setup, int& slot) {
  // Loading comes first, so a file error is reported ahead of a missing or overlong field.
  if (const int prepared = PrepareImage(image, request, setup); prepared != 0) return prepared;
  if (const int checked = CheckFields(request); checked != 0) return checked;
  const HostField host = MakeHost(request.host);
  const UserField user = MakeUser(request.user);
  const int found = FindEntry(image, setup.key, host, user, 0);
  if (request.command == StoreCommand::kDelete) {
    slot = found;
    // slot holds a usable index only when the result is 0.
    return found == kNotFound ? kNotRegistered : 0;
  }
  if (found >= 0) return kAlreadyRegistered;
  // Blank fields match a free entry; the search wraps, so kStoreFull means all 32 were tried.
  slot = FindEntry(image, setup.key, HostField{}, UserField{}, RandomStart());
  return slot == kNotFound ? kStoreFull : 0;
}

// Load, change and save under the file lock, so concurrent runs keep each other's entries.
int ApplyChange(FileImage& image, const Request& request, const StoreSetup& setup) {
  // Declared first so that it is released last, after the save. The image is loaded again under
  // it, whatever the caller loaded before.
  const PasswordFileLock lock(setup.path);
  // Without the lock a concurrent run could overwrite this change unseen.
  if (!lock.held()) return kSaveStage + kOpenError;
  int slot = 0;
  if (const int checked = LoadAndCheck(image, request, setup, slot); checked != 0) return checked;
  const bool adding = request.command == StoreCommand::kAdd;
  // Deleting overwrites the entry, password included, with enciphered blanks, which makes it free
  // for a later add.
  const bool written = adding ? WriteEntry(image, setup.key, slot, MakeHost(request.host), MakeUser(request.user),
                                           MakePassword(request.password))
                              : WriteEntry(image, setup.key, slot, HostField{}, UserField{}, PasswordField{});
  // Returning before the save leaves the file as it was.
  if (!written) return kSaveStage - 4;
  const int saved = SavePasswordFile(image, setup.path, setup.key);
  return saved == 0 ? 0 : kSaveStage + saved;
}

// Adding without a password: everything that can fail is checked before
// asking, and the lock is not held while the user types.
int AddWithPrompt(FileImage& image, Request request, const StoreSetup& setup) {
  int slot = 0;
  // This slot is thrown away: another run may change the file while the user types, so ApplyChange
  // loads, checks and picks again.
  if (const int checked = LoadAndCheck(image, request, setup, slot); checked != 0) return checked;
  // Must live until ApplyChange returns, as request.password points into it; its destructor then
  // wipes it.
  SecretBytes<kPasswordSize + 1> typed{};
  const HiddenReader read = setup.read_hidden != nullptr ? setup.read_hidden : platform::ReadHiddenInput;
  const int count = read(reinterpret_cast<char*>(typed.data()), static_cast<int>(kPasswordSize), kPasswordPrompt);
  std::fputc('\n', setup.out);
  if (count <= 0) return kNothingTyped;
  // The cap keeps the view within 32 bytes even if the reader reports a larger count.
  request.password = std::string_view(reinterpret_cast<const char*>(typed.data()),
                                      std::min(static_cast<std::size_t>(count), kPasswordSize));
  return ApplyChange(image, request, setup);
}

struct ListRow {
  HostField host;
  UserField user;
};

void PrintColumn(std::FILE* out, const uint8_t* bytes, std::size_t width) {
  // A field that fills its width has no closing zero, so the search is bounded by width. A 5-byte
  // user is followed by 27 spaces.
  const std::size_t length = std::find(bytes, bytes + width, 0) - bytes;
  std::fwrite(bytes, 1, length, out);
  for (std::size_t i = length; i < width; ++i) std::fputc(' ', out);
}

void PrintList(std::FILE* out, const std::vector<ListRow>& rows) {
  platform::ConsoleWrite(out, kListHeader);
  platform::ConsoleWrite(out, kListRule);
  int number = 0;
  for (const ListRow& row : rows) {
    std::fprintf(out, "%2d ", ++number);
    // The two halves make one 64-column field: a 40-byte host prints 32 bytes, then 8 and 24
    // spaces.
    PrintColumn(out, row.host.data(), kHostSize / 2);
    PrintColumn(out, row.host.data() + kHostSize / 2, kHostSize / 2);
    std::fputc(' ', out);
    PrintColumn(out, row.user.data(), kUserSize);
    std::fputc('\n', out);
  }
}

// Takes no lock: a save renames a complete new file into place, so the open here gets either the
// old file or the new one.
int ListEntries(FileImage& image, const StoreSetup& setup) {
  std::vector<ListRow> rows;
  const int loaded = LoadPasswordFile(image, setup.path);
  if (loaded != 0 && loaded != kNoFile) return kLoadStage + loaded;
  if (loaded == 0) {  // a missing file lists no entries
    try {
      // Room for every entry is reserved here, so push_back in the loop below never has to
      // reallocate outside the try.
      rows.reserve(kEntryCount);
    } catch (const std::bad_alloc&) {
      return kListOutOfMemory;
    }
    for (int index = 0; index < kEntryCount; ++index) {
      HostField host = ReadHost(image, setup.key, index);
      // A first byte of zero marks a free entry. Password cells are not decrypted for a listing.
      if (host[0] != 0) rows.push_back({host, ReadUser(image, setup.key, index)});
    }
    std::sort(rows.begin(), rows.end(), [](const ListRow& a, const ListRow& b) {
      // Compares bytes, and the zero padding puts "ab" before "abc". The printed numbers follow
      // this order, not the entry index.
      return a.host != b.host ? a.host < b.host : a.user < b.user;
    });
  }
  PrintList(setup.out, rows);
  return 0;
}

}  // namespace

std::optional<StoreCommand> ParseStoreCommand(const char* name) {
  // Must come before the string_view, which may not be built from a null pointer.
  if (name == nullptr) return std::nullopt;
  const std::string_view text(name);
  if (text == "add") return StoreCommand::kAdd;
  if (text == "del") return StoreCommand::kDelete;
  if (text == "list") return StoreCommand::kList;
  return std::nullopt;
}

std::optional<StoreSetup> MakeStoreSetup(const char* program_path, int system_flag) {
  // One account name goes into both the file name and the key, so system_flag switches the two
  // together.
  const std::optional<std::string> account =
      system_flag != 0 ? std::optional<std::string>(kSystemAccount) : platform::EffectiveUserName();
  if (!account) return std::nullopt;
  const std::optional<std::string> directory = StoreDirectory(program_path, system_flag);
  if (!directory) return std::nullopt;
  StoreSetup setup;
  setup.directory = *directory;
  // The directory already ends in '/'; account "ann" gives ".vorsal_ann.dat" inside it.
  setup.path = *directory + ".vorsal_" + *account + ".dat";
  setup.key = BuildAccountKey(*account, platform::MachineSerial());
  return setup;
}

int RunStoreCommand(FileImage& image, StoreCommand command, const char* host, const char* user,
                    const char* password, const StoreSetup& setup) {
  if (command == StoreCommand::kList) return ListEntries(image, setup);
  // Null becomes empty text, which CheckFields then reports as a missing host or user.
  const Request request{command, host != nullptr ? host : "", user != nullptr ? user : "",
                        password != nullptr ? password : ""};
  // Only an add asks for a password; a delete goes straight on without one.
  if (command == StoreCommand::kAdd && request.password.empty()) return AddWithPrompt(image, request, setup);
  return ApplyChange(image, request, setup);
}

int RunLookup(char* out, FileImage& image, const char* host, const char* user, const StoreSetup& setup) {
  // A missing file is an error here, unlike in a listing: -81200 - 10 = -81210.
  if (const int loaded = LoadPasswordFile(image, setup.path); loaded != 0) return kLookupLoadStage + loaded;
  // MakeHost and MakeUser cut overlong text, so the lengths must be checked before this call, as
  // PasswordLookup does.
  const int found = FindEntry(image, setup.key, MakeHost(host != nullptr ? host : ""),
                              MakeUser(user != nullptr ? user : ""), 0);
  if (found < 0) return kLookupNotFound;
  const PasswordField password = ReadPassword(image, setup.key, found);
  // Copies the full 32 bytes with their zero padding; the terminator at out[32] is what ends a
  // password of full length.
  std::memcpy(out, password.data(), kPasswordSize);
  out[kPasswordSize] = '\0';
  return 0;
}

}  // namespace vorsal::password
