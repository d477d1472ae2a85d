/*
 * Checks the dialog layer two ways: ScriptedDialogs, which answers open panels from a queue and
 * records each request, and QtDialogs, which shows real Qt file panels and alerts and turns a
 * QFont into a Font. The open panel does not block, so its tests find the visible QFileDialog
 * among the top-level widgets and answer it directly. Alerts and save panels run their own modal
 * loop, so their tests act from a timer that fires inside that loop. pressKey and answerAlert
 * answer an alert the way a person would, and fall back to a click so that a failure is reported
 * rather than left hanging.
 */
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QDeadlineTimer>
#include <QAbstractProxyModel>
#include <QLineEdit>
#include <QFileSystemModel>
#include <QKeyEvent>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QTimer>
#include <QWindow>
#include <gtest/gtest.h>

#include "platform/gui/Dialogs.h"
#include "platform/gui/Window.h"
#include "platform/qt/QtDialogs.h"
#include "platform/qt/WindowHostWidget.h"
#include "support/TemporaryFolder.h"

namespace montrelle {
namespace {

// One call of a completion callback: the code it got (-1 until set) and the paths it was handed.
struct Ended {
    int returnCode = -1;
    std::vector<std::string> paths;
};

// Two answers are scripted for three requests, so the third request has nothing left to answer it.
TEST(ScriptedDialogs, AnswersInOrderThenCancels)
{
    ScriptedDialogs dialogs;
    dialogs.scriptOpenPanel({ Dialogs::OK, { "/a.png", "/b.png" } });
    dialogs.scriptOpenPanel({ Dialogs::Cancel, { "/ignored.png" } });
    std::vector<Ended> ended;
    auto record = [&](int code, const std::vector<std::string>& paths) { ended.push_back({ code, paths }); };
    OpenPanelOptions options;
    options.allowedFileTypes = { "png" };
    // The size is checked straight after this loop with no event loop run, so each scripted panel
    // calls `record` before beginOpenPanel returns.
    for (int i = 0; i < 3; ++i)
        dialogs.beginOpenPanel(nullptr, options, record);
    ASSERT_EQ(ended.size(), 3u);
    EXPECT_EQ(ended[0].returnCode, Dialogs::OK);
    EXPECT_EQ(ended[0].paths, (std::vector<std::string> { "/a.png", "/b.png" }));
    EXPECT_EQ(ended[1].returnCode, Dialogs::Cancel);
    // The second script listed a path, but a Cancel answer hands back none.
    EXPECT_TRUE(ended[1].paths.empty()) << "a cancelled panel chose nothing";
    EXPECT_EQ(ended[2].returnCode, Dialogs::Cancel) << "nothing scripted";
    // A request that met an empty script is still recorded, so there are three.
    ASSERT_EQ(dialogs.openPanelRequests().size(), 3u);
    EXPECT_EQ(dialogs.openPanelRequests()[0].allowedFileTypes, (std::vector<std::string> { "png" }));
}

TEST(ScriptedDialogs, IsWhatTheProcessHasUntilAnotherIsInstalled)
{
    // With nothing installed, shared() is a ScriptedDialogs; the test clears it again at the end
    // so later tests see that default.
    Dialogs::setShared(nullptr);
    EXPECT_NE(dynamic_cast<ScriptedDialogs*>(&Dialogs::shared()), nullptr);
    auto installed = std::make_shared<ScriptedDialogs>();
    Dialogs::setShared(installed);
    EXPECT_EQ(&Dialogs::shared(), installed.get());
    Dialogs::setShared(nullptr);
}

// beginOpenPanel returns no handle to its dialog, so the test takes the first visible QFileDialog
// among the top-level widgets, or null if none is visible.
QFileDialog* openFileDialog()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* dialog = qobject_cast<QFileDialog*>(widget); dialog && dialog->isVisible())
            return dialog;
    }
    return nullptr;
}

class QtOpenPanel : public ::testing::Test {
protected:
    // Puts one .png and one .txt in the folder, so the panel has a file to pick and a file its png
    // filter passes over.
    QtOpenPanel()
    {
        std::ofstream(folder + "/a.png") << "a";
        std::ofstream(folder + "/b.txt") << "b";
    }

    test::TemporaryFolder m_folder { "montrelle-dialogs" };
    // Initialised from m_folder, which works only because m_folder is declared, and so built,
    // first.
    std::string folder = m_folder.path();
};

