/*
 * Keeps the input method's text for a terminal view and passes committed characters on once.
 * Input-method events and plain typed text are both turned into a full editing value and meet in
 * updateEditingValue(), which either shows the composition or sends the new tail and starts the
 * reset timer. current_ is the latest value and delivered_ the text already sent; the tail is
 * found by comparing against delivered_, so opening a connection and the timed reset clear both
 * together. inputMethodEvent() and platformText() do nothing until openInputConnection() has been
 * called.
 */
#include "terminal/view/custom_text_edit.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include <QtGui/QInputMethodEvent>
#include <QtGui/QKeyEvent>

#include "input/key_map.h"
#include "terminal/view/ime_trace.h"

namespace vk::terminal::view {
namespace {

const char* phaseName(KeyPhase phase) {
    switch (phase) {
        case KeyPhase::down: return "down";
        case KeyPhase::up: return "up";
        case KeyPhase::repeat: return "repeat";
    }
    return "down";
}

const char* resultName(KeyEventResult result) {
    switch (result) {
        case KeyEventResult::handled: return "handled";
        case KeyEventResult::ignored: return "ignored";
        case KeyEventResult::skipRemainingHandlers: return "skipRemainingHandlers";
    }
    return "ignored";
}

// The length of the longest common prefix, never ending inside a
// surrogate pair.
qsizetype commonPrefix(const QString& a, const QString& b) {
    const qsizetype n = std::min(a.size(), b.size());
    qsizetype i = 0;
    while (i < n && a.at(i) == b.at(i)) ++i;
    // Two different emoji can share their high surrogate. Without the step back the tail would
    // begin with a lone low surrogate, which is not valid text.
    if (i > 0 && i < a.size() && a.at(i - 1).isHighSurrogate()) --i;
    return i;
}

}  // namespace

CustomTextEdit::CustomTextEdit(Callbacks callbacks) : CustomTextEdit(std::move(callbacks), ImeTrace::shared()) {}

// The timer is both sender and context of the connection, so the lambda's `this` is not used once
// the timer is gone. The trace is held by reference and must outlive this object.
CustomTextEdit::CustomTextEdit(Callbacks callbacks, ImeTrace& trace) : callbacks_(std::move(callbacks)), trace_(trace) {
    resetTimer_.setSingleShot(true);
    resetTimer_.setInterval(kResetDelayMs);
    QObject::connect(&resetTimer_, &QTimer::timeout, &resetTimer_, [this] { resetEditingState(); });
}

void CustomTextEdit::setReadOnly(bool readOnly, bool focused) {
    // A repeated call with the same value changes nothing, so it cannot reopen a connection.
    // Leaving read-only without focus leaves the connection closed until openInputConnection() is
    // called.
    if (readOnly == readOnly_) return;
    readOnly_ = readOnly;
    if (readOnly_)
        closeInputConnectionIfNeeded();
    else if (focused)
        openInputConnection();
}

void CustomTextEdit::openInputConnection() {
    // A second call while connected keeps the text and any composition in progress.
    if (readOnly_ || connected_) return;
    connected_ = true;
    current_ = TextEditingValue{};
    delivered_.clear();
}

void CustomTextEdit::closeInputConnectionIfNeeded() {
    // A timer left running would fire after the close and tell the input method of a reset.
    cancelEditingStateReset();
    connected_ = false;
    dropComposingState();
}

void CustomTextEdit::dropComposingState() {
    if (!current_.isComposing()) return;
    // The whole value goes, the committed part around the composition included; none of it is
    // sent.
    current_ = TextEditingValue{};
    if (callbacks_.onComposing) callbacks_.onComposing(std::nullopt);
}

// With the text "abかな" and a composition at 2..4 this gives "ab".
QString CustomTextEdit::committedText() const {
    if (!current_.isComposing()) return current_.text;
    QString text = current_.text;
    text.remove(current_.composingStart, current_.composingEnd - current_.composingStart);
    return text;
}

void CustomTextEdit::updateEditingValue(const TextEditingValue& value) {
    if (trace_.enabled())
        trace_.write({{"kind", "edit"},
                  {"text", value.text.toStdString()},
                  {"selection", {value.selectionBase, value.selectionExtent}},
                  {"composing", {value.composingStart, value.composingEnd}}});
    // Stored before the callbacks run, so that one which asks for the current value gets the new
    // one.
    current_ = value;
    if (!value.isComposing()) {
        // The composition is taken off the screen before its text is sent, so the two are not
        // shown side by side.
        if (callbacks_.onComposing) callbacks_.onComposing(std::nullopt);
        deliverCommittedText(value);
        scheduleEditingStateReset();
    } else {
        // Text committed along with a new preedit is not sent yet: it stays in the value and goes
        // out with the next one that has no composition.
        if (callbacks_.onComposing) callbacks_.onComposing(value.composingText());
        // A reset now would empty the text the input method is still composing in.
        cancelEditingStateReset();
    }
}

void CustomTextEdit::deliverCommittedText(const TextEditingValue& value) {
    // Only what follows the text already sent is new. Where the input
    // method rewrote sent text, what was sent stays sent: the part after the
    // common prefix goes out, never the prefix again.
    const QString& text = value.text;
    // With "abc" sent, "abcd" sends "d", "abx" sends "x" and "ab" sends nothing.
    const QString fresh = text.mid(commonPrefix(text, delivered_));
    // Updated before the callback, so that a nested call compares against the text now being sent.
    delivered_ = text;
    if (!fresh.isEmpty() && callbacks_.onInsert) callbacks_.onInsert(fresh);
}

void CustomTextEdit::scheduleEditingStateReset() {
    // Each commit starts the full delay again, so fast typing is not interrupted by a reset.
    resetTimer_.stop();
    if (connected_) resetTimer_.start();
}

void CustomTextEdit::resetEditingState() {
    if (delivered_.isEmpty() && current_.text.isEmpty()) return;
    // If delivered_ kept an "a" after the text was emptied, typing "a" again would look already
    // sent and be lost.
    delivered_.clear();
    current_ = TextEditingValue{};
    if (callbacks_.onEditingStateReset) callbacks_.onEditingStateReset();
    if (trace_.enabled()) trace_.write({{"kind", "reset"}});
}

void CustomTextEdit::inputMethodEvent(const QInputMethodEvent& event) {
    if (!connected_) return;
    QString text = committedText();
    // During a composition the old preedit is left out of `text`, so the place where it began is
    // the cursor for the new event.
    const qsizetype cursor = current_.isComposing() ? current_.composingStart : current_.selectionExtent;
    const qsizetype at = std::clamp<qsizetype>(cursor, 0, text.size());
    // With "abc", the cursor at 3, a replacement of one character at -1 and the commit "d", start
    // is 2, the text becomes "abd" and the caret 3. The clamps keep a replacement that reaches
    // past the text inside it.
    const qsizetype start = std::clamp<qsizetype>(at + event.replacementStart(), 0, text.size());
    const qsizetype length = std::clamp<qsizetype>(event.replacementLength(), 0, text.size() - start);
    text.replace(start, length, event.commitString());
    const int caret = static_cast<int>(start + event.commitString().size());

    TextEditingValue value;
    const QString preedit = event.preeditString();
    if (preedit.isEmpty()) {
        value.text = text;
        value.selectionBase = value.selectionExtent = caret;
    } else {
        // With "ab", the caret at 2 and the preedit "かな", the text is "abかな", the composition 2..4
        // and the selection 4.
        value.text = text.left(caret) + preedit + text.mid(caret);
        value.composingStart = caret;
        value.composingEnd = caret + static_cast<int>(preedit.size());
        value.selectionBase = value.selectionExtent = value.composingEnd;
    }
    updateEditingValue(value);
}

bool CustomTextEdit::platformText(const QString& text) {
    if (!connected_ || text.isEmpty()) return false;
    TextEditingValue value;
    // Appends at the end wherever the caret was; a composition in progress is dropped from the
    // text.
    value.text = committedText() + text;
    value.selectionBase = value.selectionExtent = static_cast<int>(value.text.size());
    updateEditingValue(value);
    return true;
}

KeyEventResult CustomTextEdit::onKeyEvent(KeyPhase phase, const QKeyEvent& event,
                                          const std::function<KeyEventResult()>& handleKeyEvent) {
    // Both are read before the handler runs, since it may change them; the trace then shows the
    // state the key arrived in.
    const bool composing = current_.isComposing();
    const bool connected = connected_;
    const KeyEventResult result =
        composing && connected ? KeyEventResult::skipRemainingHandlers : handleKeyEvent();
    if (!trace_.enabled()) return result;
    const Qt::KeyboardModifiers m = event.modifiers();
    // Stays null for a key that produces no text.
    nlohmann::ordered_json character = nullptr;
    if (!event.text().isEmpty()) character = event.text().toStdString();
    trace_.write({{"kind", "key"},
                  {"phase", phaseName(phase)},
                  {"logical", input::keyLabel(event.key()).toStdString()},
                  {"physical", nullptr},
                  {"character", character},
                  {"shift", (m & Qt::ShiftModifier) != 0},
                  {"alt", (m & Qt::AltModifier) != 0},
                  {"ctrl", (m & Qt::ControlModifier) != 0},
                  {"composing", composing},
                  {"connected", connected},
                  {"result", resultName(result)}});
    return result;
}

}  // namespace vk::terminal::view
