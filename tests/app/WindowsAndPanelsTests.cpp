/*
 * Tests how collage windows are placed, listed and prompted, using the application fixture's
 * controller, temporary folder and scripted dialogs. The scripted dialogs record each panel and
 * alert shown and answer them from queues, so every answer must be queued before the call that
 * raises its prompt. New windows cascade by a fixed step from the last one. The pure placement
 * function is checked case by case against a small screen. Other tests drive the Window menu, the
 * open and save panels, untitled numbering, the quit and about prompts, and a status-line word
 * posted before the window first shows.
 */
#include "AppFixture.h"

#include <QApplication>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QLabel>
#include <QStatusBar>

#include "platform/core/Paths.h"
#include "window/MainWindowController.h"

namespace montrelle {
namespace {

// Reads a document's frame through its window controller, so the tests can compare origins and
// sizes directly.
Rect frameOf(MyDocument& document)
{
    return document.windowController()->windowFrame();
}

TEST_F(AppTest, WindowsOpenedTogetherStepDownAndRightInsteadOfStacking)
{
    MyDocument& first = newCollage(*controller);
    MyDocument& second = newCollage(*controller);
    MyDocument& third = newCollage(*controller);
    constexpr double step = DocumentController::kCascadeStep;
    // Each new window sits one kCascadeStep right of and below the window opened just before it,
    // and keeps the same size.
    EXPECT_EQ(frameOf(second).origin, (Point { frameOf(first).origin.x + step, frameOf(first).origin.y + step }));
    EXPECT_EQ(frameOf(third).origin, (Point { frameOf(second).origin.x + step, frameOf(second).origin.y + step }));
    EXPECT_EQ(frameOf(third).size, frameOf(first).size);

    // A collage saved from one window and opened beside it would come back
    // onto the very same place.
    std::filesystem::path path = folder / "beside.montrelle";
    // Queues the path that the scripted save panel returns, so the save completes without user
    // input.
    dialogs.answerSave(path.string());
    ASSERT_TRUE(first.saveDocumentWithResult());
    std::filesystem::path copy = folder / "copy.montrelle";
    // The copy is a separate file that holds the same saved frame as the first window. Reopening
    // it must still step clear of every open window rather than land on the first window's origin.
    writeFile(copy, readFile(path));
    MyDocument* reopened = controller->openDocumentWithContentsOfFile(copy.string());
    ASSERT_NE(reopened, nullptr);
    for (MyDocument* open : { &first, &second, &third })
        EXPECT_NE(frameOf(*reopened).origin, frameOf(*open).origin);
}

// With a step of 28, the last open window is the back of the list. Tracing "past every corner":
// stepping from (100,60) gives (128,88), which is taken, so the window steps again to (156,116).
// Tracing "back to the top left": 330+28=358 passes the 341.5 limit, so the window wraps to the
// screen's top left at (0,30). A placed frame is kept unless it lands on an open window or within
// half a step of one. For example, (110,70) is 10 from (100,60), so it steps to (138,98).
TEST(WindowCascade, ANewWindowStepsFromTheLastAndStaysOnScreen)
{
    const Rect screen { { 0, 30 }, { 1366, 738 } };
    const Size window { 1100, 700 };
    // A window larger than the screen, as the default one is on a small
    // laptop.
    const Size tall { 1100, 800 };
    // Builds a frame from an origin and a size, so each case reads as a position.
    auto at = [](double x, double y, Size size) { return Rect { { x, y }, size }; };
    struct Case {
        const char* name;
        Rect frame;
        bool placed;
        std::vector<Rect> open;
        Point expected;
    };
    const Case cases[] = {
        { "alone: left to the window manager", at(0, 0, window), false, {}, { 0, 0 } },
        { "one step from the last", at(0, 0, window), false, { at(100, 60, window) }, { 128, 88 } },
        { "past every corner it would cover", at(0, 0, window), false, { at(128, 88, window), at(100, 60, window) }, { 156, 116 } },
        // A corner goes as far as the window fits, or a quarter of the
        // screen in (341.5 across, 184.5 down) where that is farther.
        { "back to the top left at the screen's edge", at(0, 0, window), false, { at(330, 200, window) }, { 0, 30 } },
        { "the top left taken: a step from it", at(0, 0, window), false, { at(0, 30, window), at(330, 200, window) }, { 28, 58 } },
        { "larger than the screen still steps", at(0, 0, tall), false, { at(0, 30, tall) }, { 28, 58 } },
        { "larger than the screen, wrapping a quarter in", at(0, 0, tall), false, { at(200, 200, tall) }, { 0, 30 } },
        { "a last window dragged off screen", at(0, 0, window), false, { at(-900, 600, window) }, { 0, 30 } },
        { "restored where it was saved", at(400, 200, window), true, { at(100, 60, window) }, { 400, 200 } },
        { "restored onto an open window", at(100, 60, window), true, { at(100, 60, window) }, { 128, 88 } },
        { "restored near one, within half a step", at(110, 70, window), true, { at(100, 60, window) }, { 138, 98 } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the origin may move; the second check holds the size fixed for every case.
        Rect placed = DocumentController::cascadedFrame(c.frame, c.placed, c.open, screen);
        EXPECT_EQ(placed.origin, c.expected);
        EXPECT_EQ(placed.size, c.frame.size);
    }
}

// The Window menu of any window lists every open collage, the window's own
// marked; choosing one brings it to the front with the keyboard. A closed
// window leaves the list.
TEST_F(AppTest, TheWindowMenuListsTheOpenCollagesAndBringsTheChosenOneToTheFront)
{
    std::vector<MyDocument*> documents;
    for (int i = 0; i < 3; ++i)
        documents.push_back(&newCollage(*controller));
    // Finds the top-level "&Window" menu and has it rebuild its items. It keeps only checkable
    // actions marked with the openWindowItem property, so fixed entries such as window commands
    // are left out.
    auto listed = [](MyDocument& document) {
        QMenu* windowMenu = nullptr;
        for (QAction* menu : document.windowController()->window()->menuBar()->actions())
            if (menu->text() == QStringLiteral("&Window"))
                windowMenu = menu->menu();
        EXPECT_NE(windowMenu, nullptr);
        std::vector<QAction*> items;
        if (!windowMenu)
            return items;
        // The list is rebuilt on aboutToShow, so emitting the signal by hand refreshes it without
        // opening the menu on screen.
        emit windowMenu->aboutToShow();
        for (QAction* item : windowMenu->actions())
            if (item->isCheckable() && item->property("openWindowItem").toBool())
                items.push_back(item);
        return items;
    };
    std::vector<QAction*> items = listed(*documents[1]);
    ASSERT_EQ(items.size(), 3u);
    // Items are numbered by position with an ampersand mnemonic, and each is followed by the
    // document's display name.
    const char* titles[] = { "&1 Untitled", "&2 Untitled 2", "&3 Untitled 3" };
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(items[i]->text().toStdString(), titles[i]);
        EXPECT_EQ(items[i]->isChecked(), i == 1) << "the window's own collage is marked";
    }
    // Opened afresh, the menu lists the same once more, not twice over.
    EXPECT_EQ(listed(*documents[1]).size(), 3u);

    QMainWindow* first = documents[0]->windowController()->window();
    // The third window is made active first, so triggering item 1 from its menu must move
    // activation to the first window. processEvents lets each activation settle before it is
    // checked.
    documents[2]->windowController()->window()->activateWindow();
    QApplication::processEvents();
    listed(*documents[2])[0]->trigger();
    QApplication::processEvents();
    EXPECT_EQ(QApplication::activeWindow(), first);

    // Once the middle window closes, the numbers close up by position: "Untitled 3" becomes item
    // 2.
    documents[1]->windowController()->window()->close();
    QApplication::processEvents();
    items = listed(*documents[0]);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0]->text().toStdString(), "&1 Untitled");
    EXPECT_EQ(items[1]->text().toStdString(), "&2 Untitled 3");
}

