#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/core/AliveToken.h"

class QListView;
class QWidget;

namespace montrelle {

class MainWindowDocument;
class ThumbnailListModel;

// The browser of background and mask pictures: those the application
// brings in its "mask.bundle" folder, and any the user adds. Choosing one
// tells the document, with "0" for a selection and "1" for a double-click.
class BGViewController {
public:
    BGViewController();
    ~BGViewController();

    BGViewController(const BGViewController&) = delete;
    BGViewController& operator=(const BGViewController&) = delete;

    QWidget* widget() const { return m_widget; }
    QListView* imageBrowser() const;
    void setdoc(MainWindowDocument* document) { m_document = document; }

    // The pictures shown, in order.
    const std::vector<std::string>& getImages() const { return m_images; }
    // The application's own pictures among them.
    const std::vector<std::string>& strimages() const { return m_strimages; }

    // Shows the application's "mask.bundle" folder.
    void loadimage();
    // Shows one folder's pictures in place of what was shown; the view
    // catches up on the next turn of the event loop.
    void addoutlineImagesWithPaths(const std::string& folder);
    // A path with a picture's extension: a file is taken when it is one
    // (see addAnImageWithPath); a folder so named gives its entries, and
    // with the flag those of its subfolders. False for other names.
    bool addImagesWithPath(const std::string& path, bool recursive);
    // Takes the path when it is a readable plain file of a picture type the
    // application can read; answers whether it did.
    bool addAnImageWithPath(const std::string& path);
    // Adds the chosen files on a thread of their own; the view catches up
    // on the main thread.
    void addImagesWithPaths(std::vector<std::string> paths);
    // Moves what was added into view.
    void updateDatasource();
    void addImageButtonClicked();
    void zoomSliderDidChange(double zoom);
    // Empties and hides the browser.
    void removeimage();

    // The content type named by the file's extension, or read from its
    // first bytes when it has none, is one the image reader takes.
    static bool isImageFile(const std::string& path);

    void imageBrowserSelectionDidChange();
    void cellWasDoubleClickedAtIndex(size_t index);

private:
    // What was added before it is shown; it is only touched on the main
    // thread.
    std::vector<std::string> m_importedImages;
    std::vector<std::string> m_images;
    std::vector<std::string> m_strimages;
    MainWindowDocument* m_document = nullptr;
    AliveToken<BGViewController> m_alive;
    QWidget* m_widget = nullptr;
    QListView* m_view = nullptr;
    ThumbnailListModel* m_model = nullptr;
};

}
