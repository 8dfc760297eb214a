#pragma once

#include <functional>

#include <QtCore/QList>
#include <QtCore/QStringList>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QLabel>
#include <QtWidgets/QWidget>

class QButtonGroup;
class QPushButton;
class QRadioButton;

// The settings screen's controls. Their colours come from the widgets'
// theme (widgets::uiTheme) and follow it when the application's palette
// changes, so the root sets that theme before it applies the palette.
namespace vk::screens {

// A text in one of the theme's colours.
class ToneLabel : public QLabel {
public:
    enum class Tone { Normal, Muted, Accent, Error };

    ToneLabel(const QString& text, Tone tone, int pixelSize, bool semibold = false, QWidget* parent = nullptr);
    void setTone(Tone tone);

protected:
    void changeEvent(QEvent* event) override;

private:
    void applyTone();
    Tone tone_;
};

// One value of a few, as a row of joined buttons; the chosen one is filled.
class SegmentedChoice : public QWidget {
public:
    SegmentedChoice(int count, std::function<void(int index)> chosen, QWidget* parent = nullptr);

    // One label per value, in order.
    void setLabels(const QStringList& labels);
    void setCurrent(int index);
    int current() const;
    QPushButton* button(int index) const;
    QStringList labels() const;

protected:
    void changeEvent(QEvent* event) override;

private:
    void restyle();

    std::function<void(int)> chosen_;
    QButtonGroup* group_;
    QList<QPushButton*> buttons_;
    int last_ = -1;
};

// An on/off switch: a track with a thumb, in the accent colour when on.
class Switch : public QAbstractButton {
public:
    explicit Switch(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {36, 20}; }

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A title, an optional subtitle under it, and a switch at the end; a click
// anywhere on the row flips it.
class SwitchRow : public QWidget {
public:
    SwitchRow(std::function<void(bool on)> toggled, QWidget* parent = nullptr);

    void setTexts(const QString& title, const QString& subtitle = {});
    void setOn(bool on);
    bool isOn() const;
    Switch* toggle() const { return switch_; }
    QString title() const { return title_->text(); }
    QString subtitle() const { return subtitle_->text(); }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    std::function<void(bool)> toggled_;
    ToneLabel* title_;
    ToneLabel* subtitle_;
    Switch* switch_;
};

// A radio button with a title and a subtitle under it; a click anywhere on
// the row chooses it.
class RadioRow : public QWidget {
public:
    explicit RadioRow(QWidget* parent = nullptr);

    void setTexts(const QString& title, const QString& subtitle);
    QRadioButton* radio() const { return radio_; }
    QString title() const;
    QString subtitle() const { return subtitle_->text(); }

protected:
    void changeEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void restyle();

    QRadioButton* radio_;
    ToneLabel* subtitle_;
};

}  // namespace vk::screens
