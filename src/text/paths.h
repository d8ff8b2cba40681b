// Path and token functions shared by every layer. Both '/' and '\' separate
// path components. Texts are in the local code (text/local_code.h): in
// Shift-JIS a lead byte (IsLeadByte) starts a two-byte character whose second
// byte (which may be 0x5C) is never a separator; in UTF-8 a multibyte
// character never holds a byte below 0x80, so every '/' and '\' separates.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vorsal::text {

inline constexpr std::size_t kNoPosition = std::string_view::npos;
// The longest path the program works with: its path areas hold 1024 bytes.
inline constexpr std::size_t kPathLimit = 1023;

inline bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// Width of the UTF-8 character that starts at position i: the lead byte and
// the continuation bytes (0x80..0xBF) it announces that are present; 1 for
// any byte that does not start a multibyte sequence.
std::size_t Utf8CharWidth(std::string_view text, std::size_t i);
// Width of the character at position i under the local code's rule.
std::size_t CharWidth(std::string_view text, std::size_t i);
// True when the path's last character (walking characters as a whole) is a
// separator.
bool EndsWithSeparator(std::string_view path);

// Writes only the first separator of each run, as written (a//b\/c -> a/b\c).
std::string CollapseSeparators(std::string_view path);
// Removes a final separator when the path has two or more bytes.
void StripTrailingSeparator(std::string& path);
// Appends "/" unless the path already ends in a separator.
void AppendSeparator(std::string& path);
// Position of the text after the last separator (0 when there is none).
std::size_t BaseNamePos(std::string_view path);
std::string_view BaseName(std::string_view path);
// Cuts the path at its last separator and returns that separator's position;
// -1 and no change when there is none.
int CutLastComponent(std::string& path);
// Stores every component that a separator follows into components and returns
// the number of components including the last one, which is not stored.
int SplitPath(std::string_view path, std::vector<std::string>& components);
// Replaces every byte `from` by `to`, leaving two-byte characters alone.
void ReplaceChar(std::string& text, char from, char to);
// Position of the first byte equal to a or b, or kNoPosition.
std::size_t FindSeparator(std::string_view text, char a, char b);
// Ends the token at `text` at the first delimiter (writing NUL over it), skips
// further delimiters and returns the start of the next token; nullptr when
// the delimiter does not occur or nothing follows the delimiters.
char* NextToken(char* text, char delimiter);

}  // namespace vorsal::text
