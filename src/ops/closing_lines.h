#pragma once

namespace vorsal::ops {

// "Processing stopped": ends a job that failed before its operation.
void PrintAbortLine();
// The line after an operation's failure (result < 0, chosen by the progress
// mark) or stop (result > 0).
void PrintClosingLine(int operation, int mark, int result);

}  // namespace vorsal::ops
