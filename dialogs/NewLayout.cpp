#include "dialogs/NewLayout.h"

#include "engine/disk/MyPartition.h"

int BuildNewLayout(CMyPartition&, int disk, const std::vector<TickedRow>&, int) { return disk < 0 ? -1 : 0; }
