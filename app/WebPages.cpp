/*
 * Joins a page path to the site's address, or takes the support link as it is, and has the Windows
 * shell open it.
 */
#include "app/WebPages.h"

#include <windows.h>
#include <shellapi.h>

#include <string>

namespace {

constexpr const char* kWebSite = "https://www.velmaris-recovery.com";

void OpenInShell(const std::string& target) {
    ::ShellExecuteA(nullptr, "open", target.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

}  // namespace

void OpenWebPage(const char* path) { OpenInShell(std::string(kWebSite) + path); }

void OpenSupportMail() { OpenInShell(kSupportMail); }
