#include "editing/SuperAssetCollectionView.h"

#include "canvas/CanvasEditor.h"

namespace montrelle {

void SuperAssetCollectionView::hideShapeView()
{
    m_shapeViewShown = false;
    setNeedsDisplay();
}

void SuperAssetCollectionView::showTextView()
{
    if (m_bvc)
        m_bvc->showTextView();
}

void SuperAssetCollectionView::hideTextView()
{
    if (m_bvc)
        m_bvc->hideTextView();
}

}
