/*
 * Keeps a process-wide list of licence entries that grows by appending and is handed out as a
 * copy.
 */
#include "platform/licenses.h"

#include <QtCore/QFile>

namespace vk::platform {
namespace {

QList<LicenseEntry>& registry() {
    static QList<LicenseEntry> entries;
    return entries;
}

}  // namespace

void addLicense(LicenseEntry entry) { registry().append(std::move(entry)); }

QList<LicenseEntry> licenses() { return registry(); }

void registerAgentIconLicense() {
    static bool registered = false;
    if (registered) return;
    registered = true;
    addLicense({QStringLiteral("velkaro agent icons"), [] {
                    QFile file(QStringLiteral(":/assets/agents/LICENSE"));
                    // A file that cannot be opened gives a null string, so the entry is still
                    // listed, with no text.
                    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
                }});
}

}  // namespace vk::platform
