/*
 * Builds two placeholder panes: a start page with one button per agent, and a note asking for a
 * workspace. The start page holds two columns, one for having a workspace and one for having none;
 * both are built once and setWorkspace swaps which is visible. A button hands its agent to the
 * callback given at construction. Texts and colours are set by retranslate and restyle, which run
 * again when the language or palette changes, while the button grid is worked out anew on each
 * resize.
 */
#include "screens/home/empty_pane.h"

#include <algorithm>

#include <QtCore/QEvent>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include "l10n/app_localizations.h"
#include "theme/fonts.h"
#include "widgets/agent_icon.h"
#include "widgets/glyphs.h"
#include "widgets/ui_theme.h"

namespace vk::screens {
namespace {

constexpr int kNoteIconSize = 40;
constexpr int kButtonSpacing = 8;

const l10n::AppLocalizations& t() { return l10n::appL10n(); }
const theme::ColorScheme& scheme() { return widgets::uiTheme().scheme; }

QLabel* centred(QLabel* label) {
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    // Without this QLabel guesses the format, and a workspace name such as "<b>x</b>" would be
    // shown as markup.
    label->setTextFormat(Qt::PlainText);
    return label;
}

// Changes a copy of the label's palette and sets it back, so the other colour roles stay as they
// were.
void setTone(QLabel* label, QRgb color) {
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, QColor::fromRgba(color));
    label->setPalette(p);
}

void setPixelSize(QLabel* label, int size, bool bold = false) {
    QFont f = label->font();
    f.setPixelSize(size);
    f.setWeight(bold ? QFont::Bold : QFont::Normal);
    label->setFont(f);
}

}  // namespace

EmptyPane::EmptyPane(std::function<void(const platform::AgentChoice&)> start, QWidget* parent)
    : QWidget(parent), start_(std::move(start)) {
    setObjectName(QStringLiteral("emptyPane"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(24, 24, 24, 24);
    outer->addStretch(1);

    // Made without a parent; adding it to the outer layout gives it to this pane, which then owns
    // it. The other column and the buttons get their parents the same way.
    none_ = new QWidget;
    auto* noneColumn = new QVBoxLayout(none_);
    noneColumn->setSpacing(12);
    noneIcon_ = centred(new QLabel);
    noneText_ = centred(new QLabel);
    noneText_->setObjectName(QStringLiteral("note"));
    noneColumn->addWidget(noneIcon_);
    noneColumn->addWidget(noneText_);
    outer->addWidget(none_);

    some_ = new QWidget;
    auto* column = new QVBoxLayout(some_);
    column->setSpacing(6);
    name_ = centred(new QLabel);
    name_->setObjectName(QStringLiteral("workspaceName"));
    branch_ = centred(new QLabel);
    branch_->setObjectName(QStringLiteral("branch"));
    path_ = centred(new QLabel);
    path_->setObjectName(QStringLiteral("path"));
    path_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // A path has no place to wrap: a long one is cut at the sides rather
    // than widening the centre, and its tooltip has it whole.
    path_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    line_ = centred(new QLabel);
    line_->setObjectName(QStringLiteral("startLine"));
    column->addWidget(name_);
    column->addWidget(branch_);
    column->addWidget(path_);
    column->addSpacing(14);
    column->addWidget(line_);
    column->addSpacing(4);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    buttonGrid_ = new QGridLayout;
    buttonGrid_->setSpacing(kButtonSpacing);
    row->addLayout(buttonGrid_);
    // The buttons are kept in the order of agentChoices, and restyle relies on that to match icons
    // to buttons by index.
    for (const platform::AgentChoice& choice : platform::agentChoices()) {
        auto* button = new QPushButton(choice.label);
        button->setObjectName(QStringLiteral("agent"));
        button->setProperty("filled", true);
        button->setCursor(Qt::PointingHandCursor);
        button->setIconSize(QSize(16, 16));
        // Each button holds its own copy of the choice, so a later click does not depend on the
        // loop's reference.
        connect(button, &QPushButton::clicked, this, [this, choice] { start_(choice); });
        buttons_.append(button);
    }
    row->addStretch(1);
    column->addLayout(row);
    outer->addWidget(some_);
    outer->addStretch(1);

    // Has to follow the adding of both columns: showing a widget that has no parent opens it as a
    // window. The icons from restyle count towards the buttons' size hints, so placing comes last.
    setWorkspace(std::nullopt);
    restyle();
    placeButtons();
}

void EmptyPane::placeButtons() {
    // All in one row where they fit, else two by two, else one above the
    // other: a narrow centre keeps every button whole.
    const int room = contentsRect().width() - layout()->contentsMargins().left() - layout()->contentsMargins().right();
    // The total counts one spacing too many, taken off again below. Buttons 100, 120 and 110 wide
    // give 354, so one row needs 346; with room for 300 that fails, but two columns need 2 * 120 +
    // 8 = 248 and fit. With room for 200 they are stacked in one column.
    int total = 0, widest = 0;
    for (QPushButton* b : buttons_) {
        total += b->sizeHint().width() + kButtonSpacing;
        widest = std::max(widest, b->sizeHint().width());
    }
    int columns = int(buttons_.size());
    if (total - kButtonSpacing > room) columns = 2 * widest + kButtonSpacing <= room ? 2 : 1;
    // Most resizes leave the number of columns alone, and the grid is then not touched.
    if (columns == buttonColumns_) return;
    buttonColumns_ = columns;
    // Taking a button out of the grid does not delete it. All leave first, so none keeps an old
    // cell; with two columns, the button at index 3 then goes to row 1, column 1.
    for (QPushButton* b : buttons_) buttonGrid_->removeWidget(b);
    for (qsizetype i = 0; i < buttons_.size(); ++i)
        buttonGrid_->addWidget(buttons_[i], int(i) / columns, int(i) % columns);
}

void EmptyPane::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeButtons();
}

// Without a workspace only the columns are swapped: the name, branch and path labels keep their
// last texts out of sight, and nameText and pathText still return them.
void EmptyPane::setWorkspace(const std::optional<net::Workspace>& workspace) {
    workspace_ = workspace;
    none_->setVisible(!workspace);
    some_->setVisible(workspace.has_value());
    if (workspace) {
        name_->setText(workspace->name);
        branch_->setText(workspace->branch.value_or(QString()));
        branch_->setVisible(workspace->branch.has_value() && !workspace->branch->isEmpty());
        path_->setText(workspace->path);
        path_->setToolTip(workspace->path);
    }
    retranslate();
}

QString EmptyPane::noteText() const { return noneText_->text(); }
QString EmptyPane::nameText() const { return name_->text(); }
// isHidden tells whether the label itself was hidden by setWorkspace; isVisible would also be
// false whenever the whole pane is not on screen.
QString EmptyPane::branchText() const { return branch_->isHidden() ? QString() : branch_->text(); }
QString EmptyPane::pathText() const { return path_->text(); }

void EmptyPane::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) retranslate();
    // restyle sets palettes on the child labels and not on this pane, so it does not bring about
    // another change event here.
    if (event->type() == QEvent::PaletteChange) restyle();
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        // New fonts or styles change the size hints. Zero matches no real column count, so the
        // buttons are placed again even when the count comes out the same.
        buttonColumns_ = 0;
        placeButtons();
    }
}

