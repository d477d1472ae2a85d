/*
 * Sends each change of the description text to the sheet's controller once setmfwc has set one;
 * Tab moves the focus instead of typing a tab.
 */
#include "sharing/FlickrDesTextView.h"

#include "sharing/MyFlickrWindowController.h"

namespace montrelle {

FlickrDesTextView::FlickrDesTextView(QWidget* parent)
    : QPlainTextEdit(parent)
{
    setTabChangesFocus(true);
    connect(this, &QPlainTextEdit::textChanged, this, [this] { textDidChange(); });
}

void FlickrDesTextView::textDidChange()
{
    if (m_mfwc)
        m_mfwc->changeText();
}

}
