// The editor's commands in the main window: the editing pane, the settings panels and the Edit, View and Arrange menus.

#include <vector>

#include <QAction>
#include <QActionGroup>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QListView>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMetaObject>
#include <QToolBar>

#include "canvas/AssetCollectionView.h"
#include "editor/BackGroundController.h"
#include "editor/EditingPaneView.h"
#include "editor/FrameController.h"
#include "editor/ImagesBox.h"
#include "editor/PageController.h"
#include "layout/LayoutValue.h"
#include "platform/core/UndoManager.h"
#include "platform/gui/Window.h"
#include "platform/qt/WindowHostWidget.h"
#include "window/ImageBrowserController.h"
#include "window/MainWindowController.h"

namespace montrelle {

namespace {

// Runs a callback after each release on the page, where the selection
// changes (and gestures end as steps) without the editor hearing of it.
class PageInputWatcher : public QObject {
public:
    PageInputWatcher(QObject* parent, std::function<void()> afterInput)
        : QObject(parent)
        , m_afterInput(std::move(afterInput))
    {
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::MouseButtonRelease:
        case QEvent::KeyRelease:
            // A filter sees the event before the page does: the gesture the
            // release ends becomes a step only once the page has had it, and
            // Undo must be enabled for that step before the next key comes.
            QMetaObject::invokeMethod(this, m_afterInput, Qt::QueuedConnection);
            break;
        default:
            break;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_afterInput;
};

}

void MainWindowController::buildEditorCommands(QWidget* central)
{
    // Undoable changes of the page (a photo turned inside its item) are
    // kept by the page's window.
    if (!m_viewWindow->undoManager())
        m_viewWindow->setUndoManager(std::make_shared<UndoManager>());
    m_bvc.setUndoManager(m_viewWindow->undoManager());
    m_editingPane = new EditingPaneView(m_bvc, central);
    static_cast<QHBoxLayout*>(central->layout())->addWidget(m_editingPane);

    m_frameController = new FrameController(m_bvc, window());
    m_backGroundController = new BackGroundController(m_bvc, window());
    m_pageController = new PageController(m_bvc, window());
    m_imgBoxController = new ImagesBox(m_bvc, window());
    m_bvc.setPanels(m_frameController, m_backGroundController, m_pageController, m_imgBoxController);
    m_host->installEventFilter(new PageInputWatcher(m_host, [this] { refreshEditorCommands(); }));
    // A step made from a panel, or by photos arriving, enables Undo at once:
    // Ctrl+Z must not wait for the next click on the page.
    m_viewWindow->undoManager()->onChange = [this, pending = std::make_shared<bool>(false)] {
        if (*pending)
            return;
        *pending = true;
        QMetaObject::invokeMethod(m_host, [this, pending] {
            *pending = false;
            refreshEditorCommands();
        }, Qt::QueuedConnection);
    };
}

void MainWindowController::refreshEditorCommands()
{
    if (m_editingPane)
        m_editingPane->load();
    if (m_pageController && m_pageController->isVisible())
        m_pageController->load();
    // The layout may have changed: what has no effect on it is disabled.
    if (m_frameController && m_frameController->isVisible())
        m_frameController->load();
    if (m_imgBoxController && m_imgBoxController->isVisible())
        m_imgBoxController->load();
    if (m_refreshCommands)
        m_refreshCommands();
}

void MainWindowController::buildEditorMenus()
{
    QMenuBar* bar = window()->menuBar();
    // The editor's menus go between File and Format.
    QAction* before = bar->actions().size() > 1 ? bar->actions().at(1) : nullptr;
    auto menu = [&](const char* title) {
        auto* m = new QMenu(QString::fromUtf8(title), bar);
        bar->insertMenu(before, m);
        return m;
    };
    struct Command {
        QAction* action;
        std::function<bool()> applies;
    };
    auto commands = std::make_shared<std::vector<Command>>();
    auto add = [&](QMenu* m, const char* title, QKeySequence keys, std::function<void()> run, std::function<bool()> applies) {
        QAction* item = m->addAction(QString::fromUtf8(title));
        if (!keys.isEmpty())
            item->setShortcut(keys);
        QObject::connect(item, &QAction::triggered, window(), [this, run = std::move(run)] {
            run();
            refreshEditorCommands();
        });
        commands->push_back({ item, std::move(applies) });
        return item;
    };
    auto page = [this] { return m_bvc.hasPage(); };
    auto selection = [this] { return m_bvc.hasSelection(); };
    auto restack = [this] { return m_bvc.canRestack(); };
    auto undoManager = [this] { return m_viewWindow->undoManager(); };

    QMenu* edit = menu("&Edit");
    // The document's change count follows the steps themselves: each undo
    // or redo marks it, so undoing back to the saved page leaves it clean.
    // Text still being typed becomes its step first, and is what Undo
    // takes back.
    auto undo = [this, undoManager] {
        m_bvc.endTyping();
        undoManager()->undo();
    };
    auto redo = [this, undoManager] {
        m_bvc.endTyping();
        undoManager()->redo();
    };
    QAction* undoItem = add(edit, "&Undo", QKeySequence::Undo, undo, [this, undoManager] { return undoManager()->canUndo() || m_bvc.isTyping(); });
    QAction* redoItem = add(edit, "&Redo", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), redo, [undoManager] { return undoManager()->canRedo(); });
    edit->addSeparator();
    // Ctrl+A selects where the keyboard is: the strip's thumbnails while it
    // has the focus, the page's items otherwise.
    add(edit, "Select &All", QKeySequence::SelectAll, [this] {
        QListView* strip = m_ibc ? m_ibc->browserView() : nullptr;
        if (strip && strip->hasFocus())
            strip->selectAll();
        else
            m_bvc.selectAllShapes();
    },
        [this] { return m_bvc.hasPage() || (m_ibc && m_ibc->browserView()->hasFocus()); });
    add(edit, "Select &None", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_A), [this] { m_bvc.selectNonePhotos(); }, selection);
    add(edit, "&Delete", QKeySequence(Qt::Key_Delete), [this] { m_bvc.removeViewNode(); },
        [this] { return m_bvc.canDelete(); });
    add(edit, "&Clear Photo", {}, [this] { m_bvc.deleteImage(); }, selection);

