/*
 * Builds and drives the pop-up menu of a "+" tool button, from which a session is started. A click
 * rebuilds the menu from the current targets and agent choices, then refresh() writes the button's
 * state into the rows. The rows hold no decisions of their own: their callbacks come back to the
 * button, which changes its state and refreshes, or closes the menu and calls the creation
 * callback. The menu owns its rows, so the raw pointers kept to them belong to the latest menu and
 * are replaced on each build.
 */
#include "widgets/new_session_button.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QWidgetAction>

#include "l10n/app_localizations.h"
#include "theme/fonts.h"
#include "widgets/agent_icon.h"
#include "widgets/glyphs.h"
#include "widgets/menu_header.h"
#include "widgets/ui_theme.h"

namespace vk::widgets {
namespace {

// Looked up at each call and not stored, so a menu built later takes its texts from what appL10n()
// returns then.
const l10n::AppLocalizations& t() { return l10n::appL10n(); }

// fromRgba keeps the alpha byte, which the plain QColor(QRgb) constructor would drop.
QColor rgba(QRgb c) { return QColor::fromRgba(c); }

// The name of a dynamic property on an action. An action without it gives an invalid QVariant,
// which reads as false, so entries close the menu by default.
const char* kKeepOpen = "vkKeepOpen";

QFont sized(int pixelSize, bool semibold = false) {
    QFont f;
    f.setPixelSize(pixelSize);
    if (semibold) f.setWeight(QFont::DemiBold);
    return f;
}

// The label has no parent until a layout takes it. It lets mouse events through, so that a click
// on the text lands on the row behind it.
QLabel* label(const QString& text, const QFont& f, const QColor& color) {
    auto* l = new QLabel(text);
    l->setFont(f);
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, color);
    l->setPalette(p);
    l->setAttribute(Qt::WA_TransparentForMouseEvents);
    return l;
}

// The pixmap is drawn at the label's device pixel ratio, so size stays in logical pixels. Mouse
// events pass through here too.
QLabel* glyphLabel(Glyph glyph, int size, const QColor& color) {
    auto* l = new QLabel;
    l->setPixmap(glyphPixmap(glyph, size, color, l->devicePixelRatioF()));
    l->setAttribute(Qt::WA_TransparentForMouseEvents);
    return l;
}

// A menu whose entries marked kKeepOpen run without closing it.
class KeepOpenMenu final : public QMenu {
public:
    using QMenu::QMenu;

protected:
    void mouseReleaseEvent(QMouseEvent* event) override {
        // Returning after trigger() skips QMenu's own handler, which would close the menu. The
        // other entries, and a release outside the entries, still go to QMenu.
        if (QAction* a = actionAt(event->position().toPoint()); a && keepsOpen(a)) return a->trigger();
        QMenu::mouseReleaseEvent(event);
    }
    void keyPressEvent(QKeyEvent* event) override {
        const bool choose = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter ||
                            event->key() == Qt::Key_Space;
        // The keyboard's counterpart of the release above: the highlighted entry is triggered
        // here, while arrows, Escape and ordinary entries keep QMenu's handling.
        if (QAction* a = activeAction(); choose && a && keepsOpen(a)) return a->trigger();
        QMenu::keyPressEvent(event);
    }

private:
    // A disabled entry is left to QMenu, so a marked one cannot be triggered by the direct call.
    static bool keepsOpen(const QAction* a) { return a->isEnabled() && a->property(kKeepOpen).toBool(); }
};

// A menu row drawn by its own widget: highlighted under the pointer or with
// the focus (the menu gives it the focus when the keyboard reaches it), and
// chosen with a click or Return.
class MenuRow : public QWidget {
public:
    explicit MenuRow(std::function<void()> chosen) : chosen_(std::move(chosen)) {
        setAttribute(Qt::WA_Hover);
        // The focus policy is what lets the row take the keyboard focus. With TabFocus a mouse
        // click does not move the focus to it.
        setFocusPolicy(Qt::TabFocus);
        setMinimumHeight(30);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        // A row at rest paints nothing, so the menu's own background shows. The enter, leave and
        // focus handlers below ask for a repaint because this condition changes with them.
        if (!underMouse() && !hasFocus()) return;
        QColor over = rgba(uiTheme().scheme.onSurface);
        over.setAlphaF(0.08f);
        QPainter(this).fillRect(rect(), over);
    }
    void enterEvent(QEnterEvent*) override { update(); }
    void leaveEvent(QEvent*) override { update(); }
    void focusInEvent(QFocusEvent*) override { update(); }
    void focusOutEvent(QFocusEvent*) override { update(); }
    // Accepting the press keeps it from travelling up to the menu, and makes this row the one that
    // receives the matching release.
    void mousePressEvent(QMouseEvent* event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent* event) override {
        event->accept();
        // Only a left release inside the row counts, so dragging off before letting go cancels the
        // choice. The callback comes last because it may close the menu.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) chosen_();
    }
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
            event->accept();
            return chosen_();
        }
        // QWidget ignores keys it has no use for, so arrows and Escape travel on to the menu and
        // still move through it or close it.
        QWidget::keyPressEvent(event);
    }

