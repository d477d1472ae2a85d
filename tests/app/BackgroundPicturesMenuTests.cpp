// The background picture browser as the document window offers it: from
// the Format menu, with the application's own pictures, its choices going
// to the page.

#include <QAction>
#include <QApplication>
#include <QListView>
#include <QMainWindow>
#include <QWidget>

#include <chrono>

#include <gtest/gtest.h>

#include "AppFixture.h"
#include "app/PageCanvasFactory.h"
#include "canvas/AssetCollectionView.h"
#include "canvas/PageAppearance.h"
#include "editor/BrowseViewController.h"
#include "platform/core/MainThread.h"
#include "window/BGViewController.h"
#include "window/MainWindowController.h"

namespace montrelle {
namespace {

TEST_F(AppTest, FormatMenuOpensTheBackgroundPicturesWithTheApplicationsOwn)
{
    MainThread::markCurrentThreadAsMain();
    // A real page, which the chosen picture goes onto.
    controller = std::make_unique<DocumentController>(makePageCanvas);
    MyDocument& document = newCollage(*controller);
    MainWindowController& window = *document.windowController();
    QAction* open = nullptr;
    for (QAction* action : window.window()->findChildren<QAction*>())
        if (action->text() == QStringLiteral("&Background Pictures…"))
            open = action;
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(open->shortcut(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_B));
    EXPECT_EQ(window.getbgvc(), nullptr) << "made when first asked for";

    open->trigger();
    BGViewController* browser = window.getbgvc();
    ASSERT_NE(browser, nullptr);
    EXPECT_TRUE(browser->widget()->isVisible());
    ASSERT_TRUE(MainThread::pumpUntil([&] {
        QApplication::processEvents();
        return !browser->getImages().empty();
    },
        std::chrono::seconds(10)));
    EXPECT_EQ(browser->getImages().size(), browser->strimages().size());

    // A selection puts the picture on the page, as Choose Picture… does,
    // and the document is changed by it.
    ASSERT_GE(browser->getImages().size(), 2u);
    const PageAppearance& page = window.getbvc()->getacv()->appearance();
    QListView* view = browser->imageBrowser();
    view->selectionModel()->select(view->model()->index(0, 0), QItemSelectionModel::ClearAndSelect);
    EXPECT_TRUE(page.isBackGroundImage);
    EXPECT_EQ(page.strBackgroundImage, browser->getImages()[0]);
    EXPECT_TRUE(document.isDocumentEdited());

    // A double-click on another picture replaces it.
    browser->cellWasDoubleClickedAtIndex(1);
    EXPECT_TRUE(page.isBackGroundImage);
    EXPECT_EQ(page.strBackgroundImage, browser->getImages()[1]);

    // Asking again shows the same browser.
    open->trigger();
    EXPECT_EQ(window.getbgvc(), browser);
}

}
}
