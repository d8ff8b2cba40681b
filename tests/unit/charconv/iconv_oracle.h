// Test helper: glibc's iconv(3) as the reference for single characters.
#pragma once

#include <iconv.h>

#include <string>

namespace vorsal::charconv::test_support {

class Iconv {
 public:
  Iconv(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Iconv() {
    if (ok()) iconv_close(cd_);
  }
  Iconv(const Iconv&) = delete;
  Iconv& operator=(const Iconv&) = delete;
  // iconv_open's failure is the value (iconv_t)-1.
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }  // NOLINT(performance-no-int-to-ptr)
  // Empty when glibc has no mapping for the input (or the input is cut).
  std::string operator()(const std::string& text) {
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    std::string in = text;  // iconv reads through a mutable pointer
    char out[16];
    char* src = in.data();
    char* dst = out;
    std::size_t src_left = in.size();
    std::size_t dst_left = sizeof out;
    if (iconv(cd_, &src, &src_left, &dst, &dst_left) == static_cast<std::size_t>(-1)) return {};
    if (iconv(cd_, nullptr, nullptr, &dst, &dst_left) == static_cast<std::size_t>(-1)) return {};
    return std::string(out, dst);
  }

 private:
  iconv_t cd_;
};

}  // namespace vorsal::charconv::test_support
