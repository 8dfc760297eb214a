#pragma once

// The client's reading of a grid frame: the shared decoder of common/wire,
// with its failures worded in the language of the app's catalogue.

#include <exception>
#include <string_view>

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include "wire/frame.h"

namespace vk::l10n {
class AppLocalizations;
}

namespace vk::grid {

using GridFrame = wire::GridFrame;
using GridFrameKind = wire::FrameKind;

// A frame that could not be read. message() is in the catalogue's language;
// text() is "GridDecodeException: " and the message.
class GridDecodeException : public std::exception {
public:
    explicit GridDecodeException(QString message);
    const QString& message() const { return message_; }
    QString text() const;
    const char* what() const noexcept override { return utf8_.constData(); }

private:
    QString message_;
    QByteArray utf8_;
};

// The decoded frame, or GridDecodeException with the message in the language
// of `l10n` (the process-wide catalogue when none is given).
GridFrame decodeGridFrame(std::string_view bytes, const l10n::AppLocalizations* l10n = nullptr);
GridFrame decodeGridFrame(const QByteArray& bytes, const l10n::AppLocalizations* l10n = nullptr);

// "GridFrameKind.fullSnapshot", "GridFrameKind.rows", "GridFrameKind.scrollback"
// or "GridFrameKind.stateOnly".
QString gridFrameKindName(GridFrameKind kind);

}  // namespace vk::grid
