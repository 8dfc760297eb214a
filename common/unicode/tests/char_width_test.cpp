#include "unicode/char_width.h"

#include <gnu/libc-version.h>
#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <cwchar>
#include <vector>

namespace {

struct WidthCase {
    char32_t cp;
    int width;
};

TEST(CharWidth, MatchesTheSharedRules) {
    // clang-format off
    const WidthCase cases[] = {
        {0x0000, 0}, {0x0041, 1}, {0x007F, 0}, {0x009F, 0}, {0x00A0, 1}, {0x00AD, 1},
        {0x0301, 0}, {0x1160, 0}, {0x11FF, 0}, {0x1100, 2}, {0x200B, 0}, {0x3042, 2},
        {0xFF21, 2}, {0xFFE6, 2}, {0x1F600, 2}, {0xE0001, 0}, {0xE0100, 0}, {0x10000, 1},
        {0x20000, 2}, {0x3FFFD, 2}, {0x10FFFF, 1},
        // Marks that are East Asian Wide still join the cell before them.
        {0x3099, 0}, {0x309A, 0}, {0x302A, 0},
        // Wide since Unicode 12 and 13; format controls since 12.
        {0x1F971, 2}, {0x1FA90, 2}, {0x1F9BA, 2}, {0x13430, 0},
        // Prepended concatenation marks stand before digits and keep a cell.
        {0x0600, 1}, {0x0890, 1}, {0x110BD, 1},
        // Jamo and symbols the C library widens or narrows by its own rules.
        {0xD7B0, 0}, {0xD7FF, 0}, {0x3248, 2}, {0x4DC0, 2},
    };
    // clang-format on
    for (const auto& c : cases)
        EXPECT_EQ(vk::unicode::wcwidth(c.cp), c.width) << std::hex << "U+" << static_cast<unsigned>(c.cp);
}

// Programs inside the terminal count columns with the C library's wcwidth;
// the table follows the data of the C library this system is built for, so on
// that C library every character it knows must measure the same.
TEST(CharWidth, EqualsTheCLibraryWhoseDataItFollows) {
    if (std::strcmp(gnu_get_libc_version(), "2.36") != 0) GTEST_SKIP() << "the table follows glibc 2.36";
    const char* const before = std::setlocale(LC_CTYPE, nullptr);
    const std::string saved = before ? before : "C";
    if (!std::setlocale(LC_CTYPE, "C.UTF-8")) GTEST_SKIP() << "no C.UTF-8 locale";
    std::vector<unsigned> differ;
    for (char32_t cp = 0xA0; cp <= 0x10FFFF; ++cp) {
        if (cp >= 0xD800 && cp <= 0xDFFF) continue;
        const int libc = ::wcwidth(static_cast<wchar_t>(cp));
        // -1: not a printable character there (unassigned, private use),
        // where the table is free to choose.
        if (libc >= 0 && libc != vk::unicode::wcwidth(cp)) differ.push_back(static_cast<unsigned>(cp));
    }
    std::setlocale(LC_CTYPE, saved.c_str());
    EXPECT_TRUE(differ.empty()) << differ.size() << " differ, the first U+" << std::hex << differ.front();
}

}  // namespace