private:
    std::function<void()> chosen_;
};

// Ownership runs in a chain: the menu owns the action and the action owns the row set as its
// default widget, so deleting the menu deletes the row.
QWidgetAction* rowAction(QMenu* menu, QWidget* row) {
    auto* action = new QWidgetAction(menu);
    action->setDefaultWidget(row);
    menu->addAction(action);
    return action;
}

}  // namespace

// "Skip approval", then "YOLO" with a bolt in the accent colour when on, or
// "Ask for approval" with a shield in the muted colour when off.
class ApprovalToggleRow final : public MenuRow {
public:
    explicit ApprovalToggleRow(std::function<void()> toggled) : MenuRow(std::move(toggled)) {
        setObjectName(QStringLiteral("approvalToggle"));
        layout_ = new QHBoxLayout(this);
        layout_->setContentsMargins(12, 4, 12, 4);
        layout_->setSpacing(4);
        layout_->addWidget(label(t().skipApproval(), sized(12), rgba(uiTheme().scheme.onSurface)));
        layout_->addStretch();
        // The shield and the transparent colours are placeholders. The row has no readable state
        // until setOn() gives it a glyph, text and colour.
        glyph_ = glyphLabel(Glyph::Shield, 12, Qt::transparent);
        state_ = label(QString(), sized(11), Qt::transparent);
        layout_->addWidget(glyph_);
        layout_->addWidget(state_);
    }

    // Only shows the state it is given. A click does not flip on_ here: it runs the callback, and
    // the button answers through refresh() with the new value.
    void setOn(bool on) {
        on_ = on;
        const QColor color = rgba(on ? uiTheme().scheme.primary : uiTheme().scheme.onSurfaceVariant);
        glyph_->setPixmap(glyphPixmap(on ? Glyph::Bolt : Glyph::Shield, 12, color, devicePixelRatioF()));
        state_->setText(on ? QStringLiteral("YOLO") : t().askForApproval());
        state_->setFont(sized(11, on));
        QPalette p = state_->palette();
        p.setColor(QPalette::WindowText, color);
        state_->setPalette(p);
    }
    bool isOn() const { return on_; }
    QString stateText() const { return state_ ? state_->text() : QString(); }

private:
    QHBoxLayout* layout_;
    QLabel* glyph_ = nullptr;
    QLabel* state_ = nullptr;
    bool on_ = false;
};

