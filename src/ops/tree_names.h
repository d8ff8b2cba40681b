// Whether a name of a tree job can cross between the local code and the
// server's code (-cs) and come back as the same bytes. A tree job carries a
// name only when it does: the local name a listing name gives, converted
// back, is then the listing's very bytes (so every SIZE, RETR and CWD names
// the entry the server listed), and two names of one directory can never
// land on one name on the other side.
#pragma once

#include <set>
#include <string>
#include <string_view>

#include "charconv/conv_code.h"

namespace vorsal::ops {

enum class NameCrossing {
  kCarried,           // converted, and converting back gives the same bytes
  kNotRepresentable,  // the other code has no form for it (or it is not valid in its own)
  kNoRoundTrip,       // converting back gives other bytes: two names share the converted form
};

// A listing name (server bytes) to the local code with code's name
// conversion; without one the name stays as it is.
NameCrossing RemoteToLocal(std::string_view remote, charconv::ConvCode code, std::string& local);

// A local name (or a path below the tree's root) to the server's code.
NameCrossing LocalToRemote(std::string_view local, charconv::ConvCode code, std::string& remote);

// The names one directory's entries were given on the other side, so that a
// second entry landing on a name already given is refused.
class GivenNames {
 public:
  // True when name was not given yet (it is now).
  bool Take(const std::string& name) { return names_.insert(name).second; }

 private:
  std::set<std::string> names_;
};

// A name for a report line: control bytes (and, with all_bytes, every byte
// outside printable ASCII, for bytes that are not in the local code) written
// as \xHH, so that a line never carries a byte the console would act on.
std::string EscapedName(std::string_view name, bool all_bytes);

}  // namespace vorsal::ops
