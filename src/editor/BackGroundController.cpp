/*
 * Builds the non-modal background panel and keeps it in step with the page's appearance. Every
 * control sends its change straight to the BrowseViewController as it happens, so the panel holds
 * no copy of the settings. load() reads the current canvas's appearance back into the controls.
 * showPanel calls load() before raising the window, and the picture button calls it after the
 * chooser returns, so in both cases the controls show the page as it now stands.
 */
#include "editor/BackGroundController.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSlider>

#include "canvas/AssetCollectionView.h"
#include "editor/PanelControls.h"
#include "platform/qt/ColorWell.h"

namespace montrelle {

BackGroundController::BackGroundController(BrowseViewController& bvc, QWidget* parent)
    : QDialog(parent)
    , m_bvc(bvc)
{
    setWindowTitle(QStringLiteral("Background"));
    setModal(false);
    auto* form = new QFormLayout(this);
    // Every control follows this pattern: the control is made, and a callback sends its new value
    // to the matching controller method.
    m_ibtransparence = makePanelCheckBox(this, "Transparent", [this](bool on) { m_bvc.transparent(on); });
    form->addRow(m_ibtransparence);

    m_ibmatrix = new QButtonGroup(this);
    auto* fills = new QHBoxLayout;
    const char* titles[] = { "Gradient", "Colour", "Picture" };
    // Button ids 0, 1 and 2 are the rows Gradient, Colour and Picture. idClicked passes the id
    // straight to matrixActionBackground, and load() checks the button whose id drawnFill()
    // returns, so the two sides must keep the same numbering.
    for (int row = 0; row < 3; ++row) {
        auto* button = new QRadioButton(QString::fromUtf8(titles[row]), this);
        m_ibmatrix->addButton(button, row);
        fills->addWidget(button);
    }
    connect(m_ibmatrix, &QButtonGroup::idClicked, this, [this](int row) { m_bvc.matrixActionBackground(row); });
    form->addRow(QStringLiteral("Fill"), fills);

    m_ibnormalcolorwell = new ColorWell("Page Colour", this);
    m_ibnormalcolorwell->onChange = [this](const Color& color) { m_bvc.pagebackgroundcolor(color); };
    form->addRow(QStringLiteral("Colour"), m_ibnormalcolorwell);
    m_ibgradient = makePanelCheckBox(this, "Gradient", [this](bool on) { m_bvc.pagegradient(on); });
    form->addRow(m_ibgradient);
    m_ibbegincolorwell = new ColorWell("Gradient Start", this);
    m_ibbegincolorwell->onChange = [this](const Color& color) { m_bvc.gradientColorb(color); };
    form->addRow(QStringLiteral("From"), m_ibbegincolorwell);
    m_ibendcolorwell = new ColorWell("Gradient End", this);
    m_ibendcolorwell->onChange = [this](const Color& color) { m_bvc.gradientColore(color); };
    form->addRow(QStringLiteral("To"), m_ibendcolorwell);
    m_iblinear = makePanelCheckBox(this, "Linear", [this](bool on) { m_bvc.gradientlinear(on); });
    form->addRow(m_iblinear);
    // The gradient's angle in degrees, from 0 to 360, sent to changegradientangle on each change.
    m_ibsliderlinear = makePanelSlider(this, 0, 360, 1, [this](float degrees) { m_bvc.changegradientangle(degrees); });
    form->addRow(QStringLiteral("Angle"), m_ibsliderlinear);
    auto* picture = new QPushButton(QStringLiteral("Choose Picture…"), this);
    connect(picture, &QPushButton::clicked, this, [this] {
        // The choice is applied through the controller, not the panel, so the controls are read
        // back from the page afterwards.
        m_bvc.backgroundimage();
        load();
    });
    form->addRow(QStringLiteral("Picture"), picture);
    dragSlidersAsOneStep(this, m_bvc);
}

void BackGroundController::load()
{
    // With no canvas, the controls are left as they were.
    AssetCollectionView* canvas = m_bvc.acv();
    if (!canvas)
        return;
    const PageAppearance& a = canvas->appearance();
    loadCheckBox(m_ibtransparence, a.isTransparence);
    {
        // The group's signals are silenced while the drawn fill's button is checked; the blocker
        // lifts at the end of this block.
        QSignalBlocker quiet(m_ibmatrix);
        // The row of what the page shows: with both a picture and a gradient
        // asked for, the picture is drawn.
        m_ibmatrix->button(canvas->drawnFill())->setChecked(true);
    }
    m_ibnormalcolorwell->setColor(a.backgroundColor);
    loadCheckBox(m_ibgradient, a.isGradient);
    m_ibbegincolorwell->setColor(a.gradientColorb);
    m_ibendcolorwell->setColor(a.gradientColore);
    loadCheckBox(m_iblinear, a.isLinear);
    // Loads fangle onto the slider that was built with the 0 to 360 range.
    loadSlider(m_ibsliderlinear, a.fangle, 1);
}

void BackGroundController::showPanel()
{
    // The controls are refreshed first, so a panel reopened after edits made elsewhere shows the
    // current page. raise and activateWindow then bring a panel that is already open to the front
    // and give it focus.
    load();
    show();
    raise();
    activateWindow();
}

}