    QMenu* view = menu("&View");
    add(view, "Zoom &In", QKeySequence::ZoomIn, [this] { m_bvc.zoomInPage(); }, page);
    add(view, "Zoom &Out", QKeySequence::ZoomOut, [this] { m_bvc.zoomOutPage(); }, page);
    view->addSeparator();
    // Not the desktop's Refresh keys: F5 is the slideshow's and Ctrl+R
    // turns the selection right.
    add(view, "&Refresh Folder", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_R), [this] { m_bvc.refresh(); },
        [this] { return m_bvc.assetCollection() != nullptr; });

    QMenu* arrange = menu("&Arrange");
    QMenu* layouts = arrange->addMenu(QStringLiteral("&Layout"));
    auto* layoutGroup = new QActionGroup(layouts);
    // The popup's titles, each with a key of its own: Classic and Circular,
    // Focus and Free Style share their first letters.
    static constexpr const char* kLayoutItems[] = { "&Classic", "&Grid", "&Focus", "Free &Style", "C&ircular", "&Heart" };
    static_assert(std::size(kLayoutItems) == std::size(EditingPaneView::kLayoutTitles));
    for (int i = 0; i < int(std::size(kLayoutItems)); ++i) {
        QAction* item = add(layouts, kLayoutItems[i], {}, [this, i] { m_bvc.chooseLayout(i); }, page);
        item->setCheckable(true);
        layoutGroup->addAction(item);
    }
    QObject::connect(layouts, &QMenu::aboutToShow, layouts, [this, layoutGroup] {
        int shown = m_bvc.controls().popLayoutIndex;
        for (int i = 0; i < int(layoutGroup->actions().size()); ++i)
            layoutGroup->actions().at(i)->setChecked(i == shown);
    });
    add(arrange, "&Shuffle", QKeySequence(Qt::CTRL | Qt::Key_K), [this] { m_bvc.changeShuffle(); }, page);
    add(arrange, "Add &Cell", {}, [this] { m_bvc.addViewNode(); }, [this] { return m_bvc.canAddOrRemoveCells(); });
    add(arrange, "Clear &All", {}, [this] { m_bvc.clearall(); }, page);
    arrange->addSeparator();
    add(arrange, "Bring to &Front", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_BracketRight), [this] { m_bvc.goFront(); }, restack);
    add(arrange, "Send to &Back", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_BracketLeft), [this] { m_bvc.goBack(); }, restack);
    add(arrange, "Bring F&orward", QKeySequence(Qt::CTRL | Qt::Key_BracketRight), [this] { m_bvc.moveUp(); }, restack);
    add(arrange, "Send Back&ward", QKeySequence(Qt::CTRL | Qt::Key_BracketLeft), [this] { m_bvc.moveDown(); }, restack);
    arrange->addSeparator();
    add(arrange, "&Turn Left", QKeySequence(Qt::CTRL | Qt::Key_L), [this] { m_bvc.roundAdd90(); }, selection);
    add(arrange, "Turn &Right", QKeySequence(Qt::CTRL | Qt::Key_R), [this] { m_bvc.roundReduce90(); }, selection);
    add(arrange, "&Upright", QKeySequence(Qt::CTRL | Qt::Key_U), [this] { m_bvc.roundhorizontal(); }, selection);
    add(arrange, "Stra&ighten All", {}, [this] { m_bvc.rHorizontalImgsBox(); }, [this] { return m_bvc.hasPage() && m_bvc.controls().ibrImgsBox; });

    // The panels join the Format menu, after Add Text.
    QMenu* format = nullptr;
    for (QAction* top : bar->actions()) {
        if (top->menu() && top->text() == QStringLiteral("F&ormat"))
            format = top->menu();
    }
    if (format) {
        format->addSeparator();
        add(format, "&Page…", {}, [this] { m_bvc.pageSetting(); }, page);
        add(format, "&Frame…", {}, [this] { m_bvc.frameSetting(); }, page);
        add(format, "Back&ground…", {}, [this] { m_bvc.backGroundSetting(); }, page);
        add(format, "&Image Box…", {}, [this] { m_bvc.setImageBox(); }, page);
    }
    // Browsing a folder is a File command, before Export.
    QMenu* file = bar->actions().isEmpty() ? nullptr : bar->actions().at(0)->menu();
    if (file) {
        QAction* browse = new QAction(QStringLiteral("&Browse Folder…"), file);
        QAction* exportItem = nullptr;
        for (QAction* item : file->actions()) {
            if (item->objectName() == QLatin1String(kExportItemName))
                exportItem = item;
        }
        file->insertAction(exportItem, browse);
        QObject::connect(browse, &QAction::triggered, window(), [this] {
            m_bvc.openFolderToBrowse();
            refreshEditorCommands();
        });
    }

    // The toolbar's arranging and settings commands, between Add Text and
    // Export, each enabled where its menu item is.
    QAction* exportTool = nullptr;
    for (QAction* item : m_tools->actions()) {
        if (item->objectName() == QStringLiteral("popSaveMenu"))
            exportTool = item;
    }
    struct Tool {
        const char* name;
        const char* label;
        const char* tip;
        std::function<void()> run;
        std::function<bool()> applies;
    };
    const Tool tools[] = {
        { "addViewNode", "+ Cell", "Add an empty cell to the page", [this] { addViewNode(); }, [this] { return m_bvc.canAddOrRemoveCells(); } },
        { "removeViewNode", "− Cell", "Remove the selected cells", [this] { removeViewNode(); },
            [this] { return m_bvc.hasSelection() && m_bvc.canAddOrRemoveCells(); } },
        { "goFront", "To Front", "Bring the selection to the front", [this] { goFront(); }, restack },
        { "moveUp", "Forward", "Bring the selection forward", [this] { moveUp(); }, restack },
        { "moveDown", "Backward", "Send the selection backward", [this] { moveDown(); }, restack },
        { "goBack", "To Back", "Send the selection to the back", [this] { goBack(); }, restack },
        { "pageSetting", "Page", "The page's size and colour", [this] { pageSetting(); }, page },
        { "frameSetting", "Frame", "The frames of the photos", [this] { frameSetting(); }, page },
        { "backGroundSetting", "Background", "The page's background", [this] { backGroundSetting(); }, page },
    };
    m_tools->insertSeparator(exportTool);
    for (const Tool& tool : tools) {
        auto* item = new QAction(QString::fromUtf8(tool.label), m_tools);
        item->setObjectName(QString::fromUtf8(tool.name));
        item->setToolTip(QString::fromUtf8(tool.tip));
        m_tools->insertAction(exportTool, item);
        QObject::connect(item, &QAction::triggered, window(), [this, run = tool.run] {
            run();
            refreshEditorCommands();
        });
        commands->push_back({ item, tool.applies });
    }
    m_tools->insertSeparator(exportTool);

    m_refreshCommands = [commands, undoItem, redoItem, undoManager] {
        for (const Command& command : *commands)
            command.action->setEnabled(command.applies());
        // "Undo Move", "Redo Delete": the step the item would take.
        auto named = [](const char* verb, const std::string& step) {
            return QString::fromUtf8(step.empty() ? verb : (std::string(verb) + " " + step).c_str());
        };
        undoItem->setText(named("&Undo", undoManager()->canUndo() ? undoManager()->undoActionName() : std::string()));
        redoItem->setText(named("&Redo", undoManager()->canRedo() ? undoManager()->redoActionName() : std::string()));
    };
    refreshEditorCommands();
}

}
