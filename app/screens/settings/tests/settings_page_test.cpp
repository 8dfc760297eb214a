/*
 * Drives a real, shown settings page through its controls and checks what comes out on two sides:
 * the records handed on to the root, collected in h.handed, and the values stored under their
 * keys. The fixture's open() puts a record into the harness and builds a page on it; a test then
 * finds controls by object name, acts on them and waits for the number of records it expects.
 * Since handed records pile up over a test, those that go through several pages clear them in
 * between. The remaining tests read texts, visibility, layout and colours straight from the
 * widgets.
 */
#include <gtest/gtest.h>

#include <functional>

#include <QtCore/QPointer>
#include <QtGui/QClipboard>
#include <QtGui/QFontDatabase>
#include <QtGui/QGuiApplication>
#include <QtGui/QWheelEvent>
#include <QtGui/QWindow>
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QSlider>
#include <QtWidgets/QToolButton>

#include "screens/settings/preset_tile.h"
#include "screens/settings/settings_controls.h"
#include "screens/settings/settings_page.h"
#include "screens/settings/terminal_preview.h"
#include "screens/settings/tests/settings_test_support.h"
#include "theme/app_palette.h"
#include "theme/terminal_themes.h"

namespace vk::screens {
namespace {

using namespace test;
using config::AppConfig;

// A record with both address and token set. The address is loopback, and the token's seven
// characters are counted again in the masking test.
AppConfig configured() {
    AppConfig c;
    c.serverUrl = QStringLiteral("127.0.0.1:8787");
    c.token = QStringLiteral("tok-123");
    return c;
}

// Shared setup. The harness is declared before the page, so the page is destroyed first and never
// outlives the settings object it holds by reference.
class Settings : public ::testing::Test {
protected:
    // Replaces the page by one that shows the given record. The record has to be current before
    // the page is constructed, because the page reads it just once. The window is shown and
    // exposed because several tests depend on visibility, focus or the widget under the pointer.
    SettingsPage* open(const AppConfig& config = configured(), bool firstRun = false) {
        page.reset();
        h.setCurrent(config);
        page = std::make_unique<SettingsPage>(*h.settings, firstRun);
        page->resize(800, 900);
        page->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(page.get()));
        return page.get();
    }
    // Looks a child up by object name. A missing one fails the test but still returns null, so the
    // caller's next use of it would crash; for a child that may rightly be absent, call
    // findChild() directly.
    template <typename W>
    W* find(const char* name) {
        W* w = page->findChild<W*>(QLatin1String(name));
        EXPECT_TRUE(w) << name;
        return w;
    }
    SegmentedChoice* choice(const char* name) { return find<SegmentedChoice>(name); }
    QLineEdit* field(const char* name) { return find<QLineEdit>(name); }

