#include "editor/AssetCollectionViewCanvas.h"

#include <algorithm>
#include <cmath>

#include "canvas/AssetCollectionView.h"
#include "canvas/AssetCollectionViewNode.h"
#include "canvas/SlideCarrierView.h"
#include "canvas/SlideImageView.h"
#include "layout/LayoutDriver.h"
#include "layout/LayoutItemView.h"
#include "layout/LayoutPhotoView.h"
#include "models/Asset.h"
#include "platform/Log.h"

namespace montrelle {

// The photo view of an item as the layout pass sees it.
class CanvasPhoto final : public LayoutPhotoView {
public:
    SlideImageView* photo = nullptr;

    View& view() override { return *photo; }
    bool hasImage() const override { return !photo->image().isNull(); }
    Size imageSize() const override { return photo->image().size(); }
    void exchangePhoto(LayoutPhotoView& other) override
    {
        auto& that = static_cast<CanvasPhoto&>(other);
        Image mine = photo->image();
        std::string myPath = photo->getImagepath();
        photo->setImage(that.photo->image());
        photo->setImagepath(that.photo->getImagepath());
        that.photo->setImage(mine);
        that.photo->setImagepath(myPath);
    }
};

// One item of the page, for the editor and for the layout pass.
class CanvasItem final : public PageItem, public LayoutItemView {
public:
    AssetCollectionViewNode* node = nullptr;
    CanvasPhoto photo;

    void bind(AssetCollectionViewNode& n)
    {
        node = &n;
        photo.photo = n.imageView();
    }
    SlideCarrierView& carrier() { return *node->rootView(); }

    View& view() override { return carrier(); }
    View& rootView() override { return carrier(); }
    View& imageView() override { return *node->imageView(); }
    bool isText() const override { return node->rootView()->isText(); }
    void setIsText(bool isText) override { carrier().setIsText(isText); }

    std::optional<std::string> getImagepath() const override
    {
        const std::string& path = node->imageView()->getImagepath();
        if (path.empty())
            return std::nullopt;
        return path;
    }
    void setImagepath(const std::string& path) override { node->imageView()->setImagepath(path); }
    void setImage(const Image& image) override { node->imageView()->setImage(image); }
    TextLayer& getTextLayer() override { return *carrier().getTextLayer(); }

    ItemText text() const override
    {
        const SlideCarrierView& v = *node->rootView();
        ItemText t;
        t.textAlignModel = v.textAlignModel();
        t.textstring = v.textstring();
        t.textcolor = v.textcolor();
        t.textshadowcolor = v.textshadowcolor();
        t.tsblur = v.tsblur();
        t.nfontSize = v.nfontSize();
        t.fontname = v.fontname();
        t.isShadow = v.isShadow();
        t.tsoffsetX = v.tsoffsetX();
        t.tsoffsetY = v.tsoffsetY();
        return t;
    }

