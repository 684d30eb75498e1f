// What Finish of the Partition Recovery wizard settles before it queues the
// layout that BuildNewLayout left in the found-partition list: whether the
// recovery step would accept it (the same test the step runs before it
// changes anything, on the disk's table as it is now), and whether it would
// remove a partition the disk holds now. Both read the disk, never write it.
// Finish follows PlanFinish: a refusal ends it before any question; the
// deletion warning comes only before a write that removes a partition, and
// only then is the layout's last record trimmed to the disk (a chosen
// partition past the disk's end has been refused by then, so the trim never
// shortens one). The disk engine reads the disk for both.
#pragma once

#include <optional>
#include <string>
#include <vector>

class CMyPartition;

// The text that refuses the recovery of the layout onto `disk`, or empty
// when it may be queued. Nothing chosen is refused: an empty recovery would
// remove every partition of the disk.
std::string CheckRecoveryChoice(CMyPartition& engine, int disk);

// That text and ChainReplacements' sentences, from one read of the disk: the
// review asks both after every click.
struct RecoveryReview {
    std::string refusal;
    std::vector<std::string> chainNotes;
};
RecoveryReview ReviewRecovery(CMyPartition& engine, int disk);

// Whether the recovery of the layout would remove some partition that
// `disk` holds now (one not chosen with exactly its first and last sector);
// a recovery that is refused removes none.
bool DropsExistingPartition(CMyPartition& engine, int disk);

// Those partitions, one line each: name, file system, size and first sector.
std::vector<std::string> DroppedPartitions(CMyPartition& engine, int disk);

// The existing partitions the recovery writes back at a corrected length
// (an entry that ran into the next partition, corrected to its file
// system), one text each: name, first sector, the table's sector count and
// the new one.
std::vector<std::string> CorrectedPartitions(CMyPartition& engine, int disk);

// What of a broken EBR chain the recovery of the layout replaces, and which
// first drive of a type-0x85 chain goes back into its EBR, one sentence each
// (empty with nothing ticked, or nothing replaced).
std::vector<std::string> ChainReplacements(CMyPartition& engine, int disk);

inline constexpr const char* kDropsExistingWarning =
    "At least one of the existing partition will be deleted. Are you sure that you want to continue?";

// Finish's warning: the sentence above, then the partitions that will go.
std::string DropWarning(const std::vector<std::string>& dropped);

// A message box of Finish: its text, its caption (never empty) and its
// buttons and icon (MB_* values).
struct FinishBox {
    std::string text;
    std::string caption;
    unsigned type = 0;
};

// What Finish shows, in order. With a refusal (nothing ticked among them)
// Finish shows it alone and writes nothing. Otherwise the deletion warning
// (Yes, No), when the write removes a partition, then the confirmation
// (OK, Cancel); the write follows the last OK. No and Cancel are the default
// buttons: Enter writes nothing.
struct FinishPlan {
    std::optional<FinishBox> refusal;
    std::optional<FinishBox> dropWarning;
    FinishBox confirmation;
};

FinishPlan PlanFinish(CMyPartition& engine, int disk);
