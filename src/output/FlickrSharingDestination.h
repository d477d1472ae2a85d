#pragma once

#include "output/SharingHandOff.h"

namespace montrelle {

class MyFlickrWindowController;

// The export's road to Flickr: the rendered page goes to the Flickr sheet,
// which opens at the size its sign-in state calls for.
class FlickrSharingDestination : public SharingDestination {
public:
    explicit FlickrSharingDestination(MyFlickrWindowController& controller)
        : m_mfwc(controller)
    {
    }

    void setImagePath(const std::string& path) override;
    void show(QWidget* owner) override;

private:
    MyFlickrWindowController& m_mfwc;
};

}
