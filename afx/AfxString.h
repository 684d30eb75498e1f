// CString: the ANSI string of the window layer, a value type over std::string.
#pragma once

#include <windows.h>

#include <cstdarg>
#include <string>

// The length is kept by std::string, so text given with a count may hold zeros, while members that
// take a plain const char* read up to the first zero. Constructors, assignment, += and the
// comparisons take a null pointer as empty text.
class CString {
public:
    CString() = default;
    CString(const char* psz) : m_str(psz ? psz : "") {}
    // Copies exactly n characters without looking for a terminator, so p must have that many; a
    // zero or negative n gives an empty string.
    CString(const char* p, int n) : m_str(p ? std::string(p, n > 0 ? static_cast<size_t>(n) : 0) : std::string()) {}
    CString(char ch, int repeat = 1) : m_str(repeat > 0 ? static_cast<size_t>(repeat) : 0, ch) {}
    CString(const std::string& s) : m_str(s) {}

    int GetLength() const { return static_cast<int>(m_str.size()); }
    bool IsEmpty() const { return m_str.empty(); }
    void Empty() { m_str.clear(); }
    // The pointer belongs to this object and holds only until the string is changed or destroyed.
    operator const char*() const { return m_str.c_str(); }
    const std::string& str() const { return m_str; }
    // at() throws std::out_of_range for an index at or past the length; a negative one turns into
    // a huge size_t and throws too.
    char GetAt(int i) const { return m_str.at(static_cast<size_t>(i)); }
    char operator[](int i) const { return GetAt(i); }

    CString& operator=(const char* psz) {
        m_str = psz ? psz : "";
        return *this;
    }
    CString& operator+=(const CString& s) {
        m_str += s.m_str;
        return *this;
    }
    CString& operator+=(const char* psz) {
        if (psz) m_str += psz;
        return *this;
    }
    CString& operator+=(char ch) {
        m_str += ch;
        return *this;
    }
    // The left operand is taken by value, so the append works on a copy and the caller's string
    // stays as it was.
    friend CString operator+(CString a, const CString& b) {
        a += b;
        return a;
    }
    friend CString operator+(CString a, const char* b) {
        a += b;
        return a;
    }
    friend CString operator+(const char* a, const CString& b) {
        CString s(a);
        s += b;
        return s;
    }
    friend bool operator==(const CString& a, const CString& b) { return a.m_str == b.m_str; }
    friend bool operator==(const CString& a, const char* b) { return a.m_str == (b ? b : ""); }
    friend bool operator<(const CString& a, const CString& b) { return a.m_str < b.m_str; }

    int Compare(const char* psz) const { return m_str.compare(psz ? psz : ""); }
    int CompareNoCase(const char* psz) const { return lstrcmpiA(m_str.c_str(), psz ? psz : ""); }
    int Find(char ch, int start = 0) const;
    int Find(const char* psz, int start = 0) const;
    CString Left(int n) const;
    CString Mid(int first, int n = -1) const;
    CString Right(int n) const;
    void MakeUpper();
    void TrimRight();
    void Format(const char* fmt, ...);
    void FormatV(const char* fmt, va_list args);
    BOOL LoadString(UINT id);

    // Writable buffer of at least minLength characters; ReleaseBuffer cuts the
    // string at its first zero (or at newLength).
    char* GetBuffer(int minLength);
    void ReleaseBuffer(int newLength = -1);

private:
    std::string m_str;
};
