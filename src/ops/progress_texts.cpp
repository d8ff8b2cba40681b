// The progress line's one word.
#include "ops/job_progress.h"

namespace vorsal::ops {

const char* const kTextTimeLeft = "残り";

}  // namespace vorsal::ops
