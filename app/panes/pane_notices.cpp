/*
 * Makes the short texts a pane shows for server events, in the language current at the call unless
 * the words are the server's own. Calling again after a language change therefore gives the new
 * wording. goneNoticeEnds() goes the other way and recognises one of these texts by comparing
 * strings.
 */
#include "panes/pane_notices.h"

#include "l10n/app_localizations.h"
#include "net/server_client.h"
#include "net/server_msg.h"

namespace vk::panes {

// A code goes before a signal. The test asks whether there is a code, not for its value, so an
// exit with 0 gives "code 0".
QString exitCause(const net::ExitMsg& msg) {
    if (msg.code) return QStringLiteral("code %1").arg(*msg.code);
    if (msg.signal) return *msg.signal;
    return l10n::appL10n().pick("不明", "unknown");
}

std::optional<QString> errorNotice(const net::ErrorMsg& msg) {
    if (msg.code == QLatin1String("unknown_session")) return std::nullopt;
    return l10n::appL10n().pick("エラー: ", "Error: ") + msg.message;
}

QString noticeText(const net::NoticeMsg& msg) { return msg.message; }

QString sessionGoneNotice() { return sessionGoneNotice(l10n::appL10n()); }

QString sessionGoneNotice(const l10n::AppLocalizations& texts) {
    return texts.pick("セッションを作り直せませんでした。ペインを開き直してください",
                      "The session could not be recreated. Open the pane again");
}

QString heldInputNotice(net::HeldInputDrop why) {
    if (why == net::HeldInputDrop::TooMuch)
        return l10n::appL10n().pick("再接続中の入力が多すぎたため、送信しませんでした",
                                    "Too much was typed while reconnecting: none of it was sent");
    return l10n::appL10n().pick("再接続中の入力は送信しませんでした（セッションが変わりました）",
                                "What was typed while reconnecting was not sent: the session changed");
}

bool goneNoticeEnds(const QString& status, net::ConnState before, net::ConnState now) {
    // Just the step into Attached counts; a repeated Attached ends nothing.
    if (now != net::ConnState::Attached || before == net::ConnState::Attached) return false;
    // In either language: the language may have changed since it was shown.
    return status == sessionGoneNotice(l10n::AppLocalizations::ja()) ||
           status == sessionGoneNotice(l10n::AppLocalizations::en());
}

}  // namespace vk::panes