// The agent's logo, its label, a "YOLO" tag when its approvals are skipped,
// and its command (or the login-shell text) at the end.
class AgentRow final : public MenuRow {
public:
    AgentRow(const platform::AgentChoice& choice, std::function<void()> chosen)
        : MenuRow(std::move(chosen)), choice_(choice) {
        setObjectName(QStringLiteral("agentRow:") + choice.label);
        const theme::ColorScheme& s = uiTheme().scheme;
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(12, 4, 12, 4);
        layout->setSpacing(8);
        auto* icon = new AgentIcon(choice.program(), 16);
        icon->setColor(rgba(s.onSurface));
        icon->setAttribute(Qt::WA_TransparentForMouseEvents);
        layout->addWidget(icon);
        layout->addWidget(label(choice.label, sized(13), rgba(s.onSurface)));
        tag_ = label(QStringLiteral("YOLO"), sized(10, true), Qt::white);
        tag_->setObjectName(QStringLiteral("yoloTag"));
        tag_->setContentsMargins(4, 0, 4, 0);
        // HexArgb writes the colour as #AARRGGBB, a form that style sheets read with its alpha.
        tag_->setStyleSheet(QStringLiteral("QLabel{background-color:%1;color:#ffffff;border-radius:2px;}")
                                .arg(rgba(s.primary).name(QColor::HexArgb)));
        layout->addWidget(tag_);
        layout->addStretch();
        QFont hintFont = sized(11);
        hintFont.setFamilies(theme::terminalFamilies(QStringLiteral("Menlo")));
        hint_ = label(choice.hint(t()), hintFont, rgba(s.onSurfaceVariant));
        layout->addSpacing(16);
        layout->addWidget(hint_);
    }

    // The tag needs the toggle on and a choice with both a base command and a skip flag. A choice
    // lacking either stays untagged even while skipping is on.
    void setSkipApprovals(bool skip) { tag_->setVisible(skip && choice_.baseCommand && choice_.approvalSkipFlag); }
    // isHidden() tells whether the tag itself was hidden. isVisible() would also be false whenever
    // the menu around it is closed.
    bool showsYolo() const { return !tag_->isHidden(); }
    QString hint() const { return hint_->text(); }
    const platform::AgentChoice& choice() const { return choice_; }

private:
    platform::AgentChoice choice_;
    QLabel* tag_;
    QLabel* hint_;
};

NewSessionButton::NewSessionButton(Create onCreate, int glyphSize, QWidget* parent)
    : QToolButton(parent), onCreate_(std::move(onCreate)), glyphSize_(glyphSize) {
    setToolTip(t().newSession());
    setAutoRaise(true);
    setIconSize(QSize(glyphSize, glyphSize));
    setIcon(QIcon(glyphPixmap(Glyph::Plus, glyphSize, palette().color(QPalette::ButtonText), devicePixelRatioF())));
    QObject::connect(this, &QToolButton::clicked, this, [this] { showMenu(); });
}

NewSessionButton::~NewSessionButton() = default;

void NewSessionButton::setInitialSkipApprovals(bool skip) {
    // Once the user has flipped the toggle, a setting that arrives later is ignored, so it cannot
    // undo the choice.
    if (!skipToggled_) skip_ = skip;
}

std::optional<SessionTarget> NewSessionButton::currentTarget() const {
    if (targets_.isEmpty()) return std::nullopt;
    // Only one id is looked up. With targets a and b, b selected and a chosen id c that is not in
    // the list, the result is a, the first target, and not b.
    const std::optional<QString>& wanted = chosenId_ ? chosenId_ : selectedId_;
    if (wanted)
        for (const SessionTarget& target : targets_)
            if (target.id == *wanted) return target;
    return targets_.first();
}

// The fall-back folder counts only when there are no targets at all; a target's path is returned
// as it is, even when empty.
std::optional<QString> NewSessionButton::workingDirectory() const {
    if (auto target = currentTarget()) return target->path;
    return fallbackCwd_;
}

// The menu object outlives its closing, so its existence is not enough: a hidden one counts as
// closed. The QPointer turns null if the menu is deleted.
QMenu* NewSessionButton::openMenu() const { return menu_ && menu_->isVisible() ? menu_.data() : nullptr; }

void NewSessionButton::showMenu() {
    if (openMenu()) {
        menu_->close();
        return;
    }
    buildMenu();
    // popup() returns at once and does not wait for a choice, so results arrive through the rows'
    // callbacks. The point is the button's lower left corner.
    menu_->popup(mapToGlobal(QPoint(0, height())));
}

