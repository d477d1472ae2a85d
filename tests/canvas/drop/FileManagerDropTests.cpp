#include <filesystem>
#include <fstream>
#include <algorithm>
#include <cstring>
#include <memory>
#include <set>
#include <string>

#include <QApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <gtest/gtest.h>

#include "platform/core/Log.h"
#include "platform/core/MainThread.h"
#include "platform/gui/Dialogs.h"
#include "platform/gui/ViewRenderer.h"
#include "support/CanvasFixture.h"
#include "support/Files.h"
#include "support/HostilePhotoPaths.h"
#include "support/MainThreadFileReads.h"
#include "support/TemporaryFolder.h"
#include "platform/graphics/ImageFile.h"
#include "platform/qt/WindowHostWidget.h"
#include "layout/LayoutValue.h"

namespace montrelle::test {
namespace {

// A file manager's drag carries text/uri-list; the host widget hands it to
// the photo view under the pointer, which passes it to the canvas.
class FileManagerDrop : public CanvasFixture {
protected:
    FileManagerDrop()
    {
        setLayout(layoutvalue::kGrid);
        canvas->insertEmptyNodeToAssetAtIndex(0)->rootView()->setFrame({ 0, 0, 200, 150 });
        canvas->insertEmptyNodeToAssetAtIndex(1)->rootView()->setFrame({ 200, 0, 200, 150 });
        for (const auto& node : canvas->nodes())
            node->rootView()->imageView()->setFrame({ 0, 0, 200, 150 });
        widget = std::make_unique<WindowHostWidget>(window);
        widget->resize(400, 300);
        widget->show();
    }

    ~FileManagerDrop() override
    {
        for (const auto& node : canvas->nodes()) {
            auto asset = node->asset();
            MainThread::pumpUntil([&] { return !asset->isLoadingPreview(); }, std::chrono::seconds(10));
        }
    }

