// Whether this is the ThreadSanitizer build. That build runs only the suites
// whose tests start threads, and runs them for the threads' sake: a test may
// take less there of what only checks the disk a run left (every point of a
// sweep, the peer tools' reading), which the other builds take whole.
#pragma once

namespace testsupport {

#if defined(__SANITIZE_THREAD__)
inline constexpr bool kThreadSanitizerBuild = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
inline constexpr bool kThreadSanitizerBuild = true;
#else
inline constexpr bool kThreadSanitizerBuild = false;
#endif
#else
inline constexpr bool kThreadSanitizerBuild = false;
#endif

}  // namespace testsupport
