#include "AppFixture.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QImage>
#include <QMainWindow>

#include "app/PageCanvasFactory.h"
#include "canvas/AssetCollectionView.h"
#include "canvas/AssetCollectionViewNode.h"
#include "models/Asset.h"
#include "platform/core/MainThread.h"
#include "editor/BrowseViewController.h"
#include "platform/gui/Window.h"
#include "platform/qt/WindowHostWidget.h"
#include "support/PaintCounter.h"
#include "window/MainWindowController.h"

namespace montrelle {
namespace {

using test::PaintCounter;

void runEventLoopFor(int milliseconds)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
}

class IdleWindowTest : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        controller = std::make_unique<DocumentController>(makePageCanvas);
        controller->onTerminate = [this] { ++terminations; };
        for (int i = 0; i < 20; ++i) {
            QImage photo(64, 48, QImage::Format_RGB32);
            photo.fill(QColor::fromHsv(i * 17, 200, 220));
            std::string path = (folder / ("photo-" + std::to_string(i) + ".jpg")).string();
            photo.save(QString::fromStdString(path));
            photos.push_back(path);
        }
        QImage picture(80, 60, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        backgroundPath = (folder / "background.png").string();
        picture.save(QString::fromStdString(backgroundPath));
    }

    std::vector<std::string> photos;
    std::string backgroundPath;
};

// A window left alone draws once and then rests: a paint that asks for the
// next one keeps a core busy for as long as the window is open.
TEST_F(IdleWindowTest, ASettledWindowAsksForNoRepaint)
{
    struct Case {
        const char* name;
        bool backgroundPicture;
        bool text;
    };
    const Case cases[] = {
        { "plain page", false, false },
        { "background picture", true, false },
        { "background picture and a text item", true, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MyDocument& document = newCollage(*controller);
        MainWindowController& window = *document.windowController();
        BrowseViewController& bvc = *window.getbvc();
        bvc.setImagesarray(photos);
        bvc.applyModelItem({ 1600, 1200, 4, 5, 20 });
        if (c.backgroundPicture) {
            bvc.getacv()->appearance().strBackgroundImage = backgroundPath;
            bvc.getacv()->appearance().isBackGroundImage = true;
        }
        if (c.text)
            bvc.addTextViewNode();
        // Pictures arriving are changes worth a paint; rest starts after.
        for (const auto& node : bvc.getacv()->nodes()) {
            auto asset = node->asset();
            MainThread::pumpUntil([&] { return !asset->isLoadingPreview(); }, std::chrono::seconds(30));
        }
        auto* host = window.window()->findChild<WindowHostWidget*>();
        ASSERT_NE(host, nullptr);
        PaintCounter counter;
        host->installEventFilter(&counter);
        window.hostedWindow().setNeedsDisplay();
        runEventLoopFor(1500);
        ASSERT_GT(counter.paints, 0) << "the window never drew";
        // On a busy machine work started before (a picture decoded late)
        // can still arrive after the first second and earn its paint: the
        // window must come to rest within five seconds and then stay there
        // for a whole second.
        for (int second = 0; second < 5; ++second) {
            counter.paints = 0;
            runEventLoopFor(1000);
            if (counter.paints == 0)
                break;
        }
        EXPECT_EQ(counter.paints, 0) << "the window was still painting after five seconds";
        host->removeEventFilter(&counter);
        window.close();
    }
}

}
}
