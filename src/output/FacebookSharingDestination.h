#pragma once

#include "output/SharingHandOff.h"

namespace montrelle {

class MyFacebookWindowController;

// The export's road to Facebook: the rendered page goes to the Facebook
// sheet, which looks at the sign-in state as it opens.
class FacebookSharingDestination : public SharingDestination {
public:
    explicit FacebookSharingDestination(MyFacebookWindowController& controller)
        : m_mfbwc(controller)
    {
    }

    void setImagePath(const std::string& path) override;
    void show(QWidget* owner) override;

private:
    MyFacebookWindowController& m_mfbwc;
};

}
