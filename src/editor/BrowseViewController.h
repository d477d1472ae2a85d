#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "canvas/CanvasEditor.h"
#include "platform/graphics/Geometry.h"

namespace montrelle {

class EditorDocument;
class NodeViewProperty;
class PageCanvas;
class SuperAssetCollectionView;

// The editor controller: turns a page model or a saved project into items on
// the page canvas and carries out the user's commands on the page.
class BrowseViewController : public CanvasEditor {
public:
    // A page model: page size in pixels, rows and columns of the "Grid"
    // layout and the cell count of the others. A missing value is 0.
    struct PageModel {
        int width = 0;
        int height = 0;
        int row = 0;
        int col = 0;
        int total = 0;
        bool operator==(const PageModel&) const = default;
    };

    // The state of the editing controls that follow the layout in force.
    struct Controls {
        // Popup items in the order "Classic", "Grid", "Focus", "Free Style",
        // "Circular", "Heart".
        int popLayoutIndex = -1;
        bool stackingEnabled = true; // ibup, ibdown, ibfront, ibback
        bool turningEnabled = true; // ibhorizontal, ibrotationadd, ibrotationreduce
        bool rowColumnShown = false; // rowtext, coltext, rowTextField, colTextField, btnapplyrc
        bool addRemoveShown = true; // btnnew, btnremove
        bool ibrImgsBox = true;
        bool ibsImgsBox = true;
        bool sliderSpace = true;
        bool sliderBorder = true; // and checkBorder
        int rowTextField = 0;
        int colTextField = 0;
        bool operator==(const Controls&) const = default;
    };

    BrowseViewController();

    // The outlets the window builds: the page canvas and its container.
    void setOutlets(PageCanvas* canvas, SuperAssetCollectionView* container);
    void awakeFromNib();

    void setdoc(EditorDocument* document);
    EditorDocument* getdoc() const { return m_document; }
    SuperAssetCollectionView* getsubview() const { return m_subView; }
    PageCanvas* pageCanvas() const { return m_assetCollectionView; }
    // The page canvas as the canvas and its container know it.
    AssetCollectionView* getacv() override;

    Size getPagesize() const { return m_acvOriginSize; }
    float acvOriginRatio() const { return m_acvOriginRatio; }
    int getnrow() const { return m_nRow; }
    int getncol() const { return m_nCol; }
    bool templateChooseMode() const { return m_templateChooseMode; }
    const PageModel& data() const { return m_data; }

    const std::vector<std::string>& imagesarray() const { return *m_imagesarray; }
    void setImagesarray(std::vector<std::string> paths) { m_imagesarray = std::make_shared<std::vector<std::string>>(std::move(paths)); }
    // Shares the list with its owner (the thumbnail strip): later changes
    // there are the editor's at once.
    void setImagesarray(std::shared_ptr<std::vector<std::string>> paths) { m_imagesarray = paths ? std::move(paths) : std::make_shared<std::vector<std::string>>(); }
    const std::string& strFolder() const { return m_strFolder; }
    void setStrFolder(std::string folder) { m_strFolder = std::move(folder); }
    const std::string& strsavename() const { return m_strsavename; }
    void setStrsavename(std::string name) { m_strsavename = std::move(name); }

    const Controls& controls() const { return m_controls; }
    // The page label ibpageinfo.
    const std::string& pageinfo() const { return m_pageinfo; }
    // Runs after the controls or the page label changed, so the window can
    // show them.
    std::function<void()> onControlsChanged;
    // Brings the window that shows the page to the front.
    std::function<void()> makeKeyAndOrderFront;

    void applyModelItem(const PageModel& model);
    void applyModelItem1(const PageModel& model);
    void fillAndRandom();
    void setNodeviewFromSaveFile(const std::vector<NodeViewProperty>& records);
    void updataTrackingArea();

    void showTextView() override;
    void hideTextView() override;
    // Marks the document changed (0) or clean (2) for the canvas and the
    // commands; without a document nothing is marked.
    void updateChangeCount(int change) override;
    bool isTextViewShown() const { return m_textViewShown; }

    // The frame of a W x H page in a container of the given size: its own
    // size centred when it fits strictly, else shrunk to leave 5 points on
    // each side of the binding side.
    static Rect fitPage(Size page, Size container);
    // The controls for a "layout" value.
    static Controls controlsForLayout(int layout);

private:
    void preparePage(const PageModel& model);
    void showPageInfo();
    void controlsChanged();

    EditorDocument* m_document = nullptr;
    PageCanvas* m_assetCollectionView = nullptr;
    SuperAssetCollectionView* m_subView = nullptr;

    Size m_acvOriginSize;
    float m_acvOriginRatio = 0;
    int m_nRow = 4;
    int m_nCol = 5;
    bool m_templateChooseMode = false;
    PageModel m_data;
    std::shared_ptr<std::vector<std::string>> m_imagesarray = std::make_shared<std::vector<std::string>>();
    std::string m_strFolder;
    std::string m_strsavename = "Untitled";
    std::string m_strinputtext;
    Controls m_controls;
    std::string m_pageinfo;
    bool m_textViewShown = false;
};

}
