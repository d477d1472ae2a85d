// A collage of a thousand photo items: its window opens, and quitting at
// once, while photos and shadows are still being made in the background,
// ends the application cleanly.

#include "DesktopTest.h"
#include "support/BigCollagePage.h"
#include "canvas/ProjectFile.h"
#include "platform/graphics/BitmapContext.h"

namespace montrelle {
namespace {

class BigCollageTest : public DesktopTest {
protected:
    // `count` items showing 20 distinct photos, on a grid over a Free Style
    // page, each turned a little, with borders and shadows.
    std::filesystem::path writeBigCollage(int count)
    {
        std::vector<std::string> photos;
        for (int i = 0; i < 20; ++i) {
            BitmapContext context(1200, 900);
            context.setFillColor(Color::rgb((i % 5) / 5.0, (i % 4) / 4.0, (i % 3) / 3.0));
            context.fillRect({ 0, 0, 1200, 900 });
            context.setFillColor(Color::rgb(1, 1, 1));
            context.fillEllipse({ 100.0 + i * 40, 100, 400, 300 });
            photos.push_back((m_folder / ("photo-" + std::to_string(i) + ".jpg")).string());
            EXPECT_FALSE(ImageFile::writeJPEG(context.bitmap(), photos.back(), 0.9).isError());
        }
        std::vector<NodeViewProperty> nodes;
        int columns = 40;
        double w = 1600.0 / columns, h = 1200.0 / ((count + columns - 1) / columns);
        for (int i = 0; i < count; ++i) {
            Rect frame { (i % columns) * w + 2, (i / columns) * h + 2, w - 4, h - 4 };
            nodes.push_back(photoRecord(photos[size_t(i) % photos.size()], frame, (i * 37) % 31 - 15, { { 0, 0 }, frame.size }, 0));
        }
        auto bytes = ProjectFile::writeRecords(nodes, test::bigFreeStylePage(count, { 1600, 1200 }));
        EXPECT_FALSE(bytes.isError());
        std::filesystem::path path = m_folder / "big.montrelle";
        writeFile(path, *bytes);
        return path;
    }
};

TEST_F(BigCollageTest, QuittingAThousandItemCollageAtOnceEndsCleanly)
{
    std::filesystem::path collage = writeBigCollage(1000);
    // The quit prompt's Yes.
    std::string window = launch("alert 0\n", { collage.string() });
    ASSERT_FALSE(window.empty());
    quit(window);
}

}
}