    SettingsHarness h;
    std::unique_ptr<SettingsPage> page;
};

// Each control, what it does, the record it hands on and what it stores
// under its key.
struct ControlCase {
    // Names the case in the failure trace.
    const char* name;
    // Takes the fixture and the page as parameters, so the table can be written before a page
    // exists.
    std::function<void(Settings&, SettingsPage&)> act;
    // Judges the one field this control is meant to change; the loop checks the address for all
    // cases alike.
    std::function<bool(const AppConfig&)> handed;
    const char* key;
    QVariant stored;
};

// Runs each case on a fresh page with cleared preferences, so a stored value can only come from
// that case's own action. The toggles start from the record's defaults: approval skipping is off
// and turns true, while the two notifications are on and turn false.
TEST_F(Settings, EveryControlStoresTheWholeRecordAndThenHandsItOn) {
    auto segment = [](const char* name, int i) {
        return [name, i](Settings&, SettingsPage& p) { p.findChild<SegmentedChoice*>(name)->button(i)->click(); };
    };
    // A real mouse click in the middle of the widget, which for the switch rows means that the row
    // itself reacts and not just the switch in it.
    auto click = [](const char* name) {
        return [name](Settings&, SettingsPage& p) { QTest::mouseClick(p.findChild<QWidget*>(name), Qt::LeftButton); };
    };
    const ControlCase cases[] = {
        {"language ja", segment("language", 1), [](auto& c) { return c.locale == config::AppLocale::Ja; }, "locale",
         "ja"},
        {"language en", segment("language", 2), [](auto& c) { return c.locale == config::AppLocale::En; }, "locale",
         "en"},
        {"light", segment("themeMode", 1), [](auto& c) { return c.appThemeMode == config::AppThemeMode::Light; },
         "app_theme_mode", "light"},
        {"system", segment("themeMode", 0), [](auto& c) { return c.appThemeMode == config::AppThemeMode::System; },
         "app_theme_mode", "system"},
        {"compact", segment("density", 1), [](auto& c) { return c.uiDensity == config::UiDensity::Compact; },
         "ui_density", "compact"},
        {"grid", [](Settings&, SettingsPage& p) { p.findChild<RadioRow*>("backend:grid")->radio()->click(); },
         [](auto& c) { return c.terminalBackend == config::TerminalBackend::Grid; }, "terminal_backend", "grid"},
        {"yolo", click("yoloAgents"), [](auto& c) { return c.yoloAgents; }, "yolo_agents", true},
        {"idle", click("notifyOnIdle"), [](auto& c) { return !c.notifyOnIdle; }, "notify_on_idle", false},
        {"exit", click("notifyOnExit"), [](auto& c) { return !c.notifyOnExit; }, "notify_on_exit", false},
        {"palette", click("appTheme:standard"), [](auto& c) { return c.appThemeId == "standard"; }, "app_theme_id",
         "standard"},
        {"terminal colours", click("terminalTheme:nord"), [](auto& c) { return c.terminalThemeId == "nord"; },
         "terminal_theme_id", "nord"},
        {"font",
         [](Settings&, SettingsPage& p) {
             auto* combo = p.findChild<QComboBox*>("fontFamily");
             const int index = combo->findData(QStringLiteral("DejaVu Sans Mono"));
             combo->setCurrentIndex(index);
             // QComboBox emits activated for a user's choice but not for setCurrentIndex(), so the
             // test emits it by hand.
             combo->activated(index);
         },
         [](auto& c) { return c.fontFamily == "DejaVu Sans Mono"; }, "font_family", "DejaVu Sans Mono"},
    };
    for (const ControlCase& c : cases) {
        SCOPED_TRACE(c.name);
        h.handed.clear();
        h.prefs->clear();
        open();
        // What was typed goes with any control's store.
        field("serverField")->setText(QStringLiteral("  10.0.0.2:9000 "));
        // The case's control is the only thing operated after typing, so the address can reach the
        // record and the preferences only by going along with it.
        c.act(*this, *page);
        EXPECT_TRUE(h.handed.isEmpty());  // handed on only once stored
        ASSERT_TRUE(h.waitForHanded(1));
        ASSERT_EQ(h.handed.size(), 1);
        EXPECT_TRUE(c.handed(h.handed[0]));
        EXPECT_EQ(h.handed[0].serverUrl, QStringLiteral("10.0.0.2:9000"));
        EXPECT_EQ(h.stored(c.key), c.stored);
        EXPECT_EQ(h.stored("server_url").toString(), QStringLiteral("10.0.0.2:9000"));
    }
}

// One click on the density control is enough to write the whole record. Fields set here by hand
// (Menlo, system, en) and fields left at their defaults (13.0, 1.2, kuro) must all appear, with
// density as the one value that comes from the click.
TEST_F(Settings, EveryFieldIsStoredUnderItsKeyWithTheEnumerationsByName) {
    AppConfig c = configured();
    c.fontFamily = QStringLiteral("Menlo");
    c.appThemeMode = config::AppThemeMode::System;
    c.locale = config::AppLocale::En;
    open(c);
    choice("density")->button(1)->click();
    ASSERT_TRUE(h.waitForHanded(1));
    const std::pair<const char*, QVariant> expected[] = {
        {"server_url", "127.0.0.1:8787"}, {"font_size", 13.0},           {"font_family", "Menlo"},
        {"line_height", 1.2},             {"terminal_theme_id", "default"}, {"app_theme_id", "kuro"},
        {"app_theme_mode", "system"},     {"ui_density", "compact"},     {"locale", "en"},
        {"terminal_backend", "xterm"},    {"yolo_agents", false},        {"notify_on_idle", true},
        {"notify_on_exit", true},
    };
    for (const auto& [key, value] : expected) EXPECT_EQ(h.stored(key), value) << key;
    // The token goes to the token store only.
    EXPECT_FALSE(h.isStored("token"));
    // The read answers through a callback that may come later; the optional stays empty until
    // then, which is what the wait looks at.
    std::optional<config::SecretRead> token;
    h.tokens->read(QStringLiteral("token"), [&](config::SecretRead r) { token = r; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return token.has_value(); }, kWaitMs));
    EXPECT_EQ(token->value, QStringLiteral("tok-123"));
}

