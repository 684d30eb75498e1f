// What the partition-operation tests share: a fresh engine whose fixed pauses
// are taken out, an empty failure report and no volume waiting for a letter.
#pragma once

#include <cctype>
#include <string>

#include "DiskEngineTestSupport.h"
#include "engine/disk/MyPartition.h"
#include "engine/disk/OperationErrors.h"
#include "engine/disk/PendingVolumes.h"
#include "fs/FsErrorLog.h"
#include "platform/Volumes.h"

namespace diskengine::testing {

class WriterTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        platform::OverrideSleepForTest([](std::uint32_t) {});
        g_strErrorText.clear();
        g_strErrorTitle.clear();
        g_strErrorCaption.clear();
        g_bOperationFailed = 0;
        ClearPendingVolumes();
        g_nNewVolumeResult = 0;
        g_bVolumePending = 0;
    }
    void TearDown() override {
        platform::SetVolumeChangeListener({});
        platform::OverrideSleepForTest({});
        EngineTest::TearDown();
    }
};

inline constexpr std::uint32_t kSector = 512;

// One change of a case table, made on disk 0 through the writers.
enum class Op { Primary, Logical, DeleteMbr, CreateGpt, DeleteGpt };

struct Change {
    Op op;
    std::uint64_t first, count;
    const char* fileSystem = "NTFS";
    const char* letter = "";  // "X:" asks for a letter
};

inline int applyChange(const platform::DeviceHandle& disk, const Change& c, std::uint64_t diskSectors) {
    switch (c.op) {
        case Op::Primary:
        case Op::Logical:
            return CMyPartition::CreateMbrPartition(disk, 0, c.letter, c.op == Op::Primary ? 1 : 0, 0, c.fileSystem,
                                                    c.first, c.count, kSector, diskSectors);
        case Op::DeleteMbr: return CMyPartition::DeleteMbrPartition(disk, 0, c.first, kSector, c.letter);
        case Op::CreateGpt:
            return CMyPartition::CreateGptPartition(disk, 0, c.letter, c.first, c.count, kSector, 0, diskSectors);
        case Op::DeleteGpt: return CMyPartition::DeleteGptPartition(disk, 0, c.first, kSector, c.letter);
    }
    return -1;
}

// A case table's row name as a test name: its letters and digits.
inline std::string caseName(const char* text) {
    std::string name;
    for (; *text; ++text)
        if (std::isalnum(static_cast<unsigned char>(*text))) name += *text;
    return name;
}

}  // namespace diskengine::testing
