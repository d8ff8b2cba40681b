/*
 * Converts one text per call through a freshly opened iconv descriptor, so nothing carries over
 * between calls.
 */
#include "platform/cp932_iconv.h"

#include <iconv.h>

#include <cstring>

namespace vorsal::platform {

int32_t Cp932ToUtf8ByIconv(unsigned char* out, const unsigned char* in, int32_t length, int16_t* /*state*/) {
  out[0] = '\0';
  if (length <= 0) return 0;
  iconv_t cd = iconv_open("UTF-8", "CP932");
  if (cd == iconv_t(-1)) return -1;  // NOLINT(performance-no-int-to-ptr): iconv's failure value
  std::size_t in_left = strnlen(reinterpret_cast<const char*>(in), static_cast<std::size_t>(length));
  // Leaves out the 4 spare bytes that TextConverter grants in out, so the terminator written at
  // dst always fits.
  std::size_t out_left = 3 * static_cast<std::size_t>(length);
  char* src = const_cast<char*>(reinterpret_cast<const char*>(in));  // iconv's interface only
  char* dst = reinterpret_cast<char*>(out);
  const std::size_t done = iconv(cd, &src, &in_left, &dst, &out_left);
  iconv_close(cd);
  *dst = '\0';
  // A text ending in a lone lead byte makes iconv fail, so it is reported here as -1 and not
  // through state.
  if (done == static_cast<std::size_t>(-1) || in_left != 0) return -1;
  return static_cast<int32_t>(dst - reinterpret_cast<char*>(out));
}

}  // namespace vorsal::platform