// Typing alone must leave both the root and the preferences untouched. Trimming takes off blanks
// and tabs at the ends and nothing else: the address keeps its scheme and its final slash.
TEST_F(Settings, TheAddressAndTokenWaitForSaveWhichStoresThemTrimmed) {
    open();
    field("serverField")->setText(QStringLiteral(" https://box.example:8787/ "));
    field("tokenField")->setText(QStringLiteral("\tnew-token  "));
    // Lets pending events run, so that a store wrongly started by typing would have shown itself
    // before the checks.
    nextTurn();
    EXPECT_TRUE(h.handed.isEmpty());
    EXPECT_FALSE(h.isStored("server_url"));
    find<QPushButton>("save")->click();
    ASSERT_TRUE(h.waitForHanded(1));
    EXPECT_EQ(h.handed[0].serverUrl, QStringLiteral("https://box.example:8787/"));
    EXPECT_EQ(h.handed[0].token, QStringLiteral("new-token"));
    EXPECT_EQ(h.stored("server_url").toString(), QStringLiteral("https://box.example:8787/"));
    EXPECT_TRUE(page->isVisible());  // Save does not close the screen
}

// The count of handed records tells the two ways apart: 2 after two dragged steps, 3 after the
// release has stored, then 4 and 5 for the same round with the line height slider.
TEST_F(Settings, SlidersHandOnEveryStepWhileDraggedAndStoreOnRelease) {
    open();
    auto* size = find<QSlider>("fontSize");
    auto* preview = find<TerminalPreview>("preview");
    EXPECT_EQ(find<QLabel>("fontSizeValue")->text(), QStringLiteral("13 pt"));
    EXPECT_EQ(find<QLabel>("lineHeightValue")->text(), QStringLiteral("1.20"));
    EXPECT_EQ(size->minimum(), 9);
    EXPECT_EQ(size->maximum(), 24);

    // Marks the slider as held, so the value changes that follow count as a drag and not as
    // finished choices.
    size->setSliderDown(true);
    size->setValue(14);
    size->setValue(15);
    ASSERT_EQ(h.handed.size(), 2);  // at once, without a store
    EXPECT_EQ(h.handed[0].fontSize, 14.0);
    EXPECT_EQ(h.handed[1].fontSize, 15.0);
    EXPECT_EQ(find<QLabel>("fontSizeValue")->text(), QStringLiteral("15 pt"));
    // The size is applied as pixels although the label reads pt.
    EXPECT_EQ(preview->textFont().pixelSize(), 15);
    // For size 15 the block is 8.25 wide and 15.75 high.
    EXPECT_EQ(preview->cursorSize(), QSizeF(0.55 * 15, 1.05 * 15));
    nextTurn();
    EXPECT_FALSE(h.isStored("font_size"));
    // Letting go is what starts the store; the value itself does not change any more.
    size->setSliderDown(false);
    ASSERT_TRUE(h.waitForHanded(3));
    EXPECT_EQ(h.stored("font_size").toDouble(), 15.0);

    auto* height = find<QSlider>("lineHeight");
    // 16 steps of 0.05 on top of 1.0 give the 1.8 expected at the maximum.
    EXPECT_EQ(height->maximum() - height->minimum(), 16);
    height->setSliderDown(true);
    height->setValue(height->maximum());
    ASSERT_EQ(h.handed.size(), 4);
    EXPECT_EQ(h.handed[3].lineHeight, 1.8);
    EXPECT_EQ(preview->lineHeight(), 1.8);
    EXPECT_EQ(find<QLabel>("lineHeightValue")->text(), QStringLiteral("1.80"));
    height->setSliderDown(false);
    ASSERT_TRUE(h.waitForHanded(5));
    EXPECT_EQ(h.stored("line_height").toDouble(), 1.8);
}

