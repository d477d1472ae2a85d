#pragma once

#include <QPointer>
#include <QProgressBar>

#include "platform/core/ProgressIndicator.h"

namespace montrelle {

// Shows a progress indicator's value on a Qt progress bar. The bar counts
// in whole steps, so the range is cut into a thousand of them; the bar may
// go away first, after which values are dropped.
class ProgressBarIndicator : public ProgressIndicator {
public:
    static constexpr int Steps = 1000;

    explicit ProgressBarIndicator(QProgressBar* bar);

    void setMaxValue(double value) override;
    void setDoubleValue(double value) override;
    double maxValue() const { return m_maxValue; }
    double doubleValue() const { return m_value; }

private:
    void show();

    QPointer<QProgressBar> m_bar;
    double m_maxValue = 100.0;
    double m_value = 0.0;
};

}