void NewSessionButton::buildMenu() {
    // The old menu may still have events under way, so its deletion waits for the event loop.
    // menu_ points to the new one from here on.
    if (menu_) menu_->deleteLater();
    auto* menu = new KeepOpenMenu(this);
    menu_ = menu;
    // A press on the button while the menu is open only closes it.
    menu->setAttribute(Qt::WA_NoMouseReplay);
    const theme::ColorScheme& s = uiTheme().scheme;
    menu->setStyleSheet(QStringLiteral("QMenu{background-color:%1;border:1px solid %2;border-radius:4px;"
                                       "padding:4px 0;}")
                            .arg(rgba(s.surfaceContainerHighest).name(QColor::HexArgb),
                                 rgba(s.outline).name(QColor::HexArgb)));

    header_ = new MenuHeader(t().newSession());
    header_->setObjectName(QStringLiteral("menuHeader"));
    // A disabled action keeps the header from being chosen or highlighted like an entry.
    rowAction(menu, header_)->setEnabled(false);
    menu->addSeparator();

    // These pointers belong to the previous menu. They are cleared first so that refresh() cannot
    // reach its entries when the new menu has no location submenu.
    locationMenu_ = nullptr;
    targetActions_.clear();
    if (targets_.size() > 1) {
        locationMenu_ = new KeepOpenMenu(menu);
        locationMenu_->setObjectName(QStringLiteral("locationMenu"));
        locationMenu_->setIcon(QIcon(glyphPixmap(Glyph::Place, 14, rgba(s.onSurface), devicePixelRatioF())));
        locationMenu_->setFont(sized(12));
        for (const SessionTarget& target : targets_) {
            QAction* a = locationMenu_->addAction(target.name);
            a->setCheckable(true);
            a->setProperty(kKeepOpen, true);
            // The id is captured by value, since the callback runs long after the loop's target
            // has gone out of scope.
            QObject::connect(a, &QAction::triggered, this, [this, id = target.id] { chooseTarget(id); });
            // Actions are added in the order of targets_, and refresh() relies on this to match
            // them by index.
            targetActions_ << a;
        }
        menu->addMenu(locationMenu_);
    }

    // The row runs its callback directly and does not trigger its action, which is why a flip
    // leaves the menu open.
    toggleRow_ = new ApprovalToggleRow([this] { toggleSkip(); });
    rowAction(menu, toggleRow_);
    menu->addSeparator();

    agentRows_.clear();
    for (const platform::AgentChoice& choice : platform::agentChoices()) {
        auto* row = new AgentRow(choice, [this, choice] { create(choice); });
        agentRows_ << row;
        rowAction(menu, row);
    }
    // The rows above were made without their state; this fills in the header's detail, the check
    // marks, the toggle and the tags before the menu is shown.
    refresh();
}

// Needs a built menu, since header_ and toggleRow_ are used without a check. It is reached from
// buildMenu() or from callbacks of that menu's entries.
void NewSessionButton::refresh() {
    const auto target = currentTarget();
    header_->setDetail(workingDirectory(), t().noWorkspaceSelected());
    if (locationMenu_) {
        locationMenu_->setTitle(t().locationPrefix() + (target ? target->name : t().notSelected()));
        // A checkable action flips its own mark when triggered, so choosing the current target
        // again would clear it. Setting each mark anew leaves exactly the current target checked.
        for (qsizetype i = 0; i < targetActions_.size(); ++i)
            targetActions_[i]->setChecked(target && targets_[i].id == target->id);
    }
    toggleRow_->setOn(skip_);
    for (AgentRow* row : agentRows_) row->setSkipApprovals(skip_);
}

void NewSessionButton::chooseTarget(const QString& id) {
    chosenId_ = id;
    refresh();
}

void NewSessionButton::toggleSkip() {
    skip_ = !skip_;
    skipToggled_ = true;
    refresh();
}

// The folder and the toggle are read before the menu closes, and the callback runs after it, so
// the callback never works under an open menu. Closing only hides the menu, so choice, which lives
// in the row's callback, is still valid when passed on.
void NewSessionButton::create(const platform::AgentChoice& choice) {
    const std::optional<QString> cwd = workingDirectory();
    const bool skip = skip_;
    if (menu_) menu_->close();
    if (onCreate_) onCreate_(choice, cwd, skip);
}

}  // namespace vk::widgets