// Checks both sides of the wheel rule: over a control without focus the page moves and the value
// stays, over a focused slider the value moves and the page stays.
TEST_F(Settings, TheWheelScrollsThePageOverControlsTheUserHasNotFocused) {
    open();
    // Low enough that the content does not fit, since without a scroll range there would be
    // nothing to observe.
    page->resize(800, 360);
    auto* scroll = find<QScrollArea>("settingsScroll");
    QScrollBar* bar = scroll->verticalScrollBar();
    // The range is set by the layout, which runs some time after the resize.
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar->maximum() > 0; }, kWaitMs));
    QWindow* window = page->windowHandle();
    // One notch through the window with the pointer over the control; the
    // page is scrolled towards where it has room.
    const auto notch = [&](QWidget* control) {
        scroll->ensureWidgetVisible(control);
        QCoreApplication::processEvents();
        const QPoint at = control->mapTo(page.get(), control->rect().center());
        // Makes sure the pointer position really hits the control; if something covered it, the
        // event would go elsewhere and the test would prove nothing about this control.
        EXPECT_EQ(QApplication::widgetAt(page->mapToGlobal(at)), control) << control->objectName().toStdString();
        // A negative delta scrolls down. At the very bottom the notch is turned round, because a
        // downward one could not move the bar.
        const int down = bar->value() < bar->maximum() ? -120 : 120;
        QWheelEvent e(at, page->mapToGlobal(at), QPoint(), QPoint(0, down), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
        // Sent to the window and not to the control, so Qt picks the receiver from the position as
        // it does for a real wheel.
        QCoreApplication::sendEvent(window, &e);
    };
    auto* size = find<QSlider>("fontSize");
    auto* height = find<QSlider>("lineHeight");
    auto* fonts = find<QComboBox>("fontFamily");
    for (QWidget* control : std::initializer_list<QWidget*>{size, height, fonts}) {
        SCOPED_TRACE(control->objectName().toStdString());
        const int before = bar->value();
        notch(control);
        EXPECT_NE(bar->value(), before);
    }
    EXPECT_EQ(size->value(), 13);
    // Step 4 is 1.0 + 4 * 0.05, the record's default line height.
    EXPECT_EQ(height->value(), 4);  // 1.20
    EXPECT_EQ(fonts->currentIndex(), 0);
    nextTurn();
    EXPECT_TRUE(h.handed.isEmpty());
    EXPECT_FALSE(h.isStored("font_size"));
    EXPECT_FALSE(h.isStored("font_family"));

    // A slider the user focused takes the wheel, and the page stays.
    size->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(QTest::qWaitFor([&] { return size->hasFocus(); }, kWaitMs));
    // Scrolled into view beforehand, so the same call inside notch has nothing left to move and
    // the bar's value shows the effect of the wheel alone.
    scroll->ensureWidgetVisible(size);
    const int before = bar->value();
    notch(size);
    EXPECT_NE(size->value(), 13);
    EXPECT_EQ(bar->value(), before);
    // No drag is in progress here, yet the changed value still has to reach the root.
    ASSERT_TRUE(h.waitForHanded(1));
}

