// UTF-16 names as UTF-8, for comparing decoded names with what Linux tools print.
#pragma once

#include <string>

#include "platform/Utf.h"

namespace testsupport {

inline std::string toUtf8(const std::u16string& text) { return platform::Utf16ToUtf8(text); }

}  // namespace testsupport
