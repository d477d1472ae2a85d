/*
 * Passes the rendered page to the Facebook controller, then opens its sheet and checks sign-in.
 */
#include "output/FacebookSharingDestination.h"


#include "sharing/MyFacebookWindowController.h"

namespace montrelle {

void FacebookSharingDestination::setImagePath(const std::string& path)
{
    m_mfbwc.setImagePath(path);
}

void FacebookSharingDestination::show(QWidget* owner)
{
    m_mfbwc.beginSheet(owner);
    m_mfbwc.checkUpSignState();
}

}
