#pragma once

#include <cstdint>

namespace montrelle {

class UserDefaults;

// The roads a finished page can take; the value is what "SAVEMODEL" keeps.
enum class ExportRoad : int64_t { Disk = 0,
    Print = 1,
    Email = 2,
    Flickr = 3,
    Facebook = 4 };

// What the document's editor does for each road.
class ExportRoads {
public:
    virtual ~ExportRoads() = default;
    virtual void saveToDisk() = 0;
    virtual void senderToPrint() = 0;
    virtual void senderToEmail() = 0;
    virtual void senderToFlickr() = 0;
    virtual void senderToFacebook() = 0;
};

// Sends the page down the road "SAVEMODEL" names; any value outside the
// five roads does nothing.
void beginExport(ExportRoads& roads, UserDefaults& defaults);

// The export sheet's button step: remember the road, then take it.
void chooseExportRoad(ExportRoad road, ExportRoads& roads, UserDefaults& defaults);

}
