/*
 * Builds the non-modal frame dialog. Its border, shadow and spacing controls each call a setter on
 * the editor controller as they change. load() works the other way: it fills the controls from the
 * canvas's appearance and enables them for the layout in force. showPanel() always loads before
 * showing, so the panel opens on the page's present values.
 */
#include "editor/FrameController.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QSlider>

#include "canvas/AssetCollectionView.h"
#include "editor/PanelControls.h"
#include "layout/LayoutValue.h"
#include "platform/qt/ColorWell.h"

namespace montrelle {

FrameController::FrameController(BrowseViewController& bvc, QWidget* parent)
    : QDialog(parent)
    , m_bvc(bvc)
{
    setWindowTitle(QStringLiteral("Frame"));
    setModal(false);
    auto* form = new QFormLayout(this);
    m_checkBorder = makePanelCheckBox(this, "Border", [this](bool on) { m_bvc.photoBorder(on); });
    form->addRow(m_checkBorder);
    m_sliderBorder = makePanelSlider(this, 0, 20, 1, [this](float width) { m_bvc.bordWidth(width); });
    form->addRow(QStringLiteral("Border width"), m_sliderBorder);
    m_bordercolor = new ColorWell("Border Colour", this);
    m_bordercolor->onChange = [this](const Color& color) { m_bvc.bordColor(color); };
    form->addRow(QStringLiteral("Border colour"), m_bordercolor);
    m_checkShadow = makePanelCheckBox(this, "Shadow", [this](bool on) { m_bvc.photoShadow(on); });
    form->addRow(m_checkShadow);
    m_sliderox = makePanelSlider(this, -20, 20, 1, [this](float offset) { m_bvc.shadowOffsetX(offset); });
    form->addRow(QStringLiteral("Offset X"), m_sliderox);
    m_slideroy = makePanelSlider(this, -20, 20, 1, [this](float offset) { m_bvc.shadowOffsetY(offset); });
    form->addRow(QStringLiteral("Offset Y"), m_slideroy);
    // Opacity runs from 0 to 1 in hundredths; the offsets run both ways, from -20 to 20.
    m_slideropacity = makePanelSlider(this, 0, 1, 100, [this](float opacity) { m_bvc.shadowOpacity(opacity); });
    form->addRow(QStringLiteral("Opacity"), m_slideropacity);
    m_sliderblur = makePanelSlider(this, 0, 20, 1, [this](float blur) { m_bvc.shadowBlur(blur); });
    form->addRow(QStringLiteral("Blur"), m_sliderblur);
    m_sliderSpace = makePanelSlider(this, 0, 40, 1, [this](float spacing) { m_bvc.changePlace(static_cast<int>(spacing)); });
    form->addRow(QStringLiteral("Spacing"), m_sliderSpace);
    dragSlidersAsOneStep(this, m_bvc);
}

void FrameController::load()
{
    AssetCollectionView* canvas = m_bvc.acv();
    // With no canvas the controls keep whatever they showed before.
    if (!canvas)
        return;
    const PageAppearance& a = canvas->appearance();
    loadCheckBox(m_checkBorder, a.isBorder);
    loadSlider(m_sliderBorder, a.nbordwidth, 1);
    m_bordercolor->setColor(a.shadowcolor);
    loadCheckBox(m_checkShadow, a.isShadow);
    loadSlider(m_sliderox, a.xoffset, 1);
    loadSlider(m_slideroy, a.yoffset, 1);
    loadSlider(m_slideropacity, a.nOpacity, 100);
    loadSlider(m_sliderblur, a.blur, 1);
    loadSlider(m_sliderSpace, a.nPlace, 1);
    // Pages that tile their cells have no border band, of any width or
    // colour; only they have a gap.
    bool tiles = layoutvalue::tilesThePage(canvas->layoutValue());
    // A tiling layout disables all three border controls and enables spacing; any other layout
    // does the reverse. The values loaded above stay shown either way.
    for (QWidget* border : { static_cast<QWidget*>(m_checkBorder), static_cast<QWidget*>(m_sliderBorder), static_cast<QWidget*>(m_bordercolor) })
        border->setEnabled(!tiles);
    m_sliderSpace->setEnabled(tiles);
}

void FrameController::showPanel()
{
    // Loading first keeps the panel from appearing with stale values; raise and activateWindow
    // bring a panel that is already open to the front with focus.
    load();
    show();
    raise();
    activateWindow();
}

}
