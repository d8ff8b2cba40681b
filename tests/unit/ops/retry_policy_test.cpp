/*
 * Pins down which failed jobs are worth another attempt and how long to wait before each one.
 * IsTransientFailure() judges the job's result code together with the last server reply, and the
 * wait functions give the pause before one retry and the sum over several.
 */
#include <gtest/gtest.h>

#include "ops/retry_policy.h"

namespace vorsal::ops {
namespace {

struct FailureCase {
  int code;
  int reply;  // the last reply the control connection judged
  bool transient;
  const char* what;
};

TEST(IsTransientFailure, TakesLostConnectionsAndPassingRepliesOnly) {
  // The code alone does not settle refused commands: -47100 is worth a retry with reply 450 but
  // not with 550. Where no reply applies, the code decides by itself. The last two rows carry a
  // 421 with results 0 and 1, so a leftover reply must not turn a job that did not fail into a
  // retry.
  const FailureCase cases[] = {
      {-10125, 0, true, "control connection refused or timed out"},
      {-10147, 0, true, "greeting never came"},
      {-15100, 421, true, "421 at the greeting"},
      {-15100, 500, false, "greeting refused for good"},
      {-12145, 0, true, "login: the server closed"},
      {-12147, 0, true, "login: silent past its budget"},
      {-17200, 530, false, "wrong password"},
      {-17100, 421, true, "421 to USER"},
      {-17201, 0, false, "nothing typed at the prompt"},
      {-41525, 0, true, "passive data connection refused"},
      {-31734, 0, true, "active data connection never came"},
      {-47100, 425, true, "425 to RETR"},
      {-47100, 426, true, "426 to RETR"},
      {-47100, 450, true, "450 file busy"},
      {-37100, 452, true, "452 no space for now"},
      {-37100, 451, true, "451 local error on the server"},
      {-47100, 550, false, "550 to RETR"},
      {-37100, 553, false, "553 name not allowed"},
      {-42245, 0, true, "data connection reset"},
      {-42246, 0, true, "data receive failed"},
      {-42247, 0, true, "data stalled past its budget"},
      {-32240, 0, true, "data send failed"},
      {-32242, 0, true, "data send timed out"},
      {-47300, 426, true, "426 after the data"},
      {-47300, 550, false, "550 after the data"},
      {-43000, 550, false, "remote file missing"},
      {-33100, 0, false, "destination is a directory"},
      {-42202, 0, false, "local file cannot be written"},
      {-32203, 0, false, "local file cannot be read"},
      {-10370, 0, false, "TLS handshake failed"},
      {-10371, 0, false, "certificate of an unknown CA"},
      {-10373, 0, false, "certificate for another name"},
      {-32149, 0, false, "name holding a line break"},
      {-48020, 0, false, "-c: digest differs"},
      {-48047, 0, true, "-c: digest reply stalled"},
      {0, 421, false, "success"},
      {1, 421, false, "stopped at the user's answer"},
  };
  for (const FailureCase& c : cases) EXPECT_EQ(IsTransientFailure(c.code, c.reply), c.transient) << c.what;
}

TEST(RetryWait, DoublesFromOneSecondUpToItsCap) {
  // Retries count from 1, hence the index shift. The sixth would double 16 to 32 and is held at
  // 30. The loop runs to kMaxRetries, so a larger limit needs more entries here and in the totals.
  const int expected[] = {1, 2, 4, 8, 16, 30, 30, 30, 30};
  for (int retry = 1; retry <= kMaxRetries; ++retry) {
    EXPECT_EQ(RetryWaitSeconds(retry), expected[retry - 1]) << retry;
  }
}

TEST(RetryWait, TotalIsTheSumTheHelpStates) {
  // The index is the number of retries: five take 1+2+4+8+16 = 31 s, and each further one adds 30.
  const int totals[] = {0, 1, 3, 7, 15, 31, 61, 91, 121, 151};
  for (int n = 0; n <= kMaxRetries; ++n) EXPECT_EQ(RetryWaitTotalSeconds(n), totals[n]) << n;
}

}  // namespace
}  // namespace vorsal::ops
