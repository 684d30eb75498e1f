#include "dialogs/RecoverFinishCheck.h"

#include "engine/disk/MyPartition.h"

std::string CheckRecoveryChoice(CMyPartition&, int) { return {}; }

bool DropsExistingPartition(CMyPartition&, int) { return false; }
