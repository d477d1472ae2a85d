#include "AppFixture.h"

#include <functional>

#include <QApplication>
#include <QImage>
#include <QMainWindow>
#include <QMouseEvent>
#include <QPageLayout>
#include <QPageSize>
#include <QPrinter>

#include "../output/PdfSheets.h"
#include "canvas/AssetCollectionView.h"
#include "canvas/AssetCollectionViewNode.h"
#include "canvas/SlideCarrierView.h"
#include "editor/BrowseViewController.h"
#include "editor/TextViewForFont.h"
#include "layout/LayoutValue.h"
#include "output/PageExportRoads.h"
#include "output/PrintOperation.h"
#include "platform/gui/ShadowPictures.h"
#include "platform/qt/WindowHostWidget.h"
#include "window/MainWindowController.h"

namespace montrelle {
namespace {

// A Classic page of six photos and a text item in a document window, with
// a print panel that prints to a PDF file and every alert recorded.
class OutputFromThePageTest : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        for (int i = 0; i < 6; ++i) {
            QImage photo(96, 72, QImage::Format_RGB32);
            photo.fill(QColor::fromHsv(i * 50, 180, 200));
            std::string path = (folder / ("photo-" + std::to_string(i) + ".jpg")).string();
            photo.save(QString::fromStdString(path));
            photos.push_back(path);
        }
        PrintOperation::setPanel([this](QPrinter& printer) {
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(QString::fromStdString(pdf));
            printer.setPageSize(QPageSize(QPageSize::A4));
            return true;
        });
    }
    void TearDown() override
    {
        PrintOperation::setPanel({});
        AppTest::TearDown();
    }