// Goes through both modes in both languages and compares what each offers. The two primary buttons
// differ in kind: "save" exists in both modes and is merely hidden at first run, while
// "saveAndConnect" and the examples are not created in normal mode at all.
TEST_F(Settings, NormalModeHasBackAndSaveFirstRunAConnectionForm) {
    struct Case {
        bool firstRun;
        l10n::Language language;
        const char* title;
        const char* primary;  // "Save" or "Save and connect"
    };
    const Case cases[] = {
        {false, l10n::Language::En, "Settings", "Save"},
        {false, l10n::Language::Ja, "設定", "保存"},
        {true, l10n::Language::En, "Server connection", "Save and connect"},
        {true, l10n::Language::Ja, "接続の設定", "保存して接続"},
    };
    for (const Case& c : cases) {
        // Set before open(), so the page is built with its texts in this language.
        LanguageScope language(c.language);
        open(AppConfig{}, c.firstRun);
        // Given in first-run mode as well, to show that the back button stays hidden there even
        // with a callback.
        page->setOnBack([] {});
        EXPECT_EQ(find<QLabel>("title")->text(), QString::fromUtf8(c.title));
        auto* save = find<QPushButton>("save");
        // Looked up without find(), which would report the expected null as a failure.
        auto* connect = page->findChild<QPushButton*>(QStringLiteral("saveAndConnect"));
        // isVisibleTo() asks whether the button would show if the page does, so the result does
        // not depend on the state of the window.
        EXPECT_EQ(save->isVisibleTo(page.get()), !c.firstRun);
        EXPECT_EQ(find<QToolButton>("back")->isVisibleTo(page.get()), !c.firstRun);
        EXPECT_EQ((connect != nullptr), c.firstRun);
        EXPECT_EQ(page->findChild<QWidget*>(QStringLiteral("examples")) != nullptr, c.firstRun);
        EXPECT_EQ((c.firstRun ? connect : save)->text(), QString::fromUtf8(c.primary));
    }
    // Without a page below, normal mode has no back button.
    open();
    EXPECT_FALSE(find<QToolButton>("back")->isVisibleTo(page.get()));
}

// At first run an ordinary control can complete the setup: with both fields typed, a click on the
// light theme already hands on a configured record. With the token left empty the record is still
// stored and handed on, but does not count as configured.
TEST_F(Settings, FirstRunHandsOnAConfiguredRecordFromAnyControl) {
    open(AppConfig{}, true);
    field("serverField")->setText(QStringLiteral("127.0.0.1:8787"));
    field("tokenField")->setText(QStringLiteral("tok"));
    choice("themeMode")->button(1)->click();
    ASSERT_TRUE(h.waitForHanded(1));
    EXPECT_TRUE(h.handed[0].isConfigured());

    // "Save and connect" with a field left empty: stored as it is.
    h.handed.clear();
    open(AppConfig{}, true);
    field("serverField")->setText(QStringLiteral("127.0.0.1:8787"));
    find<QPushButton>("saveAndConnect")->click();
    ASSERT_TRUE(h.waitForHanded(1));
    EXPECT_FALSE(h.handed[0].isConfigured());
    // The form stays as typed, so the user can fill in what is missing.
    EXPECT_EQ(field("serverField")->text(), QStringLiteral("127.0.0.1:8787"));
}

// Leaves an edited address behind on purpose: going back must drop it.
TEST_F(Settings, GoingBackNeitherStoresNorApplies) {
    open();
    bool back = false;
    page->setOnBack([&] { back = true; });
    field("serverField")->setText(QStringLiteral("elsewhere:1"));
    find<QToolButton>("back")->click();
    EXPECT_TRUE(back);
    // A store would be handed on only in a later turn, so the check waits for one.
    nextTurn();
    EXPECT_TRUE(h.handed.isEmpty());
    EXPECT_FALSE(h.isStored("server_url"));
}

// The page is destroyed right after the click, before its store has answered. The record must
// still arrive, so the hand-on cannot depend on the page being alive.
TEST_F(Settings, AStoreThatEndsAfterTheScreenClosedIsStillHandedOn) {
    open();
    find<QWidget>("notifyOnExit")->findChild<Switch*>()->click();
    page.reset();
    ASSERT_TRUE(h.waitForHanded(1));
    EXPECT_FALSE(h.handed[0].notifyOnExit);
    EXPECT_EQ(h.stored("notify_on_exit"), QVariant(false));
}

