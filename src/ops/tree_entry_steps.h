// The steps of one file that differ when other connections run the tree
// job's other files at the same time (job.Entry set): questions and the
// making of directories wait for the file's turn, so that they come one at a
// time and in the order of the one-connection job. Without job.Entry each
// step is exactly the one-connection step.
#pragma once

#include <functional>

#include "ops/ftp_job.h"
#include "transport/control_session.h"

namespace vorsal::ops {

// AskOverwrite and AskMakeDir with job's levels, asked in the file's turn.
// An earlier file that ended the job makes them kCancelFile / kCancelDir
// without a question (the result is never shown).
int AskOverwriteInTurn(int probe, const FileJob& job);
int AskMakeDirInTurn(const FileJob& job);

// The destination's directory was found missing (kParentMissing). Unless
// -d 2 refuses it anyway, waits until another file has made it, or until
// the file may make it itself (-d 0: once no other file is making a
// directory; -d 1: in its turn, where it asks), and returns true; the caller
// then looks again and makes what is still missing. False: an earlier file
// ended the job. The files of a new directory so wait for the one that makes
// it, not for every earlier file to print.
bool TurnForMissingDir(FileJob& job);

// After TurnForMissingDir, for a remote destination: when another connection
// has made the directory since the probe, enters it and returns kAbsent (the
// file goes on as the one-connection job's probe would have found it);
// otherwise kParentMissing. A failed CWD c gives c - 30500.
int RecheckRemoteDir(transport::ControlSession& control, FileJob& job);

// Records the directory of job's destination (remote for a send, local for a
// receive) and those above it as existing, made or found, for the files
// waiting in TurnForMissingDir.
void NoteDestDirExists(const FileJob& job);

// The file has asked its questions (or will ask none): later sends may go on.
void NoteQuestionsAsked(const FileJob& job);

// A send's last wait before its transfer command changes the server's file:
// until every earlier file has asked its questions, so that no file goes out
// past a question whose answer ends the job. False: an earlier file ended it.
bool TurnForTransferCommand(const FileJob& job);

// The file reached its destination (the server took a send; a receive took
// its place): its lines are shown whatever ends the job.
void NoteDestReached(const FileJob& job);

// For a receive: asked once the whole file has arrived, before it takes the
// destination's place; waits for the file's turn, so that received files
// take their places in the job's order and none past a stop does. Empty
// without other connections.
std::function<bool()> KeepInTurn(const FileJob& job);

}  // namespace vorsal::ops
