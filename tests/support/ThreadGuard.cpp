// Linked into the native suites that name the tests allowed to start threads
// (none for a single-threaded suite): the ThreadSanitizer build runs only
// those, so a thread started anywhere else would go unchecked. Such a start
// ends the suite at once with the test's name.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

// The suite's filter of the tests that start threads, from a small source
// generated for each suite: this file is compiled once for all of them.
extern const char* const kThreadedTests;

namespace {

// GoogleTest's filter syntax as the suites use it: patterns with '*' and
// '?', separated by ':'.
bool matchesPattern(std::string_view pattern, std::string_view name) {
    if (pattern.empty()) return name.empty();
    if (pattern[0] == '*')
        return matchesPattern(pattern.substr(1), name) || (!name.empty() && matchesPattern(pattern, name.substr(1)));
    return !name.empty() && (pattern[0] == '?' || pattern[0] == name[0]) &&
           matchesPattern(pattern.substr(1), name.substr(1));
}

bool matchesFilter(std::string_view filter, std::string_view name) {
    while (!filter.empty()) {
        const std::size_t end = filter.find(':');
        if (matchesPattern(filter.substr(0, end), name)) return true;
        if (end == std::string_view::npos) break;
        filter.remove_prefix(end + 1);
    }
    return false;
}

std::string currentTestName() {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    if (test == nullptr) return "(outside any test)";
    return std::string(test->test_suite_name()) + "." + test->name();
}

using CreateFunction = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

}  // namespace

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*start)(void*),
                              void* argument) noexcept {
    const std::string name = currentTestName();
    if (!matchesFilter(kThreadedTests, name)) {
        std::fprintf(stderr,
                     "\nTHREAD: %s started a thread, but its suite does not list it among the tests that start "
                     "threads (\"%s\"), so the ThreadSanitizer build never runs it\n",
                     name.c_str(), kThreadedTests);
        std::fflush(stderr);
        std::abort();
    }
    static const auto next = reinterpret_cast<CreateFunction>(dlsym(RTLD_NEXT, "pthread_create"));
    return next(thread, attributes, start, argument);
}