// Tries the ways by which the token could become readable: the displayed text, a copy to the
// clipboard and the labels on the page.
TEST_F(Settings, TheTokenIsMaskedAndNeverLeavesTheField) {
    open();
    QLineEdit* token = field("tokenField");
    EXPECT_EQ(token->echoMode(), QLineEdit::Password);
    // One bullet (U+2022) for each of the seven characters of tok-123.
    EXPECT_EQ(token->displayText(), QString(7, QChar(0x2022)));
    // A known text is put there first, so an unchanged clipboard can be told from one that copy()
    // overwrote.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    token->selectAll();
    token->copy();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
    EXPECT_EQ(token->text(), QStringLiteral("tok-123"));
    for (QLabel* l : page->findChildren<QLabel*>()) EXPECT_FALSE(l->text().contains(QStringLiteral("tok-123")));
}

// The line is worded as a promise until a store has completed and as a fact afterwards. It then
// has to name the place really used: the credential store, or the private file when there is none.
TEST_F(Settings, SaysWhereTheTokenIsKept) {
    open();
    auto* place = find<QLabel>("tokenPlace");
    EXPECT_EQ(place->text(), QStringLiteral("The token will be kept in the system's credential store (where there "
                                            "is none, in a file only you can read)."));
    find<QPushButton>("save")->click();
    ASSERT_TRUE(h.waitForHanded(1));
    EXPECT_EQ(place->text(), QStringLiteral("The token is kept in the system's credential store."));

    // A desktop without a secret service: the private file, in a line that
    // stays within the field on a narrow screen, in either language,
    // and does not spell out the file's long path.
    page.reset();
    auto absent = std::make_unique<testing::FakeSecretStore>();
    // With no credential store to answer, the token store turns to the file under the path given
    // next.
    absent->available = false;
    h.tokens = std::make_unique<config::TokenStore>(std::move(absent), h.dir.filePath(QStringLiteral("credentials")));
    const struct {
        l10n::Language language;
        QString text;
    } files[] = {
        {l10n::Language::Ja, QStringLiteral("資格情報ストアがないため、本人だけが読めるファイルに保管されています。")},
        {l10n::Language::En,
         QStringLiteral("No credential store here: the token is kept in a file only you can read.")},
    };
    for (const auto& file : files) {
        LanguageScope language(file.language);
        // The record from the previous save would otherwise satisfy waitForHanded(1) at once,
        // before this page has stored anything.
        h.handed.clear();
        open();
        // Narrow enough that the sentence has to wrap.
        page->resize(420, 900);
        find<QPushButton>("save")->click();
        ASSERT_TRUE(h.waitForHanded(1));
        auto* line = find<QLabel>("tokenPlace");
        EXPECT_EQ(line->text(), file.text);
        EXPECT_FALSE(line->text().contains(h.dir.path()));
        nextTurn();  // the layout of the new text
        QLineEdit* token = field("tokenField");
        // Both rectangles are mapped to the page, because positions relative to different parents
        // could not be compared.
        const QRect fieldRect(token->mapTo(page.get(), QPoint()), token->size());
        const QRect lineRect(line->mapTo(page.get(), QPoint()), line->size());
        EXPECT_LE(lineRect.right(), fieldRect.right()) << file.text.toStdString();
        EXPECT_LE(lineRect.right(), page->rect().right());
        // All of it shows: wrapped to the field's width.
        EXPECT_GE(line->height(), line->heightForWidth(line->width()));
    }
}

TEST_F(Settings, WarnsWhileTheAddressWouldSendTheTokenInClear) {
    open();
    auto* warning = find<QLabel>("clearTextWarning");
    const std::pair<const char*, bool> cases[] = {
        {"192.168.1.5:8787", true}, {"http://box.example", true}, {"https://box.example", false},
        {"127.0.0.1:8787", false},  {"localhost:1", false},       {"[::1]:8787", false},
        {"", false},
    };
    for (const auto& [address, warns] : cases) {
        field("serverField")->setText(QLatin1String(address));
        EXPECT_EQ(warning->isVisibleTo(page.get()), warns) << address;
    }
    EXPECT_TRUE(h.handed.isEmpty());
}

