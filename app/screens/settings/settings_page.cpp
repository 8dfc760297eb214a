/*
 * Builds the settings page and holds a draft of the configuration: members keep the choices, while
 * the address and the token live in their text fields. The constructor builds the widgets first,
 * then fills in values, texts and colours, since those steps work on widgets that must exist. A
 * choice made by the user updates its member and then saves the whole draft; a slider being
 * dragged just applies it and saves on release. showValues() carries the members back to the
 * controls without causing another save. A change of language or palette reruns the text or colour
 * step on the same widgets.
 */
#include "screens/settings/settings_page.h"

#include <algorithm>
#include <cmath>

#include <QtCore/QCoreApplication>
#include <QtCore/QEvent>
#include <QtGui/QFontDatabase>
#include <QtWidgets/QButtonGroup>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QSlider>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include "config/server_address.h"
#include "config/settings.h"
#include "config/token_store.h"
#include "l10n/app_localizations.h"
#include "platform/window_title_area.h"
#include "screens/settings/preset_tile.h"
#include "screens/settings/settings_controls.h"
#include "screens/settings/terminal_preview.h"
#include "theme/app_palette.h"
#include "theme/app_theme.h"
#include "theme/fonts.h"
#include "theme/terminal_themes.h"
#include "theme/theme_labels.h"
#include "widgets/glyphs.h"
#include "widgets/ui_theme.h"

namespace vk::screens {
namespace {

using Tone = ToneLabel::Tone;

// Asked for at each use instead of being kept, so that retranslate() gets the texts of the
// language in force.
const l10n::AppLocalizations& t() { return l10n::appL10n(); }

constexpr int kContentWidth = 760;
constexpr char kExampleHost[] = "workstation.tailnet.ts.net";

// The font drop-down: the stored family and its label.
struct FontChoice {
    // UTF-8; the empty name stands for the default font and is what gets stored for it.
    const char* family;
    const char* ja;
    const char* en;
};
// The order here is the order in the drop-down. The default is skipped when the list is filled, as
// fontFamilies() has already put the empty name first.
constexpr FontChoice kFonts[] = {
    {"", "既定（等幅）", "Default (monospace)"},
    {"Menlo", "Menlo", "Menlo"},
    {"Monaco", "Monaco", "Monaco"},
    {"Courier New", "Courier New", "Courier New"},
    {"Hiragino Sans", "ヒラギノ角ゴ", "Hiragino Sans"},
};

// The entries of the font drop-down: the default, the names above that are
// installed, every other installed fixed-pitch family, and the stored family
// when none of these is it (so the drop-down still shows the choice).
QStringList fontFamilies(const QString& stored) {
    QStringList families{QString()};
    for (const FontChoice& f : kFonts)
        if (*f.family && QFontDatabase::hasFamily(QString::fromUtf8(f.family)))
            families.append(QString::fromUtf8(f.family));
    // Sorted apart from the names above, so those stay on top in their own order and the rest
    // follow alphabetically.
    QStringList others = theme::installedFixedPitchFamilies();
    others.sort(Qt::CaseInsensitive);
    // Case is ignored, so a family that is in both lists appears once.
    for (const QString& f : others)
        if (!families.contains(f, Qt::CaseInsensitive)) families.append(f);
    // Compared exactly, unlike above: showValues() looks the stored string up with findData(),
    // which minds the case. A stored "menlo" beside a listed "Menlo" therefore gets an entry of
    // its own.
    if (!families.contains(stored)) families.append(stored);
    return families;
}

// A family outside the table is shown under its own name.
QString fontLabel(const QString& family) {
    for (const FontChoice& f : kFonts)
        if (family == QString::fromUtf8(f.family)) return t().pick(f.ja, f.en);
    return family;
}

QColor rgb(QRgb c) { return QColor::fromRgba(c); }

// The slider holds whole sizes: 12.5 becomes 13, then is clamped to the slider's range. This
// affects what the slider shows, not the value kept in fontSize_.
int fontSizeStep(double size) { return std::clamp(static_cast<int>(std::lround(size)), SettingsPage::kFontSizeMin, SettingsPage::kFontSizeMax); }
// Counts steps of 0.05 from the lowest height: a height 0.20 above it is step 4. Rounding is
// needed because the division can give slightly less than 4, which a plain cast would cut to 3.
int lineHeightStep(double height) {
    return std::clamp(static_cast<int>(std::lround((height - SettingsPage::kLineHeightMin) / 0.05)), 0,
                      SettingsPage::kLineHeightSteps);
}
// Two decimals exactly, so the stored value reads as the label shows it.
double lineHeightOf(int step) { return std::round((SettingsPage::kLineHeightMin + step * 0.05) * 100) / 100; }

// A control in the title bar that a double-click does not zoom through.
QWidget* noZoom(QWidget* control) { return new platform::WindowTitleArea(control, false); }

// Returns the group and hands its layout back through column, so the caller can fill it. The group
// has no parent until the caller puts it in a layout.
QWidget* fieldGroup(QVBoxLayout*& column) {
    auto* group = new QWidget;
    column = new QVBoxLayout(group);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    return group;
}

}  // namespace

// Keeps the wheel of a control the user has not focused for the page: a
// slider or drop-down passing under the pointer while the page scrolls must
// not change (and store) a setting.
class SettingsPage::WheelToPage : public QObject {
public:
    // The scroll area is the parent, so the filter is deleted with it and page_ stays valid for
    // the filter's life.
    explicit WheelToPage(QScrollArea* page) : QObject(page), page_(page) {}

