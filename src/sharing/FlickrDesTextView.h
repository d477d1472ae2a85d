#pragma once

#include <QPlainTextEdit>

namespace montrelle {

class MyFlickrWindowController;

// The description field of the Flickr sheet. It follows only its own
// text: a change anywhere else in the application is none of its business.
class FlickrDesTextView : public QPlainTextEdit {
public:
    explicit FlickrDesTextView(QWidget* parent = nullptr);
    void setmfwc(MyFlickrWindowController* controller) { m_mfwc = controller; }

private:
    void textDidChange();
    MyFlickrWindowController* m_mfwc = nullptr;
};

}