// Fixes the order of the choices along with their wording, as other tests pick segments by index:
// 0, 1 and 2 of the theme mode are system, light and dark.
TEST_F(Settings, TheChoicesAndValuesReadAsTheyShould) {
    struct Case {
        l10n::Language language;
        QStringList language_;
        QStringList mode;
        QStringList density;
        QString defaultFont;
    };
    const Case cases[] = {
        {l10n::Language::En, {"Match system", "Japanese", "English"}, {"Match system", "Light", "Dark"},
         {"Comfortable", "Compact"}, "Default (monospace)"},
        {l10n::Language::Ja, {"システムに合わせる", "日本語", "English"}, {"システムに合わせる", "ライト", "ダーク"},
         {"ゆったり", "詰める"}, "既定（等幅）"},
    };
    for (const Case& c : cases) {
        LanguageScope language(c.language);
        open();
        EXPECT_EQ(choice("language")->labels(), c.language_);
        EXPECT_EQ(choice("themeMode")->labels(), c.mode);
        EXPECT_EQ(choice("density")->labels(), c.density);
        EXPECT_EQ(find<QComboBox>("fontFamily")->itemText(0), c.defaultFont);
        // The default, then the fixed-pitch families installed: no alias,
        // no proportional family (Noto Sans CJK is installed beside them).
        auto* fonts = find<QComboBox>("fontFamily");
        QStringList families;
        // Starts at 1 because entry 0 is the default, which stands for no particular family.
        for (int i = 1; i < fonts->count(); ++i) families << fonts->itemData(i).toString();
        EXPECT_TRUE(families.contains(QStringLiteral("DejaVu Sans Mono"))) << families.join(", ").toStdString();
        for (const QString& f : families) {
            EXPECT_TRUE(QFontDatabase::isFixedPitch(f)) << f.toStdString();
            // The + 1 again skips the default entry. Text and data must agree, since the data is
            // what a choice looks up and stores.
            EXPECT_EQ(fonts->itemText(families.indexOf(f) + 1), f);
        }
        EXPECT_FALSE(families.contains(QStringLiteral("Monospace")));
    }
    // The record's values are the ones shown; the approval skip starts off.
    open(AppConfig{});
    EXPECT_FALSE(find<SwitchRow>("yoloAgents")->isOn());
    EXPECT_TRUE(find<SwitchRow>("notifyOnIdle")->isOn());
    // Index 2 is dark.
    EXPECT_EQ(choice("themeMode")->current(), 2);
    EXPECT_TRUE(find<RadioRow>("backend:xterm")->radio()->isChecked());
    EXPECT_TRUE(find<PresetTile>("appTheme:kuro")->isSelected());
    EXPECT_TRUE(find<PresetTile>("terminalTheme:default")->isSelected());
}

// Going back to the default must overwrite the family stored before, not leave it standing.
TEST_F(Settings, ChoosingTheDefaultFontStoresTheEmptyFamily) {
    AppConfig c = configured();
    c.fontFamily = QStringLiteral("Menlo");
    open(c);
    auto* combo = find<QComboBox>("fontFamily");
    EXPECT_EQ(combo->currentText(), QStringLiteral("Menlo"));
    combo->setCurrentIndex(0);
    // Emitted by hand, since setCurrentIndex() does not raise this signal.
    combo->activated(0);
    ASSERT_TRUE(h.waitForHanded(1));
    EXPECT_EQ(h.handed[0].fontFamily, QString());
    EXPECT_EQ(h.stored("font_family").toString(), QString());
    // Needed beside the line above: a key that was never written would also read as an empty
    // string.
    EXPECT_TRUE(h.isStored("font_family"));
}

