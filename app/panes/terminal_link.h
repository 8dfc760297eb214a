#pragma once

#include <optional>

#include <QtCore/QString>

namespace vk::panes {

// The link at a position (in UTF-16 code units) of a terminal line's text:
// a web address (http, https) as it stands, the path of a file URL whose
// host is empty or "localhost", or a file path (absolute, "~/", "./",
// "../", relative with a slash, or a bare file name with an extension)
// without a trailing line and column. Trailing ")", ",", ";" and "。" are
// not part of a link. None when nothing there looks like one.
std::optional<QString> terminalLinkAt(const QString& text, int position);

// A path link without its trailing ":line" or ":line:column".
QString withoutLineSuffix(const QString& link);

}  // namespace vk::panes
