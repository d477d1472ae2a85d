#include <set>
#include <string>
#include <vector>

#include "EditorFixture.h"
#include "canvas/AssetCollectionView.h"
#include "canvas/AssetCollectionViewNode.h"
#include "canvas/NodeViewProperty.h"
#include "canvas/SlideCarrierView.h"
#include "canvas/SlideImageView.h"
#include "editor/AssetCollectionViewCanvas.h"
#include "platform/graphics/Bitmap.h"
#include "platform/graphics/ImageFile.h"
#include "layout/LayoutValue.h"

namespace montrelle {
namespace {

// The editor driving the page canvas a document window holds, with photos
// of three different sizes on disk.
class PageFillTest : public EditorFixture<AssetCollectionViewCanvas> {
protected:
    void SetUp() override
    {
        EditorFixture::SetUp();
        const Size sizes[] = { { 300, 200 }, { 200, 300 }, { 250, 250 } };
        for (size_t i = 0; i < std::size(sizes); ++i) {
            std::string path = (folder / ("photo" + std::to_string(i) + ".png")).string();
            Bitmap bitmap(static_cast<int>(sizes[i].width), static_cast<int>(sizes[i].height));
            ASSERT_FALSE(ImageFile::writePNG(bitmap, path).isError());
            photos.push_back(path);
            photoSizes.push_back(sizes[i]);
        }
    }

    std::vector<std::string> photos;
    std::vector<Size> photoSizes;
};

TEST_F(PageFillTest, NewPageGivenThreePhotosShowsEachInItsOwnSlot)
{
    struct Case {
        int layout;
        BrowseViewController::PageModel model;
    };
    const Case cases[] = {
        { layoutvalue::kCircular, { 1200, 900, 1, 3, 3 } },
        { layoutvalue::kGrid, { 1200, 900, 1, 3, 9 } },
        { layoutvalue::kHeart, { 1200, 900, 1, 3, 3 } },
        { layoutvalue::kClassic, { 1200, 900, 1, 3, 3 } },
        { layoutvalue::kFreeStyle, { 1200, 900, 1, 3, 3 } },
        { layoutvalue::kFocus, { 1200, 900, 1, 3, 3 } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.layout);
        setLayout(c.layout);
        bvc.applyModelItem(c.model);
        AssetCollectionView& acv = *canvas.assetCollectionView();
        ASSERT_EQ(acv.nodes().size(), 3u);
        document.changes.clear();

        bvc.setImagesarray(photos);
        bvc.fillAndRandom();

        ASSERT_EQ(acv.nodes().size(), 3u) << "the fill puts photos into the slots, it adds none";
        EXPECT_EQ(acv.randomfillset(), (std::set<int> { 0, 1, 2 }));
        for (size_t k = 0; k < 3; ++k) {
            SCOPED_TRACE(k);
            SlideCarrierView& item = *acv.nodes()[k]->rootView();
            SlideImageView& photo = *item.imageView();
            EXPECT_EQ(photo.getImagepath(), photos[k]);
            ASSERT_FALSE(photo.image().isNull());
            EXPECT_EQ(photo.image().size(), photoSizes[k]);
            EXPECT_TRUE(item.getbackgroundLayer()->isHidden()) << "a filled slot drops its placeholder";
            EXPECT_GT(photo.frame().size.width, 0);
            EXPECT_GT(photo.frame().size.height, 0);
        }
        ASSERT_EQ(document.changes.size(), 1u);
        EXPECT_EQ(document.changes[0], EditorDocument::ChangeDone);
    }
}

TEST_F(PageFillTest, RestoredItemsKeepTheirSavedFramesOnAPageThatHadCells)
{
    // A "Classic" page leaves its cells behind when it is emptied; the
    // saved items must not cut them again and move one another.
    setLayout(layoutvalue::kClassic);
    bvc.applyModelItem({ 1200, 900, 1, 3, 3 });
    ASSERT_FALSE(canvas.assetCollectionView()->rectArray().empty());

    const Rect frames[] = { { 10, 20, 300, 200 }, { 320, 20, 200, 300 }, { 10, 240, 250, 250 } };
    std::vector<NodeViewProperty> records;
    for (size_t i = 0; i < std::size(frames); ++i) {
        NodeViewProperty record;
        record.setImgfile(photos[i]);
        record.setNvpRect(frames[i]);
        record.setNvpimgRect({ { 0, 0 }, frames[i].size });
        records.push_back(record);
    }
    bvc.applyModelItem1({ 1200, 900, 1, 3, 3 }, layoutvalue::kClassic);
    bvc.setNodeviewFromSaveFile(records);

    AssetCollectionView& acv = *canvas.assetCollectionView();
    ASSERT_EQ(acv.nodes().size(), 3u);
    for (size_t i = 0; i < std::size(frames); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(acv.nodes()[i]->rootView()->frame(), frames[i]);
        EXPECT_EQ(acv.nodes()[i]->imageView()->getImagepath(), photos[i]);
    }
    EXPECT_FALSE(acv.templateChooseMode());
}

}
}