TEST_F(AppTest, OpenTakesSeveralFilesEachInAWindowOfItsOwn)
{
    MyDocument& document = newCollage(*controller);
    std::filesystem::path saved = folder / "saved.montrelle";
    dialogs.answerSave(saved.string());
    ASSERT_TRUE(document.saveDocumentWithResult());
    std::vector<std::string> paths;
    for (const char* name : { "one.montrelle", "two.montrelle" }) {
        paths.push_back((folder / name).string());
        writeFile(paths.back(), readFile(saved));
    }
    // Both queued paths come back from a single open panel. Each is opened in a window of its own
    // after the first document, in the order given.
    dialogs.answerOpen(paths);
    document.openDocument();

    ASSERT_FALSE(dialogs.panelsShown().empty());
    // panelsShown records every panel in order, so back() is the open panel just shown.
    const Dialogs::FilePanel& panel = dialogs.panelsShown().back();
    EXPECT_TRUE(panel.allowsMultipleSelection);
    EXPECT_EQ(panel.extensions, std::vector<std::string> { "montrelle" });
    EXPECT_EQ(panel.typeName, "Montrelle collage");
    ASSERT_EQ(controller->documents().size(), 3u);
    EXPECT_EQ(controller->documents()[1]->fileURL(), paths[0]);
    EXPECT_EQ(controller->documents()[2]->fileURL(), paths[1]);
    EXPECT_NE(frameOf(*controller->documents()[1]).origin, frameOf(*controller->documents()[2]).origin);
}