    void guard(QWidget* control) {
        control->setFocusPolicy(Qt::StrongFocus);  // a wheel turn does not focus it
        control->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // False lets the event go on to the control; just the wheel is of interest here.
        if (event->type() != QEvent::Wheel) return false;
        auto* control = qobject_cast<QWidget*>(watched);
        // A focused control keeps its wheel, so its value can still be turned on purpose.
        if (!control || control->hasFocus()) return false;
        // Sent to the viewport, where the scroll area takes it as its own wheel turn. Returning
        // true then keeps it from the control.
        QCoreApplication::sendEvent(page_->viewport(), event);
        return true;
    }

private:
    QScrollArea* page_;
};

// Passes the current configuration on, so that the member initialisers of the other constructor
// read from a single one.
SettingsPage::SettingsPage(config::Settings& settings, bool firstRun, QWidget* parent)
    : SettingsPage(settings, settings.current(), firstRun, parent) {}

SettingsPage::SettingsPage(config::Settings& settings, const config::AppConfig& c, bool firstRun, QWidget* parent)
    : QWidget(parent),
      fontSize_(c.fontSize),
      lineHeight_(c.lineHeight),
      fontFamily_(c.fontFamily),
      themeId_(c.terminalThemeId),
      appThemeId_(c.appThemeId),
      themeMode_(c.appThemeMode),
      density_(c.uiDensity),
      locale_(c.locale),
      backend_(c.terminalBackend),
      yoloAgents_(c.yoloAgents),
      notifyIdle_(c.notifyOnIdle),
      notifyExit_(c.notifyOnExit),
      settings_(settings),
      firstRun_(firstRun) {
    setObjectName(QStringLiteral("settingsPage"));
    // Has to come before the steps below, which use the widgets it makes. It relies in turn on the
    // members set above: firstRun_ decides which parts exist, and fontFamily_ must be among the
    // fonts listed.
    build();
    // Fires textChanged, which is already connected, so the clear-text warning is worked out for
    // the stored address here.
    url_->setText(c.serverUrl);
    token_->setText(c.token);
    showValues();
    retranslate();
    restyle();
    // Where the token is kept may be known or different after storing, so the line about it is
    // written again.
    connect(&settings_, &config::Settings::stored, this, [this] { showTokenPlace(); });
}

void SettingsPage::setOnBack(std::function<void()> onBack) {
    onBack_ = std::move(onBack);
    // The parent is the wrapper from noZoom(); hiding it, not just the button, frees its place in
    // the bar. An empty callback hides the button again, and a first run has no way back at all.
    back_->parentWidget()->setVisible(!firstRun_ && onBack_);
}

// Gathers the whole configuration, so whichever control causes a save, the address and token typed
// so far go along. It starts from a default AppConfig: a setting added to the page must be copied
// here too, or the draft carries its default. Spaces around the address and the token are dropped.
config::AppConfig SettingsPage::draft() const {
    config::AppConfig c;
    c.serverUrl = url_->text().trimmed();
    c.token = token_->text().trimmed();
    c.fontSize = fontSize_;
    c.fontFamily = fontFamily_;
    c.lineHeight = lineHeight_;
    c.terminalThemeId = themeId_;
    c.appThemeId = appThemeId_;
    c.appThemeMode = themeMode_;
    c.uiDensity = density_;
    c.locale = locale_;
    c.terminalBackend = backend_;
    c.yoloAgents = yoloAgents_;
    c.notifyOnIdle = notifyIdle_;
    c.notifyOnExit = notifyExit_;
    return c;
}

// For the steps of a slider drag; the release then calls persist().
void SettingsPage::apply() { settings_.apply(draft()); }

// For a finished choice: a click, a key or wheel step, the end of a drag, or the save buttons.
void SettingsPage::persist() { settings_.save(draft()); }

void SettingsPage::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Both steps change just texts and colours of widgets that exist, so typed text and choices
    // stay as they are.
    if (event->type() == QEvent::LanguageChange) retranslate();
    if (event->type() == QEvent::PaletteChange) restyle();
}

// What the controls do not draw from the theme themselves.
void SettingsPage::restyle() {
    const theme::ColorScheme& s = widgets::uiTheme().scheme;
    // The glyph is a picture in a fixed colour, so a new palette needs a new one. The pixel ratio
    // keeps it sharp on dense screens.
    back_->setIcon(widgets::glyphPixmap(widgets::Glyph::Back, 16, rgb(s.onSurfaceVariant), devicePixelRatioF()));
    // The line is built on first run alone, hence the test.
    if (examplesLine_) examplesLine_->setStyleSheet(QStringLiteral("color:%1;").arg(rgb(s.outlineVariant).name()));
}

// The title stays empty until retranslate() gives it a text by its position in sectionTitles_. A
// section added or moved in build() needs the same change in the list there.
void SettingsPage::addSection(QVBoxLayout* column) {
    auto* title = new ToneLabel(QString(), Tone::Accent, 12, true);
    title->setContentsMargins(0, 18, 0, 4);
    sectionTitles_.append(title);
    column->addWidget(title);
}

