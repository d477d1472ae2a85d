#include <memory>
#include <string>

#include <QApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <gtest/gtest.h>

#include "support/CanvasFixture.h"
#include "support/TemporaryFolder.h"
#include "platform/graphics/ImageFile.h"
#include "platform/qt/WindowHostWidget.h"

namespace montrelle::test {
namespace {

// A file manager's drag carries text/uri-list; the host widget hands it to
// the photo view under the pointer, which passes it to the canvas.
class FileManagerDrop : public CanvasFixture {
protected:
    FileManagerDrop()
    {
        setLayout(AssetCollectionView::kLayoutGrid);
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

    // Drops the files at a point of the widget (y down); answers whether
    // the drop was taken.
    bool drop(const QList<QUrl>& urls, QPointF at)
    {
        QMimeData mime;
        mime.setUrls(urls);
        EXPECT_TRUE(mime.hasFormat(QStringLiteral("text/uri-list")));
        QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(widget.get(), &enter);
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

    EXPECT_TRUE(drop({ QUrl::fromLocalFile(QString::fromStdString(first)),
                         QUrl::fromLocalFile(QString::fromStdString(folder.file("gone.jpg"))),
                         QUrl::fromLocalFile(QString::fromStdString(second)) },
        QPointF(50, 250)));
    EXPECT_EQ(photo(0).getImagepath(), first);
    EXPECT_EQ(photo(1).getImagepath(), second) << "the unreadable file was passed over";
    EXPECT_EQ(photo(1).frame(), Rect(0, -58, 200, 266)) << "upright proportions covering the cell";
}

TEST_F(FileManagerDrop, ADropThatPlacesNothingIsRefused)
{
    EXPECT_FALSE(drop({ QUrl::fromLocalFile(QString::fromStdString(folder.file("gone.jpg"))) }, QPointF(50, 250)));
    EXPECT_FALSE(photo(0).hasImage());
}

}
}
