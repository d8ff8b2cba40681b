#include "ops/tree_entry_steps.h"

#include <string>

#include "text/paths.h"
#include "ops/parallel_tree.h"
#include "ops/probe.h"
#include "ops/questions.h"
#include "transport/control_commands.h"

namespace vorsal::ops {
namespace {

bool OverwriteQuestionDue(int probe, const FtpJob& job) {
  if (job.OverwriteLevel != 1) return false;
  return job.AppendOrLong == 0 ? probe == kIsFile : probe == kAbsent;
}

std::string DestParent(const FtpJob& job) {
  std::string parent = job.DestPath;
  text::CutLastComponent(parent);
  return parent;
}

}  // namespace

int AskOverwriteInTurn(int probe, const FtpJob& job) {
  if (job.Entry != nullptr && OverwriteQuestionDue(probe, job) && !job.Entry->TakeTurn()) {
    return kCancelFile;
  }
  return AskOverwrite(probe, job.DestPath, job.Operation, job.AppendOrLong, job.OverwriteLevel, job.WaitCount);
}

int AskMakeDirInTurn(const FtpJob& job) {
  if (job.Entry != nullptr && job.MkdirLevel == 1 && !job.Entry->TakeTurn()) return kCancelDir;
  return AskMakeDir(job.DestPath, job.Operation, job.MkdirLevel, job.WaitCount);
}

bool TurnForMissingDir(FtpJob& job) {
  if (job.Entry == nullptr || job.MkdirLevel == 2) return true;
  // Making without a question (-d 0) needs no turn, only the claim.
  return job.Entry->WaitForDir(DestParent(job), job.MkdirLevel == 0);
}

int RecheckRemoteDir(transport::ControlSession& control, FtpJob& job) {
  if (job.Entry == nullptr) return kParentMissing;
  const std::string parent = DestParent(job);
  if (!job.Entry->made().Contains(parent)) return kParentMissing;
  const int c = transport::SimpleCommand(control, "CWD", parent, "250");
  return c < 0 ? c - 30500 : kAbsent;
}

void NoteDestDirExists(const FtpJob& job) {
  if (job.Entry == nullptr) return;
  std::string parent = job.DestPath;
  if (text::CutLastComponent(parent) > 0) job.Entry->NoteDirMade(parent);
}

void NoteQuestionsAsked(const FtpJob& job) {
  if (job.Entry != nullptr) job.Entry->PassQuestions();
}

bool TurnForTransferCommand(const FtpJob& job) {
  return job.Entry == nullptr || job.Entry->WaitEarlierQuestions();
}

void NoteDestReached(const FtpJob& job) {
  if (job.Entry != nullptr) job.Entry->NoteReached();
}

std::function<bool()> KeepInTurn(const FtpJob& job) {
  if (job.Entry == nullptr) return {};
  return [entry = job.Entry] { return entry->TakeTurn(); };
}

}  // namespace vorsal::ops
