/*
 * A push button that shows its colour as an icon swatch. Pressing it runs the shared colour panel;
 * a chosen colour is stored, redrawn and then passed to onChange.
 */
#include "platform/qt/ColorWell.h"

#include <QPixmap>

#include "platform/gui/Dialogs.h"
#include "platform/qt/QtConversions.h"

namespace montrelle {

ColorWell::ColorWell(std::string panelTitle, QWidget* parent)
    : QPushButton(parent)
    , m_panelTitle(std::move(panelTitle))
{
    setAccessibleName(QString::fromStdString(m_panelTitle));
    setToolTip(QString::fromStdString(m_panelTitle));
    // This must come before showColor, which sizes the swatch pixmap from iconSize.
    setIconSize(QSize(36, 14));
    showColor();
    connect(this, &QPushButton::clicked, this, [this] { choose(); });
}

void ColorWell::setColor(const Color& color)
{
    m_color = color;
    showColor();
}

void ColorWell::choose()
{
    auto chosen = Dialogs::shared().runColorPanel(m_panelTitle, m_color);
    // A cancelled panel leaves the colour unchanged and does not call onChange.
    if (!chosen)
        return;
    setColor(*chosen);
    if (onChange)
        onChange(*chosen);
}

void ColorWell::showColor()
{
    QPixmap swatch(iconSize());
    QColor shown = toQt(m_color);
    // The swatch shows the colour as the text will: without its alpha.
    shown.setAlphaF(1);
    swatch.fill(shown);
    setIcon(QIcon(swatch));
}

}
