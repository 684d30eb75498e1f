// The queue between a lost-partition search and the wizard's window: the
// real workers on a wiped disk, the window side taking their calls from
// another thread as the wizard's timer does.
#include <gtest/gtest.h>

#include <thread>

#include "DiskEngineTestSupport.h"
#include "dialogs/SearchRowFeed.h"
#include "engine/common/ProgressState.h"
#include "engine/disk/MyPartition.h"

namespace {

using namespace diskengine::testing;

void loadDisk(const std::string& path) {
    ASSERT_TRUE(platform::UseDiskImages(path));
    g_MyPartition.ReadOsVersion();
    g_MyPartition.DetectGptSupport();
    DiskScanParams params{g_MyPartition.BaseBlock()};
    g_MyPartition.ScanDisksThread(&params);
}

// What the window owns and hands a search, as the wizard holds it.
struct WizardSide {
    SearchRowFeed feed;
    FoundPartitionRows rows{&feed};
    SearchFlag done{0};
    SearchFlag unfinished{1};
    SearchFlag running{1};
    SearchCounter progress{0};
    SearchCounter position{0};
    std::vector<SearchFeedEvent> events;

    void start(bool quick) {
        g_bWorkerBusy = true;
        auto starter = quick ? &CMyPartition::StartQuickScan : &CMyPartition::StartFullScan;
        ASSERT_EQ((g_MyPartition.*starter)(&rows, &done, 0, &progress, &position, 0,
                                           g_MyPartition.GetDiskSectorCount(0), &unfinished, &running),
                  0);
    }
    // The timer's polling until the worker's last act; false on a timeout.
    bool drainUntilGone() {
        for (int tick = 0; tick < 12000; ++tick) {
            const bool gone = SearchWorkerGone(done.load() != 0, feed, g_bWorkerBusy.load());
            for (auto& event : feed.Take()) events.push_back(std::move(event));
            if (gone) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
};

class SearchRowFeedTest : public EngineTest {};

TEST_F(SearchRowFeedTest, TheWindowReceivesTheStartEveryRowInPlaceAndTheEnd) {
    const ImageCopy image(dataPath("partsearch", "mbr-wiped.img"));
    loadDisk(image.path());
    WizardSide side;
    side.start(true);
    ASSERT_TRUE(side.drainUntilGone());
    ASSERT_GE(side.events.size(), 2u);
    EXPECT_EQ(side.events.front().kind, SearchFeedEvent::Kind::Started);
    EXPECT_EQ(side.events.back().kind, SearchFeedEvent::Kind::Ended);
    EXPECT_EQ(side.events.back().report.outcome, SearchOutcome::Completed);
    // Replaying the insertions in order gives the list the engine holds.
    std::vector<std::uint64_t> shown;
    for (const auto& event : side.events) {
        if (event.kind != SearchFeedEvent::Kind::Inserted) continue;
        ASSERT_LE(static_cast<std::size_t>(event.index), shown.size());
        shown.insert(shown.begin() + event.index, event.row.firstSector);
    }
    std::vector<std::uint64_t> held;
    for (const auto& row : side.rows.Rows()) held.push_back(row.firstSector);
    EXPECT_EQ(shown, held);
    EXPECT_FALSE(held.empty());
    EXPECT_EQ(side.unfinished.load(), 0);
}

// Closing the wizard mid-search: the stop request is seen, and the window
// waits for the worker's last act before it lets go of what it points to.
TEST_F(SearchRowFeedTest, AStoppedSearchIsAwaitedUntilItsLastAct) {
    const ImageCopy image(dataPath("partsearch", "mbr-wiped.img"));
    const std::uint64_t before = fileHash(image.path());
    loadDisk(image.path());
    auto side = std::make_unique<WizardSide>();
    side->start(false);
    g_MyPartition.RequestSearchStop();
    ASSERT_TRUE(side->drainUntilGone());
    EXPECT_EQ(side->done.load(), 1);
    EXPECT_EQ(side->running.load(), 0);
    side.reset();  // what a worker still writing into would trip over
    g_bStopRequested = false;
    EXPECT_EQ(fileHash(image.path()), before);
}

TEST(SearchWorkerGone, OnlyTheDoneFlagOrAThreadThatNeverBeganLetsGo) {
    SearchRowFeed feed;
    EXPECT_TRUE(SearchWorkerGone(false, feed, false)) << "the thread could not be started";
    EXPECT_FALSE(SearchWorkerGone(false, feed, true)) << "started, not yet begun";
    feed.SearchStarted();
    EXPECT_FALSE(SearchWorkerGone(false, feed, false)) << "began: its last act is the done flag";
    EXPECT_TRUE(SearchWorkerGone(true, feed, false));
    feed.Reset();
    EXPECT_TRUE(feed.Take().empty());
    EXPECT_TRUE(SearchWorkerGone(false, feed, false));
}

}  // namespace