TEST_F(AppTest, TheFirstSavePanelOpensInDocumentsThenWhereTheFileIs)
{
    // Points the platform paths at the temporary folder, so the Documents folder resolves inside
    // it. The root is reset before the assertions, so an assertion that returns early cannot leave
    // it set for later tests.
    Paths::setTestRoot(folder.string());
    MyDocument& document = newCollage(*controller);
    std::filesystem::path elsewhere = folder / "elsewhere";
    std::filesystem::create_directories(elsewhere);
    // Given without an extension, the name is saved as trip.montrelle, as the last check confirms.
    dialogs.answerSave((elsewhere / "trip").string());
    ASSERT_TRUE(document.saveDocumentWithResult());
    // A nullopt answer cancels the panel, so Save As returns false. The panel is still recorded
    // and opens in the folder of the file already saved.
    dialogs.answerSave(std::nullopt);
    EXPECT_FALSE(document.saveDocumentAsWithResult());
    Paths::setTestRoot({});

    ASSERT_EQ(dialogs.panelsShown().size(), 2u);
    EXPECT_EQ(dialogs.panelsShown()[0].directory, (folder / "Documents").string());
    EXPECT_EQ(dialogs.panelsShown()[0].typeName, "Montrelle collage");
    EXPECT_EQ(dialogs.panelsShown()[0].extensions, std::vector<std::string> { "montrelle" });
    EXPECT_EQ(dialogs.panelsShown()[1].directory, elsewhere.string());
    EXPECT_TRUE(std::filesystem::exists(elsewhere / "trip.montrelle"));
}

