/*
 * Stands in for the page canvas and its items in tests. FakePageCanvas keeps grid numbers,
 * appearance and photo paths in plain fields, and logs many of its calls, with their arguments, in
 * `calls`, which called and count then search. FakePageItems are appended at the end by the insert
 * calls, and their root views are added under the canvas view; reloadData drops them all.
 * addAssetCollectionViewNode then hands the stored paths to items cell by cell, tracking filled
 * cells in the fill set.
 */
#pragma once

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "editor/PageCanvas.h"
#include "editor/PageDefaults.h"
#include "layout/LayoutValue.h"
#include "platform/gui/TextLayer.h"
#include "platform/gui/View.h"

namespace montrelle::test {

// A page canvas that keeps what the editor and the document give it and
// records the calls, so their order and arguments can be checked.
class FakePageItem : public PageItem {
public:
    // The image view starts as the root's only subview; the text layer is made hidden and is not
    // added to any view here.
    FakePageItem()
        : m_root(std::make_shared<View>())
        , m_image(std::make_shared<View>())
        , m_textLayer(std::make_shared<TextLayer>())
    {
        m_root->addSubview(m_image);
        m_textLayer->setHidden(true);
    }

    View& rootView() override { return *m_root; }
    View& imageView() override { return *m_image; }
    std::shared_ptr<View> rootViewPtr() { return m_root; }
    bool isText() const override { return m_isText; }
    void setIsText(bool isText) override { m_isText = isText; }
    std::optional<std::string> getImagepath() const override { return m_path; }
    void setImagepath(const std::string& path) override { m_path = path; }
    // Writes into the shared picture instead of replacing the pointer, so a background load
    // already holding a weak reference to it lands in the same object.
    void setImage(const Image& image) override { *m_picture = image; }
    // As the page does: the file is read off the main thread and its
    // picture kept once it arrives, if the item is still there.
    void loadImageInBackground(std::function<void(const Error&)> failed) override
    {
        // Without a path nothing is read and failed is not called.
        if (!m_path)
            return;
        // Weak so the callback keeps nothing alive: once the item and its picture are gone, lock
        // fails and a good read is dropped, though failed is still called on an error.
        std::weak_ptr<Image> picture = m_picture;
        Image::fromFileInBackground(*m_path, {}, [picture, failed = std::move(failed)](ErrorOr<Image> read) {
            if (read.isError()) {
                if (failed)
                    failed(read.error());
            } else if (auto held = picture.lock()) {
                *held = read.value();
            }
        });
    }
    // The picture as last set or loaded; an empty Image until then.
    const Image& image() const { return *m_picture; }
    TextLayer& getTextLayer() override { return *m_textLayer; }
    TextAttributes text() const override { return m_text; }
    void setText(const TextAttributes& text) override { m_text = text; }

private:
    std::shared_ptr<View> m_root;
    std::shared_ptr<View> m_image;
    std::shared_ptr<TextLayer> m_textLayer;
    bool m_isText = false;
    std::optional<std::string> m_path;
    std::shared_ptr<Image> m_picture = std::make_shared<Image>();
    TextAttributes m_text;
};

class FakePageCanvas : public PageCanvas {
public:
    FakePageCanvas()
        : m_view(std::make_shared<View>())
    {
    }

    // Log of recorded calls, each a name followed, where the method takes one, by a space and the
    // argument in decimal; tests read or clear it directly.
    std::vector<std::string> calls;

    View& view() override { return *m_view; }
    void reloadData() override
    {
        calls.push_back("reloadData");
        // Detaches every item's root view from the canvas view before the items are freed; the
        // fill set and stored paths are left as they are.
        for (auto& item : m_items)
            item->rootView().removeFromSuperview();
        m_items.clear();
        m_total = 0;
    }
    std::set<int>& randomfillset() override { return m_randomfillset; }
    void setNnewdocument(int value) override { calls.push_back("setNnewdocument " + std::to_string(value)); }
    int nRow() const override { return m_rows; }
    void setNRow(int rows) override { m_rows = rows; }
    int nCol() const override { return m_cols; }
    void setNCol(int columns) override { m_cols = columns; }
    Size acvOriginSize() const override { return m_pixelSize; }
    void setAcvOriginSize(Size size) override { m_pixelSize = size; }
    int nTotalView() const override { return m_total; }
    void setNTotalView(int total) override
    {
        calls.push_back("setNTotalView " + std::to_string(total));
        m_total = total;
    }
    void setChangeType(int type) override { calls.push_back("setChangeType " + std::to_string(type)); }
    int layoutValue() const override { return m_layout; }
    void setLayoutValue(int layout) override { m_layout = layout; }
    void setModeType(int type) override { calls.push_back("setModeType " + std::to_string(type)); }
    void setTemplateChooseMode(bool on) override { calls.push_back(on ? "setTemplateChooseMode YES" : "setTemplateChooseMode NO"); }

