// Tests: the checks every file-system library's error table must pass.
#pragma once

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "fs/FsErrorLog.h"

namespace testsupport {

// Every code of `codes` (the "no error" code first) has its enumerator's
// name and a text of its own, the first none; logging a code writes its text.
template <typename Code, std::size_t N>
void expectErrorTable(const std::pair<Code, const char*> (&codes)[N], std::string_view (*nameOf)(Code),
                      const char* (*textOf)(Code), Code (*log)(Code)) {
    std::set<std::string> texts;
    for (const auto& [code, name] : codes) {
        SCOPED_TRACE(name);
        EXPECT_EQ(nameOf(code), name);
        const std::string text = textOf(code);
        EXPECT_EQ(text.empty(), code == codes[0].first);
        EXPECT_TRUE(texts.insert(text).second) << "shared text";
    }
    const Code last = codes[N - 1].first;
    fslog::ClearErrorLog();
    EXPECT_EQ(log(last), last);
    EXPECT_EQ(fslog::ErrorLogText(), std::string(textOf(last)) + "\r\n");
}

}  // namespace testsupport
