/*
 * Carries out each export road for the page the page function supplies at call time. Disk goes to
 * the save-to-disk flow, and print renders a bitmap for the print view. Mail and the sharing
 * services first write a scratch image file and pass its path on. Each road builds its own
 * progress window from the page's output size.
 */
#include "output/PageExportRoads.h"

#include "output/ExportProgress.h"
#include "output/MailHandOff.h"
#include "output/PageRenderer.h"
#include "output/PageWriter.h"
#include "output/PrintOperation.h"
#include "output/QualityView.h"
#include "output/ScratchImage.h"
#include "output/SharingHandOff.h"
#include "platform/gui/Dialogs.h"

namespace montrelle {

namespace {

void alert(const std::string& message, const std::string& detail)
{
    Dialogs::shared().runAlert({ message, detail, { "OK" }, true });
}

// Said before the page goes on to the printer, mail or a sharing sheet,
// which would otherwise pass it on as whole.
void tellUndrawn(const UndrawnPictures& undrawn)
{
    if (!undrawn.empty())
        alert("Some pictures are missing from the page.", undrawnText(undrawn));
}

void share(std::optional<std::string> path, SharingService service, QWidget* owner)
{
    if (!path)
        return;
    auto handed = handToSharing(service, *path, owner);
    if (handed.isError())
        alert("The image could not be shared.", handed.error().message);
}

}

PageExportRoads::PageExportRoads(std::function<Page()> page)
    : m_page(std::move(page))
    , m_qualityview(std::make_unique<QualityView>(m_state.format))
    , m_progress([](Size outputSize) {
        return std::make_unique<ExportProgress>(outputSize.width * outputSize.height >= ExportProgress::kLargePage);
    })
{
}

PageExportRoads::~PageExportRoads() = default;

Size PageExportRoads::Page::outputSize() const
{
    // A Page without a value gives an empty size.
    return value ? value->page.pixelSize : Size {};
}

ErrorOr<Bitmap> PageExportRoads::render(const Page& page)
{
    auto progress = m_progress ? m_progress(page.outputSize()) : nullptr;
    UndrawnPictures undrawn;
    auto image = drawPage(*page.value, page.outputSize(), progress.get(), &undrawn);
    // Missing pictures are only reported when a bitmap was made; a failed render is left to the
    // caller's alert.
    if (!image.isError())
        tellUndrawn(undrawn);
    return image;
}

void PageExportRoads::saveToDisk()
{
    // With no page, nothing happens and no alert is shown.
    Page page = m_page();
    if (!page.value)
        return;
    m_state.documentName = page.name;
    auto progress = m_progress ? m_progress(page.outputSize()) : nullptr;
    // Qualified so that the free function is called, not this member of the same name.
    montrelle::saveToDisk(*page.value, page.outputSize(), m_state, Dialogs::shared(), m_qualityview.get(),
        progress.get());
}

void PageExportRoads::senderToPrint()
{
    Page page = m_page();
    if (!page.value)
        return;
    auto image = render(page);
    if (image.isError()) {
        alert("The page could not be printed.", image.error().message);
        return;
    }
    // One point per pixel of the page; the print fits it onto the sheet.
    m_printview.setFrame({ 0, 0, page.outputSize().width, page.outputSize().height });
    // The bitmap is moved into the print view and cleared from it once printing ends, whatever the
    // outcome.
    m_printview.setCGImage(image.releaseValue());
    auto printed = PrintOperation::run(m_printview);
    m_printview.clear();
    if (printed.isError())
        alert("The page could not be printed.", printed.error().message);
}

std::optional<std::string> PageExportRoads::writeScratch(const Page& page)
{
    if (!page.value)
        return std::nullopt;
    auto progress = m_progress ? m_progress(page.outputSize()) : nullptr;
    UndrawnPictures undrawn;
    auto path = writeScratchPage(*page.value, page.outputSize(), m_state.format, progress.get(), &undrawn);
    if (path.isError()) {
        alert("The image could not be exported.", path.error().message);
        return std::nullopt;
    }
    // Missing pictures are reported once the file exists; a write failure alerts instead and
    // returns nothing.
    tellUndrawn(undrawn);
    return *path;
}

void PageExportRoads::senderToEmail()
{
    // A missing page or a failed write has already been dealt with, so the mail step is just
    // skipped.
    auto path = writeScratch(m_page());
    if (!path)
        return;
    // The alert, if any, comes when the mail program answers; the window
    // goes on meanwhile.
    MailHandOff::open(*path, [](ErrorOr<void> opened) {
        if (opened.isError())
            alert("The image could not be handed to your mail program.", opened.error().message);
    });
}

void PageExportRoads::senderToFlickr()
{
    Page page = m_page();
    // The page is fetched once, so the scratch file and the owning window belong to the same page.
    share(writeScratch(page), SharingService::Flickr, page.window);
}

void PageExportRoads::senderToFacebook()
{
    Page page = m_page();
    share(writeScratch(page), SharingService::Facebook, page.window);
}

}
