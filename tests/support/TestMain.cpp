// The entry point of every test program: GoogleTest's, made to say where a
// program ended that ends in the middle of a test. Its output is written as
// it comes, not kept in a buffer that would end with the program, and an end
// that comes while a test runs (an exit, an exception nothing caught, a
// crash) names the test it came in.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <exception>

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

// "Suite.Test" while a test runs, else empty. A fixed buffer: a crash
// handler may read it from any thread, at any moment.
char g_currentTest[512];

void SayWhere(const char* what) {
    if (g_currentTest[0] != '\0') std::fprintf(stderr, "\n%s during %s\n", what, g_currentTest);
}

class CurrentTestListener : public testing::EmptyTestEventListener {
    void OnTestStart(const testing::TestInfo& test) override {
        std::snprintf(g_currentTest, sizeof g_currentTest, "%s.%s", test.test_suite_name(), test.name());
    }
    void OnTestEnd(const testing::TestInfo&) override { g_currentTest[0] = '\0'; }
};

#ifdef _WIN32
// A crash ends the program at once, saying where: no debugger is started to
// wait, under Wine, for one who never comes.
LONG WINAPI EndSayingWhere(EXCEPTION_POINTERS* crash) {
    const void* at = crash->ExceptionRecord->ExceptionAddress;
    HMODULE module = nullptr;
    char name[MAX_PATH] = "?";
    if (::GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                             static_cast<LPCSTR>(at), &module))
        ::GetModuleFileNameA(module, name, sizeof name);
    char what[MAX_PATH + 96] = {};
    std::snprintf(
        what, sizeof what, "exception 0x%08lx at %p (%s + 0x%llx)", crash->ExceptionRecord->ExceptionCode, at, name,
        static_cast<unsigned long long>(static_cast<const char*>(at) - reinterpret_cast<const char*>(module)));
    SayWhere(what);
    if (g_currentTest[0] == '\0') std::fprintf(stderr, "\n%s between tests\n", what);
    return EXCEPTION_EXECUTE_HANDLER;
}
#endif

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    std::setvbuf(stderr, nullptr, _IONBF, 0);
    testing::InitGoogleTest(&argc, argv);
    testing::UnitTest::GetInstance()->listeners().Append(new CurrentTestListener);
    std::atexit([] { SayWhere("the program exited"); });
    std::set_terminate([] {
        SayWhere("an exception nothing caught ended the program");
        std::abort();
    });
#ifdef _WIN32
    ::SetUnhandledExceptionFilter(&EndSayingWhere);
#endif
    return RUN_ALL_TESTS();
}
