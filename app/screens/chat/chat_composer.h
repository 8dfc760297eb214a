#pragma once

#include <functional>

#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QWidget>

class QStackedLayout;
class QToolButton;

namespace vk::widgets {
class ProgressRing;
}

namespace vk::screens {

// The composer's field: Enter submits; Shift+Enter puts a line break in
// place of the selection. While an input method is composing, neither
// does anything: the keys belong to the composition. Grows from one to five
// lines, then scrolls.
class ComposerEdit : public QPlainTextEdit {
public:
    static constexpr int kMaxLines = 5;

    explicit ComposerEdit(std::function<void()> onSubmit, QWidget* parent = nullptr);

    // An input-method composition is under way (its text not yet committed).
    bool isComposing() const;
    int shownLines() const;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void fitHeight();

    std::function<void()> onSubmit_;
    int lines_ = 1;
};

// The bar under the chat: a line along its top edge, the field and the send
// button, which a progress ring replaces while a turn is under way.
class ChatComposer : public QWidget {
public:
    explicit ChatComposer(std::function<void()> onSend, QWidget* parent = nullptr);

    ComposerEdit* edit() const { return edit_; }
    QToolButton* sendButton() const { return send_; }
    widgets::ProgressRing* progress() const { return progress_; }
    void setSending(bool sending);

protected:
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void retranslate();
    void restyle();

    ComposerEdit* edit_;
    QToolButton* send_;
    widgets::ProgressRing* progress_;
    QStackedLayout* action_;
};

}  // namespace vk::screens
