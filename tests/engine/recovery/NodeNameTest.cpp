#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>

#include "engine/recovery/NodeName.h"

namespace {

// Names on either side of what the node holds itself, and the longest a
// multibyte code page makes of a $FILE_NAME, keep every character.
TEST(NodeNameTest, NamesOfEveryLengthKeepTheirCharacters) {
    for (const std::size_t length :
         {std::size_t{0}, std::size_t{1}, NodeName::kInlineChars, NodeName::kInlineChars + 1, std::size_t{510}}) {
        std::string text(length, 'x');
        for (std::size_t i = 0; i < length; ++i) text[i] = static_cast<char>('a' + i % 26);
        const NodeName assigned(text);
        NodeName filled;
        text.copy(filled.overwrite(length), length);
        for (const NodeName* name : {&assigned, static_cast<const NodeName*>(&filled)}) {
            EXPECT_EQ(name->view(), text) << length;
            EXPECT_EQ(name->c_str()[length], '\0') << length;
            EXPECT_EQ(std::string(name->c_str()), text) << length;
        }
    }
}

// A name given a piece of itself, short or long, and a name moved away,
// which is left empty and usable.
TEST(NodeNameTest, AssignedFromItselfAndMoved) {
    const std::string longText(100, 'L');
    for (const std::string& text : {std::string("short.txt"), longText}) {
        NodeName name(text);
        name = name.view().substr(1);
        EXPECT_EQ(name.view(), text.substr(1));
        NodeName moved(std::move(name));
        EXPECT_EQ(moved.view(), text.substr(1));
        EXPECT_TRUE(name.empty());
        EXPECT_STREQ(name.c_str(), "");
        name = moved;
        moved = std::move(name);
        EXPECT_EQ(moved, text.substr(1));
        moved = "x";
        EXPECT_EQ(std::string(moved), "x");
    }
}

}  // namespace
