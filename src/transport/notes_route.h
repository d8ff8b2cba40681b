// Where the warnings of a timed-out wait (W00042, W00047 ...) and the line
// end that closes a row of hash marks before them go. By default standard
// error and standard output; a file of a tree job run over several
// connections routes them, for the time it runs on its thread, into streams
// held until the file's turn, so that they come in the job's order.
#pragma once

#include <cstdio>

namespace vorsal::transport {

class NotesRoute {
 public:
  // Until the route ends, this thread's warnings go to warnings and the line
  // end of its hash marks to marks.
  NotesRoute(std::FILE* warnings, std::FILE* marks);
  ~NotesRoute();
  NotesRoute(const NotesRoute&) = delete;
  NotesRoute& operator=(const NotesRoute&) = delete;

 private:
  std::FILE* previous_warnings_;
  std::FILE* previous_marks_;
};

// This thread's streams: stderr and stdout unless a route is in place.
std::FILE* WarningsOut();
std::FILE* HashLineOut();

}  // namespace vorsal::transport
