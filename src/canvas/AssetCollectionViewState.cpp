// The page as one value, taken, and put back for undo, an opened file and
// output alike.

#include <unordered_map>

#include "canvas/AssetCollectionView.h"
#include "canvas/AssetCollectionViewNode.h"
#include "canvas/CanvasContainer.h"
#include "canvas/SlideCarrierView.h"
#include "canvas/SlideImageView.h"

namespace montrelle {

namespace {

// Written over whatever `s` held, field by field: a string assigned keeps
// the storage it had.
void itemState(AssetCollectionViewNode& node, PageState::Item& s)
{
    SlideCarrierView& item = *node.rootView();
    s.identity = node.identity();
    s.isText = item.isText();
    s.frame = item.frame();
    s.bounds = item.bounds();
    s.rotation = item.frameRotation();
    s.hidden = item.isHidden();
    s.alpha = item.alphaValue();
    s.selected = item.getSelected();
    s.doubleClick = item.isDoubleClick();
    s.wantShadowChange = item.isWantShadowChange();
    s.selectedsize = item.selectedsize();
    s.asset = node.asset();
    if (SlideImageView* photo = item.imageView()) {
        s.photoFrame = photo->frame();
        s.photoBounds = photo->bounds();
        s.photoRotation = photo->frameRotation();
        s.photoSetRotation = photo->rotation();
        s.photoHidden = photo->isHidden();
        s.photoAlpha = photo->alphaValue();
        s.photoDoubleClick = photo->isDoubleClick();
        s.picture = photo->image();
        s.imagepath = photo->getImagepath();
        s.photoScaling = photo->imageScaling();
    } else {
        static const PageState::Item none;
        s.photoFrame = none.photoFrame;
        s.photoBounds = none.photoBounds;
        s.photoRotation = none.photoRotation;
        s.photoSetRotation = none.photoSetRotation;
        s.photoHidden = none.photoHidden;
        s.photoAlpha = none.photoAlpha;
        s.photoDoubleClick = none.photoDoubleClick;
        s.picture = none.picture;
        s.imagepath.clear();
        s.photoScaling = none.photoScaling;
    }
    s.text = item.textAttributes();
    s.tsarray = item.tsarray();
}

}

void AssetCollectionView::applyItemState(AssetCollectionViewNode& node, const PageState::Item& s)
{
    SlideCarrierView& item = *node.rootView();
    // A new asset shows its preview in the photo view: the picture the
    // state names goes in after it.
    if (s.asset)
        node.setAsset(s.asset);
    item.setIsText(s.isText);
    item.setFrameRotation(0);
    item.setFrame(s.frame);
    item.setBounds(s.bounds);
    item.setFrameRotation(s.rotation);
    item.setHidden(s.hidden);
    item.setAlphaValue(s.alpha);
    item.setSelected(s.selected);
    node.setSelected(s.selected);
    item.setDoubleClick(s.doubleClick);
    item.setShadowChange(s.wantShadowChange);
    item.setSelectedsize(s.selectedsize);
    if (SlideImageView* photo = item.imageView()) {
        photo->setFrameRotation(0);
        photo->setFrame(s.photoFrame);
        photo->setBounds(s.photoBounds);
        photo->setFrameRotation(s.photoRotation);
        photo->restoreUndoableValues(s.photoSetRotation, s.photoDoubleClick);
        photo->setHidden(s.photoHidden);
        photo->setAlphaValue(s.photoAlpha);
        if (!(photo->image() == s.picture))
            photo->setImage(s.picture);
        photo->setImagepath(s.imagepath);
        photo->setImageScaling(s.photoScaling);
    }
    item.setTextAttributes(s.text);
    item.setTsarray(s.tsarray);
    if (s.isText)
        item.upDateTextLayer();
    // An item made again (a text deleted, then the delete undone) starts
    // with its text hidden, as every new item does.
    item.getTextLayer()->setHidden(!s.isText);
}

PageState AssetCollectionView::pageState() const
{
    PageState state;
    pageState(state);
    return state;
}

void AssetCollectionView::pageState(PageState& state) const
{
    state.items.resize(m_nodes.size());
    for (size_t i = 0; i < m_nodes.size(); ++i)
        itemState(*m_nodes[i], state.items[i]);
    state.page = m_page;
    // Photos a pending fill has drawn are not the page's to give back.
    for (int drawn : fillDraws())
        state.page.randomfillset.erase(drawn);
    state.pageFrame = frame();
    state.pageBounds = bounds();
}

void AssetCollectionView::arrangeNodesFor(const std::vector<PageState::Item>& items)
{
    struct Pair {
        std::unique_ptr<AssetCollectionViewNode> item;
        std::unique_ptr<AssetCollectionViewNode> decoration;
    };
    bool sameOrder = items.size() == m_nodes.size();
    for (size_t i = 0; sameOrder && i < m_nodes.size(); ++i)
        sameOrder = m_nodes[i]->identity() == items[i].identity;
    if (sameOrder)
        return;
    // Each item keeps the decoration node at its index, so both move
    // together.
    std::unordered_map<uint64_t, Pair> kept;
    for (size_t i = 0; i < m_nodes.size(); ++i) {
        Pair pair { std::move(m_nodes[i]), nullptr };
        if (i < m_nodesShadow.size())
            pair.decoration = std::move(m_nodesShadow[i]);
        pair.item->rootView()->removeFromSuperview();
        uint64_t identity = pair.item->identity();
        kept.emplace(identity, std::move(pair));
    }
    for (const auto& decoration : m_nodesShadow) {
        if (decoration)
            decoration->rootView()->getShadowLayer()->removeFromSuperlayer();
    }
    for (auto& [identity, pair] : kept) {
        if (pair.decoration)
            pair.decoration->rootView()->getShadowLayer()->removeFromSuperlayer();
    }
    m_nodes.clear();
    m_nodesShadow.clear();
    for (const PageState::Item& s : items) {
        Pair pair;
        if (auto found = kept.find(s.identity); found != kept.end()) {
            pair = std::move(found->second);
            kept.erase(found);
        } else {
            pair.item = makeItemNode();
            pair.item->setIdentity(s.identity);
        }
        if (!pair.decoration) {
            pair.decoration = std::make_unique<AssetCollectionViewNode>();
            pair.decoration->setAsset(nullptr);
            pair.decoration->rootView()->getShadowLayer()->setHidden(true);
        }
        // Each decoration just under its own item.
        m_rootLayer->addSublayer(pair.decoration->rootView()->getShadowLayer());
        addSubview(pair.item->rootView());
        m_nodes.push_back(std::move(pair.item));
        m_nodesShadow.push_back(std::move(pair.decoration));
    }
}

void AssetCollectionView::restorePageState(const PageState& state)
{
    // The page put back is whole as it stands; a fill still waiting for
    // its pictures was no part of it.
    dropFill();
    arrangeNodesFor(state.items);
    for (size_t i = 0; i < m_nodes.size(); ++i) {
        applyItemState(*m_nodes[i], state.items[i]);
        // A state taken while the item's picture was still being read
        // names the file without its picture: it is read again.
        const PageState::Item& s = state.items[i];
        if (!s.isText && !s.imagepath.empty() && s.picture.isNull())
            fillPhotoInBackground(*m_nodes[i]);
    }

    m_page = state.page;
    // A divider hovered before may be gone.
    clearDividerHover();
    m_dividerDrag.isClassicBordhasChange = false;
    // The frame is the page's fit in its window, the caller's to give: the
    // page's own coordinates are what comes back.
    if (bounds() != state.pageBounds)
        setBounds(state.pageBounds);

    LayoutShadowView();
    // Selection marks as a release leaves them.
    showMarks();
    if (m_sacv)
        m_sacv->showSelection();
    setNeedsDisplay();
}

std::unique_ptr<AssetCollectionView> AssetCollectionView::pageForOutput(const PageState& state)
{
    // In no window, the page stands at its own scale: the window's fit,
    // worked out in single precision and a hair off the page's proportions,
    // reached the shadows' blur, and one page exported from two windows
    // came out different.
    Size own = state.pageBounds.size;
    Rect frame = own.width > 0 && own.height > 0 ? Rect { state.pageFrame.origin, own } : state.pageFrame;
    auto page = std::make_unique<AssetCollectionView>(frame, state.page.layout);
    // It may be made and drawn on a thread of its own: the folder scans'
    // news, handled on the main thread, are not for it.
    auto& center = NotificationCenter::defaultCenter();
    center.removeObserver(page->m_startObserver);
    center.removeObserver(page->m_finishObserver);
    page->awakeFromNib();
    page->arrangeNodesFor(state.items);
    for (size_t i = 0; i < page->m_nodes.size(); ++i) {
        AssetCollectionViewNode& node = *page->m_nodes[i];
        PageState::Item s = state.items[i];
        // The page's photo models stay with the page on screen: one here
        // would ask for previews and take their arrivals.
        s.asset = node.asset();
        s.selected = false;
        s.doubleClick = false;
        s.photoDoubleClick = false;
        applyItemState(node, s);
    }
    page->m_page = state.page;
    page->setFrame(frame);
    page->setBounds(state.pageBounds);
    page->LayoutShadowView();
    return page;
}

}
