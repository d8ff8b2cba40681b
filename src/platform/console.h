// The one place where the program's texts reach the console.
//
// A program text (everything in a *_texts.cpp) is CP932. In a UTF-8 locale
// (where the program sets a text converter at start) it is turned into UTF-8
// here, as it is taken, before any name is put into it: arguments (paths,
// names from the server, numbers) are bytes in the local code already and
// pass unchanged. Transferred file data never comes here. Without a
// converter (any other locale) every byte passes as it is.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace vorsal::platform {

// A CP932 to UTF-8 converter in the form of the charconv converters: reads
// length bytes of in (up to a zero byte), writes at most 3 * length + 4
// bytes to out (zero-terminated) and returns their count, negative for input
// that is not CP932; a state other than 0 afterwards means the text ended
// inside a character.
using TextConverter = int32_t (*)(unsigned char* out, const unsigned char* in, int32_t length,
                                  int16_t* state);

// The converter the console uses: set once at start in a UTF-8 locale;
// nullptr (the default) passes every text as it is.
void SetTextConverter(TextConverter convert);

// A program text in the local code. Without a converter, for ASCII, and for
// a text the converter refuses or that ends inside a character, the bytes as
// they are.
std::string LocalText(std::string_view text);

// Writes a program text to a console stream.
void ConsoleWrite(std::FILE* stream, std::string_view text);

// printf to a console stream with a program text as the format; the
// arguments are not converted (a program text among them goes through
// LocalText first).
void ConsolePrint(std::FILE* stream, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace vorsal::platform
