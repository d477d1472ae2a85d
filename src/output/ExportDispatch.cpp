#include "output/ExportDispatch.h"

#include "platform/archive/UserDefaults.h"

namespace montrelle {

void beginExport(ExportRoads& roads, UserDefaults& defaults)
{
    switch (defaults.integerForKey(kSaveModelKey)) {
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
    defaults.setInteger(int64_t(road), kSaveModelKey);
    beginExport(roads, defaults);
}

}
