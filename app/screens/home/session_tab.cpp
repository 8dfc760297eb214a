/*
 * Holds the rules for a tab and its panes. A tab is either a file tab, made without panes, or a
 * session tab whose panes are reached through a clamped active index. Labels and keys come from
 * the session id once there is one, and from stand-by values before that.
 */
#include "screens/home/session_tab.h"

#include <algorithm>

#include "l10n/app_localizations.h"

namespace vk::screens {
namespace {

// Counts up from 1 for the life of the process. The counter has no lock, so panes are to be
// created on one thread.
quint64 nextSerial() {
    static quint64 serial = 0;
    return ++serial;
}

}  // namespace

TabPane::TabPane() : serial_(nextSerial()) {}

QString TabPane::label(const l10n::AppLocalizations& l10n) const {
    if (name && !name->isEmpty()) return *name;
    if (!sessionId) return l10n.pick("新規", "New");
    // The part before the first hyphen: "ab12-cd34" shows as "ab12".
    return sessionId->section(QLatin1Char('-'), 0, 0);
}

// The key changes when the pane receives its session id, so a key stored earlier, such as
// "pending-7", no longer matches.
QString TabPane::key() const {
    if (sessionId) return *sessionId;
    return QStringLiteral("pending-") + QString::number(serial_);
}

TabPtr SessionTab::session(PanePtr pane) {
    auto tab = std::make_shared<SessionTab>();
    tab->panes.append(std::move(pane));
    return tab;
}

TabPtr SessionTab::file(const QString& path, const std::optional<QString>& root,
                        const std::optional<QString>& sessionId) {
    auto tab = std::make_shared<SessionTab>();
    tab->filePath = path;
    tab->fileRoot = root;
    tab->fileSessionId = sessionId;
    return tab;
}

// Returns -1 without panes, and otherwise a valid index even if activePane is out of range.
int SessionTab::activeIndex() const {
    if (panes.isEmpty()) return -1;
    return std::clamp(activePane, 0, int(panes.size()) - 1);
}

PanePtr SessionTab::active() const {
    const int i = activeIndex();
    return i < 0 ? nullptr : panes[i];
}

std::optional<QString> SessionTab::activeSessionId() const {
    if (isFile()) return std::nullopt;
    const PanePtr pane = active();
    return pane ? pane->sessionId : std::nullopt;
}

QString SessionTab::label(const l10n::AppLocalizations& l10n) const {
    // The text after the last slash: "src/main.cpp" gives "main.cpp".
    if (filePath) return filePath->section(QLatin1Char('/'), -1);
    const PanePtr pane = active();
    return pane ? pane->label(l10n) : QString();
}

void SessionTab::split(SplitAxis axis) {
    // A tab that already has two panes stays as it is, and its split axis does not change either.
    if (panes.size() >= 2) return;
    splitAxis = axis;
    panes.append(std::make_shared<TabPane>());
    activePane = int(panes.size()) - 1;
}

void SessionTab::closePane(int index) {
    // The last pane is not removed here.
    if (panes.size() <= 1 || index < 0 || index >= panes.size()) return;
    panes.removeAt(index);
    // With two panes and the second active, closing the first leaves one pane, and activePane goes
    // from 1 to 0.
    if (activePane >= panes.size()) activePane = int(panes.size()) - 1;
}

int SessionTab::indexOf(const TabPane* pane) const {
    for (qsizetype i = 0; i < panes.size(); ++i)
        if (panes[i].get() == pane) return int(i);
    return -1;
}

}  // namespace vk::screens