// The sections in the order of their titles in retranslate().
void SettingsPage::build() {
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    page->addWidget(buildAppBar());
    auto* scroll = new QScrollArea;
    QVBoxLayout* column = buildScrollColumn(scroll);
    page->addWidget(scroll, 1);
    // Owned by the scroll area. It must exist before buildTerminal(), which registers its sliders
    // and drop-down with it.
    auto* wheel = new WheelToPage(scroll);

    // The welcome and the examples add no section title, so the positions of the titles are the
    // same with and without them.
    if (firstRun_) buildWelcome(column);
    buildConnection(column);
    buildLanguage(column);
    buildAppearance(column);
    buildAgents(column);
    buildNotifications(column);
    buildTerminal(column, *wheel);
    buildPreview(column);
    buildTerminalColors(column);
    if (firstRun_) buildExamples(column);
    // Takes up the spare height, so a tall window does not pull the sections apart.
    column->addStretch();
}

// The app bar: a double-click on its free part zooms the window, not on its
// buttons.
QWidget* SettingsPage::buildAppBar() {
    auto* bar = new QWidget;
    bar->setFixedHeight(theme::AppTheme::kAppBarHeight);
    auto* barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(6, 0, 10, 0);
    barRow->setSpacing(6);
    back_ = new QToolButton;
    back_->setIconSize(QSize(16, 16));
    back_->setObjectName(QStringLiteral("back"));
    connect(back_, &QToolButton::clicked, this, [this] {
        if (onBack_) onBack_();
    });
    barRow->addWidget(noZoom(back_));
    // Hidden until setOnBack() supplies somewhere to go.
    back_->parentWidget()->setVisible(false);
    title_ = new ToneLabel(QString(), Tone::Normal, 14, true);
    title_->setObjectName(QStringLiteral("title"));
    barRow->addSpacing(4);
    barRow->addWidget(title_);
    barRow->addStretch();
    save_ = new QPushButton;
    save_->setObjectName(QStringLiteral("save"));
    connect(save_, &QPushButton::clicked, this, [this] { persist(); });
    barRow->addWidget(noZoom(save_));
    // On first run the button under the connection fields takes its place.
    save_->parentWidget()->setVisible(!firstRun_);
    return new platform::WindowTitleArea(bar, true);
}

// The page's scrolling body: a centred column of at most kContentWidth.
QVBoxLayout* SettingsPage::buildScrollColumn(QScrollArea* scroll) {
    scroll->setObjectName(QStringLiteral("settingsScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    // The content follows the width of the viewport, so long texts wrap. With the horizontal bar
    // off there is no other way to reach what lies beyond the right edge.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* outer = new QWidget;
    auto* centre = new QHBoxLayout(outer);
    centre->setContentsMargins(20, 8, 20, 24);
    auto* body = new QWidget;
    // With a viewport 1000 wide, the margins leave 960; the body takes 760 of it and the other 200
    // stay free at its sides.
    body->setMaximumWidth(kContentWidth);
    centre->addWidget(body);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    // The scroll area takes ownership. The layout is already in place, as QScrollArea needs it to
    // be when the widget is set.
    scroll->setWidget(outer);
    return column;
}

// These labels exist on first run alone, so code that touches them has to test firstRun_, as
// retranslate() does.
void SettingsPage::buildWelcome(QVBoxLayout* column) {
    welcome_ = new ToneLabel(QString(), Tone::Normal, 18, true);
    welcome_->setContentsMargins(0, 12, 0, 0);
    welcomeLine_ = new ToneLabel(QString(), Tone::Muted, 13);
    welcomeLine_->setWordWrap(true);
    column->addWidget(welcome_);
    column->addWidget(welcomeLine_);
}

// The server address and the token, with "Save and connect" on first run.
void SettingsPage::buildConnection(QVBoxLayout* column) {
    addSection(column);
    buildServerField(column);
    buildTokenField(column);
    // Past this point the button's pointer is set on first run alone; otherwise saving by hand is
    // done from the app bar.
    if (!firstRun_) return;
    saveAndConnect_ = new QPushButton;
    saveAndConnect_->setObjectName(QStringLiteral("saveAndConnect"));
    saveAndConnect_->setProperty("filled", true);
    // The same step as the app bar's button: the page saves the draft and opens no connection
    // itself.
    connect(saveAndConnect_, &QPushButton::clicked, this, [this] { persist(); });
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 6, 0, 0);
    row->addWidget(saveAndConnect_);
    row->addStretch();
    column->addLayout(row);
}

void SettingsPage::buildServerField(QVBoxLayout* column) {
    QVBoxLayout* f = nullptr;
    // fieldGroup() sets f, so it has to run before anything is added to f below.
    column->addWidget(fieldGroup(f));
    serverLabel_ = new ToneLabel(QString(), Tone::Normal, 12);
    url_ = new QLineEdit;
    url_->setObjectName(QStringLiteral("serverField"));
    url_->setPlaceholderText(QStringLiteral("127.0.0.1:8787"));
    // Keeps an input method from capitalising or completing an address, which has to be entered
    // letter for letter.
    url_->setInputMethodHints(Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText | Qt::ImhUrlCharactersOnly);
    serverHelp_ = new ToneLabel(QString(), Tone::Muted, 11);
    serverHelp_->setWordWrap(true);
    // Its text and whether it shows are up to showClearTextWarning().
    clearTextWarning_ = new ToneLabel(QString(), Tone::Error, 11);
    clearTextWarning_->setObjectName(QStringLiteral("clearTextWarning"));
    clearTextWarning_->setWordWrap(true);
    f->addWidget(serverLabel_);
    f->addWidget(url_);
    f->addWidget(serverHelp_);
    f->addWidget(clearTextWarning_);
    // Typing changes nothing outside the screen; the warning is the screen's
    // own.
    connect(url_, &QLineEdit::textChanged, this, [this] { showClearTextWarning(); });
}

void SettingsPage::buildTokenField(QVBoxLayout* column) {
    QVBoxLayout* f = nullptr;
    column->addWidget(fieldGroup(f));
    tokenLabel_ = new ToneLabel(QString(), Tone::Normal, 12);
    token_ = new QLineEdit;
    token_->setObjectName(QStringLiteral("tokenField"));
    // Masked, never copied or dragged out, kept from input-method learning.
    token_->setEchoMode(QLineEdit::Password);
    token_->setStyleSheet(QStringLiteral("QLineEdit{lineedit-password-character:8226;}"));
    token_->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoAutoUppercase |
                                Qt::ImhNoPredictiveText);
    tokenHelp_ = new ToneLabel(QString(), Tone::Muted, 11);
    tokenHelp_->setWordWrap(true);
    // Filled by showTokenPlace(), at the start and again after each store.
    tokenPlace_ = new ToneLabel(QString(), Tone::Muted, 11);
    tokenPlace_->setObjectName(QStringLiteral("tokenPlace"));
    tokenPlace_->setWordWrap(true);
    tokenPlace_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    f->addWidget(tokenLabel_);
    f->addWidget(token_);
    f->addWidget(tokenHelp_);
    f->addWidget(tokenPlace_);
}

