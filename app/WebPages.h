// The maker's web pages and support address, opened in the user's browser
// or mail program.
#pragma once

// The support address, as a link the shell hands to the mail program.
inline constexpr const char* kSupportMail = "mailto:support@velmaris-recovery.com";

// Opens the page at `path` (for example "/recovery2/manual.htm") on the
// maker's site.
void OpenWebPage(const char* path);
// Opens the user's mail program on the support address.
void OpenSupportMail();
