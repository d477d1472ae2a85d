#include "canvas/PageState.h"

#include <optional>

#include "canvas/NodeViewProperty.h"
#include "platform/core/NumberLimits.h"
#include "platform/core/Utf8.h"
#include "platform/graphics/CombiningMarks.h"

namespace montrelle {

namespace {

// A frame no larger than reach and no farther than reach from the page.
Rect heldFrame(const Rect& frame, double reach)
{
    return { { heldWithin(frame.origin.x, -reach, reach), heldWithin(frame.origin.y, -reach, reach) },
        { heldWithin(frame.size.width, 0, reach), heldWithin(frame.size.height, 0, reach) } };
}

}

PageState::Item PageState::Item::fromRecord(const NodeViewProperty& record, bool* cut)
{
    Item item;
    item.isText = record.isText();
    item.rotation = record.nvpRotation();
    item.frame = record.nvpRect();
    item.photoRotation = record.nvpimgRotation();
    item.photoFrame = record.nvpimgRect();
    item.keepBoundsWithFrames();
    // The turn the photo's own setter compares a new one with is the turn
    // it stands at: left at none, turning a reopened photo upright again
    // did nothing.
    item.photoSetRotation = item.photoRotation;
    // A text item shows no photo view, as one added on the page.
    item.photoHidden = item.isText;
    if (!record.isText() && record.imgfile())
        item.imagepath = *record.imgfile();
    if (item.showsPhoto()) {
        // The saved frame is the one the picture filled: a fill and a drop
        // stretch it to the frame. Shown at its own proportions, never
        // enlarged, a small picture reopened smaller than its cell.
        item.photoScaling = ImageView::ImageScaling::AxesIndependently;
        return item;
    }
    // A record without a colour leaves a new item's own, which the layer
    // then shows: it is what the page saves again.
    item.text = TextAttributes::fromRecord(record, item.text);
    size_t kept = utf8PrefixLength(item.text.textstring, kMaxTextCharacters);
    bool shortened = kept < item.text.textstring.size();
    if (shortened)
        item.text.textstring.resize(kept);
    shortened = holdCombiningMarks(item.text.textstring) || shortened;
    if (shortened && cut)
        *cut = true;
    item.text.tsblur = float(heldWithin(item.text.tsblur, 0, 1));
    item.text.tsoffsetX = float(heldWithin(item.text.tsoffsetX, -PageAppearance::kMaxLength, PageAppearance::kMaxLength));
    item.text.tsoffsetY = float(heldWithin(item.text.tsoffsetY, -PageAppearance::kMaxLength, PageAppearance::kMaxLength));
    return item;
}

NodeViewProperty PageState::Item::toRecord() const
{
    NodeViewProperty record;
    record.setNvpRect(frame);
    record.setNvpRotation(rotation);
    record.setNvpimgRect(photoFrame);
    record.setNvpimgRotation(photoRotation);
    if (!isText)
        record.setImgfile(imagepath.empty() ? std::nullopt : std::optional<std::string>(imagepath));
    else
        text.toRecord(record);
    record.setIsText(isText);
    return record;
}

void PageState::Item::holdWithin(double side)
{
    frame = heldFrame(frame, kItemReach * side);
    photoFrame = heldFrame(photoFrame, kPhotoReach * side);
    keepBoundsWithFrames();
    // Letters no taller than an item may be.
    text.nfontSize = int(heldWithin(text.nfontSize, 0, kItemReach * side));
}

void PageState::Item::keepBoundsWithFrames()
{
    bounds = { bounds.origin, frame.size };
    photoBounds = { photoBounds.origin, photoFrame.size };
}

bool PageState::sameContent(const PageState& other) const
{
    if (items.size() != other.items.size())
        return false;
    PageState unselected = other;
    // Every release records the Free Style frames afresh from the frames
    // themselves, which are compared already.
    unselected.page.scatterRects = page.scatterRects;
    unselected.pageFrame = pageFrame;
    for (size_t i = 0; i < items.size(); ++i) {
        unselected.items[i].selected = items[i].selected;
        unselected.items[i].doubleClick = items[i].doubleClick;
        unselected.items[i].photoDoubleClick = items[i].photoDoubleClick;
    }
    return *this == unselected;
}

}