TEST_F(QtOpenPanel, ChosenFilesComeBackWithOK)
{
    QtDialogs dialogs;
    std::optional<Ended> ended;
    OpenPanelOptions options;
    options.allowsMultipleSelection = true;
    options.allowedFileTypes = { "png", "PNG" };
    options.directory = folder;
    dialogs.beginOpenPanel(nullptr, options, [&](int code, const std::vector<std::string>& paths) { ended = Ended { code, paths }; });
    QFileDialog* dialog = openFileDialog();
    ASSERT_NE(dialog, nullptr);
    // allowsMultipleSelection maps to ExistingFiles; left unset, it gives ExistingFile, as the
    // next test shows.
    EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFiles);
    EXPECT_TRUE(dialog->nameFilters().join(" ").contains("*.png"));
    EXPECT_FALSE(ended) << "the panel does not block";
    dialog->selectFile(QString::fromStdString(folder + "/a.png"));
    static_cast<QDialog*>(dialog)->accept(); // QFileDialog hides it
    // The callback has run by the time accept() returns, with one path for the one file selected.
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->returnCode, Dialogs::OK);
    ASSERT_EQ(ended->paths.size(), 1u);
    EXPECT_EQ(std::filesystem::path(ended->paths[0]).filename(), "a.png");
}

TEST_F(QtOpenPanel, RejectingIsCancelWithNoFiles)
{
    QtDialogs dialogs;
    std::optional<Ended> ended;
    OpenPanelOptions options;
    options.directory = folder;
    dialogs.beginOpenPanel(nullptr, options, [&](int code, const std::vector<std::string>& paths) { ended = Ended { code, paths }; });
    QFileDialog* dialog = openFileDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFile);
    // Rejecting runs the callback at once with Cancel and no paths.
    dialog->reject();
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->returnCode, Dialogs::Cancel);
    EXPECT_TRUE(ended->paths.empty());
}

// An alert on screen answered the ways a person answers one: a key
// pressed while it has the focus, or its window closed from the title bar.
// The key goes where Qt sends a real one, to the focused button, and
// reaches the box only as that button passes it on.
enum class Gesture { Escape,
    Return,
    CloseWindow,
    KeyD,
    KeyN };

// What answerAlert saw: the button index runAlert returned, whether the gesture alone closed the
// box, and the box's icon as a word.
struct AnsweredAlert {
    int answer = -1;
    bool answeredByGesture = false;
    QString icon;
};

// Acts once on the first visible modal dialog of its type, from inside the
// modal loop that shows it.
template <typename Dialog>
class WhenShown {
public:
    explicit WhenShown(std::function<void(Dialog&)> act)
    {
        // Polls every 10 ms. The timer fires from whatever loop is running, which includes the
        // modal loop of the dialog being waited for.
        m_poll.setInterval(10);
        // Captures `this`, so a WhenShown must stay in place and alive until the dialog it waits
        // for has been shown.
        QObject::connect(&m_poll, &QTimer::timeout, [this, act = std::move(act)] {
            auto* dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget());
            if (!dialog || !dialog->isVisible())
                return;
            // Stopped before `act` runs, so a second tick cannot act again while `act` is still
            // processing events.
            m_poll.stop();
            act(*dialog);
        });
        m_poll.start();
    }

private:
    QTimer m_poll;
};

// Presses and releases a key where Qt sends a real one: the focused widget.
void pressKey(QWidget& window, int key)
{
    // With no widget focused, the key goes to the window itself.
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : &window;
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    // The press may already have answered and closed the box; then the release is not sent.
    if (QApplication::activeModalWidget() == &window)
        QApplication::sendEvent(target, &release);
}

// The WhenShown is armed before runAlert, which blocks in the box's modal loop; the lambda runs
// inside that loop.
AnsweredAlert answerAlert(const Dialogs::Alert& alert, Gesture gesture)
{
    AnsweredAlert result;
    WhenShown<QMessageBox> answer([&](QMessageBox& box) {
        // Any icon other than Information or Critical is reported as "warning".
        result.icon = box.icon() == QMessageBox::Information ? "information"
            : box.icon() == QMessageBox::Critical            ? "critical"
                                                             : "warning";
        if (gesture == Gesture::CloseWindow)
            box.windowHandle()->close();
        else
            pressKey(box, gesture == Gesture::Escape ? Qt::Key_Escape : gesture == Gesture::KeyD ? Qt::Key_D
                        : gesture == Gesture::KeyN                                        ? Qt::Key_N
                                                                                          : Qt::Key_Return);
        // A button's own key presses it as a click would, a moment later.
        QElapsedTimer pressed;
        pressed.start();
        // Only the letter keys need this wait, for up to 2 s; Escape, Return and closing the
        // window are judged at once.
        while ((gesture == Gesture::KeyD || gesture == Gesture::KeyN) && box.isVisible() && pressed.elapsed() < 2000)
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        // The gesture counts as an answer once the box is no longer the active modal widget or is
        // hidden.
        if (QApplication::activeModalWidget() != &box || !box.isVisible()) {
            result.answeredByGesture = true;
            return;
        }
        // The gesture did nothing: end the box so the test reports it
        // rather than hangs.
        box.buttons().front()->click();
    });
    result.answer = QtDialogs().runAlert(alert);
    return result;
}

