#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "grid_client.h"

namespace vk::test {
namespace {

// printf forms: the escape, and the zero-width joiner U+200D.
const std::string kEsc = "\\033";
const std::string kZwj = "\\342\\200\\215";
const std::string kZwjText = "\xe2\x80\x8d";

std::string repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// Joiners on two blank cells of the first line, the second cell carrying six.
const std::string kMarks = kEsc + "[1;5H" + kZwj + kEsc + "[1;8H" + repeat(kZwj, 6);

struct MarksCase {
    const char* name;
    int rows;
    std::string clear;  // clears the marked row, then leaves the cursor where "a" and a joiner go
    int line;           // where they show
};

std::string expected_screen(int rows, int line) {
    std::string out;
    for (int y = 0; y < rows; ++y) out += (y == line ? "a" + kZwjText : "") + "\n";
    return out;
}

class ClearedMarks : public ::testing::TestWithParam<const char*> {
protected:
    ServerProcess server{grid_server(GetParam())};
};

// A program's output alone once crashed the server: zero-width characters on
// blank cells survived the clearing of their row with a stale index into the
// row's side table, read by the next frame. Every clearing operation is
// driven through a real session, and the screen must come out right both in
// the frames of the creating client and in the full frame of a later attach.
TEST_P(ClearedMarks, NeitherCrashTheServerNorShowUp) {
    const MarksCase cases[] = {
        {"erase display", 24, kEsc + "[2J" + kEsc + "[1;1H", 0},
        {"delete lines", 24, kEsc + "[1;1H" + kEsc + "[M" + kEsc + "[24;1H", 23},
        {"scroll up", 24, kEsc + "[S" + kEsc + "[24;1H", 23},
        {"reset", 24, kEsc + "c", 0},
        {"line feed on one row", 1, "\\n\\r", 0},
    };
    for (const MarksCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string want = expected_screen(c.rows, c.line);
        GridClient creator(server);
        ASSERT_TRUE(creator.create(sh("printf '" + kMarks + c.clear + "a" + kZwj + "'; exec cat"), 80, c.rows));
        EXPECT_TRUE(creator.view.until(*creator.ws, [&](const GridView& v) { return v.screen() == want; }))
            << creator.view.screen();

        GridClient watcher(server);
        ASSERT_TRUE(watcher.attach(creator.view.session_id()));
        EXPECT_EQ(watcher.view.screen(), want);
    }
    EXPECT_EQ(http_request(server.port(), "GET", "/healthz").status, 200);
    EXPECT_EQ(server.stop(), 0) << server.stderr_text();
}

INSTANTIATE_TEST_SUITE_P(Modes, ClearedMarks, ::testing::Values("lazy", "eager"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

}  // namespace
}  // namespace vk::test
