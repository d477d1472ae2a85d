#pragma once

#include <memory>
#include <string>

#include "platform/core/Error.h"

class QWidget;

namespace montrelle {

// A window that uploads an exported page to a sharing service. The sharing
// windows register themselves; until one does, the road says so.
class SharingDestination {
public:
    virtual ~SharingDestination() = default;
    // The scratch image to upload.
    virtual void setImagePath(const std::string& path) = 0;
    // Shows the window as a sheet of `owner`, the window of the document
    // whose page is shared, and modal to that window alone: the other
    // documents' windows go on working. With no owner it stands alone.
    virtual void show(QWidget* owner) = 0;
};

enum class SharingService { Flickr,
    Facebook };

void registerSharingDestination(SharingService service, std::shared_ptr<SharingDestination> destination);
std::shared_ptr<SharingDestination> sharingDestination(SharingService service);

const char* sharingServiceName(SharingService service);

// Gives the path to the service's window and shows it over `owner`; an Error
// a user can read when no window for that service is there.
ErrorOr<void> handToSharing(SharingService service, const std::string& imagePath, QWidget* owner = nullptr);

}
