#include <gtest/gtest.h>

#include "RecoveryTestSupport.h"
#include "engine/common/ProgressState.h"
#include "engine/recovery/FileRecovery.h"
#include "tests/support/WorkerEnd.h"

namespace {

class ResultReleaseTest : public ::testing::Test {
protected:
    void SetUp() override { g_FileRecovery.InitSession(); }
    void TearDown() override {
        recoverytest::waitUntilClear(g_bReleasing, "the release of old results");
        g_bWorkerBusy = false;
        g_FileRecovery.InitSession();
    }
    recoverytest::BoxRecorder boxes_;
};

TEST_F(ResultReleaseTest, ReleaseLeavesTheRunningScansFlagAndCounterAlone) {
    AppendChild(g_FileRecovery.GetNtfsRoot(), static_cast<NtfsTreeNode*>(nullptr), MakeNode<NtfsTreeNode>());
    g_bWorkerBusy = true;
    g_nWorkCounter = 1234;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(g_FileRecovery.ResetSession(), 1);
    // The freed tree's memory may be handed out again for the fresh root, so
    // its address proves nothing: the fresh root is the one without children.
    ASSERT_NE(g_FileRecovery.GetNtfsRoot(), nullptr);
    EXPECT_EQ(g_FileRecovery.GetNtfsRoot()->firstChild, nullptr);
    recoverytest::waitUntilClear(g_bReleasing, "the release of old results");
    EXPECT_EQ(g_nReleaseProgress.load(), 100);
    EXPECT_TRUE(g_bWorkerBusy.load());
    EXPECT_EQ(g_nWorkCounter.load(), 1234u);
    EXPECT_TRUE(g_FileRecovery.CanReleaseResults());
}

TEST_F(ResultReleaseTest, FailedReleaseStartEndsTheProcessWith88) {
    platform::FailThreadStartsForTest(platform::kErrorNotEnoughMemory);
    std::uint32_t code = 0;
    try {
        g_FileRecovery.ResetSession();
    } catch (const recoverytest::ProcessExit& exit) {
        code = exit.code;
    }
    platform::FailThreadStartsForTest(platform::kErrorSuccess);
    EXPECT_EQ(code, 88u);
    EXPECT_EQ(boxes_.boxes().size(), 1u);
}

TEST_F(ResultReleaseTest, FinalReleaseFreesEverythingAndEndsItsOperation) {
    g_bWorkerBusy = true;
    g_FileRecovery.StartFinalRelease();
    recoverytest::waitUntilClear(g_bWorkerBusy, "the final release");
    EXPECT_EQ(g_nWorkCounter.load(), 100u);
    EXPECT_EQ(g_FileRecovery.GetNtfsRoot(), nullptr);
    EXPECT_EQ(g_FileRecovery.GetFatRoot(), nullptr);
    EXPECT_EQ(g_FileRecovery.GetCarvedRoot(), nullptr);
    EXPECT_EQ(g_FileRecovery.FreeRetiredResults(), 0);
}

// Results for a release to free: a node in each of the three trees.
void AddResults() {
    AppendChild(g_FileRecovery.GetNtfsRoot(), static_cast<NtfsTreeNode*>(nullptr), MakeNode<NtfsTreeNode>());
    AppendChild(g_FileRecovery.GetFatRoot(), static_cast<FatTreeNode*>(nullptr), MakeNode<FatTreeNode>());
    AppendChild(g_FileRecovery.GetCarvedRoot(), static_cast<CarvedFileNode*>(nullptr), MakeNode<CarvedFileNode>());
}

// After the final release the engine has no trees: a reset then retires
// nothing, so the next reset's trees go to a holder of their own, and two
// releases never free one tree (the sanitizers see a double free otherwise).
TEST_F(ResultReleaseTest, AResetWithoutTreesRetiresNothingTheNextResetCouldShare) {
    g_bWorkerBusy = true;
    g_FileRecovery.StartFinalRelease();
    recoverytest::waitUntilClear(g_bWorkerBusy, "the final release");
    platform::HoldThreadStartsForTest(true);
    EXPECT_EQ(g_FileRecovery.ResetSession(), 1);
    // Enough results that both releases, let go together, are still freeing
    // when the other starts, were they given the same tree.
    NtfsTreeNode* root = g_FileRecovery.GetNtfsRoot();
    ASSERT_NE(root, nullptr);
    NtfsTreeNode* tail = nullptr;
    for (int i = 0; i < 200000; ++i) tail = AppendChild(root, tail, MakeNode<NtfsTreeNode>());
    EXPECT_EQ(g_FileRecovery.ResetSession(), 1);
    platform::HoldThreadStartsForTest(false);
    recoverytest::waitUntilClear(g_bReleasing, "the release of old results");
    EXPECT_EQ(g_FileRecovery.GetNtfsRoot()->firstChild, nullptr);
    EXPECT_TRUE(g_FileRecovery.CanReleaseResults());
}

// Starts the release of the old results (or the final release), with a stop
// raised before its first step when asked, and waits for its one end.
void ReleaseToItsEnd(bool final, bool stopFirst) {
    g_bWorkerBusy = final;
    const auto start = [final] {
        if (final) {
            EXPECT_EQ(g_FileRecovery.StartFinalRelease(), 1);
        } else {
            EXPECT_EQ(g_FileRecovery.ResetSession(), 1);
        }
    };
    if (stopFirst) {
        testsupport::startHeld(start, [] { g_bStopRequested = true; });
    } else {
        start();
    }
    if (final) {
        testsupport::expectSingleEnd("the final release", g_bWorkerBusy,
                                     [] { EXPECT_EQ(g_nWorkCounter.load(), 100u); });
        EXPECT_EQ(g_FileRecovery.GetNtfsRoot(), nullptr);
        EXPECT_EQ(g_FileRecovery.GetCarvedRoot(), nullptr);
        return;
    }
    testsupport::expectSingleEnd("the release of old results", g_bReleasing,
                                 [] { EXPECT_EQ(g_nReleaseProgress.load(), 100); });
    EXPECT_TRUE(g_FileRecovery.CanReleaseResults());
    EXPECT_EQ(g_FileRecovery.GetNtfsRoot()->firstChild, nullptr);
    EXPECT_EQ(g_FileRecovery.GetFatRoot()->firstChild, nullptr);
}

// Both releases end once, their progress complete before their flag clears,
// with nothing to release as with results, whether a stop comes before their
// first step or after their end: a release frees everything whatever the
// stop says, and run again after a stop raised at its end, it ends as before.
TEST_F(ResultReleaseTest, EveryReleaseEndsOnceWithNothingToReleaseOrAStopBeforeOrAfter) {
    using testsupport::StopCase;
    for (const bool final : {false, true}) {
        for (const bool results : {false, true}) {
            for (const StopCase stop : {StopCase::None, StopCase::BeforeStart, StopCase::AfterEnd}) {
                SCOPED_TRACE(std::string(final ? "final release" : "release of old results") +
                             (results ? ", with results, " : ", nothing to release, ") +
                             testsupport::stopCaseName(stop));
                g_FileRecovery.InitSession();
                if (results) AddResults();
                ReleaseToItsEnd(final, stop == StopCase::BeforeStart);
                if (stop != StopCase::AfterEnd) continue;
                g_bStopRequested = true;
                g_FileRecovery.InitSession();
                if (results) AddResults();
                ReleaseToItsEnd(final, false);
            }
        }
    }
    g_bStopRequested = false;
}

}  // namespace
