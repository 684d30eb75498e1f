// The message shown when a hyperlink cannot be opened, by the shell's result.
#pragma once

#include <string>

std::string HyperLinkOpenErrorText(long long code);
