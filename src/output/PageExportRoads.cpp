#include "output/PageExportRoads.h"

#include "output/MailHandOff.h"
#include "output/PageRenderer.h"
#include "output/ScratchImage.h"
#include "output/SharingHandOff.h"
#include "platform/gui/Dialogs.h"

namespace montrelle {

namespace {

void alert(const std::string& message, const std::string& detail)
{
    Dialogs::shared().runAlert({ message, detail, { "OK" }, true });
}

void share(std::optional<std::string> path, SharingService service)
{
    if (!path)
        return;
    auto handed = handToSharing(service, *path);
    if (handed.isError())
        alert("The image could not be shared.", handed.error().message);
}

}

PageExportRoads::PageExportRoads(std::function<Page()> page)
    : m_page(std::move(page))
{
}

void PageExportRoads::saveToDisk()
{
    Page page = m_page();
    if (page.canvas)
        montrelle::saveToDisk(*page.canvas, page.outputSize, page.layout, m_state, Dialogs::shared());
}

void PageExportRoads::senderToPrint()
{
    alert("The page could not be printed.", "Printing is not available in this version of Montrelle.");
}

std::optional<std::string> PageExportRoads::writeScratch()
{
    Page page = m_page();
    if (!page.canvas)
        return std::nullopt;
    auto image = creatDestImage(*page.canvas, page.outputSize, page.layout);
    if (image.isError()) {
        alert("The image could not be exported.", image.error().message);
        return std::nullopt;
    }
    auto path = writeScratchImage(*image, m_state.format);
    if (path.isError()) {
        alert("The image could not be exported.", path.error().message);
        return std::nullopt;
    }
    return *path;
}

void PageExportRoads::senderToEmail()
{
    auto path = writeScratch();
    if (!path)
        return;
    auto opened = MailHandOff::open(*path);
    if (opened.isError())
        alert("The image could not be handed to your mail program.", opened.error().message);
}

void PageExportRoads::senderToFlickr()
{
    share(writeScratch(), SharingService::Flickr);
}

void PageExportRoads::senderToFacebook()
{
    share(writeScratch(), SharingService::Facebook);
}

}
