#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QImage>

class QLineEdit;
class QPushButton;
class QObject;
class QListWidget;
class QWidget;

namespace montrelle {

class TemplateWindow;

// One picture of the template chooser: its resource path and the "layout"
// value the picture stands for.
class templateImageObject {
public:
    templateImageObject(std::string path, int layout)
        : m_path(std::move(path))
        , m_layout(layout)
    {
    }
    const std::string& path() const { return m_path; }
    void setPath(std::string path) { m_path = std::move(path); }
    int layout() const { return m_layout; }
    // The path's last component without its extension: "Classic", "Grid"…
    std::string imageTitle() const;

private:
    std::string m_path;
    int m_layout;
};

// The picture browser of the new-collage sheet: one picture per layout. A
// selection sets the "layout" user default and has the sheet enable its
// fields; a double-click applies the sheet's page model in that layout.
class TemplateImageBrowserController {
public:
    // The layout pictures in the order they are shown, and the "layout"
    // value of each.
    static constexpr const char* kLayoutPictures[6] = { "Classic", "Grid", "Focus", "Free Style", "Circular", "Heart" };
    static constexpr int kLayoutOfPicture[6] = { 3, 1, 5, 4, 0, 2 };
    // The picture selected when the chooser wakes: "Free Style".
    static constexpr int kFirstSelected = 3;

    // A picture added from a file stands for no layout: choosing it leaves
    // "layout" as it was.
    static constexpr int kNoLayout = -1;
    // The most pictures the chooser holds; what would pass it is left out
    // and the user told how many.
    static constexpr size_t kMaxPictures = 500;

    // Whether a layout picture is there to be shown; every one is unless a
    // test says otherwise.
    using PictureLookup = std::function<bool(const std::string& name)>;

    // The widgets become children of the parent; the sheet is not owned.
    TemplateImageBrowserController(TemplateWindow& templateWindow, QWidget* parent, PictureLookup hasPicture = {});
    ~TemplateImageBrowserController();

    TemplateImageBrowserController(const TemplateImageBrowserController&) = delete;
    TemplateImageBrowserController& operator=(const TemplateImageBrowserController&) = delete;

    void awakeFromNib();

    int numberOfItemsInImageBrowser() const { return int(m_images.size()); }
    const templateImageObject& imageBrowserItemAtIndex(int index) const { return m_allImages[m_images[size_t(index)]]; }
    // The titles shown, in order.
    std::vector<std::string> titles() const;

    // Indexes are places in the pictures shown.
    void imageBrowserSelectionDidChange(const std::vector<int>& selection);
    void imageBrowserCellWasDoubleClickedAtIndex(int index);
    void searchFieldChanged(const std::string& search);
    static bool keywordMatchSearch(const std::string& title, const std::string& search);

    // The first selected picture shown, or -1.
    int selectedIndex() const;
    // Selects the picture shown at that place, as a click does.
    void selectIndex(int index);
    // Shows every picture and selects the one of that layout, which
    // becomes the "layout" user default.
    void selectLayout(int layout);

    // Pictures from files, waiting in the imported list until
    // updateDatasource shows them. A folder gives its entries (those of its
    // subfolders too with the flag); a path is taken when it is a readable
    // file of a type the image reader takes.
    void addImagesWithPath(const std::string& path, bool recursive);
    void addAnImageWithPath(const std::string& path);
    static bool isImageFile(const std::string& path);
    // Reads the chosen paths and their pictures on a thread of its own; the
    // browser shows them when the main thread next turns.
    void addImagesWithPaths(std::vector<std::string> paths);
    // Shows what was imported, after what is shown.
    void updateDatasource();
    void upview() { updateDatasource(); }
    // Shows one folder's pictures in place of every picture shown; read as
    // addImagesWithPaths reads.
    void addoutlineImagesWithPaths(const std::string& folder);
    // The add button's panel: files or folders, several at once.
    void addImageButtonClicked();
    size_t importedCount() const { return m_importedImages.size(); }

    QListWidget* imageBrowser() const { return m_imageBrowser; }
    QLineEdit* searchField() const { return m_searchField; }
    QPushButton* addButton() const { return m_addButton; }

    // A picture read from a file, with the image the browser shows of it
    // (null when it could not be decoded: the cell keeps its place-holder).
    struct Imported {
        std::string path;
        QImage picture;
    };

private:
    void reloadData();
    void setLayoutOfPicture(int shownIndex);
    void readOnThread(std::vector<std::string> paths, bool folder);

    TemplateWindow& m_templateWindow;
    PictureLookup m_hasPicture;
    // The receiver of the widgets' signals: it goes with the controller, so
    // widgets that outlive it call nothing.
    std::unique_ptr<QObject> m_receiver;
    QListWidget* m_imageBrowser = nullptr;
    QLineEdit* m_searchField = nullptr;
    QPushButton* m_addButton = nullptr;
    // Goes false with the controller, so a thread that finishes later hands
    // its pictures to nobody.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    std::vector<Imported> m_importedImages;
    // The picture of each item of m_allImages read from a file, at the same
    // place; a layout picture's is drawn and null here.
    std::vector<QImage> m_filePictures;
    // Every picture, in loading order; a search only filters what is shown
    // (indexes into this list), so clearing it always restores this order.
    std::vector<templateImageObject> m_allImages;
    std::vector<size_t> m_images;
    std::string m_search;
    bool m_reloading = false;
};

}