TEST(QtAlert, EscapeAndTheCloseButtonCancelReturnTakesTheDefaultAndEachButtonAnswersItsKey)
{
    // The fourth field picks the critical icon, as the icon test further down shows for `failed`.
    const Dialogs::Alert saveChanges { "Do you want to save the changes?", "", { "Save", "Don’t Save", "Cancel" }, false };
    const Dialogs::Alert quit { "Quit Montrelle", "Are you sure to quit Montrelle?", { "Yes", "No" }, false };
    const Dialogs::Alert failed { "The document could not be saved.", "No space left", { "OK" }, true };
    struct Case {
        const char* name;
        const Dialogs::Alert& alert;
        Gesture gesture;
        int answer;
    };
    // Answers are button indices. Escape and closing give the last button here (Cancel at 2, No at
    // 1), or the only one; Return gives index 0.
    const Case cases[] = {
        { "save changes, Escape: Cancel", saveChanges, Gesture::Escape, 2 },
        { "save changes, closed: Cancel", saveChanges, Gesture::CloseWindow, 2 },
        { "save changes, Return: Save", saveChanges, Gesture::Return, 0 },
        { "save changes, D: Don't Save", saveChanges, Gesture::KeyD, 1 },
        { "quit, Escape: No", quit, Gesture::Escape, 1 },
        { "quit, closed: No", quit, Gesture::CloseWindow, 1 },
        { "quit, Return: Yes", quit, Gesture::Return, 0 },
        { "quit, N: No", quit, Gesture::KeyN, 1 },
        { "one button, Escape: OK", failed, Gesture::Escape, 0 },
        { "one button, closed: OK", failed, Gesture::CloseWindow, 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AnsweredAlert answered = answerAlert(c.alert, c.gesture);
        EXPECT_TRUE(answered.answeredByGesture) << "the alert stayed open";
        EXPECT_EQ(answered.answer, c.answer);
        // No modal widget may be left over, or the next case's WhenShown could find the old box.
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    }
}

// The same temporary folder, for the save panel.
using QtSavePanel = QtOpenPanel;

TEST_F(QtSavePanel, OpensWhereAskedUnderItsTypesNameAndEscapeCancelsIt)
{
    Dialogs::FilePanel panel;
    panel.title = "Save";
    panel.extensions = { "montrelle" };
    panel.typeName = "Montrelle collage";
    panel.directory = folder;
    panel.nameFieldValue = "Untitled.montrelle";
    QStringList filters;
    QString directory;
    bool cancelledByEscape = false;
    WhenShown<QFileDialog> answer([&](QFileDialog& dialog) {
        filters = dialog.nameFilters();
        directory = dialog.directory().absolutePath();
        pressKey(dialog, Qt::Key_Escape);
        // If Escape left the panel open, it is rejected so runSavePanel still returns and the flag
        // reports the failure.
        cancelledByEscape = !dialog.isVisible();
        if (!cancelledByEscape)
            dialog.reject();
    });
    EXPECT_EQ(QtDialogs().runSavePanel(panel), std::nullopt);
    EXPECT_TRUE(cancelledByEscape);
    // The filter is written as the type name followed by the extensions as patterns in
    // parentheses.
    EXPECT_EQ(filters, QStringList { QStringLiteral("Montrelle collage (*.montrelle)") });
    EXPECT_EQ(directory.toStdString(), std::filesystem::canonical(folder).string());
}

TEST(QtAlert, StandsOverTheWindowItIsAboutNotTheActiveOne)
{
    // Two document windows, the second one active: the first one's prompt
    // stands over the first, brought forward.
    Window first;
    Window second;
    QWidget firstTop;
    QWidget secondTop;
    // Each host widget is given a parent, so firstTop and secondTop delete their own when they go.
    new WindowHostWidget(first, &firstTop);
    new WindowHostWidget(second, &secondTop);
    firstTop.show();
    secondTop.show();
    secondTop.activateWindow();
    QApplication::setActiveWindow(&secondTop);

    struct Case {
        const char* name;
        Window* window;
        QWidget* expected;
    };
    // An alert about no window stands over the active one, which is the second window in every
    // case.
    const Case cases[] = {
        { "the first window's", &first, &firstTop },
        { "the second window's", &second, &secondTop },
        { "about no window: the active one", nullptr, &secondTop },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The second window is made active again for every case, since the previous alert may have
        // moved activation.
        QApplication::setActiveWindow(&secondTop);
        Dialogs::Alert alert { "Do you want to save the changes?", "", { "Save", "Cancel" }, false };
        alert.window = c.window;
        QWidget* over = nullptr;
        WhenShown<QMessageBox> answer([&](QMessageBox& box) {
            // The box's parent widget is the window it stands over.
            over = box.parentWidget();
            box.buttons().front()->click();
        });
        QtDialogs().runAlert(alert);
        EXPECT_EQ(over, c.expected);
    }
}

TEST(QtAlert, ShowsTheIconItsKindCallsFor)
{
    Dialogs::Alert about { "Montrelle", "Photo collages.", { "OK" }, false };
    about.informational = true;
    EXPECT_EQ(answerAlert(about, Gesture::Return).icon, "information");
    EXPECT_EQ(answerAlert({ "Failed", "", { "OK" }, true }, Gesture::Return).icon, "critical");
    EXPECT_EQ(answerAlert({ "Quit Montrelle", "", { "Yes", "No" }, false }, Gesture::Return).icon, "warning");
}

}
}

