// The store's own console texts (CP932 bytes).
#pragma once

namespace vorsal::password {

extern const char kPasswordPrompt[];
extern const char kListHeader[];
extern const char kListRule[];

}  // namespace vorsal::password
