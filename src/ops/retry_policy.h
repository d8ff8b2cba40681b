// -retry: which failures a job tries again, and how long it waits first.
// Pure functions, decided once here and stated in the help, the README and
// the manual pages.
#pragma once

namespace vorsal::ops {

// The most retries -retry allows.
inline constexpr int kMaxRetries = 9;
// The longest wait before one retry, in seconds.
inline constexpr int kRetryWaitCapSeconds = 30;

// Whether a job's failure may pass by the next time: a connection refused or
// timed out (the control or a data connection, or a data connection not
// accepted in time), a connection lost or silent past its budget (sending
// or receiving), or a reply 421, 425, 426, 450, 451 or 452 (the server
// shuts down, the data connection failed or was cut, the file or the space
// is busy for now). Not transient: every other reply (a 5xx, a 530 for a
// wrong password), a local file's failure, a stop at the user's answer, a
// TLS handshake or certificate that fails, a name that cannot be sent. (A
// file that grew during a receive fails as a broken data connection does;
// its next attempt finds the new size and begins again.)
// code: the job's result code; reply: the code of the last final reply the
// control connection judged (0: none).
bool IsTransientFailure(int code, int reply);

// The wait before retry number `retry` (1 for the first): 1 s, 2 s, 4 s,
// 8 s, 16 s, then 30 s for each further one.
int RetryWaitSeconds(int retry);

// The waits of n retries together: 2^n - 1 seconds up to n = 5, then 31 s
// plus 30 s for each retry past the fifth (151 s for -retry 9).
int RetryWaitTotalSeconds(int retries);

}  // namespace vorsal::ops
