// Failure and parameter-error reporting: one "Vorsal-E%05d: ..." line per
// failure on standard error, chosen from the message tables by result code.
#pragma once

#include <span>
#include <string>

namespace vorsal::messages {

// Prints the line of a failure code to standard error. For categories 0 and 9
// the area already holds the text; for the tabled categories it receives the
// printed line (without its line end).
void PrintError(std::span<char> message_area, int code);

// The text of a failure code's line as PrintError shows it when the message
// area holds none (a program text, not yet in the local code): its row of
// the tables, else the text of its kind.
std::string FailureText(int code);

// Reports a command-line error: the message line on standard error, then the
// abort text and the hint on standard output. name/text may be nullptr; hint
// nullptr = none (caller prints advice), "" = generic -help hint, else command.
void PrintParamError(int code, const char* name, const char* text, const char* hint);

}  // namespace vorsal::messages
