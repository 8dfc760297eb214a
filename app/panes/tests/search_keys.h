#pragma once

#include <gtest/gtest.h>

#include <string>

#include <QtGui/QWindow>
#include <QtTest/QTest>
#include <QtWidgets/QLineEdit>

#include "panes/terminal_search_bar.h"

namespace vk::panes::test {

// Keys typed into the pane's window, as the platform delivers them.
inline void typeInto(QWindow* window, const std::string& keys) {
    for (const char c : keys) QTest::keyClick(window, c);
}

// On a pane of either kind attached to a shell: Escape typed into the search
// field closes the bar and is not the program's, so that what is typed next
// goes to the shell as it is. shows(text) waits for the text on the screen.
template <typename Pane, typename Shows>
void expectEscapeInTheSearchFieldClosesTheBar(Pane& pane, Shows shows) {
    QWindow* window = pane.windowHandle();
    ASSERT_NE(window, nullptr);
    pane.view()->setFocus();
    QTest::keyClick(window, Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(pane.searchOpen());
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane.searchBar()->field()->hasFocus(); }, 30000));
    typeInto(window, "echo");
    EXPECT_EQ(pane.searchBar()->query(), QStringLiteral("echo"));
    QTest::keyClick(window, Qt::Key_Escape);
    EXPECT_FALSE(pane.searchOpen());
    EXPECT_FALSE(pane.searchBar()->isVisible());
    EXPECT_TRUE(pane.view()->hasFocus());
    typeInto(window, "echo back$((1+1))");
    QTest::keyClick(window, Qt::Key_Return);
    EXPECT_TRUE(shows("\nback2"));
}

}  // namespace vk::panes::test