    void setText(const ItemText& t) override
    {
        SlideCarrierView& v = carrier();
        v.setTextAlignModel(t.textAlignModel);
        v.setTextstring(t.textstring);
        // A record without a colour leaves the item's own.
        if (t.textcolor)
            v.setTextcolor(*t.textcolor);
        if (t.textshadowcolor)
            v.setTextshadowcolor(*t.textshadowcolor);
        v.setTsblur(t.tsblur);
        v.setNfontSize(t.nfontSize);
        v.setFontname(t.fontname);
        v.setIsShadow(t.isShadow);
        v.setTsoffsetX(t.tsoffsetX);
        v.setTsoffsetY(t.tsoffsetY);
    }
};

AssetCollectionViewCanvas::AssetCollectionViewCanvas()
    : m_acv(std::make_shared<AssetCollectionView>(kInitialFrame))
{
    m_acv->awakeFromNib();
    m_acv->setLayoutPass([this](AssetCollectionView&) { LayoutDriver::layoutSubviews(*this); });
}

AssetCollectionViewCanvas::~AssetCollectionViewCanvas()
{
    m_acv->setLayoutPass({});
}

void AssetCollectionViewCanvas::setbvc(CanvasEditor* bvc)
{
    m_acv->setbvc(bvc);
}

void AssetCollectionViewCanvas::setsacv(CanvasContainer* sacv)
{
    m_acv->setsacv(sacv);
}

View& AssetCollectionViewCanvas::view()
{
    return *m_acv;
}

int AssetCollectionViewCanvas::nodeCount() const
{
    return static_cast<int>(m_acv->nodes().size());
}

int AssetCollectionViewCanvas::nRow() const
{
    return m_acv->nRow();
}

int AssetCollectionViewCanvas::nCol() const
{
    return m_acv->nCol();
}

int AssetCollectionViewCanvas::nTotalView() const
{
    return m_acv->nTotalView();
}

void AssetCollectionViewCanvas::LayoutShadowView()
{
    m_acv->LayoutShadowView();
}

void AssetCollectionViewCanvas::reloadData()
{
    m_acv->reloadData();
}

std::set<int>& AssetCollectionViewCanvas::randomfillset()
{
    return m_acv->randomfillset();
}

void AssetCollectionViewCanvas::setNnewdocument(int value)
{
    m_acv->setNnewdocument(value);
}

void AssetCollectionViewCanvas::setNRow(int rows)
{
    m_acv->setNRow(rows);
}

void AssetCollectionViewCanvas::setNCol(int columns)
{
    m_acv->setNCol(columns);
}

void AssetCollectionViewCanvas::setNTotalView(int total)
{
    m_acv->setNTotalView(total);
}

void AssetCollectionViewCanvas::setChangeType(int type)
{
    m_acv->setChangeType(type);
}

void AssetCollectionViewCanvas::setTemplateChooseMode(bool on)
{
    m_acv->setTemplateChooseMode(on);
}

void AssetCollectionViewCanvas::insertEmptyNodeToAssetAtIndex(int)
{
    AssetCollectionView& acv = *m_acv;
    int layout = AssetCollectionView::layoutValue();
    acv.shadowview();
    acv.setChangeType(1);

    auto node = std::make_unique<AssetCollectionViewNode>();
    SlideCarrierView& item = *node->rootView();
    item.setsacv(acv.sacv());
    node->imageView()->setsacv(acv.sacv());
    auto asset = std::make_shared<Asset>(std::string());
    asset->setPreviewImage(Image());
    node->setAsset(asset);
    node->imageView()->setHidden(false);
    if (item.getbackgroundLayer())
        item.getbackgroundLayer()->setHidden(false);
    item.setIsText(false);

    if (layout != AssetCollectionView::kLayoutGrid) {
        Size frame = acv.frame().size;
        int side = acv.nTotalView() == 0 ? 140 : static_cast<int>(std::sqrt(frame.width * frame.height / acv.nTotalView()));
        side = std::min(side, 120);
        item.setFrameSize({ side + 20.0, static_cast<double>(side) });
    }
    acv.addSubview(node->rootView());
    acv.nodes().push_back(std::move(node));
}

void AssetCollectionViewCanvas::setImages(const std::vector<std::string>& paths)
{
    m_acv->setImages(paths);
}

void AssetCollectionViewCanvas::addAssetCollectionViewNode()
{
    // Filling slots from a photo source comes with the photo sources.
    logWarning("filling the page from a photo source is not available yet");
}

void AssetCollectionViewCanvas::layoutSubviews()
{
    m_acv->layoutSubviews();
}

void AssetCollectionViewCanvas::chagePlace()
{
    LayoutDriver::chagePlace(*this);
}

void AssetCollectionViewCanvas::getScatterRects()
{
    LayoutDriver::getScatterRects(*this);
}

CanvasItem& AssetCollectionViewCanvas::item(int index)
{
    auto& nodes = m_acv->nodes();
    while (m_items.size() < nodes.size())
        m_items.push_back(std::make_unique<CanvasItem>());
    CanvasItem& wrapper = *m_items.at(static_cast<size_t>(index));
    wrapper.bind(*nodes.at(static_cast<size_t>(index)));
    return wrapper;
}

PageItem& AssetCollectionViewCanvas::node(int index)
{
    return item(index);
}

LayoutItemView& AssetCollectionViewCanvas::itemView(int index)
{
    return item(index);
}

LayoutPhotoView& AssetCollectionViewCanvas::photoView(int index)
{
    return item(index).photo;
}

std::vector<LayoutItemView*> AssetCollectionViewCanvas::animatorsForArrangedSubviews()
{
    std::vector<LayoutItemView*> result;
    auto& nodes = m_acv->nodes();
    for (SlideCarrierView* view : m_acv->animatorsForArrangedSubviews()) {
        for (size_t i = 0; i < nodes.size(); ++i) {
            if (nodes[i]->rootView().get() == view) {
                result.push_back(&item(static_cast<int>(i)));
                break;
            }
        }
    }
    return result;
}

int AssetCollectionViewCanvas::nPlace() const
{
    return m_acv->nPlace();
}

Rect AssetCollectionViewCanvas::padrect() const
{
    return m_acv->padrect();
}

int AssetCollectionViewCanvas::changeType() const
{
    return m_acv->changeType();
}

std::vector<std::string>& AssetCollectionViewCanvas::rectArray()
{
    return m_acv->rectArray();
}

std::vector<std::string>& AssetCollectionViewCanvas::cgpath()
{
    return m_acv->cgpath();
}

std::vector<std::string>& AssetCollectionViewCanvas::cgbigrect()
{
    return m_acv->cgbigrect();
}

std::vector<std::string>& AssetCollectionViewCanvas::scatterRects()
{
    return m_acv->scatterRects();
}

std::vector<std::string>& AssetCollectionViewCanvas::gridRects()
{
    return m_acv->gridRects();
}

void AssetCollectionViewCanvas::clearDivRects()
{
    m_acv->divRects().clear();
}

void AssetCollectionViewCanvas::appendDivRect(const std::string& rect)
{
    m_acv->divRects().push_back(rect);
}

int AssetCollectionViewCanvas::divRectCount() const
{
    return static_cast<int>(m_acv->divRects().size());
}

std::string AssetCollectionViewCanvas::divRect(int index) const
{
    return m_acv->divRects().at(static_cast<size_t>(index));
}

PageSettings AssetCollectionViewCanvas::pageSettings() const
{
    const AssetCollectionView& a = *m_acv;
    PageSettings s;
    s.nPlace = a.nPlace();
    s.padrect = a.padrect();
    s.isTransparence = a.isTransparence();
    s.isGradient = a.isGradient();
    s.isLinear = a.isLinear();
    s.isBackGroundImage = a.isBackGroundImage();
    s.isBorder = a.isBorder();
    s.isShadow = a.isShadow();
    s.isHorizontal = a.isHorizontal();
    s.fangle = a.fangle();
    s.blur = a.blur();
    s.nOpacity = a.nOpacity();
    s.nbordwidth = a.nbordwidth();
    s.backgroundColor = a.backgroundColor();
    s.gradientColorb = a.gradientColorb();
    s.gradientColore = a.gradientColore();
    s.shadowcolor = a.shadowcolor();
    s.strBackgroundImage = a.strBackgroundImage();
    s.xoffset = a.xoffset();
    s.yoffset = a.yoffset();
    return s;
}

void AssetCollectionViewCanvas::setPageSettings(const PageSettings& s)
{
    AssetCollectionView& a = *m_acv;
    a.setNPlace(s.nPlace);
    a.setPadrect(s.padrect);
    a.setIsTransparence(s.isTransparence);
    a.setIsGradient(s.isGradient);
    a.setIsLinear(s.isLinear);
    a.setIsBackGroundImage(s.isBackGroundImage);
    a.setIsBorder(s.isBorder);
    a.setIsShadow(s.isShadow);
    a.setIsHorizontal(s.isHorizontal);
    a.setFangle(s.fangle);
    a.setBlur(s.blur);
    a.setNOpacity(s.nOpacity);
    a.setNbordwidth(s.nbordwidth);
    // A page record without a colour or picture keeps the canvas's own.
    if (s.backgroundColor)
        a.setBackgroundColor(*s.backgroundColor);
    if (s.gradientColorb)
        a.setGradientColorb(*s.gradientColorb);
    if (s.gradientColore)
        a.setGradientColore(*s.gradientColore);
    if (s.shadowcolor)
        a.setShadowcolor(*s.shadowcolor);
    if (s.strBackgroundImage)
        a.setStrBackgroundImage(*s.strBackgroundImage);
    a.setXoffset(s.xoffset);
    a.setYoffset(s.yoffset);
}

}
