#include <gtest/gtest.h>

#include "RecoveryTestSupport.h"
#include "engine/common/ProgressState.h"
#include "engine/recovery/FileRecovery.h"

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

}  // namespace
