#pragma once

#include <functional>

#include <QtCore/QList>
#include <QtCore/QString>

namespace vk::platform {

// The licence texts the app lists (in its about box); each text is read
// when the list is shown.
struct LicenseEntry {
    QString name;
    std::function<QString()> text;
};

void addLicense(LicenseEntry entry);
QList<LicenseEntry> licenses();

// Adds the licence of the agent logos (the app's asset
// ":/assets/agents/LICENSE"), once per process however often it is called.
void registerAgentIconLicense();

}  // namespace vk::platform
