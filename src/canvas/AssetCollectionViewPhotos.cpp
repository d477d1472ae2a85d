// Photos on the page: filling it, setting an item's image, and photos dragged onto it.

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "canvas/AssetCollectionView.h"
#include "canvas/AssetCollectionViewNode.h"
#include "canvas/CanvasEditor.h"
#include "canvas/SlideCarrierView.h"
#include "canvas/SlideImageView.h"
#include "canvas/UndoableEdit.h"
#include "canvas/CanvasContainer.h"
#include "layout/LayoutValue.h"
#include "layout/LayoutDriver.h"
#include "layout/LayoutNumbers.h"
#include "layout/PhotoFit.h"
#include "models/Asset.h"
#include "platform/core/Clock.h"
#include "platform/core/Log.h"
#include "platform/core/MainThread.h"
#include "platform/graphics/Image.h"
#include "platform/core/Random.h"
#include "platform/gui/Dialogs.h"

namespace montrelle {

namespace {

using LayoutNumbers::truncated;

bool hasArea(Size size)
{
    return std::isfinite(size.width) && std::isfinite(size.height) && size.width > 0 && size.height > 0;
}

// The picture's proportions at `share` of the page area per photo slot. A
// page without a slot count sizes as for one slot.
Size pageShare(Size page, int slots, double share, Size picture)
{
    double n = std::max(slots, 1);
    int h = truncated(std::sqrt(page.width * page.height * share * picture.height / (n * picture.width)));
    int w = truncated(picture.width / picture.height * h);
    return { double(std::max(w, 0)), double(std::max(h, 0)) };
}

// The item and photo frames for a picture on the layout in force: on cell
// layouts the item keeps its frame and `cellPhoto` gives the photo's size;
// elsewhere the item takes the picture's proportions at 0.6 of the page
// area per slot, keeping its origin.
template <typename CellPhoto>
void fitPicture(SlideCarrierView& item, int layout, Size page, int slots, Size picture, CellPhoto cellPhoto)
{
    SlideImageView& photo = *item.imageView();
    Rect f = item.frame();
    if (layoutvalue::tilesThePage(layout)) {
        Size size = cellPhoto();
        photo.setFrame({ (f.width() - size.width) / 2, (f.height() - size.height) / 2, size.width, size.height });
        return;
    }
    Size size = pageShare(page, slots, 0.6, picture);
    item.setFrame({ f.x(), f.y(), size.width, size.height });
    photo.setFrame({ 0, 0, size.width, size.height });
}

// A picture of some size, or why not.
ErrorOr<Image> checkPicture(ErrorOr<Image> picture, const std::string& path)
{
    if (picture && !hasArea(picture.value().size()))
        return Error("montrelle.canvas", 1, "The picture " + path + " has no pixels.");
    return picture;
}

// A dropped picture is decoded before it goes in, at the size of the item
// it lands on: a damaged file must leave its slot empty, not show the
// broken-picture mark. The decode stays in the picture's cache.
ErrorOr<Image> checkDroppedPicture(ErrorOr<Image> read, const std::string& path, Size item)
{
    auto picture = checkPicture(std::move(read), path);
    if (picture.isError())
        return picture;
    if (picture->bitmapForDrawing(std::max(item.width, 1.0), std::max(item.height, 1.0)).isNull())
        return Error("montrelle.canvas", 2,
            "The picture " + path + " cannot be read: the file is damaged or incomplete.");
    return picture;
}

ErrorOr<Image> readDroppedPicture(const std::string& path, Size item)
{
    auto picture = checkDroppedPicture(Image::fromFile(path), path, item);
    if (picture.isError())
        logWarning(picture.error().fullDescription());
    return picture;
}

// Whether a drop of these files can place anything, answered without
// reading any of them: one must at least be a regular file (or a link to
// one) by its directory entry.
bool anyRegularFile(const std::vector<std::string>& files)
{
    return std::any_of(files.begin(), files.end(), [](const std::string& file) {
        std::error_code failed;
        return std::filesystem::is_regular_file(file, failed);
    });
}

std::string quotedName(const std::string& path)
{
    return "“" + std::filesystem::path(path).filename().string() + "”";
}

// "“a.png”, “b.png” and “c.png”": at most a dozen names, the rest
// counted, so that a drop of hundreds of files still makes an alert that
// fits on the screen.
std::string listOfNames(const std::vector<std::string>& paths)
{
    constexpr size_t kNamed = 12;
    size_t named = paths.size() > kNamed ? kNamed - 1 : paths.size();
    std::string list;
    for (size_t i = 0; i < named; ++i) {
        if (i > 0)
            list += i + 1 == paths.size() ? " and " : ", ";
        list += quotedName(paths[i]);
    }
    if (named < paths.size())
        list += " and " + std::to_string(paths.size() - named) + " more";
    return list;
}

// One alert for the files of a drop that did not go in: those that could
// not be opened, naming each with its reason, and those left over once
// every slot the drop could fill had its photo.
void alertUnplaced(const std::vector<std::pair<std::string, Error>>& refused, const std::vector<std::string>& leftOver,
    size_t dropped)
{
    if (refused.empty() && leftOver.empty())
        return;
    std::string message;
    std::string reasons;
    if (!refused.empty()) {
        std::vector<std::string> paths;
        for (size_t i = 0; i < refused.size(); ++i) {
            paths.push_back(refused[i].first);
            reasons += (i > 0 ? "\n" : "") + refused[i].second.fullDescription();
        }
        message = listOfNames(paths) + " could not be opened.";
    }
    if (!leftOver.empty()) {
        std::string count = std::to_string(leftOver.size());
        std::string which = leftOver.size() < dropped ? count + " of the " + std::to_string(dropped) + " photos"
            : dropped == 1                           ? "The photo"
                                                     : "The " + count + " photos";
        message += (message.empty() ? "" : " ") + which + " did not fit.";
        reasons += (reasons.empty() ? "" : "\n") + std::string("No free slot was left on the page for ") + listOfNames(leftOver) + ".";
    }
    Dialogs::Alert alert;
    alert.messageText = message;
    alert.informativeText = reasons;
    alert.buttons = { "OK" };
    // After the drop has ended: the source of the drag waits for its answer.
    MainThread::post([alert] { Dialogs::shared().runAlert(alert); });
}

// Puts a read picture into the item, for a fill and a drop alike: the
// photo view takes the path, the empty-slot look goes and the frames fit
// the picture, `cellPhoto(size)` giving the photo's size on cell layouts.
template <typename CellPhoto>
void loadPictureIntoSlot(SlideCarrierView& item, const std::string& path, const Image& picture, int layout, Size page,
    int slots, CellPhoto cellPhoto)
{
    SlideImageView& photo = *item.imageView();
    photo.setImagepath(path);
    item.getbackgroundLayer()->setHidden(true);
    Size size = picture.size();
    fitPicture(item, layout, page, slots, size, [&] { return cellPhoto(size); });
    // The item grew to the picture's proportions from its origin: on the
    // free layouts that can carry it past the page's edge, where it would be
    // cut off on screen and in every export.
    if (!layoutvalue::tilesThePage(layout) && item.superview())
        LayoutDriver::moveOntoPage(item, item.superview()->bounds());
    // Scaled to its frame, which has the picture's proportions, however few
    // pixels the picture has.
    photo.setImageScaling(ImageView::ImageScaling::AxesIndependently);
}

}

void AssetCollectionView::seedFill()
{
    auto second = int64_t(std::floor(Clock::now()));
    if (second == m_fillSeedSecond)
        return;
    m_fillSeedSecond = second;
    Random::seed(uint32_t(second));
}

void AssetCollectionView::markDocumentChanged()
{
    // The platform's kind for a change done.
    if (m_bvc)
        m_bvc->updateChangeCount(0);
}

struct AssetCollectionView::FillSlot {
    std::weak_ptr<View> item;
    std::string path;
    // What the item showed when its picture was chosen: an item given
    // another since keeps that one.
    std::weak_ptr<Asset> assetBefore;
    std::string pathBefore;
    // Taken by the fill's draw, and given back if the fill is dropped.
    bool drawn = false;
};

struct AssetCollectionView::PendingFill {
    std::vector<FillSlot> slots;
    // Each file's picture or why not, once read: a page of twenty slots and
    // three pictures reads three files.
    std::map<std::string, std::optional<ErrorOr<Image>>> read;
    size_t reading = 0;
    std::vector<std::function<void()>> then;
};

void AssetCollectionView::addAssetCollectionViewNode()
{
    seedFill();
    int slots = m_page.nTotalView;
    if (slots <= 0)
        return;
    int k = Random::next() % slots;
    if (m_page.images.empty())
        return;
    auto taken = [&](int slot) { return m_page.randomfillset.count(slot) != 0; };
    int free = slots - int(std::count_if(m_page.randomfillset.begin(), m_page.randomfillset.end(), [&](int slot) { return slot >= 0 && slot < slots; }));
    if (free <= 0)
        return;
    // A source that keeps drawing taken slots cannot hold the page up: past
    // a fair number of draws the next free slot after the last draw is taken.
    for (int attempts = 0; taken(k); ++attempts) {
        if (attempts >= 4 * slots + 64) {
            while (taken(k))
                k = (k + 1) % slots;
            break;
        }
        k = Random::next() % slots;
    }
    m_page.randomfillset.insert(k);
    if (size_t(k) < m_nodes.size() && !m_nodes[size_t(k)]->rootView()->isText())
        chooseFillPicture(size_t(k), true);
}

void AssetCollectionView::setNodeImage(size_t index)
{
    chooseFillPicture(index, false);
}

void AssetCollectionView::chooseFillPicture(size_t index, bool drawn)
{
    seedFill();
    if (index >= m_nodes.size())
        return;
    AssetCollectionViewNode& node = *m_nodes[index];
    SlideCarrierView& item = *node.rootView();
    if (m_page.images.empty()) {
        item.getbackgroundLayer()->setHidden(true);
        return;
    }

    int n = int(std::min(m_page.images.size(), size_t(std::numeric_limits<int>::max())));
    int k = int(std::min(index, size_t(std::numeric_limits<int>::max())));
    int p = 0;
    if (n > 1)
        p = k < n ? k : Random::next() % n;
    const std::string& path = m_page.images[size_t(p)];

    // The draws are made now, in the order they always were; only the
    // reading waits. Every slot chosen before the first picture arrives
    // joins the same fill, whose arrival a main-thread turn comes after.
    if (!m_fill)
        m_fill = std::make_shared<PendingFill>();
    PendingFill& fill = *m_fill;
    std::weak_ptr<View> view = node.rootView();
    FillSlot slot { view, path, node.asset(), item.imageView()->getImagepath(), drawn };
    // A slot chosen twice takes the later picture, as it always has.
    auto again = std::find_if(fill.slots.begin(), fill.slots.end(), [&](const FillSlot& s) { return s.item.lock() == view.lock(); });
    if (again != fill.slots.end()) {
        slot.assetBefore = again->assetBefore;
        slot.pathBefore = again->pathBefore;
        slot.drawn = slot.drawn || again->drawn;
        fill.slots.erase(again);
    }
    fill.slots.push_back(std::move(slot));
    if (!fill.read.emplace(path, std::nullopt).second)
        return;

    ++fill.reading;
    ++m_picturesReading;
    auto alive = m_alive.watch();
    std::weak_ptr<PendingFill> waiting = m_fill;
    Image::fromFileInBackground(
        path, [path](ErrorOr<Image> read) { return checkPicture(std::move(read), path); },
        [alive, waiting, path](ErrorOr<Image> read) {
            auto canvas = alive.get();
            if (!canvas)
                return;
            --canvas->m_picturesReading;
            // A fill superseded meanwhile wants nothing more.
            auto arrivedFor = waiting.lock();
            if (!arrivedFor)
                return;
            arrivedFor->read[path] = std::move(read);
            if (--arrivedFor->reading == 0)
                canvas->placeFill(arrivedFor);
        });
}

std::optional<size_t> AssetCollectionView::fillSlotIndex(const FillSlot& slot) const
{
    auto view = slot.item.lock();
    auto found = std::find_if(m_nodes.begin(), m_nodes.end(), [&](const auto& node) { return view && node->rootView() == view; });
    if (found == m_nodes.end())
        return std::nullopt;
    AssetCollectionViewNode& node = **found;
    if (node.asset() != slot.assetBefore.lock() || node.rootView()->imageView()->getImagepath() != slot.pathBefore)
        return std::nullopt;
    return size_t(found - m_nodes.begin());
}

std::vector<int> AssetCollectionView::fillDraws() const
{
    std::vector<int> drawn;
    if (!m_fill)
        return drawn;
    for (const FillSlot& slot : m_fill->slots) {
        if (auto index = fillSlotIndex(slot); slot.drawn && index)
            drawn.push_back(int(*index));
    }
    return drawn;
}

void AssetCollectionView::placeFill(const std::shared_ptr<PendingFill>& fill)
{
    // The fill goes in as one step, its draws with its pictures: undone,
    // its slots are empty and free to be drawn again.
    UndoableEdit edit(m_bvc, "Fill");
    if (m_fill == fill)
        m_fill.reset();
    Size page = bounds().size;
    int slots = m_page.nTotalView;
    int layout = layoutValue();
    for (const FillSlot& slot : fill->slots) {
        // An item taken off the page, or given another picture, since.
        auto index = fillSlotIndex(slot);
        if (!index)
            continue;
        AssetCollectionViewNode& node = *m_nodes[*index];
        SlideCarrierView& item = *node.rootView();
        const ErrorOr<Image>& read = *fill->read.at(slot.path);
        if (read.isError()) {
            logWarning(read.error().fullDescription());
            // Not a picture: the slot stays an empty slot, and the window
            // says why, so that a photo that will not go in is not simply
            // missing.
            if (m_bvc)
                m_bvc->showStatus(read.error().fullDescription());
            item.getbackgroundLayer()->setHidden(false);
            continue;
        }
        const Image& picture = read.value();
        loadPictureIntoSlot(item, slot.path, picture, layout, page, slots, [&](Size size) {
            Size start = pageShare(page, slots, 1, size);
            Size cell = item.frame().size;
            if (!hasArea(start))
                return photofit::photoFit(cell.width, cell.height, size).size;
            return photofit::growToCover(start, cell);
        });
        if (node.asset())
            node.asset()->setPreviewImage(picture);
        else
            item.imageView()->setImage(picture);
    }
    for (auto& then : std::exchange(fill->then, {}))
        then();
}

void AssetCollectionView::afterFill(std::function<void()> then)
{
    if (m_fill)
        m_fill->then.push_back(std::move(then));
    else if (then)
        then();
}

void AssetCollectionView::dropFill()
{
    for (int drawn : fillDraws())
        m_page.randomfillset.erase(drawn);
    m_fill.reset();
}

ErrorOr<void> AssetCollectionView::placeDroppedPicture(int index, const std::string& path)
{
    if (index < 0 || size_t(index) >= m_nodes.size())
        return Error("montrelle.canvas", 3, "There is no item to put " + path + " in.");
    SlideCarrierView& item = *m_nodes[size_t(index)]->rootView();
    Image picture = MONTRELLE_TRY(readDroppedPicture(path, item.frame().size));
    placeReadPicture(size_t(index), path, picture);
    return {};
}

void AssetCollectionView::placeReadPicture(size_t index, const std::string& path, const Image& picture)
{
    AssetCollectionViewNode& node = *m_nodes[index];
    SlideCarrierView& item = *node.rootView();
    item.imageView()->setImage(picture);
    loadPictureIntoSlot(item, path, picture, layoutValue(), bounds().size, m_page.nTotalView, [&](Size size) {
        Size cell = item.frame().size;
        return photofit::photoFit(cell.width, cell.height, size).size;
    });
    // The item's photo is now this file: its thumbnail loads in the
    // background, and the picture already shown stays.
    node.setAsset(std::make_shared<Asset>(path));
    markDocumentChanged();
}

bool AssetCollectionView::dragImage(int index, const std::string& path)
{
    return !placeDroppedPicture(index, path).isError();
}

void AssetCollectionView::fillPhotoInBackground(AssetCollectionViewNode& node, std::function<void(const Error&)> failed)
{
    SlideImageView* photo = node.rootView()->imageView();
    if (!photo || photo->getImagepath().empty())
        return;
    std::string path = photo->getImagepath();
    // A collage of a thousand items of twenty photos reads twenty files,
    // and fills the items of each once.
    if (!m_photoFilesReading.insert(path).second)
        return;
    auto alive = m_alive.watch();
    ++m_picturesReading;
    Image::fromFileInBackground(path, {}, [alive, path, failed = std::move(failed)](ErrorOr<Image> read) {
        auto canvas = alive.get();
        if (!canvas)
            return;
        if (read.isError()) {
            --canvas->m_picturesReading;
            canvas->m_photoFilesReading.erase(path);
            if (failed)
                failed(read.error());
            return;
        }
        // Each arrival looked at every item: the thousands of files of a
        // large page, arriving together, held the window for a tenth of a
        // second and more.
        if (canvas->m_photoFilesArrived.empty()) {
            MainThread::post([alive] {
                if (auto owner = alive.get())
                    owner->givePhotoFilesArrived();
            });
        }
        canvas->m_photoFilesArrived.insert_or_assign(path, std::move(read.value()));
    });
}

void AssetCollectionView::givePhotoFilesArrived()
{
    auto arrived = std::move(m_photoFilesArrived);
    m_photoFilesArrived.clear();
    if (arrived.empty())
        return;
    m_picturesReading -= std::min(m_picturesReading, arrived.size());
    for (const auto& [path, picture] : arrived)
        m_photoFilesReading.erase(path);
    // Items swap, lose and exchange their photos while the file is read:
    // the picture goes to whichever photos name its file now.
    for (const auto& each : m_nodes) {
        SlideCarrierView& item = *each->rootView();
        SlideImageView* shown = item.imageView();
        if (!shown || !item.asset())
            continue;
        const std::string& named = item.asset()->url();
        auto found = arrived.find(named);
        if (found == arrived.end() || shown->image().path() == named)
            continue;
        shown->setImage(found->second);
        // The empty-slot look the page gave it while it had no picture.
        item.getbackgroundLayer()->setHidden(true);
    }
}

struct AssetCollectionView::PendingDrop {
    std::vector<std::string> files;
    // The item the files were dropped on; the drop places nothing once it
    // has left the page.
    std::weak_ptr<View> target;
    // Each file's picture or why not, once read.
    std::vector<std::optional<ErrorOr<Image>>> read;
    std::vector<bool> asked;
    size_t reading = 0;
};

std::vector<size_t> AssetCollectionView::dropTargets(const PendingDrop& drop)
{
    std::vector<size_t> targets;
    auto view = drop.target.lock();
    auto found = std::find_if(m_nodes.begin(), m_nodes.end(),
        [&](const auto& node) { return view && node->rootView() == view; });
    if (found == m_nodes.end())
        return targets;
    // Text items hold no picture and take none; the others are free while
    // their photo view has no image. Filling one item frees or takes no
    // other, so the order can be known before any file is read.
    auto isFree = [&](size_t i) {
        SlideCarrierView& item = *m_nodes[i]->rootView();
        return !item.isText() && !item.imageView()->hasImage();
    };
    size_t s = size_t(found - m_nodes.begin());
    // A single file goes into the target, replacing its photo, and nowhere
    // else.
    if (drop.files.size() == 1 && !m_nodes[s]->rootView()->isText())
        return { s };
    for (size_t i = s; i < m_nodes.size(); ++i) {
        if (isFree(i))
            targets.push_back(i);
    }
    // Then back from the target, passing over the photos there as the walk
    // forward does: every free item takes a file before any is left over.
    for (size_t i = s; i-- > 0;) {
        if (isFree(i))
            targets.push_back(i);
    }
    return targets;
}

bool AssetCollectionView::dragImages(const ImageDropRequest& request)
{
    auto drop = std::make_shared<PendingDrop>();
    drop->files = request.files;
    if (request.view)
        drop->target = request.view->weak_from_this();
    drop->read.resize(drop->files.size());
    drop->asked.resize(drop->files.size());
    bool taken = !dropTargets(*drop).empty() && anyRegularFile(drop->files);
    m_drops.push_back(drop);
    if (m_sacv)
        m_sacv->hideShapeView();
    continueDrop(drop);
    return taken;
}

void AssetCollectionView::continueDrop(const std::shared_ptr<PendingDrop>& drop)
{
    if (drop->reading > 0)
        return;
    const std::vector<std::string>& files = drop->files;
    std::vector<size_t> targets = dropTargets(*drop);
    // Walks the files as the drop takes them, a file that is no picture
    // passed over for the next: the files not read yet that the walk
    // reaches, each taken for a picture until it is read, are read now.
    size_t next = 0;
    for (size_t target : targets) {
        while (next < files.size()) {
            size_t k = next++;
            if (!drop->read[k]) {
                if (!drop->asked[k]) {
                    drop->asked[k] = true;
                    ++drop->reading;
                    ++m_picturesReading;
                    auto alive = m_alive.watch();
                    std::weak_ptr<PendingDrop> waiting = drop;
                    Size item = m_nodes[target]->rootView()->frame().size;
                    Image::fromFileInBackground(
                        files[k],
                        [path = files[k], item](ErrorOr<Image> read) { return checkDroppedPicture(std::move(read), path, item); },
                        [alive, waiting, k](ErrorOr<Image> read) {
                            auto canvas = alive.get();
                            auto arrivedFor = waiting.lock();
                            if (!canvas)
                                return;
                            --canvas->m_picturesReading;
                            if (!arrivedFor)
                                return;
                            if (read.isError())
                                logWarning(read.error().fullDescription());
                            arrivedFor->read[k] = std::move(read);
                            --arrivedFor->reading;
                            canvas->continueDrop(arrivedFor);
                        });
                }
                break;
            }
            if (!drop->read[k]->isError())
                break;
        }
    }
    if (drop->reading > 0)
        return;

    // Everything the drop places has arrived: it goes in as one step.
    std::erase(m_drops, drop);
    std::vector<std::pair<std::string, Error>> refused;
    {
        UndoableEdit edit(m_bvc, "Drop");
        next = 0;
        for (size_t target : targets) {
            while (next < files.size()) {
                size_t k = next++;
                const ErrorOr<Image>& read = *drop->read[k];
                if (!read.isError()) {
                    placeReadPicture(target, files[k], read.value());
                    break;
                }
                refused.emplace_back(files[k], read.error());
            }
        }
        LayoutShadowView();
    }
    // The files the slots ran out before. A drop on no item of this page
    // was refused and the drag shows it going back: that is said already.
    std::vector<std::string> leftOver;
    auto target = drop->target.lock();
    bool onPage = target && std::any_of(m_nodes.begin(), m_nodes.end(), [&](const auto& node) { return node->rootView() == target; });
    if (onPage)
        leftOver.assign(files.begin() + std::ptrdiff_t(next), files.end());
    alertUnplaced(refused, leftOver, files.size());
}

}
