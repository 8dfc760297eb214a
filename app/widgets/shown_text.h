#pragma once

#include <QtCore/QString>
#include <QtCore/QStringView>

namespace vk::widgets {

// The most characters of a server's text the client keeps for showing: a
// line of a header, a card or a toast never needs more, and measuring or
// eliding a longer one on every paint stalls the window.
inline constexpr qsizetype kShownTextLimit = 2000;

// A name or message from the server made safe to show: the characters that
// reorder text (bidirectional embeddings, overrides, isolates and marks) are
// dropped, so a name shows in the order its characters were written and
// cannot pass for another, and the rest is cut to at most `limit` characters
// (ending in an ellipsis, never inside a surrogate pair). Only the part that
// is kept is read, so a huge text costs no more than a short one.
QString shownText(QStringView text, qsizetype limit = kShownTextLimit);

// Whether c is one of the characters shownText drops.
bool isBidiControl(char16_t c);

}  // namespace vk::widgets
