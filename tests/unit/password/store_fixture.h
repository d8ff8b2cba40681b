// A password store in a fresh temporary directory, with a scripted prompt
// and the listing captured.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "password/store_operations.h"
#include "test_directory.h"

namespace vorsal::password::testing {

// Each test gets its own object, and so its own directory and listing stream. The image is the
// working buffer passed to each call, while the file on disk carries the entries from one call to
// the next.
class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // With an empty directory the store path would lie in the file system root; a fatal failure
    // here keeps the test body from running.
    ASSERT_FALSE(directory_.empty());
    setup_ = SetupFor("alice", 0x3d1219c7);
    // The prompt script is static and outlives the fixture, so it must be reset for each test.
    prompt_answer_ = "";
    prompt_count_ = 0;
  }
  void TearDown() override {
    if (listing_ != nullptr) std::fclose(listing_);
  }

  StoreSetup SetupFor(const std::string& account, uint32_t serial) {
    StoreSetup setup;
    setup.path = directory_ + "/.vorsal_" + account + ".dat";
    setup.key = BuildAccountKey(account, serial);
    // Opened once, so setups for other accounts write to the same listing.
    if (listing_ == nullptr) listing_ = std::tmpfile();
    setup.out = listing_;
    setup.read_hidden = &ScriptedPrompt;
    return setup;
  }

  int Add(const char* host, const char* user, const char* password) {
    return RunStoreCommand(image_, StoreCommand::kAdd, host, user, password, setup_);
  }
  int Delete(const char* host, const char* user) {
    return RunStoreCommand(image_, StoreCommand::kDelete, host, user, "", setup_);
  }
  int List() { return RunStoreCommand(image_, StoreCommand::kList, "", "", "", setup_); }
  int Lookup(const char* host, const char* user, std::string* password = nullptr) {
    // Room for the longest password, 32 characters, and its terminator. The fill holds no zero
    // byte, so the terminator must come from the lookup.
    char out[33];
    std::fill(std::begin(out), std::end(out), 'x');
    const int result = RunLookup(out, image_, host, user, setup_);
    if (result == 0 && password != nullptr) *password = out;
    return result;
  }

  // Everything written to the listing stream so far.
  std::string Output() const {
    // Output must be flushed before the same stream is read. Reading to the end leaves the
    // position where the next listing will append.
    std::fflush(listing_);
    std::rewind(listing_);
    std::string text;
    for (int c; (c = std::fgetc(listing_)) != EOF;) text.push_back(static_cast<char>(c));
    return text;
  }

  std::vector<char> FileBytes() const {
    std::ifstream in(setup_.path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  void WriteFileBytes(const std::vector<char>& bytes) const {
    std::ofstream(setup_.path, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  bool FileExists() const { return std::filesystem::exists(setup_.path); }

  static int ScriptedPrompt(char* buffer, int max_length, const char* prompt) {
    ++prompt_count_;
    last_prompt_ = prompt;
    // The cut leaves out the terminator, so the buffer must hold max_length + 1 bytes.
    const std::string typed = prompt_answer_.substr(0, static_cast<std::size_t>(max_length));
    std::copy(typed.begin(), typed.end(), buffer);
    buffer[typed.size()] = '\0';
    return static_cast<int>(typed.size());
  }

  static inline std::string prompt_answer_;
  static inline std::string last_prompt_;
  static inline int prompt_count_ = 0;

  // Must be declared before directory_, which is initialised from it.
  vorsal::testing::TestDirectory temp_{"store"};
  std::string directory_ = temp_.path();
  StoreSetup setup_;
  FileImage image_{};
  std::FILE* listing_ = nullptr;
};

}  // namespace vorsal::password::testing
