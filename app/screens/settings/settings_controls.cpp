/*
 * Paints and wires the settings screen's small controls: toned text, joined buttons, a switch, and
 * rows that pass a click on to the control inside them. A user's choice leaves through the
 * callback given to the constructor or through the inner button's signals, while the setters that
 * show a stored value leave that callback alone. Colours are read from the shared theme at the
 * moment of styling or painting, and a palette change makes the styled controls read them again.
 * Restyling first compares with what is already set, because setting a palette or a style sheet
 * can itself bring a change event back.
 */
#include "screens/settings/settings_controls.h"

#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QButtonGroup>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QVBoxLayout>

#include "widgets/ui_theme.h"

namespace vk::screens {
namespace {

const theme::ColorScheme& scheme() { return widgets::uiTheme().scheme; }
// HexArgb puts the alpha first, a form that Qt style sheets read, so a translucent colour such as
// the hover tint keeps its alpha.
QString css(QRgb c) { return QColor::fromRgba(c).name(QColor::HexArgb); }

QRgb toneColor(ToneLabel::Tone tone) {
    switch (tone) {
    case ToneLabel::Tone::Normal: return scheme().onSurface;
    case ToneLabel::Tone::Muted: return scheme().onSurfaceVariant;
    case ToneLabel::Tone::Accent: return scheme().primary;
    case ToneLabel::Tone::Error: return scheme().error;
    }
    // Reached just for a value outside the enum; the four named tones return above.
    return scheme().onSurface;
}

// For ToneLabel, which has no style sheet of its own. The controls with sheets look at
// PaletteChange alone, since setting a sheet sends a StyleChange too.
bool isThemeChange(const QEvent* event) {
    return event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange;
}

}  // namespace

ToneLabel::ToneLabel(const QString& text, Tone tone, int pixelSize, bool semibold, QWidget* parent)
    : QLabel(text, parent), tone_(tone) {
    QFont f = font();
    f.setPixelSize(pixelSize);
    if (semibold) f.setWeight(QFont::DemiBold);
    setFont(f);
    // Without this QLabel guesses the format, and a text that looks like markup would be rendered
    // instead of shown as it is.
    setTextFormat(Qt::PlainText);
    applyTone();
}

void ToneLabel::setTone(Tone tone) {
    tone_ = tone;
    applyTone();
}

void ToneLabel::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (isThemeChange(event)) applyTone();
}

void ToneLabel::applyTone() {
    QPalette p = palette();
    const QColor color = QColor::fromRgba(toneColor(tone_));
    // setPalette() sends a PaletteChange, which leads back here through changeEvent(). The second
    // pass finds the colour in place and returns, which ends the round.
    if (p.color(QPalette::WindowText) == color) return;
    p.setColor(QPalette::WindowText, color);
    setPalette(p);
}

SegmentedChoice::SegmentedChoice(int count, std::function<void(int)> chosen, QWidget* parent)
    : QWidget(parent), chosen_(std::move(chosen)), group_(new QButtonGroup(this)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    group_->setExclusive(true);
    for (int i = 0; i < count; ++i) {
        // Made without a parent: the row layout hands the button to this widget in addWidget().
        auto* b = new QPushButton;
        b->setCheckable(true);
        b->setObjectName(QStringLiteral("segment:%1").arg(i));
        // The style sheet picks borders and rounded corners by this property. Three buttons get
        // first, middle, last; two get first, last.
        b->setProperty("segment", i == 0 ? "first" : i == count - 1 ? "last" : "middle");
        group_->addButton(b, i);
        row->addWidget(b);
        buttons_.append(b);
    }
    row->addStretch();
    // Clicking the value already chosen changes nothing.
    connect(group_, &QButtonGroup::idClicked, this, [this](int id) {
        // The group also reports a click on the button already checked. last_ starts at -1, so
        // with nothing shown yet the first click counts as a change.
        if (id == last_) return;
        last_ = id;
        if (chosen_) chosen_(id);
    });
    restyle();
}

