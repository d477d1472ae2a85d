/*
 * Sends each change of the title text to the sheet's controller through changeText, and does
 * nothing until setmfwc gives it one.
 */
#include "sharing/FlickrTitleTextView.h"

#include "sharing/MyFlickrWindowController.h"

namespace montrelle {

FlickrTitleTextView::FlickrTitleTextView(QWidget* parent)
    : QLineEdit(parent)
{
    connect(this, &QLineEdit::textChanged, this, [this] { textDidChange(); });
}

void FlickrTitleTextView::textDidChange()
{
    if (m_mfwc)
        m_mfwc->changeText();
}

}
