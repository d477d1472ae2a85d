#include "output/FacebookSharingDestination.h"

#include <QApplication>

#include "sharing/MyFacebookWindowController.h"

namespace montrelle {

void FacebookSharingDestination::setImagePath(const std::string& path)
{
    m_mfbwc.setImagePath(path);
}

void FacebookSharingDestination::show()
{
    m_mfbwc.beginSheet(QApplication::activeWindow());
    m_mfbwc.checkUpSignState();
}

}
