#pragma once

#include <functional>
#include <optional>
#include <string>

#include "output/ExportDispatch.h"
#include "output/SaveToDisk.h"

namespace montrelle {

// The roads of one document's page: each renders the page and writes or
// hands it on, and tells the user through an alert when it cannot.
class PageExportRoads final : public ExportRoads {
public:
    struct Page {
        AssetCollectionView* canvas = nullptr;
        Size outputSize;
        int64_t layout = 0;
    };
    // Asked at each export, so that the page in force is the one rendered.
    explicit PageExportRoads(std::function<Page()> page);

    SaveToDiskState& state() { return m_state; }

    void saveToDisk() override;
    void senderToPrint() override;
    void senderToEmail() override;
    void senderToFlickr() override;
    void senderToFacebook() override;

private:
    // The scratch image of the mail and sharing roads, or nothing after an
    // alert.
    std::optional<std::string> writeScratch();

    std::function<Page()> m_page;
    SaveToDiskState m_state;
};

}