// Surplus labels are ignored, and buttons without a label keep the text they have.
void SegmentedChoice::setLabels(const QStringList& labels) {
    for (int i = 0; i < buttons_.size() && i < labels.size(); ++i) buttons_[i]->setText(labels[i]);
}

// An index outside the row leaves the choice as it is. Checking a button from code does not emit
// idClicked, so chosen_ is not called; last_ is set by hand so that a later click on this button
// counts as no change.
void SegmentedChoice::setCurrent(int index) {
    if (index < 0 || index >= buttons_.size()) return;
    buttons_[index]->setChecked(true);
    last_ = index;
}

// -1 while no button is checked.
int SegmentedChoice::current() const { return group_->checkedId(); }

// Null for an index outside the row.
QPushButton* SegmentedChoice::button(int index) const { return buttons_.value(index); }

QStringList SegmentedChoice::labels() const {
    QStringList out;
    for (const QPushButton* b : buttons_) out << b->text();
    return out;
}

void SegmentedChoice::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) restyle();
}

void SegmentedChoice::restyle() {
    const theme::ColorScheme& s = scheme();
    // A later button drops its left border, so neighbours share one line. The checked rule stands
    // after the hover rule, so a chosen button under the pointer keeps its fill. The hover colour
    // is the text colour at alpha 20 of 255.
    const QString sheet =
        QStringLiteral("QPushButton{color:%1;background-color:transparent;border:1px solid %2;border-radius:0;"
                       "padding:4px 14px;min-height:18px;font-size:12px;}"
                       "QPushButton[segment=\"middle\"],QPushButton[segment=\"last\"]{border-left:none;}"
                       "QPushButton[segment=\"first\"]{border-top-left-radius:4px;border-bottom-left-radius:4px;}"
                       "QPushButton[segment=\"last\"]{border-top-right-radius:4px;border-bottom-right-radius:4px;}"
                       "QPushButton:hover{background-color:%3;}"
                       "QPushButton:checked{background-color:%4;color:%5;}")
            .arg(css(s.onSurface), css(s.outline), css(qRgba(qRed(s.onSurface), qGreen(s.onSurface),
                                                             qBlue(s.onSurface), 20)),
                 css(s.secondaryContainer), css(s.onSecondaryContainer));
    if (styleSheet() != sheet) setStyleSheet(sheet);
}

Switch::Switch(QWidget* parent) : QAbstractButton(parent) {
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void Switch::paintEvent(QPaintEvent*) {
    const theme::ColorScheme& s = scheme();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // One pixel is left free around the track for its outline and the focus ring.
    const QRectF track = QRectF(rect()).adjusted(1, 1, -1, -1);
    const qreal r = track.height() / 2;
    QPainterPath path;
    path.addRoundedRect(track, r, r);
    if (isChecked()) {
        painter.fillPath(path, QColor::fromRgba(s.primary));
    } else {
        painter.fillPath(path, QColor::fromRgba(s.surfaceContainerHighest));
        painter.setPen(QPen(QColor::fromRgba(s.outline), 1));
        painter.drawPath(path);
    }
    // At the hinted size of 36 by 20 the track is 34 by 18, so the thumb is 12 wide. It starts at
    // x = 4 when off and at 35 - 3 - 12 = 20 when on, 3 pixels from the track's end either way.
    const qreal d = track.height() - 6;
    const qreal x = isChecked() ? track.right() - 3 - d : track.left() + 3;
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgba(isChecked() ? s.onPrimary : s.onSurfaceVariant));
    painter.drawEllipse(QRectF(x, track.top() + 3, d, d));
    // The half-pixel inset puts the one-pixel line on whole pixels, just outside the track.
    if (hasFocus()) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(QColor::fromRgba(s.primary), 1));
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), r + 1, r + 1);
    }
}