    // Qt's place in the host of a point of the canvas.
    QPointF inHost(Point onCanvas) const
    {
        Point base = canvas->convertPointToBase(onCanvas);
        return { base.x, host->height() - base.y };
    }
    void mouse(QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons buttons)
    {
        QMouseEvent event(type, at, host->mapToGlobal(at), button, buttons, Qt::NoModifier);
        event.setTimestamp(timestamp += 10);
        QApplication::sendEvent(host, &event);
        QApplication::processEvents();
    }
    void moveTo(QPointF at) { mouse(QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton); }
    void click(QPointF at, int times = 1)
    {
        moveTo(at);
        for (int i = 0; i < times; ++i) {
            mouse(i == 0 ? QEvent::MouseButtonPress : QEvent::MouseButtonDblClick, at, Qt::LeftButton, Qt::LeftButton);
            mouse(QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
        }
    }
    // The middle of an item, where a click lands on it.
    QPointF middleOf(size_t item) const
    {
        SlideCarrierView& view = *canvas->nodes()[item]->rootView();
        Rect b = view.bounds();
        return inHost(view.convertPointToView({ b.x() + b.width() / 2, b.y() + b.height() / 2 }, canvas));
    }
    // A point on the first vertical divider, within its hover zone.
    QPointF onDivider() const
    {
        for (const std::string& strip : canvas->cgpath()) {
            Rect s = rectFromString(strip);
            if (s.width() <= s.height() && s.height() > 0)
                return inHost({ s.x() + canvas->appearance().nPlace / 2 + 0.5, s.y() + s.height() / 2 });
        }
        return {};
    }

    // The window as the screen shows it, once the pictures and shadows
    // under way have landed.
    QImage screen()
    {
        picturesArrived(*canvas);
        MainThread::pumpUntil([] {
            QApplication::processEvents();
            return ShadowPictures::shared().waitingCount() == 0;
        },
            std::chrono::seconds(10));
        QImage shown(host->size(), QImage::Format_ARGB32_Premultiplied);
        shown.fill(Qt::transparent);
        host->render(&shown);
        return shown;
    }
    QImage exported(const std::string& name)
    {
        std::string path = (folder / name).string();
        dialogs.answerSave(path);
        // "No" to opening the folder.
        dialogs.answerAlert(1);
        window->exportRoads().state().format.nFormat = 0;
        window->exportRoads().saveToDisk();
        return QImage(QString::fromStdString(path)).convertToFormat(QImage::Format_RGB32);
    }
    QImage printed(const std::string& name)
    {
        std::filesystem::remove(pdf);
        window->exportRoads().senderToPrint();
        auto sheets = test::pdfSheets(pdf, (folder / name).string());
        return sheets.size() == 1 ? sheets[0] : QImage();
    }

    // What the alerts said but that the export went well.
    std::string troubles() const
    {
        std::string said;
        for (const auto& alert : dialogs.alertsShown())
            if (alert.informativeText.rfind("Export image successfully!", 0) != 0)
                said += alert.messageText + " " + alert.informativeText + "\n";
        return said;
    }

    std::vector<std::string> photos;
    std::string pdf = (folder / "page.pdf").string();
    MainWindowController* window = nullptr;
    AssetCollectionView* canvas = nullptr;
    WindowHostWidget* host = nullptr;
    quint64 timestamp = 1000;
};

// Whatever the screen shows of the editing under way (the divider under
// the pointer, a divider pressed and let go, the selection, a photo being
// moved in its cell, a text being edited), the exported JPEG and the
// printed sheet are those of the page with nothing hovered or selected,
// pixel for pixel; and the window shows after the export what it showed
// before, to the pixel.
TEST_F(OutputFromThePageTest, EditingUnderWayNeverReachesTheOutputNorDoesTheOutputTouchTheScreen)
{
    if (!test::havePdfTools())
        GTEST_SKIP() << "pdfinfo and pdftoppm (poppler-utils) are needed";
    MyDocument& document = newCollage(*controller);
    defaults().setInteger(layoutvalue::kClassic, "layout");
    window = document.windowController();
    BrowseViewController& bvc = *window->getbvc();
    bvc.setImagesarray(photos);
    bvc.applyModelItem({ 800, 600, 2, 3, 6 });
    canvas = bvc.getacv();
    ASSERT_EQ(canvas->layoutValue(), layoutvalue::kClassic);
    // Grey gaps, in which the divider's magenta mark would stand out.
    canvas->pagebackgroundcolor(Color::rgb(0.5, 0.5, 0.5));
    bvc.addTextViewNode();
    size_t text = canvas->nodes().size() - 1;
    host = window->window()->findChild<WindowHostWidget*>();
    ASSERT_NE(host, nullptr);
    ASSERT_TRUE(picturesArrived(*canvas));
    ASSERT_NE(onDivider(), QPointF());

    // The page with nothing hovered or selected.
    canvas->selectAllShapes(false);
    const PageState clean = canvas->pageState();
    canvas->restorePageState(clean);
    QImage cleanScreen = screen();
    QImage cleanExport = exported("clean.jpg");
    QImage cleanSheet = printed("clean");
    ASSERT_FALSE(cleanExport.isNull());
    ASSERT_FALSE(cleanSheet.isNull());
    ASSERT_EQ(troubles(), "");

    // A photo item whose middle no text lies over.
    size_t photo = 0;
    while (photo < text && canvas->nodes()[text]->rootView()->frame().contains(canvas->nodes()[photo]->rootView()->frame().center()))
        ++photo;
    ASSERT_LT(photo, text);

    struct Case {
        const char* what;
        std::function<void()> begin;
        // The state is there on the screen.
        std::function<bool()> shown;
    };
    const Case cases[] = {
        { "divider hovered", [&] { moveTo(onDivider()); }, [&] { return canvas->editingMarks().divider.has_value(); } },
        { "divider pressed and let go without moving",
            [&] {
                moveTo(onDivider());
                mouse(QEvent::MouseButtonPress, onDivider(), Qt::LeftButton, Qt::LeftButton);
                mouse(QEvent::MouseButtonRelease, onDivider(), Qt::LeftButton, Qt::NoButton);
            },
            [&] { return canvas->editingMarks().divider.has_value(); } },
        { "item selected", [&] { click(middleOf(photo)); },
            [&] { return canvas->nodes()[photo]->rootView()->getSelected(); } },
        { "photo moved in its cell", [&] { click(middleOf(photo), 2); },
            [&] { return canvas->nodes()[photo]->rootView()->isDoubleClick(); } },
        { "text being edited",
            [&] {
                click(middleOf(text));
                if (auto* entry = window->window()->findChild<TextViewForFont*>())
                    entry->setFocus();
            },
            [&] { return canvas->nodes()[text]->rootView()->getSelected(); } },
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        canvas->restorePageState(clean);
        moveTo({ 1, 1 });
        c.begin();
        ASSERT_TRUE(c.shown());
        QImage before = screen();
        QImage page = exported("case-" + std::to_string(n) + ".jpg");
        EXPECT_TRUE(screen() == before) << "the export changed the screen";
        QImage sheet = printed("case-" + std::to_string(n));
        EXPECT_TRUE(screen() == before) << "the print changed the screen";
        EXPECT_TRUE(page == cleanExport) << "the export shows what the screen marks";
        EXPECT_TRUE(sheet == cleanSheet) << "the print shows what the screen marks";
        EXPECT_TRUE(c.shown()) << "the editing state went with the export";
        EXPECT_EQ(troubles(), "");
        ++n;
    }
    canvas->restorePageState(clean);
    moveTo({ 1, 1 });
    EXPECT_TRUE(screen() == cleanScreen) << "the screen went back to the page as it was";
}

}
}
