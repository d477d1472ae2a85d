#include "output/ExportProgress.h"

#include <algorithm>
#include <cmath>

#include <QApplication>
#include <QProgressDialog>

namespace montrelle {

namespace {
constexpr int kSteps = 1000;
}

ExportProgress::ExportProgress(bool largePage)
    : m_largePage(largePage)
{
}

ExportProgress::~ExportProgress() = default;

void ExportProgress::setMaxValue(double value)
{
    m_max = value > 0 ? value : 1;
    // A maximum above one means photos to decode first.
    if (m_dialog || (!m_largePage && m_max <= 1))
        return;
    m_dialog = std::make_unique<QProgressDialog>(
        QStringLiteral("Rendering the page…"), QString(), 0, kSteps, QApplication::activeWindow());
    m_dialog->setObjectName(QStringLiteral("exportProgress"));
    m_dialog->setWindowTitle(QStringLiteral("Export"));
    m_dialog->setWindowModality(Qt::ApplicationModal);
    m_dialog->setMinimumDuration(0);
    m_dialog->setAutoClose(false);
    m_dialog->setAutoReset(false);
    m_dialog->setValue(0);
    m_dialog->show();
    pump();
}

void ExportProgress::setDoubleValue(double value)
{
    if (!m_dialog)
        return;
    m_dialog->setValue(int(std::lround(std::clamp(value / m_max, 0.0, 1.0) * kSteps)));
    // The render is over: what comes next (the success alert) is not
    // covered by a finished bar.
    if (value >= m_max)
        m_dialog->hide();
    pump();
}

bool ExportProgress::isShown() const
{
    return m_dialog && m_dialog->isVisible();
}

void ExportProgress::pump()
{
    // The render holds the main thread: let the windows repaint, not react.
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

}
