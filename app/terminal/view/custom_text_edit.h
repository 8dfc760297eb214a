#pragma once

#include <functional>
#include <optional>

#include <QtCore/QString>
#include <QtCore/QTimer>

class QInputMethodEvent;
class QKeyEvent;

namespace vk::terminal::view {

class ImeTrace;

// The input method's text as the view knows it: what was committed since
// the last reset, with the composition (preedit) where it stands.
struct TextEditingValue {
    QString text;
    int selectionBase = 0;
    int selectionExtent = 0;
    int composingStart = -1;
    int composingEnd = -1;

    bool isComposing() const { return composingStart != composingEnd; }
    QString composingText() const { return isComposing() ? text.mid(composingStart, composingEnd - composingStart) : QString(); }
    bool operator==(const TextEditingValue&) const = default;
};

enum class KeyEventResult { handled, ignored, skipRemainingHandlers };
enum class KeyPhase { down, up, repeat };

// The keyboard and input-method layer of the terminal view. While a
// composition is in progress keys belong to the input method and the
// composition is shown at the cursor; committed text goes to the terminal
// once, as the new tail of the input method's text; 120 ms after the last
// commit that text is emptied again.
//
// Qt hands composed input over as QInputMethodEvents (commit, preedit and a
// replacement of text before the cursor); typed text that no key rule took
// arrives here too, as the platform's editing value would.
class CustomTextEdit {
public:
    static constexpr int kResetDelayMs = 120;

    struct Callbacks {
        std::function<void(const QString& text)> onInsert;
        std::function<void(const std::optional<QString>& composing)> onComposing;
        // The text is empty again: the input method should be told.
        std::function<void()> onEditingStateReset;
    };

    explicit CustomTextEdit(Callbacks callbacks);
    CustomTextEdit(Callbacks callbacks, ImeTrace& trace);

    bool readOnly() const { return readOnly_; }
    // Read-only closes the connection; leaving read-only while focused opens it.
    void setReadOnly(bool readOnly, bool focused);

    // Focus gained: a fresh connection with an empty text.
    void openInputConnection();
    // Focus lost: the composition leaves the screen, nothing is sent.
    void closeInputConnectionIfNeeded();
    bool hasInputConnection() const { return connected_; }

    void updateEditingValue(const TextEditingValue& value);
    const TextEditingValue& currentTextEditingValue() const { return current_; }
    // The committed part of the text, before the composition.
    QString committedText() const;

    // Applies Qt's input-method event to the text and takes the result as
    // the new editing value. Ignored without a connection.
    void inputMethodEvent(const QInputMethodEvent& event);
    // Typed text that no key rule took, appended as the platform would.
    // False without a connection.
    bool platformText(const QString& text);

    // The layer's key handler: keys belong to the input method while it
    // composes; otherwise `handleKeyEvent` decides. Traces one line.
    KeyEventResult onKeyEvent(KeyPhase phase, const QKeyEvent& event,
                              const std::function<KeyEventResult()>& handleKeyEvent);

    bool resetPending() const { return resetTimer_.isActive(); }

private:
    void deliverCommittedText(const TextEditingValue& value);
    void scheduleEditingStateReset();
    void cancelEditingStateReset() { resetTimer_.stop(); }
    void resetEditingState();
    void dropComposingState();

    Callbacks callbacks_;
    ImeTrace& trace_;
    bool connected_ = false;
    bool readOnly_ = false;
    TextEditingValue current_;
    QString delivered_;
    QTimer resetTimer_;
};

}  // namespace vk::terminal::view
