// The entry point of the program's test build (VelmarisRecoveryTest.exe): the
// program itself, with the hooks that the window tests ask for through the
// environment put in place before it starts. The shipped program has no such
// entry point and reads none of these variables.
//
//   VELMARIS_TEST_OS_VERSION=major.minor   the Windows version the program reads
//   VELMARIS_TEST_HOLD_COPY_END=1          every copy waits before its last chunk
//                                          until Cancel (at most 60 s): a Cancel
//                                          that comes too late to be obeyed, at will
//   VELMARIS_TEST_PENDING_VOLUMES=d:s:L;…  volumes waiting for their letters, as a
//                                          partition operation leaves them
//   VELMARIS_TEST_SAVE_WRITE_GATE=name     every write of a saved file waits until
//                                          the test sets the named event (auto-reset:
//                                          one write a setting) or until Cancel (at
//                                          most 60 s): a save stopped half way
//                                          through a file, at will; the event
//                                          name.waiting, when there is one, is
//                                          set as each write comes to the gate
//   VELMARIS_TEST_DISK_WRITE_DELAY_MS=N    every write to a disk image waits N ms
//   VELMARIS_TEST_BUSY_DISKS=d;…           disks another program holds against writers
//   VELMARIS_TEST_READ_COUNT=name          every read of a disk image adds one to the
//                                          64-bit count at the start of the test's
//                                          named file mapping
#include <windows.h>

#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/Korvane.h"
#include "engine/common/ProgressState.h"
#include "engine/disk/CopyChunks.h"
#include "engine/disk/PendingVolumes.h"
#include "platform/DiskImages.h"
#include "platform/Files.h"
#include "platform/System.h"

namespace {

constexpr int kHoldPolls = 12000;
constexpr std::uint32_t kHoldPollMs = 5;

std::string_view Variable(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

template <typename Number>
bool ParseNumber(std::string_view text, Number& value) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc{} && end == text.data() + text.size();
}

// The items of a list separated by ';'.
std::vector<std::string_view> Items(std::string_view list) {
    std::vector<std::string_view> items;
    while (!list.empty()) {
        const auto end = list.find(';');
        items.push_back(list.substr(0, end));
        list = end == std::string_view::npos ? std::string_view() : list.substr(end + 1);
    }
    return items;
}

void ApplyOsVersion(std::string_view text) {
    const auto dot = text.find('.');
    platform::OsVersionInfo info;
    info.PlatformId = 2;
    if (!ParseNumber(text.substr(0, dot), info.MajorVersion)) return;
    if (dot != std::string_view::npos && !ParseNumber(text.substr(dot + 1), info.MinorVersion)) return;
    platform::OverrideOsVersionForTest(info);
}

void HoldCopiesBeforeTheirLastChunk() {
    diskengine::SetLastChunkHoldForTest([] {
        for (int poll = 0; poll < kHoldPolls && !g_bStopRequested; ++poll) platform::Sleep(kHoldPollMs);
    });
}

// The gate of VELMARIS_TEST_SAVE_WRITE_GATE: the event is opened once and
// stays open for the program's life, held by the hook.
void GateSavedFileWrites(std::string_view name) {
    const HANDLE event = ::OpenEventA(SYNCHRONIZE, FALSE, std::string(name).c_str());
    if (!event) return;
    const std::shared_ptr<void> gate(event, ::CloseHandle);
    std::shared_ptr<void> waiting;
    if (const HANDLE told = ::OpenEventA(EVENT_MODIFY_STATE, FALSE, (std::string(name) + ".waiting").c_str()))
        waiting.reset(told, ::CloseHandle);
    platform::HoldFileWritesForTest([gate, waiting] {
        if (waiting) ::SetEvent(waiting.get());
        for (int poll = 0; poll < kHoldPolls && !g_bStopRequested; ++poll)
            if (::WaitForSingleObject(gate.get(), kHoldPollMs) == WAIT_OBJECT_0) return;
    });
}

// "disk:start:letter" items.
void RegisterPendingVolumes(std::string_view list) {
    for (const std::string_view item : Items(list)) {
        const auto first = item.find(':'), second = item.rfind(':');
        int disk = -1;
        std::uint64_t start = 0;
        if (first == std::string_view::npos || second <= first || second + 2 != item.size()) continue;
        if (!ParseNumber(item.substr(0, first), disk) ||
            !ParseNumber(item.substr(first + 1, second - first - 1), start))
            continue;
        RegisterPendingVolume(disk, start, item[second + 1]);
    }
}

std::uint32_t Milliseconds(std::string_view text) {
    std::uint32_t value = 0;
    return ParseNumber(text, value) ? value : 0;
}

void HoldBusyDisks(std::string_view list) {
    std::vector<int> disks;
    for (const std::string_view item : Items(list))
        if (int disk = -1; ParseNumber(item, disk)) disks.push_back(disk);
    platform::HoldDisksAgainstWritersForTest(std::move(disks));
}

// The count of VELMARIS_TEST_READ_COUNT: the mapping is opened once and its
// view stays mapped for the program's life, held by the hook.
void CountDiskReads(std::string_view name) {
    const HANDLE mapping = ::OpenFileMappingA(FILE_MAP_WRITE, FALSE, std::string(name).c_str());
    if (!mapping) return;
    const std::shared_ptr<void> held(mapping, ::CloseHandle);
    void* view = ::MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, sizeof(LONG64));
    if (!view) return;
    const std::shared_ptr<void> mapped(view, ::UnmapViewOfFile);
    platform::ObserveDiskImageReadsForTest([held, mapped](int, std::uint64_t, std::size_t) {
        ::InterlockedIncrement64(static_cast<LONG64 volatile*>(mapped.get()));
    });
}

void ApplyTestHooks() {
    if (const auto version = Variable("VELMARIS_TEST_OS_VERSION"); !version.empty()) ApplyOsVersion(version);
    if (!Variable("VELMARIS_TEST_HOLD_COPY_END").empty()) HoldCopiesBeforeTheirLastChunk();
    RegisterPendingVolumes(Variable("VELMARIS_TEST_PENDING_VOLUMES"));
    if (const auto gate = Variable("VELMARIS_TEST_SAVE_WRITE_GATE"); !gate.empty()) GateSavedFileWrites(gate);
    platform::DelayDiskImageWritesForTest(Milliseconds(Variable("VELMARIS_TEST_DISK_WRITE_DELAY_MS")));
    HoldBusyDisks(Variable("VELMARIS_TEST_BUSY_DISKS"));
    if (const auto count = Variable("VELMARIS_TEST_READ_COUNT"); !count.empty()) CountDiskReads(count);
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    ApplyTestHooks();
    return RunVelmarisRecovery();
}