void EmptyPane::retranslate() {
    noneText_->setText(t().pick("左の一覧からワークスペースを選んでください", "Pick a workspace from the list on the left"));
    line_->setText(t().pick("このワークスペースでセッションを作る", "Start a session in this workspace"));
}

void EmptyPane::restyle() {
    const theme::ColorScheme& s = scheme();
    noneIcon_->setPixmap(widgets::glyphPixmap(widgets::Glyph::FolderOpen, kNoteIconSize,
                                              QColor::fromRgba(s.onSurfaceVariant), devicePixelRatioF()));
    setTone(noneText_, s.onSurfaceVariant);
    setPixelSize(noneText_, 13);
    setTone(name_, s.onSurface);
    setPixelSize(name_, 16, true);
    setTone(branch_, s.onSurfaceVariant);
    setPixelSize(branch_, 11);
    setTone(path_, s.onSurfaceVariant);
    QFont mono = theme::terminalFont(QString(), 11);
    path_->setFont(mono);
    setTone(line_, s.onSurface);
    setPixelSize(line_, 13);
    // In the colour of the button's text, which its style sheet sets.
    const QList<platform::AgentChoice>& choices = platform::agentChoices();
    for (qsizetype i = 0; i < buttons_.size(); ++i) {
        // The style sheet's colour reaches the palette only once the button is polished; read
        // earlier, it could be the default one.
        buttons_[i]->ensurePolished();
        const QColor color = buttons_[i]->palette().color(QPalette::ButtonText);
        buttons_[i]->setIcon(QIcon(widgets::agentIconPixmap(choices[i].program(), 16, color, devicePixelRatioF())));
    }
}

NoWorkspaceNote::NoWorkspaceNote(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("noWorkspace"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(10);
    column->addStretch(1);
    icon_ = centred(new QLabel);
    text_ = centred(new QLabel);
    text_->setObjectName(QStringLiteral("note"));
    column->addWidget(icon_);
    column->addWidget(text_);
    column->addStretch(1);
    retranslate();
}

QString NoWorkspaceNote::text() const { return text_->text(); }

void NoWorkspaceNote::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::PaletteChange) retranslate();
}

// Sets the icon and the colours as well as the text, so this one call completes the constructor
// and answers both change events.
void NoWorkspaceNote::retranslate() {
    const theme::ColorScheme& s = scheme();
    icon_->setPixmap(
        widgets::glyphPixmap(widgets::Glyph::Folder, 32, QColor::fromRgba(s.onSurfaceVariant), devicePixelRatioF()));
    text_->setText(t().pick("ワークスペースを選ぶと\nここにファイルが並びます",
                            "Pick a workspace and its files\nwill be listed here"));
    setTone(text_, s.onSurfaceVariant);
    setPixelSize(text_, 12);
}

}  // namespace vk::screens
