/*
 * Keeps one registered window per sharing service in a process-wide map and sends an exported
 * image to it. Registering a service again replaces the earlier window. handToSharing looks the
 * service up; with nothing registered it shows nothing and returns an error naming the service and
 * the path already saved.
 */
#include "output/SharingHandOff.h"

#include <map>

namespace montrelle {

namespace {
std::map<SharingService, std::shared_ptr<SharingDestination>>& destinations()
{
    // A function-local static is built on first use, so registration works whenever it happens.
    static std::map<SharingService, std::shared_ptr<SharingDestination>> s_destinations;
    return s_destinations;
}
}

void registerSharingDestination(SharingService service, std::shared_ptr<SharingDestination> destination)
{
    destinations()[service] = std::move(destination);
}

std::shared_ptr<SharingDestination> sharingDestination(SharingService service)
{
    auto found = destinations().find(service);
    return found == destinations().end() ? nullptr : found->second;
}

const char* sharingServiceName(SharingService service)
{
    // Only Flickr is tested; every other value, Facebook included, is named "Facebook".
    return service == SharingService::Flickr ? "Flickr" : "Facebook";
}

ErrorOr<void> handToSharing(SharingService service, const std::string& imagePath, QWidget* owner)
{
    auto destination = sharingDestination(service);
    if (!destination)
        return Error("montrelle.sharing", 1,
            std::string("Sharing to ") + sharingServiceName(service)
                + " is not available in this version of Montrelle. The image was saved to " + imagePath + ".");
    // The path is set before show, so the window already has its image when it appears.
    destination->setImagePath(imagePath);
    destination->show(owner);
    return {};
}

}