TEST_F(AppTest, NewDocumentsAreNumberedAndEachPromptStandsOverItsOwnWindow)
{
    Paths::setTestRoot(folder.string());
    MyDocument& first = newCollage(*controller);
    MyDocument& second = newCollage(*controller);
    EXPECT_EQ(first.displayName(), "Untitled");
    EXPECT_EQ(second.displayName(), "Untitled 2");
    // "[*]" is Qt's placeholder for the window-modified marker in a title.
    EXPECT_TRUE(second.windowController()->window()->windowTitle().startsWith("Untitled 2[*]"));

    // Quitting (File › Quit) from the first window with both changed: each
    // save prompt over its own window.
    first.updateChangeCount(EditorDocument::ChangeDone);
    second.updateChangeCount(EditorDocument::ChangeDone);
    // Alerts take queued answers in the order they appear, first window first. A Cancel on the
    // second stops the quit, which is why terminations stays 0.
    dialogs.answerAlert(1); // "Untitled": Don't Save
    dialogs.answerAlert(2); // "Untitled 2": Cancel
    first.quitApplication();
    EXPECT_EQ(terminations, 0);
    const auto& alerts = dialogs.alertsShown();
    ASSERT_EQ(alerts.size(), 2u);
    // Each alert records the window it was attached to. Comparing addresses proves each prompt
    // stands over its own document's window, not over the window Quit came from.
    Window* firstWindow = &first.windowController()->hostedWindow();
    Window* secondWindow = &second.windowController()->hostedWindow();
    EXPECT_EQ(alerts[0].messageText, "Do you want to save the changes made to the document “Untitled”?");
    EXPECT_EQ(alerts[0].window, firstWindow);
    EXPECT_EQ(alerts[1].messageText, "Do you want to save the changes made to the document “Untitled 2”?");
    EXPECT_EQ(alerts[1].window, secondWindow);

    // Saved under a name of its own, the second gives its number to the
    // next new document; the first keeps its own.
    dialogs.answerSave((folder / "trip").string());
    // Saving as "trip" frees "Untitled 2", and the next new document takes the lowest free number
    // before moving on to 3.
    ASSERT_TRUE(second.saveDocumentWithResult());
    EXPECT_EQ(second.displayName(), "trip");
    MyDocument& third = newCollage(*controller);
    EXPECT_EQ(third.displayName(), "Untitled 2");
    MyDocument& fourth = newCollage(*controller);
    EXPECT_EQ(fourth.displayName(), "Untitled 3");
    EXPECT_EQ(first.displayName(), "Untitled");
    Paths::setTestRoot({});
}

TEST_F(AppTest, PromptsAndTheAboutBoxNameTheApplicationMontrelle)
{
    MyDocument& document = newCollage(*controller);
    // The about panel is shown first. The queued answer then goes to the quit prompt that
    // windowShouldClose raises, and the window stays open.
    document.openAboutPanel();
    dialogs.answerAlert(1);
    EXPECT_FALSE(document.windowShouldClose());
    ASSERT_EQ(dialogs.alertsShown().size(), 2u);
    const Dialogs::Alert& about = dialogs.alertsShown()[0];
    EXPECT_EQ(about.messageText, "Montrelle");
    EXPECT_TRUE(about.informational);
    EXPECT_FALSE(about.critical);
    const Dialogs::Alert& quit = dialogs.alertsShown()[1];
    EXPECT_EQ(quit.messageText, "Quit Montrelle");
    EXPECT_EQ(quit.informativeText, "Are you sure to quit Montrelle?");
    EXPECT_EQ(quit.buttons, (std::vector<std::string> { "Yes", "No" }));
}


// A word put on the status line before the window first shows (the photo
// library search can finish that early) stands alone there: the page's
// label, which it covers for a while, does not show through it, and comes
// back when it goes.
TEST_F(AppTest, AWordOnTheStatusLineBeforeTheWindowShowsStandsAloneUntilItGoes)
{
    // newDocument is used, not the fixture helper, so the window has not yet shown when the word
    // is posted through getbvc.
    MyDocument& document = controller->newDocument();
    QMainWindow& window = *document.windowController()->window();
    const std::string notice = "The album file /home/ann/Pictures/AlbumData.xml cannot be read. Its albums are not shown.";
    document.windowController()->getbvc()->showStatus(notice);
    // After gettwin()->choose() and one round of events, the window must be visible with the word
    // still on its status bar.
    document.windowController()->gettwin()->choose();
    QApplication::processEvents();
    ASSERT_TRUE(window.isVisible());
    QStatusBar& bar = *window.statusBar();
    EXPECT_EQ(bar.currentMessage().toStdString(), notice);
    QLabel* label = nullptr;
    // The page's label is found among the bar's labels by its text containing "Images".
    for (QLabel* shown : bar.findChildren<QLabel*>())
        if (shown->text().contains(QStringLiteral("Images")))
            label = shown;
    ASSERT_NE(label, nullptr) << "no page label on the status line";
    EXPECT_FALSE(label->isVisible()) << "the page's label shows through the word over it";
    // Clearing the message ends the word, and the hidden label must show again.
    bar.clearMessage();
    EXPECT_TRUE(label->isVisible()) << "the page's label did not come back";
}

}
}