void SettingsPage::buildLanguage(QVBoxLayout* column) {
    addSection(column);
    language_ = new SegmentedChoice(3, [this](int i) {
        // The button's index is the enum's value, so the order of AppLocale, the count of 3 and
        // the labels in retranslate() must agree. The same goes for light/dark and density below.
        locale_ = static_cast<config::AppLocale>(i);
        persist();
    });
    language_->setObjectName(QStringLiteral("language"));
    column->addWidget(language_);
}

// The palette tiles, light/dark, density and the terminal rendering.
void SettingsPage::buildAppearance(QVBoxLayout* column) {
    addSection(column);
    paletteLabel_ = new ToneLabel(QString(), Tone::Normal, 12);
    column->addWidget(paletteLabel_);
    // One tile per preset, in table order. retranslate() finds a tile's preset by the same index,
    // so skipping or sorting tiles here would give them the wrong names.
    for (const theme::AppThemePreset& preset : theme::kAppThemePresets) {
        auto* tile = new PresetTile(QLatin1String(preset.id));
        tile->setObjectName(QStringLiteral("appTheme:") + tile->presetId());
        // The swatch shows the dark palette whichever mode is chosen, so tiles do not change with
        // light/dark.
        const theme::AppPalette& dark = preset.dark;
        tile->setSwatch(rgb(dark.surface),
                        {rgb(dark.surface), rgb(dark.lowSurface), rgb(dark.raisedSurface), rgb(dark.accent)});
        appTiles_.append(tile);
    }
    // The grid writes the id of a clicked tile straight into appThemeId_.
    column->addLayout(tileGrid(appTiles_, 2, &appThemeId_));
    themeModeLabel_ = new ToneLabel(QString(), Tone::Normal, 12);
    themeModeChoice_ = new SegmentedChoice(3, [this](int i) {
        themeMode_ = static_cast<config::AppThemeMode>(i);
        persist();
    });
    themeModeChoice_->setObjectName(QStringLiteral("themeMode"));
    densityLabel_ = new ToneLabel(QString(), Tone::Normal, 12);
    densityChoice_ = new SegmentedChoice(2, [this](int i) {
        density_ = static_cast<config::UiDensity>(i);
        persist();
    });
    densityChoice_->setObjectName(QStringLiteral("density"));
    // Makes the label and the two rows that the list below adds, so it has to run before it.
    buildRendering();
    // The casts give the list one element type; the loop cannot deduce it from mixed pointer
    // types.
    for (QWidget* w :
         {static_cast<QWidget*>(themeModeLabel_), static_cast<QWidget*>(themeModeChoice_),
          static_cast<QWidget*>(densityLabel_), static_cast<QWidget*>(densityChoice_),
          static_cast<QWidget*>(backendLabel_), static_cast<QWidget*>(xterm_), static_cast<QWidget*>(grid_)})
        column->addWidget(w);
    themeModeLabel_->setContentsMargins(0, 8, 0, 0);
    densityLabel_->setContentsMargins(0, 8, 0, 0);
    backendLabel_->setContentsMargins(0, 8, 0, 0);
}