    void insertEmptyNodeToAssetAtIndex(int index) override
    {
        // The index is only logged: the empty item always goes at the end.
        calls.push_back("insertEmptyNodeToAssetAtIndex " + std::to_string(index));
        append();
    }
    void insertEmptyNodes(size_t count) override
    {
        calls.push_back("insertEmptyNodes " + std::to_string(count));
        for (size_t i = 0; i < count; ++i)
            append();
    }
    void setImages(const std::vector<std::string>& paths) override
    {
        calls.push_back("setImages " + std::to_string(paths.size()));
        m_images = paths;
    }
    // Fills the first cell not filled yet, as the canvas fills a drawn one:
    // the slot of that cell takes a photo, no item is added.
    void addAssetCollectionViewNode() override
    {
        calls.push_back("addAssetCollectionViewNode");
        // With no paths stored, no cell is marked filled.
        if (m_images.empty())
            return;
        // Takes the lowest cell number missing from the fill set, e.g. with {0, 1, 3} filled it
        // picks 2.
        int cell = 0;
        while (m_randomfillset.count(cell))
            ++cell;
        // Cells run from 0 up to below the total, which starts at 0 and is reset by reloadData, so
        // setNTotalView must come first.
        if (cell >= m_total)
            return;
        m_randomfillset.insert(cell);
        // The cell counts as filled even when it has no item or holds text; otherwise its path
        // wraps over the stored paths, so with two paths cell 2 gets the first.
        if (static_cast<size_t>(cell) < m_items.size() && !m_items[static_cast<size_t>(cell)]->isText())
            m_items[static_cast<size_t>(cell)]->setImagepath(m_images[static_cast<size_t>(cell) % m_images.size()]);
    }
    // The photo paths above are all the fake puts in: nothing to wait for.
    void afterFill(std::function<void()> then) override { then(); }
    void layoutSubviews() override
    {
        calls.push_back("layoutSubviews");
        // Cells in a row across the page, enough to tell items apart.
        double width = m_items.empty() ? 0 : m_view->bounds().size.width / static_cast<double>(m_items.size());
        for (size_t i = 0; i < m_items.size(); ++i)
            m_items[i]->rootView().setFrame({ { width * static_cast<double>(i), 0 }, { width, m_view->bounds().size.height } });
    }
    void chagePlace() override { calls.push_back("chagePlace"); }
    void LayoutShadowView() override { calls.push_back("LayoutShadowView"); }
    // Goes through layoutSubviews, so the log shows "layoutSubviews" and no name of its own.
    void layoutAfresh() override { layoutSubviews(); }
    void getScatterRects() override { calls.push_back("getScatterRects"); }

    int nodeCount() const override { return static_cast<int>(m_items.size()); }
    // at() throws std::out_of_range for an index outside the items instead of reading past them.
    PageItem& node(int index) override { return *m_items.at(static_cast<size_t>(index)); }
    FakePageItem& item(int index) { return *m_items.at(static_cast<size_t>(index)); }

    PageAppearance appearance() const override { return m_appearance; }
    void setAppearance(const PageAppearance& appearance) override
    {
        calls.push_back("setAppearance");
        m_appearance = appearance;
    }

    // Matches whole entries only, so a call logged with an argument must be asked for with it,
    // e.g. "setNTotalView 4".
    bool called(const std::string& call) const { return count(call) > 0; }
    long count(const std::string& call) const { return std::count(calls.begin(), calls.end(), call); }

private:
    FakePageItem& append()
    {
        m_items.push_back(std::make_unique<FakePageItem>());
        // The canvas view holds every item's root view from here until reloadData removes it.
        m_view->addSubview(m_items.back()->rootViewPtr());
        return *m_items.back();
    }

    std::shared_ptr<View> m_view;
    // unique_ptr keeps each item at a fixed address, so references handed out by node and item
    // survive later appends.
    std::vector<std::unique_ptr<FakePageItem>> m_items;
    std::set<int> m_randomfillset;
    std::vector<std::string> m_images;
    PageAppearance m_appearance;
    int m_layout = pagedefaults::layout();
    // A new page's grid, as the canvas starts it.
    int m_rows = 4;
    int m_cols = 5;
    Size m_pixelSize;
    // Number of cells the fill may use; 0 until setNTotalView.
    int m_total = 0;
};

}
