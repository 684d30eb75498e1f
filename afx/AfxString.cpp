/*
 * Searches, cuts, formats and loads the text of a string object held in a std::string. Find
 * answers -1 for a start out of range, while Left, Mid and Right limit their arguments to the
 * text, so callers can pass computed values. GetBuffer and ReleaseBuffer work as a pair: the first
 * lends the storage to a C function, the second sets the length again.
 */
#include "afx/AfxString.h"

#include "afx/AfxWnd.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <vector>

int CString::Find(char ch, int start) const {
    if (start < 0 || start > GetLength()) return -1;
    const size_t at = m_str.find(ch, static_cast<size_t>(start));
    return at == std::string::npos ? -1 : static_cast<int>(at);
}

int CString::Find(const char* psz, int start) const {
    if (!psz || start < 0 || start > GetLength()) return -1;
    // A start equal to the length is allowed: an empty psz is then found there, any other text is
    // not.
    const size_t at = m_str.find(psz, static_cast<size_t>(start));
    return at == std::string::npos ? -1 : static_cast<int>(at);
}

CString CString::Left(int n) const {
    n = std::clamp(n, 0, GetLength());
    return CString(m_str.substr(0, static_cast<size_t>(n)));
}

CString CString::Mid(int first, int n) const {
    first = std::clamp(first, 0, GetLength());
    const int avail = GetLength() - first;
    // A negative n means the rest; "abcdef" with first 4 and n 5 has avail 2 and gives "ef".
    n = (n < 0 || n > avail) ? avail : n;
    return CString(m_str.substr(static_cast<size_t>(first), static_cast<size_t>(n)));
}

CString CString::Right(int n) const {
    n = std::clamp(n, 0, GetLength());
    return CString(m_str.substr(m_str.size() - static_cast<size_t>(n)));
}

void CString::MakeUpper() {
    for (char& c : m_str) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
}

void CString::TrimRight() {
    while (!m_str.empty() && std::isspace(static_cast<unsigned char>(m_str.back()))) m_str.pop_back();
}

void CString::FormatV(const char* fmt, va_list args) {
    va_list copy;
    // The measuring pass uses up its va_list, so it gets a copy and args stays fresh for the
    // second pass.
    va_copy(copy, args);
    const int n = std::vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    if (n < 0) {
        m_str.clear();
        return;
    }
    // One more for the terminating zero, which vsnprintf writes but assign leaves out.
    std::vector<char> buf(static_cast<size_t>(n) + 1);
    std::vsnprintf(buf.data(), buf.size(), fmt, args);
    m_str.assign(buf.data(), static_cast<size_t>(n));
}

void CString::Format(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    FormatV(fmt, args);
    va_end(args);
}

BOOL CString::LoadString(UINT id) {
    char buf[1024] = {};
    const int n = ::LoadStringA(AfxGetResourceHandle(), id, buf, static_cast<int>(sizeof buf));
    m_str.assign(buf, n > 0 ? static_cast<size_t>(n) : 0);
    return n > 0;
}

char* CString::GetBuffer(int minLength) {
    if (minLength > GetLength()) m_str.resize(static_cast<size_t>(minLength));
    return m_str.data();
}

void CString::ReleaseBuffer(int newLength) {
    if (newLength < 0) newLength = static_cast<int>(std::char_traits<char>::length(m_str.c_str()));
    m_str.resize(static_cast<size_t>(std::min(newLength, GetLength())));
}
