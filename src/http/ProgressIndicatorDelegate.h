#pragma once

#include "http/HttpRequestDelegate.h"
#include "platform/core/ProgressIndicator.h"

namespace montrelle {

// Lets a progress indicator (a progress bar) follow a request as its
// upload or download progress delegate. It must outlive the request's use
// of it, as every progress delegate must.
class ProgressIndicatorDelegate : public HttpProgressDelegate {
public:
    explicit ProgressIndicatorDelegate(ProgressIndicator& indicator)
        : m_indicator(indicator)
    {
    }
    void setMaxValue(double value) override { m_indicator.setMaxValue(value); }
    void setDoubleValue(double value) override { m_indicator.setDoubleValue(value); }

private:
    ProgressIndicator& m_indicator;
};

}
