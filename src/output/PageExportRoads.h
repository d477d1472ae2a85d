#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "output/ExportDispatch.h"
#include "output/PrintView.h"
#include "output/SaveToDisk.h"

class QWidget;

namespace montrelle {

class ProgressIndicator;
class QualityView;

// The roads of one document's page: each renders the page and writes or
// hands it on, and tells the user through an alert when it cannot.
class PageExportRoads final : public ExportRoads {
public:
    struct Page {
        // The page as it stands, taken on the main thread; none in a
        // window without a page.
        std::optional<PageState> value;
        // The document's name, which the first export proposes.
        std::string name;
        // The document's window, which the sharing sheets open over.
        QWidget* window = nullptr;
        // The size the page is rendered at: its own, in pixels.
        Size outputSize() const;
    };
    // Asked at each export, so that the page in force is the one rendered.
    explicit PageExportRoads(std::function<Page()> page);
    ~PageExportRoads() override;

    SaveToDiskState& state() { return m_state; }
    // The save panel's format and quality controls; they edit state().format.
    QualityView& qualityview() { return *m_qualityview; }

    // Makes the progress indicator of one render of a page of the given
    // pixel size, or none; by default an ExportProgress.
    using ProgressFactory = std::function<std::unique_ptr<ProgressIndicator>(Size outputSize)>;
    void setProgressFactory(ProgressFactory factory) { m_progress = std::move(factory); }

    void saveToDisk() override;
    void senderToPrint() override;
    void senderToEmail() override;
    void senderToFlickr() override;
    void senderToFacebook() override;

private:
    ErrorOr<Bitmap> render(const Page& page);
    // The scratch image of the mail and sharing roads, or nothing after an
    // alert.
    std::optional<std::string> writeScratch(const Page& page);

    std::function<Page()> m_page;
    SaveToDiskState m_state;
    std::unique_ptr<QualityView> m_qualityview;
    ProgressFactory m_progress;
    // Made once and reused by every print.
    PrintView m_printview;
};

}
