/*
 * Chooses the icon of a file from its name in two steps: iconFor() looks the extension up in a
 * fixed table, and glyphOf() turns the kind it finds into the glyph to draw. A name without a dot,
 * or with an extension outside the table, becomes Generic.
 */
#include "screens/files/file_icons.h"

#include <array>

namespace vk::screens {
namespace {

struct Kind {
    FileIcon icon;
    // The Code list fills all 15 slots, so one more extension there needs a larger array. Shorter
    // lists leave null slots, which iconFor() skips.
    std::array<const char*, 15> extensions;  // unused slots null
};

const Kind kKinds[] = {
    {FileIcon::Code,
     {"c", "cc", "cpp", "dart", "go", "h", "hpp", "java", "js", "kt", "py", "rb", "rs", "swift", "ts"}},
    {FileIcon::Document, {"md", "rst", "txt"}},
    {FileIcon::Settings, {"conf", "ini", "json", "toml", "yaml", "yml"}},
    {FileIcon::Image, {"gif", "ico", "jpeg", "jpg", "png", "svg", "webp"}},
    {FileIcon::Terminal, {"bash", "fish", "sh", "zsh"}},
    {FileIcon::Lock, {"lock"}},
};

}  // namespace

FileIcon iconFor(const QString& fileName) {
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    if (dot < 0) return FileIcon::Generic;
    // "Main.CPP" gives "cpp" and so Code; "a.tar.gz" gives only "gz", which no list holds.
    const QString extension = fileName.mid(dot + 1).toLower();
    for (const Kind& kind : kKinds)
        for (const char* e : kind.extensions)
            if (e && extension == QLatin1String(e)) return kind.icon;
    return FileIcon::Generic;
}

widgets::Glyph glyphOf(FileIcon icon) {
    switch (icon) {
    case FileIcon::Code: return widgets::Glyph::Code;
    case FileIcon::Document: return widgets::Glyph::Document;
    case FileIcon::Settings: return widgets::Glyph::Gear;
    case FileIcon::Image: return widgets::Glyph::Image;
    case FileIcon::Terminal: return widgets::Glyph::Terminal;
    case FileIcon::Lock: return widgets::Glyph::Lock;
    case FileIcon::Generic: return widgets::Glyph::File;
    }
    return widgets::Glyph::File;
}

}  // namespace vk::screens
