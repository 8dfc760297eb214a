// Keys typed while a pane reconnects, against the real server stopped and
// started again under the pane (through a relay that keeps its address), in
// both panes: what was typed for the same session runs whole once the pane
// is back, and what cannot be sent is dropped as a whole, never a line's tail
// without its head, with a word in the header that goes at the next key.

#include <gtest/gtest.h>

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>

#include <memory>
#include <optional>

#include "l10n/app_localizations.h"
#include "net/server_client.h"
#include "panes/build_terminal_pane.h"
#include "panes/tests/pane_connection.h"
#include "testing/server_process.h"
#include "testing/tcp_proxy.h"

namespace vk::panes {
namespace {

constexpr int kWaitMs = 60000;

enum class Outage {
    Restored,     // the server restores the session: the held line runs whole
    TooMuch,      // more than the bound typed: none of it runs
    NotRestored,  // the session is gone: nothing typed for it runs
};

struct Case {
    const char* name;
    config::TerminalBackend backend;
    Outage outage;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

QString readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

class ReconnectInput : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override { l10n::rememberLanguage(l10n::Language::En); }

    static testing::ServerProcess::Options shell(const QString& token, const QString& home, bool restore) {
        testing::ServerProcess::Options o;
        o.args = {QStringLiteral("--shell"), QStringLiteral("/bin/sh"), QStringLiteral("--token"), token};
        if (!restore) o.args << QStringLiteral("--no-restore");
        if (!home.isEmpty()) o.env[QStringLiteral("HOME")] = home;
        return o;
    }

    // The view that takes the keys, once the pane is attached and has it.
    QWidget* keysOf(TerminalPaneBase& pane) {
        QWidget* view = nullptr;
        const bool ready = QTest::qWaitFor(
            [&] {
                view = QApplication::focusWidget();
                return pane.connectionState() == net::ConnState::Attached && view && pane.isAncestorOf(view);
            },
            kWaitMs);
        return ready ? view : nullptr;
    }

    QTemporaryDir dir;
    QString path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }
};

TEST_P(ReconnectInput, KeysTypedWhileTheServerIsDownAreSentWholeOrNotAtAll) {
    const Case c = GetParam();
    const QString token(64, QLatin1Char('k'));
    auto first = std::make_unique<testing::ServerProcess>(shell(token, {}, true));
    const QString home = first->home();
    testing::TcpProxy proxy(first->port());
    PaneConfig config;
    config.connection = test::serverAt(QStringLiteral("http://127.0.0.1:%1").arg(proxy.port()), token);
    config.backend = c.backend;
    config.look.fontFamily = QStringLiteral("DejaVu Sans Mono");
    std::unique_ptr<TerminalPaneBase> pane = buildTerminalPane(std::move(config));
    pane->resize(820, 520);
    pane->show();
    QApplication::setActiveWindow(pane.get());
    QWidget* view = keysOf(*pane);
    ASSERT_NE(view, nullptr);
    // The shell answers before the outage.
    QTest::keyClicks(view, QStringLiteral("echo up > ") + path("up"));
    QTest::keyClick(view, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return readAll(path("up")) == QLatin1String("up\n"); }, kWaitMs));
    const std::optional<QString> id = pane->sessionId();

    // The first server outlives the pane's relay only as long as it is kept.
    first->stop();
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane->connectionState() != net::ConnState::Attached; }, kWaitMs));
    const QString head = QStringLiteral("echo straddle-abcdefg");
    switch (c.outage) {
        case Outage::Restored:
        case Outage::NotRestored: QTest::keyClicks(view, head); break;
        case Outage::TooMuch: {
            QTest::keyClicks(view, QStringLiteral("echo held > ") + path("held") + QStringLiteral("; :"));
            // A paste past the bound, then more keys: none of it is kept.
            QGuiApplication::clipboard()->setText(QString(net::ServerClient::kMaxHeldInputBytes, QLatin1Char('x')));
            QTest::keyClick(view, Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier);
            QTest::keyClicks(view, QStringLiteral(" after the paste"));
            EXPECT_EQ(pane->statusText(), QStringLiteral("Too much was typed while reconnecting: none of it was sent"));
            break;
        }
    }

    testing::ServerProcess second(shell(token, home, c.outage != Outage::NotRestored));
    proxy.setUpstreamPort(second.port());
    ASSERT_NE(keysOf(*pane), nullptr);
    switch (c.outage) {
        case Outage::Restored: {
            EXPECT_EQ(pane->sessionId(), id);
            EXPECT_TRUE(pane->statusText().isEmpty()) << pane->statusText().toStdString();
            QTest::keyClicks(view, QStringLiteral("hijklmnopqrstuvwxyz > ") + path("line"));
            QTest::keyClick(view, Qt::Key_Return);
            ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(path("line")); }, kWaitMs));
            EXPECT_TRUE(QTest::qWaitFor(
                [&] { return readAll(path("line")) == QLatin1String("straddle-abcdefghijklmnopqrstuvwxyz\n"); },
                kWaitMs))
                << readAll(path("line")).toStdString();
            return;
        }
        case Outage::TooMuch:
            EXPECT_EQ(pane->sessionId(), id);
            EXPECT_EQ(pane->statusText(), QStringLiteral("Too much was typed while reconnecting: none of it was sent"));
            break;
        case Outage::NotRestored:
            EXPECT_NE(pane->sessionId(), id);
            EXPECT_TRUE(pane->statusText().endsWith(
                QStringLiteral("What was typed while reconnecting was not sent: the session changed")))
                << pane->statusText().toStdString();
            break;
    }
    // Nothing of what was held reached the shell: the next line runs alone,
    // and the notice goes with the first key.
    QTest::keyClicks(view, QStringLiteral("echo after > ") + path("after"));
    EXPECT_FALSE(pane->statusText().contains(QLatin1String("reconnecting"))) << pane->statusText().toStdString();
    QTest::keyClick(view, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return readAll(path("after")) == QLatin1String("after\n"); }, kWaitMs))
        << readAll(path("after")).toStdString();
    EXPECT_FALSE(QFileInfo::exists(path("held")));
    EXPECT_FALSE(QFileInfo::exists(path("line")));
}

INSTANTIATE_TEST_SUITE_P(Panes, ReconnectInput,
                         ::testing::Values(Case{"RawRestored", config::TerminalBackend::Xterm, Outage::Restored},
                                           Case{"RawTooMuch", config::TerminalBackend::Xterm, Outage::TooMuch},
                                           Case{"RawNotRestored", config::TerminalBackend::Xterm, Outage::NotRestored},
                                           Case{"GridRestored", config::TerminalBackend::Grid, Outage::Restored},
                                           Case{"GridTooMuch", config::TerminalBackend::Grid, Outage::TooMuch},
                                           Case{"GridNotRestored", config::TerminalBackend::Grid, Outage::NotRestored}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vk::panes
