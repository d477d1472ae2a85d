/*
 * Builds the non-modal image-box dialog, whose sliders scale, turn and fade the selected items and
 * their photos through the editor controller. load() sets the sliders from the first selected item
 * and resets both size sliders to factor 1. It disables every slider when nothing is selected.
 * Item size is a factor over the sizes the canvas measures at load. Photo size instead sends the
 * ratio of each move, tracked in the slider's "shown" property.
 */
#include "editor/ImagesBox.h"

#include <QFormLayout>
#include <QLabel>
#include <QSlider>

#include "canvas/AssetCollectionView.h"
#include "canvas/AssetCollectionViewNode.h"
#include "canvas/SlideCarrierView.h"
#include "canvas/SlideImageView.h"
#include "editor/PanelControls.h"

namespace montrelle {

ImagesBox::ImagesBox(BrowseViewController& bvc, QWidget* parent)
    : QDialog(parent)
    , m_bvc(bvc)
{
    setWindowTitle(QStringLiteral("Image Box"));
    setModal(false);
    auto* form = new QFormLayout(this);
    form->addRow(new QLabel(QStringLiteral("Selected items"), this));
    // No slider reaches 0: a size or an opacity of 0 would leave nothing to
    // see or grab.
    m_shapeSize = makePanelSlider(this, 0.1, 3, kFactorSteps, [this](float f) { m_bvc.zoomShapeSize(f); });
    form->addRow(QStringLiteral("Item size"), m_shapeSize);
    // Angles are in tenths of a degree, from -180 to 180.
    m_shapeRotation = makePanelSlider(this, -180, 180, kAngleSteps, [this](float a) { m_bvc.zoomShapeRatation(a); });
    form->addRow(QStringLiteral("Item rotation"), m_shapeRotation);
    m_shapeAlpha = makePanelSlider(this, 0.05, 1, kFactorSteps, [this](float a) { m_bvc.zoomShapeAlpha(a); });
    form->addRow(QStringLiteral("Item opacity"), m_shapeAlpha);
    m_imageSize = makePanelSlider(this, 0.1, 3, kFactorSteps, [this](float f) {
        // The photo's size is relative to its present one: each move scales
        // by the step from the value shown before.
        double previous = m_imageSize->property("shown").toDouble();
        m_imageSize->setProperty("shown", double(f));
        if (previous > 0)
            m_bvc.zoomImageSize(static_cast<float>(f / previous));
    });
    form->addRow(QStringLiteral("Photo size"), m_imageSize);
    m_imageRotation = makePanelSlider(this, -180, 180, kAngleSteps, [this](float a) { m_bvc.zoomImageRatation(a); });
    form->addRow(QStringLiteral("Photo rotation"), m_imageRotation);
    m_imageAlpha = makePanelSlider(this, 0.05, 1, kFactorSteps, [this](float a) { m_bvc.zoomImageAlpha(a); });
    form->addRow(QStringLiteral("Photo opacity"), m_imageAlpha);

    dragSlidersAsOneStep(this, m_bvc);
}

void ImagesBox::load()
{
    AssetCollectionView* canvas = m_bvc.acv();
    if (!canvas)
        return;
    // A negative index means nothing is selected, and the defaults above stand: angle 0, opacity
    // 1.
    int selected = canvas->firstSelectedIndex();
    double itemAngle = 0;
    double photoAngle = 0;
    double itemAlpha = 1;
    double photoAlpha = 1;
    if (selected >= 0) {
        SlideCarrierView& item = *canvas->nodes()[size_t(selected)]->rootView();
        itemAngle = item.frameRotation();
        photoAngle = item.imageView()->frameRotation();
        itemAlpha = item.alphaValue();
        photoAlpha = item.imageView()->alphaValue();
    }
    // Each item scales from the size it shows when the slider stands at 1;
    // a slider held by the mouse keeps the base its drag started from.
    if (!m_shapeSize->isSliderDown()) {
        loadSlider(m_shapeSize, 1, kFactorSteps);
        // Measured once the slider is back at 1, so the factor it sends next scales from the sizes
        // shown now.
        canvas->measureItemSizes();
    }
    loadSlider(m_shapeRotation, itemAngle, kAngleSteps);
    loadSlider(m_shapeAlpha, itemAlpha, kFactorSteps);
    // The photo slider and its base both restart at 1, so the next move's ratio is taken from 1.
    loadSlider(m_imageSize, 1, kFactorSteps);
    m_imageSize->setProperty("shown", 1.0);
    loadSlider(m_imageRotation, photoAngle, kAngleSteps);
    loadSlider(m_imageAlpha, photoAlpha, kFactorSteps);
    bool selection = selected >= 0;
    for (QSlider* slider : { m_shapeSize, m_shapeRotation, m_shapeAlpha, m_imageSize, m_imageRotation, m_imageAlpha })
        slider->setEnabled(selection);
}

void ImagesBox::showPanel()
{
    load();
    show();
    raise();
    activateWindow();
}

}
