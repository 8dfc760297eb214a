#pragma once

#include <gtest/gtest.h>

#include <QtCore/QSettings>
#include <QtCore/QTemporaryDir>
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>

#include "l10n/app_localizations.h"
#include "shell/main_window.h"

// Readable rectangles and sizes in the failures.
inline void PrintTo(const QRect& r, std::ostream* os) {
    *os << "QRect(" << r.x() << ", " << r.y() << ", " << r.width() << " x " << r.height() << ")";
}
inline void PrintTo(const QSize& s, std::ostream* os) { *os << "QSize(" << s.width() << " x " << s.height() << ")"; }

namespace vk::shell::testing {

// The shell's store in a file of the test's own, the screens the tests are
// written for (tests/screens.json, set by CTest), and English texts.
class ShellTest : public ::testing::Test {
protected:
    void SetUp() override {
        l10n::rememberLanguage(l10n::Language::En);
        const QList<QScreen*> screens = QGuiApplication::screens();
        ASSERT_EQ(screens.size(), 2) << "run through CTest: the offscreen platform needs tests/screens.json";
        ASSERT_EQ(screens[0]->geometry(), QRect(0, 0, 1600, 1000));
        ASSERT_EQ(screens[1]->geometry(), QRect(1600, 0, 1280, 1024));
    }

    MainWindow::Options options(const QString& profile = {}) {
        return {.store = &store, .profile = config::AppProfile(profile)};
    }

    QTemporaryDir dir;
    QSettings store{dir.filePath(QStringLiteral("shell.conf")), QSettings::IniFormat};
};

}  // namespace vk::shell::testing
