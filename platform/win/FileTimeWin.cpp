// FILETIME conversion through the Windows API.
#include "platform/FileTime.h"

#include <windows.h>

namespace platform {
namespace {

FILETIME toFileTime(std::uint64_t value) {
    FILETIME ft;
    ft.dwLowDateTime = static_cast<DWORD>(value);
    ft.dwHighDateTime = static_cast<DWORD>(value >> 32);
    return ft;
}

void copyFields(const SYSTEMTIME& st, SystemTime& out) {
    out.year = st.wYear;
    out.month = st.wMonth;
    out.dayOfWeek = st.wDayOfWeek;
    out.day = st.wDay;
    out.hour = st.wHour;
    out.minute = st.wMinute;
    out.second = st.wSecond;
    out.milliseconds = st.wMilliseconds;
}

}  // namespace

bool FileTimeToSystemTimeUtc(std::uint64_t fileTime, SystemTime& out) {
    const FILETIME ft = toFileTime(fileTime);
    SYSTEMTIME st;
    if (!::FileTimeToSystemTime(&ft, &st)) return false;
    copyFields(st, out);
    return true;
}

bool FileTimeToLocalSystemTime(std::uint64_t fileTime, SystemTime& out) {
    const FILETIME ft = toFileTime(fileTime);
    FILETIME local;
    SYSTEMTIME st;
    if (!::FileTimeToLocalFileTime(&ft, &local) || !::FileTimeToSystemTime(&local, &st)) return false;
    copyFields(st, out);
    return true;
}

}  // namespace platform
