// System services and the two hooks tests rely on.
#include <gtest/gtest.h>

#include <future>

#include "platform/Files.h"
#include "platform/System.h"
#include "platform/TestHooks.h"

namespace platform {
namespace {

TEST(OemText, NamesBecomeCodePage437WithQuestionMarksForTheRest) {
    // The expected text is split after \xE1 because a hex escape takes every hex digit that
    // follows, and the "e" would become part of it.
    EXPECT_EQ(Utf16ToOem(u"Gr\u00F6\u00DFe \u00E9t\u00E9.txt"),
              "Gr\x94\xE1"
              "e \x82t\x82.txt");
    EXPECT_EQ(Utf16ToOem(u"\u00C7\u00A0\u2591"), "\x80\xFF\xB0");
    EXPECT_EQ(Utf16ToOem(u"\u4E2D.doc"), "?.doc");
    EXPECT_EQ(Utf16ToOem(u""), "");
}

// The ANSI code page of the tests (1252) keeps what it holds and marks the
// rest with '?', never with a look-alike, and says whether it lost anything.
TEST(AnsiText, NamesBecomeCodePage1252AndSayWhetherTheyStayedWhole) {
    const struct {
        std::u16string text;
        std::string ansi;
        bool whole;
    } cases[] = {
        {u"na\u00EFve caf\u00E9.txt", "na\xEFve caf\xE9.txt", true},
        {u"\u20AC \u0160\u017E \u2019", "\x80 \x8A\x9E \x92", true},
        {u"\u041F\u0440\u0438.txt", "???.txt", false},
        {u"\u0101.txt", "?.txt", false},  // no best fit to "a"
        {u"\uFF0F\uFF3C", "??", false},   // nor to a path separator
        {u"", "", true},
    };
    for (const auto& c : cases) {
        // Starts as the opposite of the expected answer, so a call that never writes the flag
        // fails.
        bool whole = !c.whole;
        EXPECT_EQ(Utf16ToAnsi(c.text, &whole), c.ansi) << c.ansi;
        EXPECT_EQ(whole, c.whole) << c.ansi;
        // Converting back gives the original text exactly when nothing was lost.
        EXPECT_EQ(AnsiToUtf16(c.ansi) == c.text, c.whole) << c.ansi;
    }
    // A character of two units (one '?' or two, as the system has it) is lost too.
    bool whole = true;
    // The character is a surrogate pair, hence the check of the ending alone.
    EXPECT_TRUE(Utf16ToAnsi(u"\U0001F600.txt", &whole).ends_with("?.txt"));
    EXPECT_FALSE(whole);
}

// Order is decided after folding case: by plain byte values "BETA" would come before "alpha".
// Where one name is the start of the other, the shorter comes first.
TEST(CompareIgnoringCase, EqualNamesInAnyCaseAndOrderOtherwise) {
    EXPECT_EQ(CompareStringIgnoreCase("ReadMe.TXT", "README.txt"), kCstrEqual);
    EXPECT_EQ(CompareStringIgnoreCase("alpha", "BETA"), kCstrLessThan);
    EXPECT_EQ(CompareStringIgnoreCase("Beta", "alpha"), kCstrGreaterThan);
    EXPECT_EQ(CompareStringIgnoreCase("abc", "ABCD"), kCstrLessThan);
}

// The script holds one answer for two boxes. The first takes kIdCancel; the second finds the
// script empty and gets kIdYes, and is recorded all the same.
TEST(MessageBoxHook, RecordsEveryBoxAndAnswersFromTheScript) {
    const ScriptedMessageBoxes boxes({kIdCancel});
    EXPECT_EQ(MessageBoxA(nullptr, "Detected one problem", "Error!", kMbOkCancel), kIdCancel);
    EXPECT_EQ(MessageBoxA(nullptr, "second", "Info!", kMbYesNo | kMbIconQuestion), kIdYes) << "script ran out";
    const auto calls = boxes.calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].caption, "Error!");
    EXPECT_EQ(calls[0].text, "Detected one problem");
    EXPECT_EQ(calls[0].flags, kMbOkCancel);
    EXPECT_EQ(calls[1].flags, kMbYesNo | kMbIconQuestion);
}

TEST(ExitHook, TurnsExitProcessIntoACatchableCode) {
    // The trap must be alive when ExitProcess is called; the exit code then arrives as an
    // exception, and the line after the call is not reached.
    const ExitTrap trap;
    try {
        ExitProcess(999);
        FAIL() << "ExitProcess returned";
    } catch (const ProcessExitRequested& exit) {
        EXPECT_EQ(exit.exitCode, 999u);
    }
}

TEST(OsVersion, ATestCanReplaceOrRefuseTheAnswer) {
    OsVersionInfo xp;
    xp.MajorVersion = 5;
    xp.MinorVersion = 1;
    xp.ServicePackMajor = 3;
    xp.CSDVersion = "Service Pack 3";
    OverrideOsVersionForTest(xp);
    OsVersionInfo info;
    ASSERT_TRUE(GetVersionExA(info));
    EXPECT_EQ(info.MajorVersion, 5u);
    EXPECT_EQ(info.CSDVersion, "Service Pack 3");
    // A forced failure wins over the version set above.
    FailOsVersionForTest();
    EXPECT_FALSE(GetVersionExA(info));
    // The replacement is shared state, so it is cleared before other tests ask for the version.
    ResetOsVersionForTest();
    EXPECT_TRUE(GetVersionExA(info));
}

TEST(WorkerThreads, RunWorkAndReportAFailedStartAsWindowsDoes) {
    std::promise<int> result;
    ASSERT_TRUE(StartThread([&] { result.set_value(42); }));
    // get() blocks until the worker has set the value, which also keeps `result` alive while the
    // worker needs it.
    EXPECT_EQ(result.get_future().get(), 42);
    FailThreadStartsForTest(kErrorCommitmentLimit);
    EXPECT_FALSE(StartThread([] {}));
    EXPECT_EQ(GetLastError(), kErrorCommitmentLimit);
    // kErrorSuccess switches the forced failure off again; without it later thread starts in this
    // process would fail too.
    FailThreadStartsForTest(kErrorSuccess);
}

TEST(SystemFacts, DrivesComeFromTheSystemFolderAndTheProgramPath) {
    OverrideSystemDirectoryForTest("C:\\WINDOWS\\system32");
    // The lower-case drive checks that ProgramDrive answers in upper case.
    OverrideModuleFileNameForTest("e:\\Tools\\Velmaris\\VelmarisRecovery.exe");
    EXPECT_EQ(SystemDrive(), 'C');
    EXPECT_EQ(ProgramDrive(), 'E');
    // nullopt removes an override, so the calls below ask the system itself.
    OverrideSystemDirectoryForTest(std::nullopt);
    OverrideModuleFileNameForTest(std::nullopt);
    EXPECT_NE(GetSystemDirectoryA(), "");
    const auto first = GetTickCount64();
    // Two calls may fall within one tick, so equal values are allowed.
    EXPECT_GE(GetTickCount64(), first);
}

}  // namespace
}  // namespace platform