// The two rendering choices, one radio group; the appearance section lays
// them out.
void SettingsPage::buildRendering() {
    backendLabel_ = new ToneLabel(QString(), Tone::Normal, 12);
    xterm_ = new RadioRow;
    xterm_->setObjectName(QStringLiteral("backend:xterm"));
    grid_ = new RadioRow;
    grid_->setObjectName(QStringLiteral("backend:grid"));
    // Radio buttons exclude each other by themselves just among siblings. These sit in two
    // separate rows, so the group does it.
    auto* backends = new QButtonGroup(this);
    backends->addButton(xterm_->radio(), static_cast<int>(config::TerminalBackend::Xterm));
    backends->addButton(grid_->radio(), static_cast<int>(config::TerminalBackend::Grid));
    connect(backends, &QButtonGroup::idToggled, this, [this](int id, bool on) {
        // A switch from Xterm to Grid is reported twice, as Xterm off and Grid on; the first is
        // dropped here, so there is one save. The second test drops a report of the value already
        // held, as when showValues() checks the radio for backend_.
        if (!on || static_cast<config::TerminalBackend>(id) == backend_) return;
        backend_ = static_cast<config::TerminalBackend>(id);
        persist();
    });
}

void SettingsPage::buildAgents(QVBoxLayout* column) {
    addSection(column);
    // Runs when the user flips the switch. SwitchRow::setOn(), used by showValues(), keeps quiet,
    // so showing the value does not save it.
    yolo_ = new SwitchRow([this](bool on) {
        yoloAgents_ = on;
        persist();
    });
    yolo_->setObjectName(QStringLiteral("yoloAgents"));
    column->addWidget(yolo_);
}

void SettingsPage::buildNotifications(QVBoxLayout* column) {
    addSection(column);
    // Each of the two rows writes its own member, and either one saves the whole draft.
    notifyIdleRow_ = new SwitchRow([this](bool on) {
        notifyIdle_ = on;
        persist();
    });
    notifyIdleRow_->setObjectName(QStringLiteral("notifyOnIdle"));
    notifyExitRow_ = new SwitchRow([this](bool on) {
        notifyExit_ = on;
        persist();
    });
    notifyExitRow_->setObjectName(QStringLiteral("notifyOnExit"));
    column->addWidget(notifyIdleRow_);
    column->addWidget(notifyExitRow_);
}

// Font size, line height and font; the wheel of each reaches them only once
// focused.
void SettingsPage::buildTerminal(QVBoxLayout* column, WheelToPage& wheel) {
    addSection(column);
    fontSizeSlider_ = sliderRow(column, fontSizeLabel_, fontSizeValue_, "fontSize", kFontSizeMin, kFontSizeMax);
    wheel.guard(fontSizeSlider_);
    // QSlider knows whole numbers alone, so it counts steps from 0; lineHeightOf() and
    // lineHeightStep() convert to and from the height.
    lineHeightSlider_ = sliderRow(column, lineHeightLabel_, lineHeightValue_, "lineHeight", 0, kLineHeightSteps);
    wheel.guard(lineHeightSlider_);
    // Connected after sliderRow() has set the range. Setting a range can move the value, and that
    // move would otherwise overwrite the stored size and save it.
    connect(fontSizeSlider_, &QSlider::valueChanged, this, [this](int v) { fontSizeMoved(v); });
    connect(lineHeightSlider_, &QSlider::valueChanged, this, [this](int v) { lineHeightMoved(v); });
    // While dragging, the moves are just applied; this saves the final value once.
    connect(fontSizeSlider_, &QSlider::sliderReleased, this, [this] { persist(); });
    connect(lineHeightSlider_, &QSlider::sliderReleased, this, [this] { persist(); });
    fontLabel_ = new ToneLabel(QString(), Tone::Normal, 12);
    fontLabel_->setContentsMargins(0, 6, 0, 0);
    font_ = new QComboBox;
    font_->setObjectName(QStringLiteral("fontFamily"));
    wheel.guard(font_);
    // The family is the item's data and its text is left empty. retranslate() writes the label, so
    // the stored name does not depend on the language.
    for (const QString& family : fontFamilies(fontFamily_)) font_->addItem(QString(), family);
    // activated comes from the user's choice alone, so setCurrentIndex() in showValues() does not
    // end up here.
    connect(font_, &QComboBox::activated, this, [this](int index) {
        fontFamily_ = font_->itemData(index).toString();
        showValues();
        persist();
    });
    auto* fontRow = new QHBoxLayout;
    fontRow->addWidget(font_);
    // Keeps the drop-down at its own width instead of the full column.
    fontRow->addStretch();
    column->addWidget(fontLabel_);
    column->addLayout(fontRow);
}