SwitchRow::SwitchRow(std::function<void(bool)> toggled, QWidget* parent)
    : QWidget(parent), toggled_(std::move(toggled)) {
    setCursor(Qt::PointingHandCursor);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 6, 0, 6);
    row->setSpacing(12);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    title_ = new ToneLabel(QString(), ToneLabel::Tone::Normal, 13);
    subtitle_ = new ToneLabel(QString(), ToneLabel::Tone::Muted, 11);
    subtitle_->setWordWrap(true);
    texts->addWidget(title_);
    texts->addWidget(subtitle_);
    row->addLayout(texts, 1);
    switch_ = new Switch;
    row->addWidget(switch_, 0, Qt::AlignVCenter);
    // Bound to toggled rather than clicked, because a click elsewhere on the row flips the switch
    // by toggle(), which emits no clicked.
    connect(switch_, &QAbstractButton::toggled, this, [this](bool on) {
        if (toggled_) toggled_(on);
    });
}

void SwitchRow::setTexts(const QString& title, const QString& subtitle) {
    title_->setText(title);
    subtitle_->setText(subtitle);
    // A hidden label takes no room in the layout, so a row without a subtitle is just its title
    // high.
    subtitle_->setVisible(!subtitle.isEmpty());
}

void SwitchRow::setOn(bool on) {
    // Holds back toggled, so showing a stored value does not run the callback as if the user had
    // flipped the switch.
    const QSignalBlocker quiet(switch_);
    switch_->setChecked(on);
    switch_->update();
}

bool SwitchRow::isOn() const { return switch_->isChecked(); }

// Accepting the press keeps it from going on to the parent and makes this row receive the release.
void SwitchRow::mousePressEvent(QMouseEvent* event) { event->accept(); }

void SwitchRow::mouseReleaseEvent(QMouseEvent* event) {
    QWidget::mouseReleaseEvent(event);
    // As with a button, letting go outside the row cancels. Clicks on the switch itself are
    // handled there.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) switch_->toggle();
}

RadioRow::RadioRow(QWidget* parent) : QWidget(parent) {
    setCursor(Qt::PointingHandCursor);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 4, 0, 4);
    column->setSpacing(2);
    radio_ = new QRadioButton;
    // Needs radio_, which is made just above.
    restyle();
    subtitle_ = new ToneLabel(QString(), ToneLabel::Tone::Muted, 11);
    subtitle_->setWordWrap(true);
    // Under the title, past the indicator.
    subtitle_->setContentsMargins(24, 0, 0, 0);
    column->addWidget(radio_);
    column->addWidget(subtitle_);
}

void RadioRow::setTexts(const QString& title, const QString& subtitle) {
    radio_->setText(title);
    subtitle_->setText(subtitle);
}

QString RadioRow::title() const { return radio_->text(); }

void RadioRow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) restyle();
}

// The platform's indicator vanishes on the darkest surfaces: a ring in the
// muted colour, filled in the accent colour when chosen.
void RadioRow::restyle() {
    const theme::ColorScheme& s = scheme();
    // The radius of 8 is half of 12 plus two borders of 2, which makes the indicator a circle.
    // When checked, the accent fills the middle up to 0.55 of the gradient's radius and fades out
    // by 0.6, leaving a gap before the ring.
    const QString sheet =
        QStringLiteral("QRadioButton{color:%1;font-size:13px;spacing:8px;}"
                       "QRadioButton::indicator{width:12px;height:12px;border-radius:8px;border:2px solid %2;"
                       "background-color:transparent;}"
                       "QRadioButton::indicator:checked{border-color:%3;background-color:qradialgradient(cx:0.5,"
                       "cy:0.5,radius:0.5,fx:0.5,fy:0.5,stop:0 %3,stop:0.55 %3,stop:0.6 transparent);}")
            .arg(css(s.onSurface), css(s.onSurfaceVariant), css(s.primary));
    if (radio_->styleSheet() != sheet) radio_->setStyleSheet(sheet);
}

void RadioRow::mousePressEvent(QMouseEvent* event) { event->accept(); }

void RadioRow::mouseReleaseEvent(QMouseEvent* event) {
    QWidget::mouseReleaseEvent(event);
    // click() rather than setChecked(), so that listeners to clicked hear of it as well. A row
    // already chosen is left alone.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && !radio_->isChecked())
        radio_->click();
}

}  // namespace vk::screens
