#pragma once

#include <QLineEdit>

namespace montrelle {

class MyFlickrWindowController;

// The title field of the Flickr sheet: tells the sheet of each change of
// its own text.
class FlickrTitleTextView : public QLineEdit {
public:
    explicit FlickrTitleTextView(QWidget* parent = nullptr);
    void setmfwc(MyFlickrWindowController* controller) { m_mfwc = controller; }

private:
    void textDidChange();
    MyFlickrWindowController* m_mfwc = nullptr;
};

}
