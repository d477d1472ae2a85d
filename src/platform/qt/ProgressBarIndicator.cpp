#include "platform/qt/ProgressBarIndicator.h"

#include <algorithm>
#include <cmath>

namespace montrelle {

ProgressBarIndicator::ProgressBarIndicator(QProgressBar* bar)
    : m_bar(bar)
{
    if (m_bar)
        m_bar->setRange(0, Steps);
    show();
}

void ProgressBarIndicator::setMaxValue(double value)
{
    m_maxValue = value;
    show();
}

void ProgressBarIndicator::setDoubleValue(double value)
{
    m_value = value;
    show();
}

void ProgressBarIndicator::show()
{
    if (!m_bar)
        return;
    // A maximum of 0 (or a value that is no number) has no position on the
    // bar: it stays at its start rather than taking a garbage step.
    double fraction = m_maxValue > 0 && std::isfinite(m_value) ? m_value / m_maxValue : 0.0;
    fraction = std::clamp(fraction, 0.0, 1.0);
    m_bar->setValue(static_cast<int>(std::lround(fraction * Steps)));
}

}
