/*
 * Turns the road stored under "SAVEMODEL" into a call on the editor's matching export method.
 */
#include "output/ExportDispatch.h"

#include "platform/archive/UserDefaultKeys.h"

namespace montrelle {

void beginExport(ExportRoads& roads, UserDefaults& defaults)
{
    // The stored number is matched against the enum's values, so 3 calls senderToFlickr and 7
    // matches nothing.
    switch (defaults.value(userdefault::SAVEMODEL)) {
    case int64_t(ExportRoad::Disk):
        roads.saveToDisk();
        break;
    case int64_t(ExportRoad::Print):
        roads.senderToPrint();
        break;
    case int64_t(ExportRoad::Email):
        roads.senderToEmail();
        break;
    case int64_t(ExportRoad::Flickr):
        roads.senderToFlickr();
        break;
    case int64_t(ExportRoad::Facebook):
        roads.senderToFacebook();
        break;
    default:
        break;
    }
}

void chooseExportRoad(ExportRoad road, ExportRoads& roads, UserDefaults& defaults)
{
    // Stored first, because beginExport reads the road back from the defaults.
    defaults.set(userdefault::SAVEMODEL, int64_t(road));
    beginExport(roads, defaults);
}

}