    // Drags the files in as a file manager does and drops them at a point of
    // the widget (y down); answers whether the drop was taken. The drag
    // enters at the widget's top right corner, over the page's margin, and
    // travels to the point in steps; Qt's rules hold: a refused enter ends
    // the drag, and only a move that was accepted lets the drop through.
    bool drop(const QList<QUrl>& urls, QPointF at)
    {
        QMimeData mime;
        mime.setUrls(urls);
        EXPECT_TRUE(mime.hasFormat(QStringLiteral("text/uri-list")));
        QPointF edge(widget->width() - 1, 0);
        QDragEnterEvent enter(edge.toPoint(), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(widget.get(), &enter);
        if (!enter.isAccepted())
            return false;
        constexpr int kSteps = 12;
        bool movable = false;
        for (int step = 1; step <= kSteps; ++step) {
            QPointF point = edge + (at - edge) * (double(step) / kSteps);
            QDragMoveEvent move(point.toPoint(), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(widget.get(), &move);
            movable = move.isAccepted();
        }
        if (!movable)
            return false;
        QDropEvent event(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(widget.get(), &event);
        return event.isAccepted();
    }

    SlideImageView& photo(size_t i) { return *canvas->nodes().at(i)->rootView()->imageView(); }

    TemporaryFolder folder { "montrelle-canvas" };
    std::unique_ptr<WindowHostWidget> widget;
};

TEST_F(FileManagerDrop, PicturesDroppedOnASlotFillItAndTheFreeSlotsAfterIt)
{
    std::string first = folder.file("first photo.png");
    std::string second = folder.file("second.png");
    ASSERT_TRUE(ImageFile::writePNG(solidImage(40, 30, Color::rgb(1, 0, 0)).bitmap(), first));
    ASSERT_TRUE(ImageFile::writePNG(solidImage(30, 40, Color::rgb(0, 1, 0)).bitmap(), second));

    MainThreadFileReads reads;
    EXPECT_TRUE(drop({ QUrl::fromLocalFile(QString::fromStdString(first)),
                         QUrl::fromLocalFile(QString::fromStdString(folder.file("gone.jpg"))),
                         QUrl::fromLocalFile(QString::fromStdString(second)) },
        QPointF(50, 250)));
    EXPECT_FALSE(photo(0).hasImage()) << "the files are still being read";
    ASSERT_TRUE(picturesArrived(*canvas));
    EXPECT_EQ(reads.paths(), std::vector<std::string> {}) << "read on the main thread";
    EXPECT_EQ(photo(0).getImagepath(), first);
    EXPECT_EQ(photo(1).getImagepath(), second) << "the unreadable file was passed over";
    EXPECT_EQ(photo(1).frame(), Rect(0, -58, 200, 266)) << "upright proportions covering the cell";
}

// An editor that notes what the window's status line is told.
class StatusRecordingEditor : public CanvasEditor {
public:
    AssetCollectionView* getacv() override { return nullptr; }
    void showTextView() override { }
    void hideTextView() override { }
    void showStatus(const std::string& text) override { statuses.push_back(text); }
    std::vector<std::string> statuses;
};

TEST_F(FileManagerDrop, APictureOverThePixelLimitIsRefusedSayingItsSizeAndTheLimitOnce)
{
    auto dialogs = std::make_shared<ScriptedDialogs>();
    Dialogs::setShared(dialogs);
    std::string huge = folder.file("huge.png");
    auto bytes = pngDeclaring(30000, 30000);
    std::ofstream(huge, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    std::vector<std::string> warnings;
    setLogSink([&](LogLevel level, std::string_view text) {
        if (level >= LogLevel::Warning)
            warnings.emplace_back(text);
    });
    bool taken = drop({ QUrl::fromLocalFile(QString::fromStdString(huge)) }, QPointF(50, 250));
    // The alert comes once the file has been read, after the drop.
    EXPECT_TRUE(dialogs->alertsShown().empty());
    ASSERT_TRUE(picturesArrived(*canvas));
    setLogSink({});
    Dialogs::setShared(nullptr);

    // A regular file: only reading it, which the drop does not wait for,
    // tells it is too large.
    EXPECT_TRUE(taken);
    EXPECT_FALSE(photo(0).hasImage());
    const std::string said = "The picture “huge.png” is too large: 30000 × 30000 pixels, more than the 100 megapixels allowed.";
    ASSERT_EQ(dialogs->alertsShown().size(), 1u);
    EXPECT_EQ(dialogs->alertsShown()[0].messageText, "“huge.png” could not be opened.");
    EXPECT_EQ(dialogs->alertsShown()[0].informativeText, said);
    EXPECT_EQ(warnings, std::vector<std::string> { said });
}

TEST_F(FileManagerDrop, APipeOrADeviceDroppedAsAPhotoIsRefusedAtOnceSayingSo)
{
    StatusRecordingEditor editor;
    canvas->setbvc(&editor);
    auto dialogs = std::make_shared<ScriptedDialogs>();
    Dialogs::setShared(dialogs);
    HostilePhotoPaths hostile(folder.path());
    for (const auto& path : hostile.all()) {
        SCOPED_TRACE(path);
        bool taken = true;
        EXPECT_TRUE(hostile.endsPromptly([&] { taken = drop({ QUrl::fromLocalFile(QString::fromStdString(path)) }, QPointF(50, 250)); }));
        ASSERT_TRUE(picturesArrived(*canvas));
        EXPECT_FALSE(taken);
        EXPECT_FALSE(photo(0).hasImage());
        // Said as an unreadable photo is, in the window's status or an alert.
        std::string said;
        for (const auto& status : editor.statuses)
            said += status + "\n";
        for (const auto& alert : dialogs->alertsShown())
            said += alert.informativeText + "\n";
        EXPECT_NE(said.find("The file " + path + " cannot be opened: it is not a regular file"), std::string::npos) << said;
    }
    Dialogs::setShared(nullptr);
    canvas->setbvc(nullptr);
}

TEST_F(FileManagerDrop, ADropThatPlacesNothingIsRefused)
{
    EXPECT_FALSE(drop({ QUrl::fromLocalFile(QString::fromStdString(folder.file("gone.jpg"))) }, QPointF(50, 250)));
    ASSERT_TRUE(picturesArrived(*canvas));
    EXPECT_FALSE(photo(0).hasImage());
}

TEST_F(FileManagerDrop, ATinyPictureFillsItsCellLikeAnyOther)
{
    std::string tiny = folder.file("tiny.png");
    ASSERT_TRUE(ImageFile::writePNG(solidImage(8, 8, Color::rgb(1, 0, 0)).bitmap(), tiny));
    ASSERT_TRUE(drop({ QUrl::fromLocalFile(QString::fromStdString(tiny)) }, QPointF(50, 250)));
    ASSERT_TRUE(picturesArrived(*canvas));
    EXPECT_EQ(photo(0).frame(), Rect(0, -25, 200, 200)) << "square, covering the 200 × 150 cell";

    BitmapContext page(400, 300);
    ViewRenderer::drawView(*canvas, page);
    // The cell's corners and middle.
    for (auto [x, y] : { std::pair { 5, 5 }, std::pair { 100, 75 }, std::pair { 195, 145 } }) {
        PixelARGB p = page.pixelAt(x, y);
        EXPECT_TRUE(p.red > 200 && p.green < 50 && p.blue < 50) << x << "," << y;
    }
}

// The process's resident memory now, or the most it has had since the last
// reset of the peak, in bytes.
uint64_t residentBytes(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field, 0) == 0)
            return std::strtoull(line.c_str() + std::strlen(field), nullptr, 10) * 1024;
    }
    return 0;
}

// AddressSanitizer holds freed blocks back (256 MiB by default) before it
// reuses them, so a peak under it counts the decodes already let go.
#if defined(__SANITIZE_ADDRESS__)
constexpr uint64_t kFreedButHeld = 256ull << 20;
#else
constexpr uint64_t kFreedButHeld = 0;
#endif

// Two hundred camera-sized photos dropped at once on a Free Style page of as
// many free slots: each lands in a slot of its own, the decodes come from
// the background while the loop goes on, and the page holds each photo at
// the size it is drawn, never the 1.5 GB the photos take at full size.
TEST_F(FileManagerDrop, TwoHundredPhotosDroppedOnAFreeStylePageAllLandAtTheirDrawnSize)
{
    constexpr int kPhotos = 200;
    constexpr int kWide = 1600;
    constexpr int kHigh = 1200;
    for (size_t i = canvas->nodes().size(); i-- > 0;)
        canvas->removeNodeForAssetAtIndex(i);
    canvas->nodesShadow().clear();
    setLayout(layoutvalue::kFreeStyle);
    canvas->setTemplateChooseMode(true);
    for (int i = 0; i < kPhotos; ++i) {
        auto node = canvas->insertEmptyNodeToAssetAtIndex(size_t(i));
        node->rootView()->setFrame({ double(i % 20) * 20, 150 + double(i / 20) * 15, 20, 15 });
        node->rootView()->imageView()->setFrame({ 0, 0, 20, 15 });
    }
    canvas->setTemplateChooseMode(false);
    canvas->setNTotalView(kPhotos);

    std::string original = folder.file("camera.jpg");
    ASSERT_TRUE(ImageFile::writeJPEG(solidImage(kWide, kHigh, Color::rgb(0.2, 0.4, 0.6)).bitmap(), original, 0.9));
    QList<QUrl> urls;
    std::vector<std::string> paths;
    for (int i = 0; i < kPhotos; ++i) {
        paths.push_back(folder.file("photo " + std::to_string(i) + ".jpg"));
        std::filesystem::copy_file(original, paths.back());
        urls.push_back(QUrl::fromLocalFile(QString::fromStdString(paths.back())));
    }

    uint64_t before = residentBytes("VmRSS:");
    // Resets the peak to what is resident now (Linux 4.0 and later).
    std::ofstream("/proc/self/clear_refs") << "5";
    // Dropped on the first slot of the bottom row: the walk forward and the
    // walk back between them fill every slot.
    MainThreadFileReads reads;
    ASSERT_TRUE(drop(urls, QPointF(10, 8)));
    (void)widget->grab();
    auto decoded = [&] {
        return std::all_of(canvas->nodes().begin(), canvas->nodes().end(),
            [](const auto& node) { return !node->rootView()->imageView()->image().cachedSizes().empty(); });
    };
    // The photos arrive through the loop, which turns meanwhile: each turn
    // paints what has come, as the window does.
    int turns = 0;
    ASSERT_TRUE(MainThread::pumpUntil([&] {
        ++turns;
        (void)widget->grab();
        return decoded();
    },
        std::chrono::seconds(60)))
        << std::count_if(canvas->nodes().begin(), canvas->nodes().end(), [](const auto& node) { return node->rootView()->imageView()->hasImage(); }) << " placed, " << std::count_if(canvas->nodes().begin(), canvas->nodes().end(), [](const auto& node) { return !node->rootView()->imageView()->image().cachedSizes().empty(); }) << " decoded";
    uint64_t peak = residentBytes("VmHWM:");
    EXPECT_GT(turns, 0);

    std::set<std::string> shown;
    for (const auto& node : canvas->nodes()) {
        const SlideImageView& photo = *node->rootView()->imageView();
        ASSERT_TRUE(photo.hasImage());
        shown.insert(photo.getImagepath());
        for (Size held : photo.image().cachedSizes())
            EXPECT_LT(held.width, kWide) << "a photo drawn " << photo.frame().size.width << " points wide is held at full size";
    }
    EXPECT_EQ(shown, std::set<std::string>(paths.begin(), paths.end())) << "every photo in a slot of its own";
    EXPECT_TRUE(reads.paths().empty()) << reads.paths().size() << " photos read on the main thread, the first " << reads.paths().front();
    ASSERT_GT(before, 0u);
    EXPECT_LT(peak - before, (150ull << 20) + kFreedButHeld) << "peak " << peak << " bytes, resident before " << before;
}

}
}
