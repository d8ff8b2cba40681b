// Throughput of the twelve converters beside glibc iconv(3) for the same
// pair, on 16 MiB of mixed Japanese text (kanji, kana, punctuation, ASCII
// words, line ends; half-width katakana only where both ends can hold it).
// The UTF-8 pairs meet iconv's CP932, EUC-JP-MS and ISO-2022-JP. nkf, when
// installed, is timed on the same text as a process of its own (its
// processor time, start included); its tables differ, so only its speed is
// shown.
#include <fcntl.h>
#include <iconv.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <random>
#include <ctime>
#include <cstring>
#include <string>
#include <vector>

#include "charconv/block_paths.h"
#include "charconv/converters.h"

namespace {

using vorsal::charconv::Converter;
using vorsal::charconv::ConvState;
namespace cc = vorsal::charconv;

constexpr std::size_t kTextSize = 16u << 20;
constexpr int kRepeats = 5;

void PutEucCell(std::string& text, int j1, int j2) {
  text += static_cast<char>(j1 | 0x80);
  text += static_cast<char>(j2 | 0x80);
}

// The texts are made in EUC-JP and turned into the other encodings by the
// converters under test, whose results are then checked against iconv. Only
// characters glibc knows, and no backslash, whose Shift-JIS meaning differs
// between tables.

// Prose: sentences of kanji and kana closed by an ideographic full stop, an
// ASCII word or number in about every third sentence, a half-width katakana
// word now and then, CR LF after about 35 characters.
std::string MakeProse(bool with_katakana) {
  std::mt19937 random(7);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
  std::string text;
  text.reserve(kTextSize + 256);
  int line = 0;
  while (text.size() < kTextSize) {
    const int length = pick(8, 40);
    const int ascii_at = pick(0, 2) == 0 ? pick(0, length) : -1;
    const int katakana_at = with_katakana && pick(0, 9) == 0 ? pick(0, length) : -1;
    for (int i = 0; i < length; ++i, ++line) {
      if (i == ascii_at) {
        text += ' ';
        for (int n = pick(2, 8); n > 0; --n) text += static_cast<char>(pick(0, 1) ? pick('a', 'z') : pick('0', '9'));
        text += ' ';
      }
      if (i == katakana_at) {
        for (int n = pick(2, 6); n > 0; --n) {
          text += '\x8E';
          text += static_cast<char>(pick(0xA1, 0xDF));
        }
      }
      const int kind = pick(0, 99);
      if (kind < 45) PutEucCell(text, pick(0x30, 0x4E), pick(0x21, 0x7E));
      else if (kind < 90) PutEucCell(text, 0x24, pick(0x21, 0x73));
      else if (kind < 97) PutEucCell(text, 0x25, pick(0x21, 0x76));
      else PutEucCell(text, 0x21, 0x22);  // ideographic comma
      if (line >= 35) {
        text += "\r\n";
        line = 0;
      }
    }
    PutEucCell(text, 0x21, 0x23);  // ideographic full stop
  }
  return text;
}

// Dense mix: every few characters a change between kanji, kana, punctuation,
// ASCII runs and (optionally) half-width katakana.
std::string MakeDenseMix(bool with_katakana) {
  std::mt19937 random(42);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
  std::string text;
  text.reserve(kTextSize + 256);
  int line = 0;
  while (text.size() < kTextSize) {
    const int kind = pick(0, 99);
    if (kind < 40) {
      PutEucCell(text, pick(0x30, 0x4E), pick(0x21, 0x7E));  // level-1 kanji
    } else if (kind < 65) {
      PutEucCell(text, 0x24, pick(0x21, 0x73));  // hiragana
    } else if (kind < 72) {
      PutEucCell(text, 0x25, pick(0x21, 0x76));  // katakana
    } else if (kind < 76) {
      PutEucCell(text, 0x21, pick(0x21, 0x3F));  // punctuation
    } else if (kind < 80 && with_katakana) {
      for (int n = pick(1, 6); n > 0; --n) {
        text += '\x8E';
        text += static_cast<char>(pick(0xA1, 0xDF));
      }
    } else {
      for (int n = pick(1, 8); n > 0; --n) {
        int b = pick(0x20, 0x7D);
        if (b == '\\') b = 'x';
        text += static_cast<char>(b);
      }
    }
    if (++line >= 40) {
      text += "\r\n";
      line = 0;
    }
  }
  return text;
}

// The EUC-JP text with the punctuation cells whose Unicode form differs
// between the JIS table of glibc's ISO-2022-JP and CP932 (tilde, dashes,
// minus, double bar, cent, pound, not, overline) made ideographic commas, so
// that JIS and UTF-8 convert alike in both tables.
std::string CommonToJisTables(std::string euc) {
  static const unsigned char kDiffering[][2] = {{0xA1, 0xB1}, {0xA1, 0xBD}, {0xA1, 0xC1}, {0xA1, 0xC2}, {0xA1, 0xDD},
                                                {0xA1, 0xF1}, {0xA1, 0xF2}, {0xA2, 0xCC}};
  for (std::size_t i = 0; i < euc.size();) {
    const auto b = static_cast<unsigned char>(euc[i]);
    if (b < 0x80) {
      ++i;
      continue;
    }
    for (const auto& cell : kDiffering) {
      if (b == cell[0] && static_cast<unsigned char>(euc[i + 1]) == cell[1]) euc[i + 1] = static_cast<char>(0xA2);
    }
    i += 2;
  }
  return euc;
}

std::string Convert(Converter converter, const std::string& in) {
  std::vector<unsigned char> out(cc::OutputAreaSize(converter, static_cast<int32_t>(in.size())));
  ConvState state = 0;
  const int32_t n = converter(out.data(), reinterpret_cast<const unsigned char*>(in.data()),
                              static_cast<int32_t>(in.size()), &state);
  if (n < 0) {
    std::fprintf(stderr, "conversion failed: %d\n", n);
    return {};
  }
  return std::string(reinterpret_cast<const char*>(out.data()), static_cast<std::size_t>(n));
}

// CPU time of this thread: the machine is shared, so wall time would mostly
// measure the other processes.
double CpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// One whole-text conversion; its thread CPU time.
double RunConverter(Converter converter, const std::string& in, std::vector<unsigned char>& out, int32_t& n) {
  ConvState state = 0;
  const double start = CpuSeconds();
  n = converter(out.data(), reinterpret_cast<const unsigned char*>(in.data()), static_cast<int32_t>(in.size()),
                &state);
  return CpuSeconds() - start;
}

// One whole-text conversion by iconv, closing reset included, as a real
// stream needs; its thread CPU time.
double RunIconv(iconv_t cd, std::string& source, std::vector<char>& out, std::size_t& produced) {
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  char* src = source.data();
  char* dst = out.data();
  std::size_t src_left = source.size();
  std::size_t dst_left = out.size();
  const double start = CpuSeconds();
  const std::size_t rc = iconv(cd, &src, &src_left, &dst, &dst_left);
  iconv(cd, nullptr, nullptr, &dst, &dst_left);
  const double seconds = CpuSeconds() - start;
  if (rc == static_cast<std::size_t>(-1)) std::fprintf(stderr, "iconv stopped %zu bytes before the end\n", src_left);
  produced = static_cast<std::size_t>(dst - out.data());
  return seconds;
}

struct Timing {
  double ours = 1e9;
  double iconv = 1e9;
};

// Best of kRepeats runs of each, the converter's and iconv's taking turns so
// that a change in the machine's load falls on both alike.
Timing TimeBoth(Converter converter, const char* to, const char* from, const std::string& in, std::string& ours,
                std::string& theirs) {
  Timing t;
  const iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return t;
  std::vector<unsigned char> out(cc::OutputAreaSize(converter, static_cast<int32_t>(in.size())));
  std::vector<char> iconv_out(in.size() * 4 + 16);
  std::string source = in;
  int32_t n = 0;
  std::size_t produced = 0;
  for (int i = 0; i < kRepeats; ++i) {
    t.ours = std::min(t.ours, RunConverter(converter, in, out, n));
    t.iconv = std::min(t.iconv, RunIconv(cd, source, iconv_out, produced));
  }
  iconv_close(cd);
  ours.assign(reinterpret_cast<const char*>(out.data()), n > 0 ? static_cast<std::size_t>(n) : 0);
  theirs.assign(iconv_out.data(), produced);
  return t;
}

// One run of nkf (with `flags`: input and output codes) over `path`, its
// output thrown away; the processor time of that process, or 0 when nkf
// could not be run.
double RunNkf(const char* flags, const char* path) {
  const pid_t pid = fork();
  if (pid < 0) return 0;
  if (pid == 0) {
    const int in = open(path, O_RDONLY);
    const int out = open("/dev/null", O_WRONLY);
    if (in < 0 || out < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0) _exit(127);
    // -x keeps half-width katakana, -m0 decodes no MIME.
    execlp("nkf", "nkf", flags, "-x", "-m0", static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return 0;
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

// nkf's best of three runs over `in`, in MB/s, or 0 without nkf.
double NkfSpeed(const char* flags, const std::string& in) {
  char path[] = "/tmp/vorsal_bench_nkf_XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return 0;
  const bool written = write(fd, in.data(), in.size()) == static_cast<ssize_t>(in.size());
  close(fd);
  double best = 0;
  for (int i = 0; written && i < 3; ++i) {
    const double seconds = RunNkf(flags, path);
    if (seconds <= 0) break;
    best = best == 0 ? seconds : std::min(best, seconds);
  }
  unlink(path);
  return best > 0 ? static_cast<double>(in.size()) / 1e6 / best : 0;
}

struct Pair {
  const char* name;
  Converter converter;
  const char* iconv_from;
  const char* iconv_to;
  const std::string* input;
  const char* nkf_flags;
};

// The pairs to run (--only=A,B), all when empty.
std::string g_only;
// Whether nkf is timed too (--no-nkf leaves it out: 0 in its column).
bool g_nkf = true;

bool Selected(const char* name) {
  if (g_only.empty()) return true;
  const std::string list = "," + g_only + ",";
  return list.find("," + std::string(name) + ",") != std::string::npos;
}

bool RunTable(const char* title, std::string (*make)(bool)) {
  const std::string euc_full = make(true);
  const std::string sjis_full = Convert(cc::EucToSjis, euc_full);
  const std::string euc = make(false);
  const std::string sjis = Convert(cc::EucToSjis, euc);
  const std::string jis = Convert(cc::EucToJis, euc);
  const std::string utf_full = Convert(cc::EucToUtf, euc_full);
  const std::string euc_common = CommonToJisTables(euc);
  const std::string jis_common = Convert(cc::EucToJis, euc_common);
  const std::string utf_common = Convert(cc::EucToUtf, euc_common);

  const Pair pairs[] = {
      {"SjisToEuc", cc::SjisToEuc, "SHIFT_JIS", "EUC-JP", &sjis_full, "-Se"},
      {"EucToSjis", cc::EucToSjis, "EUC-JP", "SHIFT_JIS", &euc_full, "-Es"},
      {"SjisToJis", cc::SjisToJis, "SHIFT_JIS", "ISO-2022-JP", &sjis, "-Sj"},
      {"JisToSjis", cc::JisToSjis, "ISO-2022-JP", "SHIFT_JIS", &jis, "-Js"},
      {"EucToJis", cc::EucToJis, "EUC-JP", "ISO-2022-JP", &euc, "-Ej"},
      {"JisToEuc", cc::JisToEuc, "ISO-2022-JP", "EUC-JP", &jis, "-Je"},
      {"SjisToUtf", cc::SjisToUtf, "CP932", "UTF-8", &sjis_full, "-Sw"},
      {"UtfToSjis", cc::UtfToSjis, "UTF-8", "CP932", &utf_full, "-Ws"},
      {"EucToUtf", cc::EucToUtf, "EUC-JP-MS", "UTF-8", &euc_full, "-Ew"},
      {"UtfToEuc", cc::UtfToEuc, "UTF-8", "EUC-JP-MS", &utf_full, "-We"},
      {"JisToUtf", cc::JisToUtf, "ISO-2022-JP", "UTF-8", &jis_common, "-Jw"},
      {"UtfToJis", cc::UtfToJis, "UTF-8", "ISO-2022-JP", &utf_common, "-Wj"},
  };

  std::printf("\n%s\n", title);
  std::printf("%-10s %10s %12s %12s %8s %10s  %s\n", "pair", "input MB", "vorsal MB/s", "iconv MB/s",
              "ratio", "nkf MB/s", "same bytes as iconv");
  bool all_fast = true;
  for (const Pair& p : pairs) {
    if (!Selected(p.name)) continue;
    std::string ours, theirs;
    const double mb = static_cast<double>(p.input->size()) / 1e6;
    const Timing t = TimeBoth(p.converter, p.iconv_to, p.iconv_from, *p.input, ours, theirs);
    const double t_ours = t.ours;
    const double t_iconv = t.iconv;
    // iconv closes a JIS stream with ESC ( B; the converters never do.
    const bool same = ours == theirs || ours + "\x1B(B" == theirs;
    const double ratio = t_iconv / t_ours;
    all_fast = all_fast && ratio >= 10;
    const double nkf = g_nkf ? NkfSpeed(p.nkf_flags, *p.input) : 0;
    std::printf("%-10s %10.1f %12.0f %12.0f %7.1fx %10.0f  %s\n", p.name, mb, mb / t_ours, mb / t_iconv, ratio, nkf,
                same ? "yes" : "NO");
  }
  std::printf("%s\n", all_fast ? "every pair at least 10x iconv" : "some pair below 10x iconv");
  return all_fast;
}

// Which block converters run (EucToSjis and JisToSjis; UtfToSjis and
// UtfToEuc have a 64-byte one only).
const char* BlockPathName(vorsal::charconv::detail::BlockPath path) {
  switch (path) {
    case vorsal::charconv::detail::BlockPath::kAvx512: return "64-byte blocks (AVX-512)";
    case vorsal::charconv::detail::BlockPath::kAvx2: return "32-byte vectors (AVX2)";
    case vorsal::charconv::detail::BlockPath::kNone: break;
  }
  return "none: SSE2 and byte loops";
}

// The path named by --path=avx512|avx2|loops, or the widest when none is
// given; a narrower path shows what processors without the wider one get.
// --only=PAIR,... runs only the pairs named; --no-nkf leaves nkf out.
bool ChoosePath(int argc, char** argv) {
  using vorsal::charconv::detail::BlockPath;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (std::strcmp(arg, "--path=avx512") == 0) {
      vorsal::charconv::detail::SetBlockPath(BlockPath::kAvx512);
    } else if (std::strcmp(arg, "--path=avx2") == 0) {
      vorsal::charconv::detail::SetBlockPath(BlockPath::kAvx2);
    } else if (std::strcmp(arg, "--path=loops") == 0) {
      vorsal::charconv::detail::SetBlockPath(BlockPath::kNone);
    } else if (std::strncmp(arg, "--only=", 7) == 0) {
      g_only = arg + 7;
    } else if (std::strcmp(arg, "--no-nkf") == 0) {
      g_nkf = false;
    } else {
      std::fprintf(stderr, "usage: %s [--path=avx512|avx2|loops] [--only=PAIR,...] [--no-nkf]\n", argv[0]);
      return false;
    }
  }
  return true;
}

// The processor's name as the kernel gives it, and the vector extensions the
// block paths look for: figures from two machines compare only with both.
void PrintProcessor() {
  std::string name = "unknown";
  if (std::FILE* f = std::fopen("/proc/cpuinfo", "r")) {
    char line[512];
    while (std::fgets(line, sizeof line, f) != nullptr) {
      if (std::strncmp(line, "model name", 10) != 0) continue;
      const char* colon = std::strchr(line, ':');
      if (colon == nullptr) continue;
      name = colon + 1 + (colon[1] == ' ' ? 1 : 0);
      if (!name.empty() && name.back() == '\n') name.pop_back();
      break;
    }
    std::fclose(f);
  }
  std::string features;
#if defined(__x86_64__)
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2")) features += " AVX2";
  if (__builtin_cpu_supports("avx512f")) features += " AVX-512F";
  if (__builtin_cpu_supports("avx512bw")) features += " BW";
  if (__builtin_cpu_supports("avx512vl")) features += " VL";
  if (__builtin_cpu_supports("avx512vbmi")) features += " VBMI";
  if (__builtin_cpu_supports("avx512vbmi2")) features += " VBMI2";
#endif
  std::printf("processor: %s (%s)\n", name.c_str(), features.empty() ? "no vector extensions used" : features.c_str() + 1);
}

}  // namespace

int main(int argc, char** argv) {
  if (!ChoosePath(argc, argv)) return 2;
  PrintProcessor();
  std::printf("best of %d runs each, vorsal and iconv in turns, thread CPU time, whole text in one call\n", kRepeats);
  std::printf("block converters: %s\n", BlockPathName(vorsal::charconv::detail::ActiveBlockPath()));
  RunTable("Japanese prose (16 MiB)", MakeProse);
  RunTable("dense mix, a change of character kind every few characters (16 MiB)", MakeDenseMix);
  return 0;
}
