#pragma once

namespace montrelle {

// A determinate progress indicator: a value between 0 and a maximum.
class ProgressIndicator {
public:
    virtual ~ProgressIndicator() = default;
    virtual void setMaxValue(double value) = 0;
    virtual void setDoubleValue(double value) = 0;
};

}
