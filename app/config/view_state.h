#pragma once

#include <optional>

#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <nlohmann/json_fwd.hpp>

// The home window's layout as it is saved across launches. Reading is
// tolerant of shape (a list that is not a list reads as empty) but strict on
// types (a text where a number is required fails the whole read).
namespace vk::config {

using Json = nlohmann::ordered_json;

struct SavedPane {
    std::optional<QString> sessionId;
    std::optional<QString> accountId;
    std::optional<QStringList> cmd;
    std::optional<QString> name;
    std::optional<QString> cwd;
    bool chat = false;  // a chat view instead of a terminal

    Json toJson() const;
    // Throws base::JsonTypeError.
    static SavedPane fromJson(const Json& object);
    friend bool operator==(const SavedPane&, const SavedPane&) = default;
};

struct SavedTab {
    std::optional<QString> filePath;
    std::optional<QString> fileRoot;
    std::optional<QString> fileSessionId;
    QList<SavedPane> panes;
    int activePane = 0;
    bool verticalSplit = false;

    Json toJson() const;
    static SavedTab fromJson(const Json& object);
    friend bool operator==(const SavedTab&, const SavedTab&) = default;
};

struct ViewState {
    QMap<QString, QList<SavedTab>> tabs;  // by workspace id
    QMap<QString, int> activeTab;         // by workspace id; -1 for none
    double leftWidth = 240.0;
    double explorerWidth = 260.0;
    bool showBoard = false;
    std::optional<QString> workspaceId;
    QStringList expandedProjects;

    Json toJson() const;
    static ViewState fromJson(const Json& object);
    friend bool operator==(const ViewState&, const ViewState&) = default;
};

}  // namespace vk::config
