#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "window/ImageBrowserList.h"

class QLabel;
class QListView;
class QProgressBar;
class QWidget;

namespace montrelle {

class StripView;
class ThumbnailListModel;

// The thumbnail strip beside the page: the chosen source's photos as
// thumbnails made on the thumbnail threads, reordered by dragging, removed
// with the Delete key, added by dropping files or with the add button, and
// dragged out onto the page as file lists. Its list is the editor's.
class ImageBrowserController {
public:
    // The longer side of a thumbnail, in pixels.
    static constexpr int kThumbnailSize = 160;

    ImageBrowserController();
    ~ImageBrowserController();

    ImageBrowserController(const ImageBrowserController&) = delete;
    ImageBrowserController& operator=(const ImageBrowserController&) = delete;

    QWidget* widget() const { return m_widget; }
    QListView* browserView() const;
    ImageBrowserList& list() { return m_list; }
    const std::shared_ptr<ImageBrowserList::Paths>& strimages() const { return m_list.strimages(); }

    // Shows one folder's images in place of what was shown.
    void addoutlineImagesWithPaths(const std::string& folder);
    // Shows the list as it is now and asks for the thumbnails it lacks.
    void updateDatasource();
    void addImageButtonClicked();
    void zoomSliderDidChange(double zoom);

    void hideImageBrowseView();
    void showBrowseView();

    // The label's text, "%d Images".
    std::string labelText() const;
    // Thumbnails asked for and not yet made; the busy indicator shows
    // while there are any.
    size_t pendingThumbnails() const;
    size_t thumbnailCount() const;
    bool isBusyIndicatorShown() const;

    // After each change the strip makes to its list (drops, moves,
    // removals), for whoever shows its count.
    std::function<void()> onListChanged;

private:
    friend class StripView;
    void thumbnailArrived();
    void listChanged();

    ImageBrowserList m_list;
    QWidget* m_widget = nullptr;
    StripView* m_view = nullptr;
    ThumbnailListModel* m_model = nullptr;
    QLabel* m_label = nullptr;
    QProgressBar* m_busy = nullptr;
};

}