// A label with the value at its right, and the slider under them.
QSlider* SettingsPage::sliderRow(QVBoxLayout* column, ToneLabel*& label, ToneLabel*& value, const char* name, int min,
                                 int max) {
    auto* row = new QHBoxLayout;
    // label and value are references to the caller's members, so the new labels are kept there for
    // retranslate() and showValues().
    label = new ToneLabel(QString(), Tone::Normal, 12);
    value = new ToneLabel(QString(), Tone::Muted, 12);
    // The slider gets the plain name and the label the name with a suffix: "fontSize" and
    // "fontSizeValue".
    value->setObjectName(QLatin1String(name) + QStringLiteral("Value"));
    row->addWidget(label);
    row->addStretch();
    row->addWidget(value);
    column->addLayout(row);
    auto* slider = new QSlider(Qt::Horizontal);
    slider->setObjectName(QLatin1String(name));
    slider->setRange(min, max);
    slider->setSingleStep(1);
    // QSlider's default page step is 10; with 1, a Page key or a click beside the handle moves a
    // single step as well.
    slider->setPageStep(1);
    slider->setTickInterval(1);
    column->addWidget(slider);
    return slider;
}

void SettingsPage::buildPreview(QVBoxLayout* column) {
    addSection(column);
    previewLine_ = new ToneLabel(QString(), Tone::Muted, 12);
    // Starts without the chosen look; showValues() hands it over at the end of each pass.
    preview_ = new TerminalPreview;
    column->addWidget(previewLine_);
    column->addWidget(preview_);
}

void SettingsPage::buildTerminalColors(QVBoxLayout* column) {
    addSection(column);
    // As with the palette tiles, retranslate() matches tile and preset by index, so the order of
    // the table has to be kept.
    for (const theme::TerminalThemePreset& preset : theme::kTerminalThemes) {
        auto* tile = new PresetTile(QLatin1String(preset.id));
        tile->setObjectName(QStringLiteral("terminalTheme:") + tile->presetId());
        const theme::TerminalTheme& c = preset.colors;
        tile->setSwatch(rgb(c.background),
                        {rgb(c.red), rgb(c.green), rgb(c.yellow), rgb(c.blue), rgb(c.magenta), rgb(c.cyan)});
        terminalTiles_.append(tile);
    }
    // Three tiles to a row here; a click writes into themeId_, which the preview reads through
    // showValues().
    column->addLayout(tileGrid(terminalTiles_, 3, &themeId_));
}

// First run: example addresses under a rule at the foot of the page.
void SettingsPage::buildExamples(QVBoxLayout* column) {
    // Its colour comes from restyle().
    examplesLine_ = new QFrame;
    examplesLine_->setFrameShape(QFrame::HLine);
    column->addSpacing(12);
    column->addWidget(examplesLine_);
    auto* examples = new QWidget;
    examples->setObjectName(QStringLiteral("examples"));
    auto* grid = new QGridLayout(examples);
    grid->setContentsMargins(0, 8, 0, 0);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(2);
    examplesTitle_ = new ToneLabel(QString(), Tone::Muted, 11, true);
    grid->addWidget(examplesTitle_, 0, 0, 1, 2);
    const QString host = QLatin1String(kExampleHost);
    // The order is matched by position in retranslate(), which names exampleLabels_ 0, 1 and 2.
    const QStringList addresses{QStringLiteral("127.0.0.1:8787"), host, QStringLiteral("https://") + host};
    // The labels in one column, so their colons line up.
    for (int i = 0; i < addresses.size(); ++i) {
        auto* label = new ToneLabel(QString(), Tone::Muted, 11);
        auto* address = new ToneLabel(QStringLiteral(": ") + addresses[i], Tone::Muted, 11);
        // Lets the user select an address and copy it into the field above.
        address->setTextInteractionFlags(Qt::TextSelectableByMouse);
        // Row 0 belongs to the title, so address i goes to row i + 1.
        grid->addWidget(label, i + 1, 0);
        grid->addWidget(address, i + 1, 1);
        exampleLabels_.append(label);
    }
    httpsNote_ = new ToneLabel(QString(), Tone::Muted, 11);
    httpsNote_->setContentsMargins(0, 11, 0, 0);
    // Row 4 follows the title and the three addresses; a fourth address would need this row, and
    // the note would have to move down.
    grid->addWidget(httpsNote_, 4, 0, 1, 2);
    // The address column takes the spare width, so the labels stay close to their colons.
    grid->setColumnStretch(1, 1);
    column->addWidget(examples);
}

QGridLayout* SettingsPage::tileGrid(const QList<PresetTile*>& tiles, int columns, QString* chosen) {
    auto* grid = new QGridLayout;
    grid->setSpacing(8);
    for (int i = 0; i < tiles.size(); ++i) {
        // chosen points at a member of this page, and the connection ends with the page, so the
        // pointer holds as long as it is used. The id is copied into the handler.
        connect(tiles[i], &PresetTile::clicked, this, [this, chosen, id = tiles[i]->presetId()] {
            *chosen = id;
            // Moves the selection mark from the old tile to the new one and refreshes the preview
            // before the save.
            showValues();
            persist();
        });
        // Filled row by row: with 2 columns, tile 3 goes to row 1, column 1. The stretch of 1
        // makes the columns share the width equally.
        grid->addWidget(tiles[i], i / columns, i % columns);
        grid->setColumnStretch(i % columns, 1);
    }
    return grid;
}

