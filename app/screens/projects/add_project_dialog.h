#pragma once

#include <functional>
#include <optional>

#include <QtCore/QStringList>
#include <QtWidgets/QDialog>

#include "net/file_api.h"

class QLineEdit;
class QListWidget;
class QTimer;
class QToolButton;

namespace vk::screens {

// Asks for the folder of a new project on the server's machine: a path
// field with the folders the server suggests for the typed prefix (asked
// 180 ms after the last change of the text, the caret or the selection), and,
// when the server runs on this machine, this machine's folder picker. It only
// gives back the text; the project tree registers it.
//
// Opens window-modal with open(); `done` gets the text as typed (not
// trimmed) on "Add" or Enter, nothing on "Cancel" or a blank field.
class AddProjectDialog : public QDialog {
public:
    static constexpr int kDebounceMs = 180;

    AddProjectDialog(const net::ServerConnection& connection, std::function<void(std::optional<QString>)> done,
                     QWidget* parent = nullptr);
    ~AddProjectDialog() override;

    // Whether the local folder picker is offered: only for a server on a
    // loopback address, where this machine's paths are the server's.
    static bool offersLocalPicker(const QString& baseUrl);

    const QStringList& suggestions() const { return suggestions_; }
    // The client it asks (tests shorten its limits).
    net::FileApi& api() { return api_; }
    // Tests: the debounce delay.
    void setDebounceMs(int ms);

private:
    void onChanged();
    void refresh();
    void showSuggestions(const QStringList& suggestions);
    void pick(const QString& path);
    void openPicker();
    void closeWith(const QString& text);

    net::FileApi api_;
    std::function<void(std::optional<QString>)> done_;
    std::optional<QString> result_;
    QLineEdit* field_;
    QToolButton* pickerButton_ = nullptr;
    QListWidget* list_;
    QTimer* debounce_;
    QStringList suggestions_;
};

}  // namespace vk::screens