// An id that matches no preset must not break the page: the preview falls back to the first
// preset, while the tiles show no selection because none of them is the stored id. A later click
// on a tile then works as usual.
TEST_F(Settings, AnUnknownTerminalPresetPreviewsTheFirstAndSelectsNoTile) {
    AppConfig c = configured();
    c.terminalThemeId = QStringLiteral("no-such-preset");
    open(c);
    EXPECT_EQ(find<TerminalPreview>("preview")->background(),
              QColor::fromRgba(theme::kTerminalThemes[0].colors.background));
    int tiles = 0;
    for (QAbstractButton* button : page->findChildren<QAbstractButton*>()) {
        auto* tile = dynamic_cast<PresetTile*>(button);
        // The search returns all buttons of the page. The cast keeps the preset tiles, and the
        // name prefix leaves out those for the application's palette.
        if (!tile || !tile->objectName().startsWith(QStringLiteral("terminalTheme:"))) continue;
        EXPECT_FALSE(tile->isSelected()) << tile->presetId().toStdString();
        ++tiles;
    }
    // Guards the loop above, which would pass without checking anything if no tile were found.
    EXPECT_EQ(tiles, 6);
    // A tile's click moves the preview and the selection.
    QTest::mouseClick(find<PresetTile>("terminalTheme:light"), Qt::LeftButton);
    EXPECT_TRUE(find<PresetTile>("terminalTheme:light")->isSelected());
    EXPECT_EQ(find<TerminalPreview>("preview")->background(),
              QColor::fromRgba(theme::terminalThemeById(u"light").colors.background));
}

// Ties the tiles to the theme tables by comparing colours with the tables' entries. A palette tile
// has four stripes on the dark surface and ends with the accent; a terminal tile has six stripes
// and may come without a description.
TEST_F(Settings, PresetTilesNameAndPaintTheirPresets) {
    LanguageScope ja(l10n::Language::Ja);
    open();
    auto* kuro = find<PresetTile>("appTheme:kuro");
    EXPECT_EQ(kuro->name(), QStringLiteral("黒"));
    EXPECT_EQ(kuro->description(), QStringLiteral("面を黒く落とし、状態だけクリムゾンで示す"));
    EXPECT_EQ(kuro->stripes().size(), 4);
    const theme::AppPalette& dark = theme::appThemeById(u"kuro").dark;
    EXPECT_EQ(kuro->swatchBackground(), QColor::fromRgba(dark.surface));
    EXPECT_EQ(kuro->stripes().last(), QColor::fromRgba(dark.accent));
    auto* light = find<PresetTile>("terminalTheme:light");
    EXPECT_EQ(light->name(), QStringLiteral("Light（白地に黒）"));
    EXPECT_TRUE(light->description().isEmpty());
    EXPECT_EQ(light->stripes().size(), 6);
    EXPECT_EQ(find<PresetTile>("terminalTheme:dracula")->name(), QStringLiteral("Dracula"));
    // The preview's sample sentence follows the language.
    const auto lines = find<TerminalPreview>("preview")->lines();
    ASSERT_EQ(lines.size(), 6);
    // Lines count from 0: 3 is the sentence in cyan and 4 the same sentence in magenta.
    EXPECT_EQ(lines[3][0].text, QStringLiteral("日本語の表示サンプル"));
    EXPECT_EQ(lines[4][0].color, theme::kTerminalThemes[0].colors.magenta);
}

// Changes the language while the page is open, so the same widgets must take new texts in place.
TEST_F(Settings, TakesANewLanguageWhenTheApplicationSaysSo) {
    open();
    EXPECT_EQ(find<QLabel>("title")->text(), QStringLiteral("Settings"));
    l10n::rememberLanguage(l10n::Language::Ja);
    QEvent change(QEvent::LanguageChange);
    // Sent straight to the page and handled before the call returns, so the checks need no wait.
    QCoreApplication::sendEvent(page.get(), &change);
    EXPECT_EQ(find<QLabel>("title")->text(), QStringLiteral("設定"));
    EXPECT_EQ(choice("language")->labels().value(1), QStringLiteral("日本語"));
    // The remembered language outlives this test, so it is set back for those that expect English.
    l10n::rememberLanguage(l10n::Language::En);
}

}  // namespace
}  // namespace vk::screens
