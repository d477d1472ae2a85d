/*
 * Tests on the shared AppTest fixture that check what making, closing and quitting documents does
 * to the defaults, the scratch folder, the settings alerts and the quit, rating and save prompts.
 * Each test moves the fixture's clock `now`, queues answers on a ScriptedDialogs before the call
 * that shows the alerts, then reads back the alerts shown, the `terminations` counter, the
 * `opened` URL list and the defaults. A test that installs its own ScriptedDialogs with
 * Dialogs::setShared puts the fixture's `dialogsPtr` back at the end, so later tests count alerts
 * on the fixture's own script.
 */
#include <functional>
#include <thread>

#include <QAction>
#include <QKeySequence>
#include <QMainWindow>
#include <QWidget>

#include "AppFixture.h"
#include "app/FirstPaint.h"
#include "app/SettingsTrouble.h"
#include "platform/core/Paths.h"
#include "support/PlantedPaths.h"

namespace montrelle {
namespace {

TEST_F(AppTest, EveryDocumentCreationSeedsTheDefaultsAgain)
{
    // Each value set here differs from the one expected after creation (layout 2 against 4,
    // PageSizeIndex 3 against 9, SAVEMODEL 4 against 0, IsFromSaveProject true against false), so
    // a creation that skipped any key would show.
    defaults().setInteger(2, "layout");
    defaults().setInteger(3, "PageSizeIndex");
    defaults().setInteger(4, "SAVEMODEL");
    defaults().setBool(true, "IsFromSaveProject");
    MyDocument document;

    // The values a document's creation writes, whatever the defaults held before.
    const std::pair<const char*, int64_t> integers[] = {
        { "transitionType", 8 },
        { "transitionOption", 0 },
        { "layout", 4 },
        { "sortby", 0 },
        { "slideTransition", 0 },
        { "PageSizeIndex", 9 },
        { "SAVEMODEL", 0 },
    };
    for (const auto& [key, value] : integers)
        EXPECT_EQ(defaults().integerForKey(key), value) << key;
    for (const char* key : { "transparentBackground", "ascending", "slideAutocycle" })
        EXPECT_TRUE(defaults().boolForKey(key)) << key;
    EXPECT_FALSE(defaults().boolForKey("IsFromSaveProject"));
    EXPECT_DOUBLE_EQ(defaults().doubleForKey("windowDuration"), 1.0);
    EXPECT_DOUBLE_EQ(defaults().doubleForKey("browseDuration"), 1.0);
    EXPECT_DOUBLE_EQ(defaults().doubleForKey("slideInterval"), 1.5);
    // Written through to the file, not only held in memory.
    UserDefaults reread((folder / "config").string());
    // A second UserDefaults on the same config path reads the file itself, so 9 here shows that
    // the seeding reached the disk.
    EXPECT_EQ(reread.integerForKey("PageSizeIndex"), 9);
}

TEST_F(AppTest, FirstCreationRecordsFirstTimeLaterOnesLastTime)
{
    {
        // The first creation, with no FirstTime yet, records the clock as FirstTime (1000 here)
        // and writes no LastTime.
        MyDocument first;
    }
    EXPECT_DOUBLE_EQ(defaults().doubleForKey("FirstTime"), 1000);
    EXPECT_FALSE(defaults().objectForKey("LastTime").has_value());
    // A later creation at 5000 writes LastTime and leaves FirstTime as the first start set it.
    now = referencePlus(5000);
    {
        MyDocument second;
    }
    EXPECT_DOUBLE_EQ(defaults().doubleForKey("FirstTime"), 1000);
    EXPECT_DOUBLE_EQ(defaults().doubleForKey("LastTime"), 5000);
}

// A start records its time once its first window has painted, so that the
// settings file's write and fsync are not on the way to that paint; the
// time is still the start's own, taken when the document was made.
TEST_F(AppTest, AStartRecordsItsTimeOnceItsWindowHasPainted)
{
    {
        MyDocument first;
    }
    now = referencePlus(5000);
    // Holds back the recording until a window paints. The clock then moves to 6000 before the
    // paint, so reading 5000 afterwards shows that the time was taken when the document was made.
    FirstPaint::hold();
    {
        MyDocument second;
    }
    now = referencePlus(6000);
    EXPECT_FALSE(defaults().objectForKey("LastTime").has_value()) << "written before any paint";
    // Checked in the file as well as in memory: neither the write nor the sync has happened yet.
    EXPECT_FALSE(UserDefaults((folder / "config").string()).objectForKey("LastTime").has_value());

    // An ordinary shown QWidget is enough to paint. pumpUntil processes events until LastTime
    // appears, for at most 10 seconds.
    QWidget window;
    window.resize(200, 100);
    window.show();
    EXPECT_TRUE(MainThread::pumpUntil([&] {
        QApplication::processEvents();
        return defaults().objectForKey("LastTime").has_value();
    },
        std::chrono::seconds(10)));
    EXPECT_DOUBLE_EQ(defaults().doubleForKey("LastTime"), 5000);
    EXPECT_DOUBLE_EQ(UserDefaults((folder / "config").string()).doubleForKey("LastTime"), 5000);
    EXPECT_DOUBLE_EQ(defaults().doubleForKey("FirstTime"), 1000);

    // Once painted, a later document records its time at once.
    now = referencePlus(7000);
    {
        // With the paint already past, nothing is held: LastTime is 7000, the clock at this
        // creation.
        MyDocument third;
    }
    EXPECT_DOUBLE_EQ(defaults().doubleForKey("LastTime"), 7000);
}

TEST_F(AppTest, ScratchFolderIsEmptiedWholeButAPlainFileIsLeft)
{
    std::filesystem::path scratch = Paths::scratch();
    // The scratch path lies under the fixture's temporary folder, so emptying it touches nothing
    // outside the test.
    EXPECT_EQ(scratch, folder / "data" / "montrelle" / "tempimage");
    // A nested folder with files in it, so only a recursive removal empties the scratch folder.
    std::filesystem::create_directories(scratch / "deeper");
    writeFile(scratch / "Untitled.jpg", { 1, 2, 3 });
    writeFile(scratch / "deeper" / "x.tiff", { 4 });
    {
        MyDocument document;
    }
    // The scratch folder itself is removed, and its parent folder stays.
    EXPECT_FALSE(std::filesystem::exists(scratch));
    EXPECT_TRUE(std::filesystem::exists(scratch.parent_path()));

    // A plain file at the scratch folder's name is left in place by the next start.
    writeFile(scratch, { 9 });
    {
        MyDocument document;
    }
    EXPECT_TRUE(std::filesystem::is_regular_file(scratch));
}

// What is at the scratch folder's name but not a folder of the user's own
// (a link to the user's files, another user's folder) is neither emptied nor
// changed by a start; nor is the folder a link there points at.
TEST_F(AppTest, AStartEmptiesNothingThroughALinkOrOfAnotherUser)
{
    std::filesystem::path scratch = Paths::scratch();
    std::filesystem::path victim = folder / "public_html";
    std::filesystem::create_directories(scratch.parent_path());
    // The helper runs the callback once for each planted thing at the scratch path, with `victim`
    // as the folder beside it that must come through unchanged. Each run makes a document, which
    // is a start.
    test::forEachPlanted(test::plantedThings(), scratch, victim, [](const test::PlantedThing&) { MyDocument document; });
}

// Settings that cannot be kept (a file where their folder goes) or read
// (garbage in their file) are said on screen once, however often they fail
// and from whichever thread, and the application goes on.
TEST_F(AppTest, SettingsThatCannotBeKeptOrReadAreSaidOnScreenOnce)
{
    struct Case {
        const char* name;
        // Spoils the settings location: a file where the folder should be, or a folder whose
        // defaults.plist holds one stray byte.
        std::function<void(const std::filesystem::path&)> breakIt;
        const char* message;
    };
    const Case cases[] = {
        { "not kept", [](const std::filesystem::path& p) { writeFile(p, { 'x' }); }, "Your settings will not be kept." },
        { "unreadable",
            [](const std::filesystem::path& p) {
                std::filesystem::create_directories(p);
                writeFile(p / "defaults.plist", { 'x' });
            },
            "Your settings could not be read." },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh script for each case, so the alert count below belongs to this case alone.
        dialogs = ScriptedDialogs();
        std::filesystem::path storage = folder / c.name;
        c.breakIt(storage);
        UserDefaults settings(storage.string());
        // Installs the handler that turns a settings failure into an on-screen alert.
        SettingsTrouble::showOnScreen(settings);
        settings.setInteger(1, "layout");
        // Two failing writes, one of them from another thread, then a sync that fails too. All of
        // these together must give one alert.
        std::thread([&] { settings.setInteger(2, "layout"); }).join();
        (void)settings.synchronize();
        // Runs the work posted to the main thread, so an alert raised from the other thread is
        // shown before the alerts are counted.
        MainThread::pump();
        ASSERT_EQ(dialogs.alertsShown().size(), 1u);
        EXPECT_EQ(dialogs.alertsShown()[0].messageText, c.message);
        // The alert's detail names the settings path, so the user can find the broken location.
        EXPECT_NE(dialogs.alertsShown()[0].informativeText.find(storage.string()), std::string::npos)
            << dialogs.alertsShown()[0].informativeText;
        // The value stays readable in memory even though it could not be kept: 2, from the
        // thread's later write.
        EXPECT_EQ(settings.integerForKey("layout"), 2);
        // Clears the handler before `settings` goes out of scope at the end of the iteration.
        settings.setTroubleHandler({});
    }
}

// The quit and rating prompts, with the clock of the last document creation
// and the user's answers scripted.
TEST_F(AppTest, QuitAndRatingPromptsFollowTheDaysSinceTheFirstStart)
{
    // Each value is the index of the button the script answers with, in the order checked below:
    // Rate Now, No, Thanks, Remind me later.
    enum Rating { None = -1,
        RateNow = 0,
        NoThanks = 1,
        Later = 2 };
    struct Case {
        const char* name;
        double lastCreation; // seconds after the first one; < 0: none
        bool rated;
        Rating answer;
        bool promptShown;
    };
    // 86400 seconds (exactly a day) gives no prompt and 86401 gives one, so the gap from the first
    // start must exceed a day.
    const Case cases[] = {
        { "first run", -1, false, None, false },
        { "exactly a day", 86400, false, None, false },
        { "more than a day, rate now", 86401, false, RateNow, true },
        { "more than a day, no thanks", 90000, false, NoThanks, true },
        { "more than a day, later", 90000, false, Later, true },
        { "already rated", 900000, true, None, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared, so each case's first creation records FirstTime afresh at 1000.
        defaults().removeObject("FirstTime");
        defaults().removeObject("LastTime");
        defaults().setBool(c.rated, "RateApp2");
        now = referencePlus(1000);
        auto document = std::make_unique<MyDocument>();
        if (c.lastCreation >= 0) {
            now = referencePlus(1000 + c.lastCreation);
            // The second creation records LastTime at 1000 + lastCreation. The first case never
            // makes one.
            document = std::make_unique<MyDocument>();
        }
        // The quit happens at 200000, the time that Remind me later writes back as FirstTime.
        now = referencePlus(200000);
        auto scriptPtr = std::make_shared<ScriptedDialogs>();
        ScriptedDialogs& script = *scriptPtr;
        Dialogs::setShared(scriptPtr);
        // The first alert is the quit confirmation; answer 0 is Yes.
        script.answerAlert(0);
        if (c.answer != None)
            script.answerAlert(c.answer);
        opened.clear();
        int before = terminations;
        // Only the terminate callback is given, and it counts terminations; the other six
        // callbacks are left empty.
        document->setApplication({ [this] { ++terminations; }, {}, {}, {}, {}, {}, {} });

        EXPECT_TRUE(document->windowShouldClose());
        EXPECT_EQ(terminations, before + 1);
        ASSERT_EQ(script.alertsShown().size(), c.promptShown ? 2u : 1u);
        std::string name = MyDocument::kApplicationName;
        EXPECT_EQ(script.alertsShown()[0].messageText, "Quit " + name);
        EXPECT_EQ(script.alertsShown()[0].informativeText, "Are you sure to quit " + name + "?");
        EXPECT_EQ(script.alertsShown()[0].buttons, (std::vector<std::string> { "Yes", "No" }));
        if (c.promptShown) {
            const auto& rate = script.alertsShown()[1];
            EXPECT_EQ(rate.messageText, "Rate " + name);
            EXPECT_EQ(rate.buttons, (std::vector<std::string> { "Rate Now", "No, Thanks", "Remind me later" }));
            EXPECT_EQ(rate.informativeText.find("App Store"), std::string::npos);
        }
        EXPECT_EQ(opened, c.answer == RateNow ? std::vector<std::string> { MyDocument::kProjectURL } : std::vector<std::string> {});
        // RateApp2 becomes true after Rate Now or No, Thanks, or if it was already set. Remind me
        // later leaves it false and instead restarts the day count from the quit time.
        EXPECT_EQ(defaults().boolForKey("RateApp2"), c.rated || c.answer == RateNow || c.answer == NoThanks);
        EXPECT_DOUBLE_EQ(defaults().doubleForKey("FirstTime"), c.answer == Later ? 200000 : 1000);
        Dialogs::setShared(dialogsPtr);
    }
}

// LastTime lies well past a day, yet answering No (1) to the quit ends there: only one alert, and
// no rating prompt or rating flag.
TEST_F(AppTest, AnsweringNoKeepsTheWindowAndTheDefaults)
{
    MyDocument& document = newCollage(*controller);
    now = referencePlus(900000);
    defaults().setDouble(900000, "LastTime");
    dialogs.answerAlert(1);
    EXPECT_FALSE(document.windowShouldClose());
    EXPECT_EQ(terminations, 0);
    EXPECT_EQ(dialogs.alertsShown().size(), 1u);
    EXPECT_FALSE(defaults().objectForKey("RateApp2").has_value());
}

TEST_F(AppTest, QuittingOffersToSaveUnsavedChanges)
{
    // Indices of the buttons Save, Don’t Save and Cancel on the save prompt.
    enum Answer { Save = 0,
        DontSave = 1,
        Cancel = 2 };
    struct Case {
        const char* name;
        Answer answer;
        bool panelCancelled;
        bool closes;
        bool saved;
    };
    const Case cases[] = {
        { "cancel", Cancel, false, false, false },
        { "don't save", DontSave, false, true, false },
        { "save", Save, false, true, true },
        { "save, panel cancelled", Save, true, false, false },
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The only window: closing it asks to quit.
        startApplication();
        terminations = 0;
        std::filesystem::path target = folder / ("quit" + std::to_string(index++) + ".montrelle");
        MyDocument& document = newCollage(*controller);
        document.updateChangeCount(EditorDocument::ChangeDone);
        auto scriptPtr = std::make_shared<ScriptedDialogs>();
        ScriptedDialogs& script = *scriptPtr;
        Dialogs::setShared(scriptPtr);
        // Yes to quit, then the case's answer to the save prompt. Save also needs the save panel's
        // answer.
        script.answerAlert(0);
        script.answerAlert(c.answer);
        if (c.answer == Save)
            script.answerSave(c.panelCancelled ? std::nullopt : std::optional<std::string>(target.string()));
        EXPECT_EQ(document.windowShouldClose(), c.closes);
        EXPECT_EQ(terminations, c.closes ? 1 : 0);
        ASSERT_GE(script.alertsShown().size(), 2u);
        EXPECT_EQ(script.alertsShown()[1].buttons, (std::vector<std::string> { "Save", "Don’t Save", "Cancel" }));
        EXPECT_EQ(std::filesystem::exists(target), c.saved);
        // Only a save that actually wrote the file clears the edited flag.
        EXPECT_EQ(document.isDocumentEdited(), !c.saved);
        Dialogs::setShared(dialogsPtr);
        // Cleared so this case's document asks nothing later in the test.
        document.updateChangeCount(EditorDocument::ChangeCleared);
    }
}

TEST_F(AppTest, QuittingFromOneWindowOffersEveryUnsavedDocument)
{
    MyDocument& clean = newCollage(*controller);
    MyDocument& edited = newCollage(*controller);
    edited.updateChangeCount(EditorDocument::ChangeDone);
    // quitApplication from the unedited window still asks about the edited one. Cancelling stops
    // the quit before it terminates anything.
    dialogs.answerAlert(2); // the other window's changes: Cancel
    clean.quitApplication();
    EXPECT_EQ(terminations, 0);
    ASSERT_EQ(dialogs.alertsShown().size(), 1u);
    // A first button of Save shows that the one alert is the save prompt, not a quit confirmation.
    EXPECT_EQ(dialogs.alertsShown()[0].buttons[0], "Save");
    EXPECT_TRUE(edited.isDocumentEdited());
    EXPECT_TRUE(clean.windowController()->window()->isVisible());
}

// With other collages open, closing a window (its close button, Ctrl+W or
// File › Close) closes that collage alone, offering its changes for saving;
// the others stay open. The last window left asks to quit, as ever.
TEST_F(AppTest, ClosingOneOfSeveralWindowsClosesThatCollageAlone)
{
    enum Answer { Save = 0,
        DontSave = 1,
        Cancel = 2 };
    struct Case {
        const char* name;
        bool changed;
        Answer answer;
        bool closes;
        bool saved;
    };
    const Case cases[] = {
        { "unchanged: asks nothing", false, Save, true, false },
        { "changed, Don't Save", true, DontSave, true, false },
        { "changed, Save", true, Save, true, true },
        { "changed, Cancel", true, Cancel, false, false },
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startApplication();
        terminations = 0;
        auto scriptPtr = std::make_shared<ScriptedDialogs>();
        Dialogs::setShared(scriptPtr);
        std::filesystem::path target = folder / ("closed" + std::to_string(index++) + ".montrelle");
        MyDocument& kept = newCollage(*controller);
        MyDocument& closing = newCollage(*controller);
        if (c.changed) {
            closing.updateChangeCount(EditorDocument::ChangeDone);
            scriptPtr->answerAlert(c.answer);
            if (c.answer == Save)
                scriptPtr->answerSave(target.string());
        }

        QMainWindow* window = closing.windowController()->window();
        // QWidget::close goes through the close event, as the close button does. Processing events
        // lets any prompt and the document's removal happen.
        window->close();
        QApplication::processEvents();

        EXPECT_EQ(terminations, 0);
        EXPECT_EQ(scriptPtr->alertsShown().size(), c.changed ? 1u : 0u);
        if (c.changed) {
            EXPECT_EQ(scriptPtr->alertsShown()[0].buttons[0], "Save");
        }
        EXPECT_EQ(std::filesystem::exists(target), c.saved);
        EXPECT_TRUE(kept.windowController()->window()->isVisible());
        // A closed collage leaves only `kept` among the controller's documents. A cancelled close
        // leaves both.
        EXPECT_EQ(controller->documents().size(), c.closes ? 1u : 2u);
        if (!c.closes) {
            EXPECT_TRUE(window->isVisible());
        }

        if (c.closes) {
            // The last window asks to quit.
            scriptPtr->answerAlert(1); // Quit: No
            EXPECT_FALSE(kept.windowShouldClose());
            EXPECT_EQ(scriptPtr->alertsShown().back().messageText, "Quit Montrelle");
        }
        Dialogs::setShared(dialogsPtr);
    }
}

// Four windows, three of them changed, quit from the File menu (Ctrl+Q):
// each changed document is asked about once, in its own name, and the
// windows then close without asking anything again.
TEST_F(AppTest, QuittingAsksAboutEachChangedDocumentOnceAndNeverAgainAsTheWindowsClose)
{
    auto scriptPtr = std::make_shared<ScriptedDialogs>();
    Dialogs::setShared(scriptPtr);
    std::vector<MyDocument*> documents;
    for (int i = 0; i < 4; ++i)
        documents.push_back(&newCollage(*controller));
    for (int i = 1; i < 4; ++i)
        documents[size_t(i)]->updateChangeCount(EditorDocument::ChangeDone);
    // One Don’t Save answer for each of the three changed documents. The unchanged first one is
    // never asked.
    for (int i = 0; i < 3; ++i)
        scriptPtr->answerAlert(1); // Don't Save

    QMainWindow* first = documents[0]->windowController()->window();
    QAction* quit = nullptr;
    // The enabled action bound to Ctrl+Q among the window's actions. If several match, the last
    // one found is used.
    for (QAction* action : first->findChildren<QAction*>())
        if (action->shortcut() == QKeySequence(Qt::CTRL | Qt::Key_Q) && action->isEnabled())
            quit = action;
    ASSERT_NE(quit, nullptr) << "File › Quit with Ctrl+Q";
    quit->trigger();
    EXPECT_EQ(terminations, 1);
    std::vector<std::string> asked;
    for (const Dialogs::Alert& alert : scriptPtr->alertsShown())
        asked.push_back(alert.messageText);
    std::vector<std::string> expected;
    // Expected in the order the documents were made, each prompt naming its own document.
    for (int i = 1; i < 4; ++i)
        expected.push_back("Do you want to save the changes made to the document “" + documents[size_t(i)]->displayName() + "”?");
    EXPECT_EQ(asked, expected);
    for (MyDocument* document : documents)
        EXPECT_FALSE(document->windowController()->window()->isVisible()) << document->displayName();
    // What the application's own end does: every window still open is
    // asked to close. None asks anything.
    for (MyDocument* document : documents)
        document->windowController()->window()->close();
    EXPECT_EQ(scriptPtr->alertsShown().size(), expected.size());
    Dialogs::setShared(dialogsPtr);
}

// A document whose window has closed is not asked about, and cancelling
// one document's prompt ends the quit there with every window still open.
TEST_F(AppTest, QuittingSkipsClosedWindowsAndStopsAtCancel)
{
    MyDocument& closed = newCollage(*controller);
    MyDocument& kept = newCollage(*controller);
    MyDocument& later = newCollage(*controller);
    for (MyDocument* document : { &closed, &kept, &later })
        document->updateChangeCount(EditorDocument::ChangeDone);
    // Closed through its window controller before the quit, so its changes are never asked about.
    closed.windowController()->close();
    // Cancel on `kept`'s prompt ends the quit, so `later` is never asked and stays open.
    dialogs.answerAlert(2); // kept: Cancel
    kept.quitApplication();
    EXPECT_EQ(terminations, 0);
    ASSERT_EQ(dialogs.alertsShown().size(), 1u);
    EXPECT_NE(dialogs.alertsShown()[0].messageText.find(kept.displayName()), std::string::npos);
    EXPECT_TRUE(kept.windowController()->window()->isVisible());
    EXPECT_TRUE(later.windowController()->window()->isVisible());
}

TEST_F(AppTest, HelpAndFeedbackOpenTheirPages)
{
    MyDocument& document = newCollage(*controller);
    document.goOnlinehelp();
    document.goFeedback();
    // The two pages are opened in the order of the calls, through the fixture's `opened` list
    // rather than a browser.
    EXPECT_EQ(opened, (std::vector<std::string> { MyDocument::kOnlineHelpURL, MyDocument::kFeedbackURL }));
    document.openAboutPanel();
    ASSERT_EQ(dialogs.alertsShown().size(), 1u);
    // The About panel is shown as an alert titled with the application's name.
    EXPECT_EQ(dialogs.alertsShown()[0].messageText, "Montrelle");
}

}
}
