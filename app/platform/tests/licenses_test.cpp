/*
 * Registers the icon licence twice and checks that one entry was added and that its text loads.
 */
#include <gtest/gtest.h>

#include "platform/licenses.h"

namespace vk::platform {
namespace {

TEST(Licenses, TheAgentIconLicenseIsRegisteredOnceAndReadFromTheAssets) {
    // The list is shared by the whole process, so the test measures growth and not an absolute
    // size.
    const qsizetype before = licenses().size();
    registerAgentIconLicense();
    registerAgentIconLicense();
    const QList<LicenseEntry> entries = licenses();
    ASSERT_EQ(entries.size(), before + 1);
    const LicenseEntry& entry = entries.last();
    EXPECT_EQ(entry.name, QStringLiteral("velkaro agent icons"));
    const QString text = entry.text();
    EXPECT_TRUE(text.startsWith(QStringLiteral("velkaro agent icons\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("claudecode.svg")));
}

}  // namespace
}  // namespace vk::platform
