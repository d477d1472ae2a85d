#pragma once

#include <QImage>

namespace montrelle {

// The pixels behind a Bitmap: always Format_ARGB32_Premultiplied.
class BitmapData {
public:
    explicit BitmapData(QImage image_)
        : image(std::move(image_))
    {
    }
    QImage image;
    // Made by Bitmap::onDemand: its rows may be given back.
    bool onDemand = false;
};

}
