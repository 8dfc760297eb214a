#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>

class QLocale;

namespace vk::l10n {

enum class Language { Ja, En };

// The client's message catalogue: every text it shows, in Japanese and in
// English. An entry is one method that gives both texts to pick(), so the two
// always stand together.
class AppLocalizations {
public:
    static const AppLocalizations& ja();
    static const AppLocalizations& en();
    static const AppLocalizations& of(Language language);

    Language language() const { return language_; }
    bool isJa() const { return language_ == Language::Ja; }
    // "ja" or "en".
    QString languageCode() const;
    // The Japanese or the English text (both UTF-8).
    QString pick(const char* ja, const char* en) const;

    // Labels joined by "、" in Japanese and ", " in English.
    QString listSeparator(const QStringList& labels) const;

    // Connection chip.
    QString connectionAttached() const { return pick("接続中", "Connected"); }
    QString connectionOpen() const { return pick("待機", "Idle"); }
    QString connectionConnecting() const { return pick("接続中…", "Connecting…"); }
    QString connectionDisconnected() const { return pick("切断", "Disconnected"); }

    // Activity badge.
    QString activityWorking() const { return pick("作業中", "Working"); }
    QString activityIdle() const { return pick("待機", "Idle"); }
    QString activityExited() const { return pick("終了", "Exited"); }

    // New-session menu.
    QString newSession() const { return pick("新しいセッション", "New session"); }
    QString noWorkspaceSelected() const {
        return pick("ワークスペース未選択（ホームで始まります）", "No workspace selected (starts in home)");
    }
    QString locationPrefix() const { return pick("場所: ", "Location: "); }
    QString notSelected() const { return pick("未選択", "Not selected"); }
    QString skipApproval() const { return pick("承認をスキップ", "Skip approval"); }
    QString askForApproval() const { return pick("承認する", "Ask for approval"); }
    QString loginShell() const { return pick("ログインシェル", "Login shell"); }

    // The window's application menu and its About box, named after the
    // program.
    QString appMenuAbout(const QString& app) const { return named(app, "About ", " について"); }
    QString appMenuRelaunch(const QString& app) const { return named(app, "Relaunch ", " を再起動"); }
    QString appMenuQuit(const QString& app) const { return named(app, "Quit ", " を終了"); }
    QString close() const { return pick("閉じる", "Close"); }
    // The accounts dialog's title, for one agent or for all.
    QString accountsTitle() const { return pick("アカウント", "Accounts"); }
    QString accountsTitleFor(const QString& agent) const { return named(agent, "Accounts for ", " のアカウント"); }

    // Session board: its notifications, the idle time of a running session,
    // the stop dialog.
    QString notifyIdleTitle(const QString& name) const { return name + pick(" が待機に入りました", " is now idle"); }
    QString notifyIdleBody(const QString& agent) const {
        return agent + pick(" が入力待ちかもしれません", " may be waiting for input");
    }
    QString notifyExitTitle(const QString& name) const { return name + pick(" が終了しました", " has exited"); }
    QString boardIdleSeconds(qint64 s) const { return idleCount(s, " 秒静止", "s"); }
    QString boardIdleMinutes(qint64 m) const { return idleCount(m, " 分静止", "m"); }
    QString boardIdleHours(qint64 h) const { return idleCount(h, " 時間静止", "h"); }
    QString sessionsKillBodyRunning(const QString& name) const {
        return isJa() ? QStringLiteral("「") + name + QStringLiteral("」のプロセスを終了します。\n実行中の作業は失われます。")
                      : QStringLiteral("Stop the process for “") + name +
                            QStringLiteral("”?\nWork that is running will be lost.");
    }

private:
    explicit AppLocalizations(Language language) : language_(language) {}
    // "<name> について" in Japanese, "About <name>" in English.
    QString named(const QString& name, const char* enBefore, const char* jaAfter) const {
        return isJa() ? name + QString::fromUtf8(jaAfter) : QLatin1String(enBefore) + name;
    }
    // "<n> 秒静止" in Japanese, "quiet for <n>s" in English.
    QString idleCount(qint64 n, const char* jaUnit, const char* enUnit) const {
        return isJa() ? QString::number(n) + QString::fromUtf8(jaUnit)
                      : QStringLiteral("quiet for ") + QString::number(n) + QLatin1String(enUnit);
    }
    Language language_;
};

// The catalogue of a locale's language: "ja" or "en", region and script
// ignored. Any other language is a programming error (std::invalid_argument).
const AppLocalizations& lookupAppLocalizations(const QLocale& locale);

// The language the UI shows when the setting leaves the choice to the
// platform: the first of the platform's preferred languages that is Japanese
// or English, else English.
Language resolveSystemLanguage(const QStringList& preferredLanguages);

// The process-wide catalogue for code without a UI context (HTTP clients, the
// connection's headers, notifications): Japanese until rememberLocale.
const AppLocalizations& appL10n();
void rememberLocale(const QLocale& locale);
void rememberLanguage(Language language);
// The value of every request's Accept-Language header: "ja" or "en".
QString acceptLanguage();

}  // namespace vk::l10n
