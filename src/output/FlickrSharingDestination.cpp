/*
 * Passes the rendered page to the Flickr controller and opens its sheet at the size its sign-in
 * state needs.
 */
#include "output/FlickrSharingDestination.h"

#include <QDialog>
#include <QWidget>

#include "sharing/MyFlickrWindowController.h"

namespace montrelle {

void FlickrSharingDestination::setImagePath(const std::string& path)
{
    m_mfwc.setImagePath(path);
}

void FlickrSharingDestination::show(QWidget* owner)
{
    // Sized before the sheet opens; the cast drops any fractions of the size.
    Size size = m_mfwc.getSignState() ? MyFlickrWindowController::kSignedInSize : MyFlickrWindowController::kSignedOutSize;
    m_mfwc.window()->setFixedSize(static_cast<int>(size.width), static_cast<int>(size.height));
    m_mfwc.beginSheet(owner);
    m_mfwc.checkUpSignState();
}

}
