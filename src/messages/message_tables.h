// The fixed message tables behind PrintError and PrintParamError.
#pragma once

#include <span>

namespace vorsal::messages {

// One row: two result codes sharing a text (second is 1 when unused).
struct MessageEntry {
  int first;
  int second;
  const char* text;
};

// Table of a failure category (1, 2, 3, 4, 5 or 8); empty for any other.
std::span<const MessageEntry> CategoryMessages(int category);
// Formats of the command-line errors (categories 0 and 9).
std::span<const MessageEntry> ParamMessages();
// Texts of the category 0 codes an operation's own steps return (a CWD or
// PWD without an area), for a message area that holds no text.
std::span<const MessageEntry> OperationStepMessages();
// Text of a failure kind (last two digits) that its category's table lacks.
const char* KindText(int kind);

// Fixed parts of the printed lines.
extern const char* const kUnexpectedErrorText;
extern const char* const kParamGeneralFormat;
extern const char* const kParamGeneralLongFormat;
extern const char* const kAbortText;
extern const char* const kHelpHintClosing;

}  // namespace vorsal::messages
