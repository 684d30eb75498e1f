// Runs the disk operation a wizard has just queued: the disks are locked, the
// executor runs under the Operation Progress dialog, the queue is emptied,
// the disks are unlocked and read again under the reload box, and the user is
// told how it ended.
#pragma once

#include <functional>

#include "afx/Afx.h"

// What a wizard gets back: the executor's result (1 success, 2 failure, 0
// refused before it began), or kQueuedRunNotLocked when the disks could not
// be locked. The queue is empty afterwards in every case, so a later Finish
// can never run an operation built for an earlier choice.
constexpr int kQueuedRunNotLocked = -1;

// `operationCode` is the progress dialog's (7 "Partition Recovering", 8
// "Partition Copy", 9 "Disk Copy"); `successText` is shown when the executor
// reports success (or the executor's own word on that success, when it left
// one), the executor's own report otherwise. `beforeRescan`, when
// given, runs once the operation has ended and the disks are unlocked, before
// they are read again (a wizard lets go there of what it held for the run).
int RunQueuedOperation(CWnd* parent, int operationCode, const char* successText,
                       const std::function<void()>& beforeRescan = {});
