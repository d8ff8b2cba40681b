// Advice and report lines of the run driver.
#pragma once

namespace vorsal::cli {

extern const char* const kAdviceMaxLength;       // %d: the length bound
extern const char* const kAdviceValueOf;         // %s: the keyword
extern const char* const kAdviceExactLength;     // %d: the length
extern const char* const kAdviceValueRequired;   // %s: the keyword
extern const char* const kAdviceNumberRequired;  // %s: the keyword
extern const char* const kAdviceSystemUser;
extern const char* const kAdviceMode;
extern const char* const kAdviceSourceEnd;
extern const char* const kAdviceHostName;
extern const char* const kAdviceProtocolLog;
extern const char* const kAdviceReport;  // -report file refused
extern const char* const kPasswordDone;          // %s what, host, user
extern const char* const kPasswordRegistered;
extern const char* const kPasswordDeleted;
extern const char* const kPasswordChangeStopped;  // %s host, user
extern const char* const kPasswordListStopped;

}  // namespace vorsal::cli