// Runs once from the constructor and again on each language change, so it has to set texts without
// touching any choice. A text left out here would stay in the old language.
void SettingsPage::retranslate() {
    title_->setText(firstRun_ ? t().pick("接続の設定", "Server connection") : t().pick("設定", "Settings"));
    back_->setToolTip(t().pick("戻る", "Back"));
    save_->setText(t().pick("保存", "Save"));
    // The widgets in this block are built on first run alone.
    if (firstRun_) {
        welcome_->setText(t().pick("velkaro サーバーに接続します。", "Connect to a velkaro server."));
        welcomeLine_->setText(t().pick("サーバーを起動すると表示されるアドレスとトークンを入力してください。",
                                       "Enter the address and token shown when the server starts."));
        saveAndConnect_->setText(t().pick("保存して接続", "Save and connect"));
        examplesTitle_->setText(t().pick("接続先の例", "Example addresses"));
        exampleLabels_[0]->setText(t().pick("ローカル", "Local"));
        exampleLabels_[1]->setText(QStringLiteral("Tailscale"));
        exampleLabels_[2]->setText(t().pick("HTTPS 経由", "Over HTTPS"));
        httpsNote_->setText(
            t().pick("https:// を指定すると wss:// で接続します。", "With https:// the app connects over wss://."));
    }
    // In the order in which build() adds the sections, since titles and texts are paired by index.
    const QStringList sections{
        t().pick("接続", "Connection"),        t().pick("言語", "Language"),
        t().pick("アプリの外観", "Appearance"), t().pick("エージェント", "Agents"),
        t().pick("通知", "Notifications"),      t().pick("ターミナル", "Terminal"),
        t().pick("プレビュー", "Preview"),      t().pick("ターミナルの配色", "Terminal colors"),
    };
    // value() gives an empty text for a title beyond the list, where plain indexing would run past
    // its end.
    for (int i = 0; i < sectionTitles_.size(); ++i) sectionTitles_[i]->setText(sections.value(i));

    serverLabel_->setText(t().pick("サーバー", "Server"));
    serverHelp_->setText(t().pick("ホストとポート。Tailscale 経由ならそのホスト名",
                                  "Host and port. Over Tailscale, use its host name"));
    tokenLabel_->setText(t().pick("トークン", "Token"));
    tokenHelp_->setText(t().pick("サーバー起動時に表示される文字列", "The string shown when the server starts"));
    // These two lines depend on state as well as language, so their own methods choose the text.
    showTokenPlace();
    showClearTextWarning();

    const QString matchSystem = t().pick("システムに合わせる", "Match system");
    // In the order of the enum's values, which the handler gets back as a button index.
    language_->setLabels({matchSystem, t().pick("日本語", "Japanese"), QStringLiteral("English")});
    paletteLabel_->setText(t().pick("系統", "Palette"));
    for (int i = 0; i < appTiles_.size(); ++i) {
        // Tile i was made from preset i in buildAppearance().
        const theme::AppThemePreset& preset = theme::kAppThemePresets[static_cast<std::size_t>(i)];
        appTiles_[i]->setTexts(theme::appThemeLabel(t(), preset), theme::appThemeDescription(t(), preset));
    }
    themeModeLabel_->setText(t().pick("明暗", "Light / dark"));
    themeModeChoice_->setLabels({matchSystem, t().pick("ライト", "Light"), t().pick("ダーク", "Dark")});
    densityLabel_->setText(t().pick("一覧の密度", "List density"));
    densityChoice_->setLabels({t().pick("ゆったり", "Comfortable"), t().pick("詰める", "Compact")});
    backendLabel_->setText(t().pick("描画方式", "Terminal rendering"));
    xterm_->setTexts(t().pick("xterm（既定）", "xterm (default)"),
                     t().pick("クライアントが端末を解釈する。安定", "The client interprets the terminal. Stable"));
    grid_->setTexts(t().pick("グリッド（実験的）", "Grid (experimental)"),
                    t().pick("サーバーが端末を解釈する。通信量が少なく再接続に強いが、描画の更新に未解決の問題がある",
                             "The server interprets the terminal. Lighter on the wire and survives reconnects, but "
                             "drawing updates still have known issues"));
    yolo_->setTexts(t().pick("承認をスキップして起動する", "Start agents with approval skipped"),
                    t().pick("エージェントに確認を取らずに実行させます。作るときに外せます",
                             "Let agents run without asking. You can turn it off when creating a session"));
    notifyIdleRow_->setTexts(t().pick("待機に入ったら知らせる", "Notify when an agent becomes idle"),
                             t().pick("エージェントが入力を待っている可能性があります", "The agent may be waiting for input"));
    // No second text is given, so the row hides its subtitle.
    notifyExitRow_->setTexts(t().pick("終了したら知らせる", "Notify when a session exits"));
    fontSizeLabel_->setText(t().pick("文字サイズ", "Font size"));
    lineHeightLabel_->setText(t().pick("行の高さ", "Line height"));
    fontLabel_->setText(t().pick("フォント", "Font"));
    // Just the text changes. The family in the item's data and the current index stay, so the
    // choice survives a change of language.
    for (int i = 0; i < font_->count(); ++i) font_->setItemText(i, fontLabel(font_->itemData(i).toString()));
    previewLine_->setText(t().pick("変更はその場で反映されます。", "Changes apply immediately."));
    preview_->retranslate();
    for (int i = 0; i < terminalTiles_.size(); ++i)
        terminalTiles_[i]->setTexts(theme::terminalThemeLabel(t(), theme::kTerminalThemes[static_cast<std::size_t>(i)]));
}

