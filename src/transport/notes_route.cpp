/*
 * Keeps two output streams per thread; a NotesRoute replaces both and its destructor restores the
 * pair it found, so nested routes must end in reverse order, on the thread that began them.
 */
#include "transport/notes_route.h"

namespace vorsal::transport {
namespace {

// Each thread's own: nothing here is shared between connections.
thread_local std::FILE* t_warnings = nullptr;
thread_local std::FILE* t_marks = nullptr;

}  // namespace

NotesRoute::NotesRoute(std::FILE* warnings, std::FILE* marks)
    : previous_warnings_(t_warnings), previous_marks_(t_marks) {
  t_warnings = warnings;
  t_marks = marks;
}

NotesRoute::~NotesRoute() {
  t_warnings = previous_warnings_;
  t_marks = previous_marks_;
}

std::FILE* WarningsOut() { return t_warnings != nullptr ? t_warnings : stderr; }

std::FILE* HashLineOut() { return t_marks != nullptr ? t_marks : stdout; }

}  // namespace vorsal::transport
