#pragma once

#include <functional>

#include <QtCore/QList>
#include <QtWidgets/QWidget>

#include "config/app_config.h"

namespace vk::config {
class Settings;
}

class QComboBox;
class QFrame;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QSlider;
class QToolButton;
class QVBoxLayout;

namespace vk::screens {

class PresetTile;
class RadioRow;
class SegmentedChoice;
class SwitchRow;
class TerminalPreview;
class ToneLabel;

// The settings screen: every field of the settings record, in first-run
// mode (the whole application while no address or token is set: titled as a
// connection form, with "Save and connect" and example addresses) or in
// normal mode (a page above the home window with a back button and "Save").
//
// It never talks to the server. Every record it makes goes to the root's
// settings object, whose listeners rebuild the application with it:
//  - the address and token fields change nothing until a store ("Save",
//    "Save and connect", or any other control, which stores everything
//    typed so far with it);
//  - language, light/dark, density, rendering, the switches, the preset
//    tiles and the font store the whole record and then apply it;
//  - the two sliders apply a record at every step while dragged and store
//    it when released.
// A store that completes after the screen has closed still applies its
// record (config::Settings runs the stores one after another). The token
// field never shows the token; a line under it says where the token is kept, and a
// warning shows while the address is neither https nor loopback.
//
// The screen reads the current record once, when it opens; later records
// are not looked at. Its texts follow l10n::appL10n(): after rememberLocale, send
// QEvent::LanguageChange to the application (as installing a translator
// does) and the screen takes the new language.
class SettingsPage : public QWidget {
public:
    // settings: the root's, which outlives the screen.
    SettingsPage(config::Settings& settings, bool firstRun, QWidget* parent = nullptr);

    // Normal mode: the app bar's back button, shown only with a callback
    // (there is a page below to go back to). Going back neither stores nor
    // applies anything.
    void setOnBack(std::function<void()> onBack);

    bool isFirstRun() const { return firstRun_; }
    // The record of the screen's values: address and token trimmed, every
    // other field as set.
    config::AppConfig draft() const;

    static constexpr int kFontSizeMin = 9;
    static constexpr int kFontSizeMax = 24;
    static constexpr double kLineHeightMin = 1.0;
    static constexpr int kLineHeightSteps = 16;  // of 0.05 each, up to 1.8

protected:
    void changeEvent(QEvent* event) override;

private:
    SettingsPage(config::Settings& settings, const config::AppConfig& shown, bool firstRun, QWidget* parent);
    class WheelToPage;

    // The page, one function a section (and one a part of a long section).
    void build();
    QWidget* buildAppBar();
    QVBoxLayout* buildScrollColumn(QScrollArea* scroll);
    void buildWelcome(QVBoxLayout* column);
    void buildConnection(QVBoxLayout* column);
    void buildServerField(QVBoxLayout* column);
    void buildTokenField(QVBoxLayout* column);
    void buildLanguage(QVBoxLayout* column);
    void buildAppearance(QVBoxLayout* column);
    void buildRendering();
    void buildAgents(QVBoxLayout* column);
    void buildNotifications(QVBoxLayout* column);
    void buildTerminal(QVBoxLayout* column, WheelToPage& wheel);
    QSlider* sliderRow(QVBoxLayout* column, ToneLabel*& label, ToneLabel*& value, const char* name, int min, int max);
    void buildPreview(QVBoxLayout* column);
    void buildTerminalColors(QVBoxLayout* column);
    void buildExamples(QVBoxLayout* column);
    // A section's title, in the order retranslate() names them.
    void addSection(QVBoxLayout* column);
    void retranslate();
    void restyle();
    // The tiles in rows of columns; a click makes its preset the chosen one
    // and stores.
    QGridLayout* tileGrid(const QList<PresetTile*>& tiles, int columns, QString* chosen);
    void apply();
    void persist();
    void showValues();
    void showTokenPlace();
    void showClearTextWarning();
    void fontSizeMoved(int value);
    void lineHeightMoved(int step);

    // The state, taken from the given record when the screen opens.
    double fontSize_;
    double lineHeight_;
    QString fontFamily_;
    QString themeId_;
    QString appThemeId_;
    config::AppThemeMode themeMode_;
    config::UiDensity density_;
    config::AppLocale locale_;
    config::TerminalBackend backend_;
    bool yoloAgents_;
    bool notifyIdle_;
    bool notifyExit_;

    config::Settings& settings_;
    bool firstRun_;
    std::function<void()> onBack_;

    ToneLabel* title_ = nullptr;
    QToolButton* back_ = nullptr;
    QPushButton* save_ = nullptr;
    ToneLabel* welcome_ = nullptr;
    ToneLabel* welcomeLine_ = nullptr;
    QList<ToneLabel*> sectionTitles_;
    ToneLabel* serverLabel_ = nullptr;
    QLineEdit* url_ = nullptr;
    ToneLabel* serverHelp_ = nullptr;
    ToneLabel* clearTextWarning_ = nullptr;
    ToneLabel* tokenLabel_ = nullptr;
    QLineEdit* token_ = nullptr;
    ToneLabel* tokenHelp_ = nullptr;
    ToneLabel* tokenPlace_ = nullptr;
    QPushButton* saveAndConnect_ = nullptr;
    SegmentedChoice* language_ = nullptr;
    ToneLabel* paletteLabel_ = nullptr;
    QList<PresetTile*> appTiles_;
    ToneLabel* themeModeLabel_ = nullptr;
    SegmentedChoice* themeModeChoice_ = nullptr;
    ToneLabel* densityLabel_ = nullptr;
    SegmentedChoice* densityChoice_ = nullptr;
    ToneLabel* backendLabel_ = nullptr;
    RadioRow* xterm_ = nullptr;
    RadioRow* grid_ = nullptr;
    SwitchRow* yolo_ = nullptr;
    SwitchRow* notifyIdleRow_ = nullptr;
    SwitchRow* notifyExitRow_ = nullptr;
    ToneLabel* fontSizeLabel_ = nullptr;
    ToneLabel* fontSizeValue_ = nullptr;
    QSlider* fontSizeSlider_ = nullptr;
    ToneLabel* lineHeightLabel_ = nullptr;
    ToneLabel* lineHeightValue_ = nullptr;
    QSlider* lineHeightSlider_ = nullptr;
    ToneLabel* fontLabel_ = nullptr;
    QComboBox* font_ = nullptr;
    ToneLabel* previewLine_ = nullptr;
    TerminalPreview* preview_ = nullptr;
    QList<PresetTile*> terminalTiles_;
    QFrame* examplesLine_ = nullptr;
    ToneLabel* examplesTitle_ = nullptr;
    QList<ToneLabel*> exampleLabels_;
    ToneLabel* httpsNote_ = nullptr;
};

}  // namespace vk::screens