namespace montrelle {
namespace {

TEST(QtFontPanel, ChosenFacesKeepTheirStyleInTheirName)
{
    struct Case {
        bool bold, italic;
        const char* name;
    };
    // The style is added to the family after a hyphen: Regular when neither bold nor italic, and
    // BoldItalic when both.
    const Case cases[] = {
        { false, false, "DejaVu Sans-Regular" },
        { true, false, "DejaVu Sans-Bold" },
        { false, true, "DejaVu Sans-Italic" },
        { true, true, "DejaVu Sans-BoldItalic" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFont chosen(QStringLiteral("DejaVu Sans"));
        chosen.setBold(c.bold);
        chosen.setItalic(c.italic);
        // A fractional size checks that the point size is kept as it is, not rounded.
        chosen.setPointSizeF(18.5);
        Font font = QtDialogs::fontFromQt(chosen);
        EXPECT_EQ(font.name(), c.name);
        EXPECT_EQ(font.pointSize(), 18.5);
        // Read back as the saved name will be.
        EXPECT_EQ(font.familyName(), "DejaVu Sans");
        EXPECT_EQ(font.isBold(), c.bold);
        EXPECT_EQ(font.isItalic(), c.italic);
    }
}

// The save panel is modal: it is looked at and answered from the event
// loop it runs.
TEST_F(QtOpenPanel, SavePanelHidesTheExtensionInTheNameFieldAndOrdersByTheCallersComparison)
{
    for (const char* name : { "a", "b", "c" })
        std::ofstream(folder + "/" + name + ".montrelle") << name;
    QtDialogs dialogs;
    Dialogs::FilePanel panel;
    panel.directory = folder;
    panel.extensions = { "montrelle" };
    panel.nameFieldValue = "Untitled.montrelle";
    panel.extensionHidden = true;
    // Backwards, so that the panel's own order cannot pass for it.
    panel.compareFilenames = [](const std::string& a, const std::string& b, bool) { return b.compare(a); };
    QString shownName;
    std::vector<std::string> listed;
    // A zero timer queued before runSavePanel fires inside the panel's modal loop.
    QTimer::singleShot(0, [&] {
        QFileDialog* dialog = openFileDialog();
        if (!dialog)
            return;
        // Found by its object name. When the field is absent, the name is neither read nor typed,
        // and the checks below fail.
        auto* field = dialog->findChild<QLineEdit*>("fileNameEdit");
        if (field)
            shownName = field->text();
        QAbstractProxyModel* order = dialog->proxyModel();
        auto* files = dialog->findChild<QFileSystemModel*>();
        if (order && files) {
            // The folder's listing arrives from the model's own thread.
            auto shown = [&] { return order->mapFromSource(files->index(QString::fromStdString(folder))); };
            QDeadlineTimer deadline(10000);
            // Waits up to 10 s for the three files to be listed.
            while (order->rowCount(shown()) < 3 && !deadline.hasExpired())
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
            // Sorting column 0 is where the panel applies the caller's comparison.
            order->sort(0);
            for (int row = 0; row < order->rowCount(shown()); ++row)
                listed.push_back(order->index(row, 0, shown()).data().toString().toStdString());
        }
        // Typed without the extension, which the panel adds.
        if (field)
            field->setText(QStringLiteral("kept"));
        static_cast<QDialog*>(dialog)->accept();
    });
    auto chosen = dialogs.runSavePanel(panel);
    // With extensionHidden set, the field shows the name without ".montrelle".
    EXPECT_EQ(shownName, "Untitled");
    EXPECT_EQ(listed, (std::vector<std::string> { "c.montrelle", "b.montrelle", "a.montrelle" }));
    ASSERT_TRUE(chosen);
    // "kept" comes back with the panel's extension added.
    EXPECT_EQ(std::filesystem::path(*chosen).filename(), "kept.montrelle");
}

}
}