// Brings the controls, the value labels and the preview in line with the members. It runs after
// changes that show in more than one place and must not set off a save, or a change would call
// itself again.
void SettingsPage::showValues() {
    language_->setCurrent(static_cast<int>(locale_));
    themeModeChoice_->setCurrent(static_cast<int>(themeMode_));
    densityChoice_->setCurrent(static_cast<int>(density_));
    {
        // Keeps the radios' own toggled signal quiet. The group's handler has its own guard:
        // backend_ already holds the value shown here.
        const QSignalBlocker a(xterm_->radio()), b(grid_->radio());
        // An exclusive group does not let its checked button be unchecked directly. When the
        // choice goes from xterm to grid, this line has no effect and the next one unchecks xterm
        // by checking grid.
        xterm_->radio()->setChecked(backend_ == config::TerminalBackend::Xterm);
        grid_->radio()->setChecked(backend_ == config::TerminalBackend::Grid);
    }
    yolo_->setOn(yoloAgents_);
    notifyIdleRow_->setOn(notifyIdle_);
    notifyExitRow_->setOn(notifyExit_);
    // An id that matches no preset leaves the tiles without a selection.
    for (PresetTile* tile : appTiles_) tile->setSelected(tile->presetId() == appThemeId_);
    for (PresetTile* tile : terminalTiles_) tile->setSelected(tile->presetId() == themeId_);
    {
        // Without the blockers setValue() would reach fontSizeMoved() and lineHeightMoved(). A
        // stored size of 12.5 would then turn into 13 and be saved merely by being shown.
        const QSignalBlocker a(fontSizeSlider_), b(lineHeightSlider_);
        fontSizeSlider_->setValue(fontSizeStep(fontSize_));
        lineHeightSlider_->setValue(lineHeightStep(lineHeight_));
    }
    // The label rounds but does not clamp, so a stored size outside the slider's range still reads
    // as it is.
    fontSizeValue_->setText(QString::number(std::lround(fontSize_)) + QStringLiteral(" pt"));
    lineHeightValue_->setText(QString::number(lineHeight_, 'f', 2));
    // fontFamilies() added the stored family if it was missing, and later choices come from the
    // list itself, so the lookup finds an entry.
    font_->setCurrentIndex(font_->findData(fontFamily_));
    // The preview gets the members as they are, not the rounded values the sliders show.
    preview_->setLook(themeId_, fontSize_, lineHeight_, fontFamily_);
}

void SettingsPage::fontSizeMoved(int value) {
    fontSize_ = value;
    showValues();
    // During a drag the value passes through many steps, so they are applied and sliderReleased
    // saves. Keys and the wheel move the slider without holding it down; no release follows, so
    // that step is saved at once.
    if (fontSizeSlider_->isSliderDown())
        apply();
    else
        persist();
}

void SettingsPage::lineHeightMoved(int step) {
    // The member gets the rounded height, and showValues() turns it back into the same step, so
    // the handle does not jump under the pointer.
    lineHeight_ = lineHeightOf(step);
    showValues();
    if (lineHeightSlider_->isSliderDown())
        apply();
    else
        persist();
}

void SettingsPage::showTokenPlace() {
    using Place = config::TokenStore::Place;
    // Asked afresh on each call, since a store can change the answer. There is no default: a place
    // added to the enum would leave the label with its former text until it gets a case here.
    switch (settings_.stores().tokens.place()) {
        case Place::CredentialStore:
            tokenPlace_->setText(t().pick("トークンは OS の資格情報ストアに保管されています。",
                                          "The token is kept in the system's credential store."));
            break;
        case Place::File:
            // Without the file's path: it is long, and it would only tell
            // where to find the token.
            tokenPlace_->setText(t().pick("資格情報ストアがないため、本人だけが読めるファイルに保管されています。",
                                          "No credential store here: the token is kept in a file only you can read."));
            break;
        // With the place still open, the text speaks of what will happen and names both outcomes.
        case Place::Unknown:
            tokenPlace_->setText(
                t().pick("トークンは OS の資格情報ストアに保管されます（使えないときは本人だけが読めるファイルに）。",
                         "The token will be kept in the system's credential store (where there is none, in "
                         "a file only you can read)."));
            break;
    }
}

void SettingsPage::showClearTextWarning() {
    const QString address = url_->text().trimmed();
    // The address is trimmed as in draft(), so the warning judges what would be saved. An empty
    // field is settled first and gives no warning.
    const bool clear = !address.isEmpty() && config::ServerAddress(address).sendsTokenInClear();
    // The text is set even while the label is hidden, so it is in the right language whenever it
    // appears; retranslate() relies on this call for it.
    clearTextWarning_->setText(t().pick(
        "https でもループバックでもないアドレスです。トークンは暗号化されずに送られます。経路が暗号化されている（Tailscale "
        "など）ことを確かめてください。",
        "This address is neither https nor loopback: the token is sent unencrypted. Make sure the network path is "
        "encrypted (Tailscale, for example)."));
    clearTextWarning_->setVisible(clear);
}

}  // namespace vk::screens
