/*
 * Runs the shared wire decoder and rethrows its failures as this namespace's own exception, worded
 * from the catalogue. The wire exception carries a reason and numbers, which messageOf turns into
 * the message the new exception stores. The QByteArray overload forwards to the string_view one,
 * so the translation happens in one place.
 */
#include "grid/grid_frame_decoder.h"

#include "l10n/app_localizations.h"
#include "wire/frame_decoder.h"

namespace vk::grid {
namespace {

QString messageOf(const wire::GridDecodeException& e, const l10n::AppLocalizations& l10n) {
    using Reason = wire::GridDecodeException::Reason;
    const QString code = QString::number(e.code());
    switch (e.reason()) {
    case Reason::Empty:
        return l10n.pick("空のフレーム", "Empty frame");
    case Reason::UnknownKind:
        return l10n.pick("未知のフレーム種別: ", "Unknown frame kind: ") + code;
    case Reason::CutShort: {
        const QString numbers = QStringLiteral("(off=%1, need=%2, len=%3)")
                                    .arg(e.offset())
                                    .arg(e.need())
                                    .arg(e.length());
        return l10n.pick("フレームが途中で切れている ", "Frame is cut short ") + numbers;
    }
    case Reason::VarintTooLong:
        return l10n.pick("varint が長すぎる", "varint is too long");
    case Reason::UnknownColorTag:
        return l10n.pick("未知の色タグ: ", "Unknown color tag: ") + code;
    }
    // A reason without wording above falls back to the decoder's own message.
    return QString::fromStdString(e.message());
}

}  // namespace

// The UTF-8 bytes are kept as a member because what() returns a pointer into them. text() reads
// message_, so message_ must stay declared before utf8_: members are initialised in declaration
// order.
GridDecodeException::GridDecodeException(QString message)
    : message_(std::move(message)), utf8_(text().toUtf8()) {}

QString GridDecodeException::text() const { return QStringLiteral("GridDecodeException: ") + message_; }

GridFrame decodeGridFrame(std::string_view bytes, const l10n::AppLocalizations* l10n) {
    try {
        return wire::decode_grid_frame(bytes);
    } catch (const wire::GridDecodeException& e) {
        // The process-wide catalogue is looked up only on failure; exceptions of other types pass
        // through unchanged.
        throw GridDecodeException(messageOf(e, l10n ? *l10n : l10n::appL10n()));
    }
}

GridFrame decodeGridFrame(const QByteArray& bytes, const l10n::AppLocalizations* l10n) {
    // The view borrows the array's bytes, and the explicit length keeps zero bytes from ending the
    // frame early.
    return decodeGridFrame(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())), l10n);
}

// The strings do not follow the enumerators: Full reads fullSnapshot and History reads scrollback.
QString gridFrameKindName(GridFrameKind kind) {
    switch (kind) {
    case GridFrameKind::Full: return QStringLiteral("GridFrameKind.fullSnapshot");
    case GridFrameKind::Rows: return QStringLiteral("GridFrameKind.rows");
    case GridFrameKind::History: return QStringLiteral("GridFrameKind.scrollback");
    case GridFrameKind::StateOnly: return QStringLiteral("GridFrameKind.stateOnly");
    case GridFrameKind::ScrolledRows: return QStringLiteral("GridFrameKind.scrolledRows");
    }
    return QStringLiteral("GridFrameKind.unknown");
}

}  // namespace vk::grid
