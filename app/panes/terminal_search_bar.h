#pragma once

#include <functional>

#include <QtCore/QString>
#include <QtWidgets/QWidget>

class QLabel;
class QLineEdit;
class QToolButton;

namespace vk::panes {

// The search row of a terminal pane: the query field, the hit counter
// ("3/17", or "0 hits" in the error colour; hidden while the field is
// empty), previous, next and close. Each change of the query, Enter (next),
// Escape in the field (close) and the buttons go to the callbacks. Each time
// it is shown the field takes the focus. Its
// texts follow a language change and its colours a change of the
// application's theme.
class TerminalSearchBar : public QWidget {
public:
    struct Callbacks {
        std::function<void(const QString&)> queryChanged;
        std::function<void()> next;
        std::function<void()> previous;
        std::function<void()> close;
    };

    explicit TerminalSearchBar(Callbacks callbacks, QWidget* parent = nullptr);

    // The number of hits and the index of the current one (-1: none).
    void setHits(int count, int current);
    QString query() const;
    // Sets the field's text without calling queryChanged.
    void setQuery(const QString& query);
    void focusField();

    QLineEdit* field() const { return field_; }
    QLabel* counter() const { return counter_; }
    QToolButton* previousButton() const { return previous_; }
    QToolButton* nextButton() const { return next_; }
    QToolButton* closeButton() const { return close_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void retranslate();
    void restyle();
    void showHits();

    Callbacks callbacks_;
    QLabel* icon_;
    QLineEdit* field_;
    QLabel* counter_;
    QToolButton* previous_;
    QToolButton* next_;
    QToolButton* close_;
    int count_ = 0;
    int current_ = -1;
};

}  // namespace vk::panes
