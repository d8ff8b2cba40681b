// The texts of -retry (Shift-JIS bytes).
#pragma once

namespace vorsal::ops {

// Standard error, once a retry: the failure's text (a program text) and its
// code, the seconds before the next attempt, then the retries left of the
// job's.
extern const char* const kTextRetryWarning;

// A tree's summary with -retry (one connection): the retries the job took.
extern const char* const kTextRetriesField;

}  // namespace vorsal::ops
