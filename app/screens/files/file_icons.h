#pragma once

#include <QtCore/QString>

#include "widgets/glyphs.h"

namespace vk::screens {

// The kinds of file the tree tells apart by their extension.
enum class FileIcon { Code, Document, Settings, Image, Terminal, Lock, Generic };

// The icon of a file row, by the text after the last "." of the name,
// lower-cased (a name without "." has the empty extension, a name whose only
// "." is its first character takes the rest as its extension).
FileIcon iconFor(const QString& fileName);

widgets::Glyph glyphOf(FileIcon icon);

}  // namespace vk::screens
