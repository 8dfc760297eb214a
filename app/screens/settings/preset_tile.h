#pragma once

#include <QtCore/QList>
#include <QtGui/QColor>
#include <QtWidgets/QAbstractButton>

namespace vk::screens {

// One colour preset to choose: a swatch (a background with vertical colour
// stripes), the name and an optional description under it; when selected,
// a check mark and a stronger border. A click selects it.
class PresetTile : public QAbstractButton {
public:
    explicit PresetTile(QString presetId, QWidget* parent = nullptr);

    const QString& presetId() const { return id_; }
    void setTexts(const QString& name, const QString& description = {});
    void setSwatch(const QColor& background, const QList<QColor>& stripes);
    void setSelected(bool selected);
    bool isSelected() const { return selected_; }
    const QString& name() const { return name_; }
    const QString& description() const { return description_; }
    const QColor& swatchBackground() const { return background_; }
    const QList<QColor>& stripes() const { return stripes_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QRect textRect(int width) const;

    QString id_;
    QString name_;
    QString description_;
    QColor background_;
    QList<QColor> stripes_;
    bool selected_ = false;
};

}  // namespace vk::screens
