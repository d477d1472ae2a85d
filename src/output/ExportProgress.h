#pragma once

#include <memory>

#include "platform/core/ProgressIndicator.h"

class QProgressDialog;

namespace montrelle {

// The progress window of a page being rendered for export. It shows once
// the render has photos to decode, or at once for a large page, and keeps
// the windows painted while the render runs; user input waits until it is
// over.
class ExportProgress final : public ProgressIndicator {
public:
    // Output pages from this many pixels up count as large.
    static constexpr double kLargePage = 4'000'000;

    explicit ExportProgress(bool largePage);
    ~ExportProgress() override;

    void setMaxValue(double value) override;
    void setDoubleValue(double value) override;
    bool isShown() const;

private:
    void pump();

    bool m_largePage;
    double m_max = 1;
    std::unique_ptr<QProgressDialog> m_dialog;
};

}
