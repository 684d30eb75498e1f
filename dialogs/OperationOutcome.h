// What the message after a queued disk operation says when the user stopped
// it too late to be obeyed: the operation ran to its end, and the message
// says what the disk now holds. No window code: tested natively.
#pragma once

#include <string>
#include <string_view>

// `operationCode` is the progress dialog's (7 the restore of a partition
// table, 8 a partition copy, 9 a disk copy), `source` and `target` the disks
// the operation read and wrote, `finished` the word on a finished operation
// that the message would say without the stop.
std::string FinishedBeforeStopText(int operationCode, int source, int target, std::string_view finished);
