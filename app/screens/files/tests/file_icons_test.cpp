/*
 * Checks the pure helpers that need no window or server: the icon chosen for a file name, and the
 * viewer's size labels and Markdown test. Each runs over a table of inputs and expected results.
 */
#include <gtest/gtest.h>

#include "screens/files/file_icons.h"
#include "screens/files/file_viewer.h"

namespace vk::screens {
namespace {

TEST(FileIcons, TheExtensionAfterTheLastDotPicksTheIcon) {
    // Letter case does not count, and only the last extension does, so "archive.tar.gz" is judged
    // by "gz". A leading dot counts as well: ".zsh" has the extension "zsh".
    const std::pair<const char*, FileIcon> cases[] = {
        {"Main.RS", FileIcon::Code},        {"deps.lock", FileIcon::Lock},
        {"archive.tar.gz", FileIcon::Generic}, {"README", FileIcon::Generic},
        {"notes.txt", FileIcon::Document},  {"guide.md", FileIcon::Document},
        {"config.YML", FileIcon::Settings}, {"package.json", FileIcon::Settings},
        {"logo.svg", FileIcon::Image},      {"photo.JPEG", FileIcon::Image},
        {"build.sh", FileIcon::Terminal},   {"view.tsx", FileIcon::Generic},
        {".zsh", FileIcon::Terminal},       {".gitignore", FileIcon::Generic},
        {"trailing.", FileIcon::Generic},   {"", FileIcon::Generic},
        {"a.b.swift", FileIcon::Code},      {"x.h", FileIcon::Code},
    };
    for (const auto& [name, icon] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(iconFor(QString::fromUtf8(name)), icon);
    }
}

TEST(FileViewerLabels, SizesAndMarkdownPaths) {
    // The values sit on both sides of each unit's limit, where a wrong comparison would show.
    const std::pair<qint64, const char*> sizes[] = {
        {0, "0 B"},          {1023, "1023 B"},          {1024, "1.0 KB"}, {1536, "1.5 KB"},
        {1048575, "1024.0 KB"}, {1048576, "1.0 MB"}, {8388608, "8.0 MB"},
    };
    for (const auto& [bytes, label] : sizes) EXPECT_EQ(FileViewer::sizeLabel(bytes), QString::fromUtf8(label)) << bytes;

    for (const char* path : {"a.md", "docs/Guide.MD", "x.markdown", "X.MarkDown"})
        EXPECT_TRUE(FileViewer::isMarkdownPath(QString::fromUtf8(path))) << path;
    // The ending needs its dot and must close the path, so a bare "md" and "a.md.txt" both fail.
    for (const char* path : {"md", "a.mdx", "a.md.txt", "markdown", "notes.txt"})
        EXPECT_FALSE(FileViewer::isMarkdownPath(QString::fromUtf8(path))) << path;
}

}  // namespace
}  // namespace vk::screens
