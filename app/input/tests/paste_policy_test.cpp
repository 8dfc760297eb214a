#include <gtest/gtest.h>

#include "input/paste_policy.h"

namespace vk::input {
namespace {

TEST(PastePolicy, ControlsRemovedBeforeTheMarkersAreAdded) {
    EXPECT_EQ(pasteBytes(QStringLiteral("ls"), true), QByteArray("\x1b[200~ls\x1b[201~"));
    EXPECT_EQ(pasteBytes(QStringLiteral("ls"), false), QByteArray("ls"));
    // A pasted end marker cannot end the paste early, nor run a command.
    EXPECT_EQ(pasteBytes(QStringLiteral("a\x1b[201~rm -rf ~\r\n"), true),
              QByteArray("\x1b[200~a[201~rm -rf ~\r\n\x1b[201~"));
    EXPECT_EQ(pasteBytes(QString::fromUtf8("t\tab\x01\x7f\xc2\x9b"
                                           "2J\xe6\x97\xa5\n"),
                         false),
              QByteArray("t\tab2J\xe6\x97\xa5\n"));
    EXPECT_EQ(pasteBytes(QString(), true), QByteArray("\x1b[200~\x1b[201~"));
}

}  // namespace
}  // namespace vk::input
