/*
 * Builds the export panel's format menu and quality slider, and writes each change straight into
 * the shared OutputFormat. Choosing a format enables the slider only for JPEG and sets the save
 * panel's required extension.
 */
#include "output/QualityView.h"

#include <cmath>

#include <QComboBox>
#include <QFormLayout>
#include <QSlider>

namespace montrelle {

namespace {
// The slider counts in hundredths of the 0-to-1 quality.
constexpr int kSteps = 100;
}

QualityView::QualityView(OutputFormat& format, QWidget* parent)
    : QWidget(parent)
    , m_format(format)
    , m_popFormat(new QComboBox(this))
    , m_qualityslide(new QSlider(Qt::Horizontal, this))
{
    setObjectName(QStringLiteral("qualityview"));
    m_popFormat->setObjectName(QStringLiteral("popFormat"));
    m_popFormat->addItems({ QStringLiteral("JPEG"), QStringLiteral("TIFF"), QStringLiteral("PNG") });
    // A stored format outside 0–2 shows PNG, but m_format keeps its value until the user picks a
    // format.
    m_popFormat->setCurrentIndex(m_format.nFormat >= 0 && m_format.nFormat <= 2 ? m_format.nFormat : 2);
    m_qualityslide->setObjectName(QStringLiteral("qualityslide"));
    m_qualityslide->setRange(0, kSteps);
    // A quality of 0.85 becomes step 85.
    m_qualityslide->setValue(int(std::lround(m_format.nQuality * kSteps)));
    m_qualityslide->setEnabled(m_format.nFormat == 0);
    auto* form = new QFormLayout(this);
    form->addRow(QStringLiteral("Format:"), m_popFormat);
    form->addRow(QStringLiteral("Quality:"), m_qualityslide);
    // These are connected after the initial values are set, so setting those values does not call
    // changeFormat or changeQuality.
    connect(m_popFormat, &QComboBox::currentIndexChanged, this, [this] { changeFormat(); });
    connect(m_qualityslide, &QSlider::valueChanged, this, [this] { changeQuality(); });
}

void QualityView::setSp(SavePanel* panel)
{
    // The panel may be null; the required type is set only for a real panel.
    m_sp = panel;
    if (m_sp)
        m_sp->setRequiredFileType(requiredExtension(m_format.nFormat));
}

void QualityView::changeFormat()
{
    m_format.nFormat = m_popFormat->currentIndex();
    m_qualityslide->setEnabled(m_format.nFormat == 0);
    if (m_sp)
        m_sp->setRequiredFileType(requiredExtension(m_format.nFormat));
}

void QualityView::changeQuality()
{
    // Step 85 becomes 0.85.
    m_format.nQuality = float(m_qualityslide->value()) / kSteps;
}

}
