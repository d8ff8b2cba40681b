/*
 * Keeps one file's questions, directory making and final placing in the job's order while other
 * connections work. The waits go through job.Entry, and a false from one means the job has ended
 * at an earlier file, which the question steps turn into a cancel code. For a missing remote
 * directory, TurnForMissingDir must come before RecheckRemoteDir, which relies on what
 * NoteDestDirExists recorded for other files.
 */
#include "ops/tree_entry_steps.h"

#include <string>

#include "text/paths.h"
#include "ops/parallel_tree.h"
#include "ops/probe.h"
#include "ops/questions.h"
#include "transport/control_commands.h"

namespace vorsal::ops {
namespace {

// At level 1 a plain transfer asks when the destination exists, an append when it is absent.
bool OverwriteQuestionDue(int probe, const FileJob& job) {
  if (job.settings.OverwriteLevel != 1) return false;
  return job.settings.AppendOrLong == 0 ? probe == kIsFile : probe == kAbsent;
}

std::string DestParent(const FileJob& job) {
  std::string parent = job.DestPath;
  text::CutLastComponent(parent);
  return parent;
}

}  // namespace

int AskOverwriteInTurn(int probe, const FileJob& job) {
  // The turn is tested last, so a file with no question due does not wait here.
  if (job.Entry != nullptr && OverwriteQuestionDue(probe, job) && !job.Entry->TakeTurn()) {
    return kCancelFile;
  }
  return AskOverwrite(probe, job.DestPath, job.settings.Operation, job.settings.AppendOrLong, job.settings.OverwriteLevel, job.settings.WaitCount);
}

int AskMakeDirInTurn(const FileJob& job) {
  if (job.Entry != nullptr && job.settings.MkdirLevel == 1 && !job.Entry->TakeTurn()) return kCancelDir;
  return AskMakeDir(job.DestPath, job.settings.Operation, job.settings.MkdirLevel, job.settings.WaitCount);
}

bool TurnForMissingDir(FileJob& job) {
  if (job.Entry == nullptr || job.settings.MkdirLevel == 2) return true;
  // Making without a question (-d 0) needs no turn, only the claim.
  return job.Entry->WaitForDir(DestParent(job), job.settings.MkdirLevel == 0);
}

int RecheckRemoteDir(transport::ControlSession& control, FileJob& job) {
  if (job.Entry == nullptr) return kParentMissing;
  const std::string parent = DestParent(job);
  // Without a record of the parent no CWD is sent. A CWD result of -550 comes back as -31050.
  if (!job.Entry->made().Contains(parent)) return kParentMissing;
  const int c = transport::SimpleCommand(control, "CWD", parent, "250");
  return c < 0 ? c - 30500 : kAbsent;
}

void NoteDestDirExists(const FileJob& job) {
  if (job.Entry == nullptr) return;
  std::string parent = job.DestPath;
  if (text::CutLastComponent(parent) > 0) job.Entry->NoteDirMade(parent);
}

void NoteQuestionsAsked(const FileJob& job) {
  if (job.Entry != nullptr) job.Entry->PassQuestions();
}

bool TurnForTransferCommand(const FileJob& job) {
  return job.Entry == nullptr || job.Entry->WaitEarlierQuestions();
}

void NoteDestReached(const FileJob& job) {
  if (job.Entry != nullptr) job.Entry->NoteReached();
}

std::function<bool()> KeepInTurn(const FileJob& job) {
  if (job.Entry == nullptr) return {};
  // Captures the entry pointer rather than job, so the function may outlive the FileJob but not
  // the entry.
  return [entry = job.Entry] { return entry->TakeTurn(); };
}

}  // namespace vorsal::ops
