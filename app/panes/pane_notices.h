#pragma once

#include <optional>

#include <QtCore/QString>

#include "net/conn_state.h"

namespace vk::l10n {
class AppLocalizations;
}

namespace vk::net {
enum class HeldInputDrop;
struct ErrorMsg;
struct ExitMsg;
struct NoticeMsg;
}  // namespace vk::net

namespace vk::panes {

// How the program ended, for a pane's exit notice: "code " and the exit
// code, else the signal's name, else "unknown" in the current language.
QString exitCause(const net::ExitMsg& msg);

// The header text of a server error; none for a lost session, which the
// pane makes anew and whose own notice stays.
std::optional<QString> errorNotice(const net::ErrorMsg& msg);

// The header text of a server's notice (a session that will not come back
// after a restart, say): the server's own words.
QString noticeText(const net::NoticeMsg& msg);

// The header text once the server has lost the sessions made anew several
// times in a row and the pane stops making them.
QString sessionGoneNotice(const l10n::AppLocalizations& texts);
QString sessionGoneNotice();

// The header text when keys typed through a reconnect were not sent.
QString heldInputNotice(net::HeldInputDrop why);

// Whether the status goes with this change of the connection: the notice
// that the session could not be made anew is wrong once a session is
// attached again (a late answer to a create, a reconnect). Every other
// notice stays; what the new attach brings is told after this change.
bool goneNoticeEnds(const QString& status, net::ConnState before, net::ConnState now);

}  // namespace vk::panes
