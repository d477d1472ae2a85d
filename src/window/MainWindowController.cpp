#include "window/MainWindowController.h"

#include <algorithm>

#include <QAction>
#include <QCloseEvent>
#include <QResizeEvent>
#include <QScreen>
#include <QGuiApplication>
#include <QScrollArea>
#include <QTimer>
#include <QKeySequence>
#include <QLabel>
#include <QLayout>
#include <QMainWindow>
#include <QMenuBar>
#include <QHBoxLayout>
#include <QSplitter>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QStatusBar>
#include <QToolBar>

#include "canvas/AssetCollectionView.h"
#include "canvas/AssetCollectionViewNode.h"
#include "canvas/SlideCarrierView.h"
#include "canvas/SlideImageView.h"
#include "editing/SuperAssetCollectionView.h"
#include "editor/TextSettingView.h"
#include "output/ExportWindowController.h"
#include "output/PageExportRoads.h"
#include "models/ThumbnailQueue.h"
#include "platform/core/MainThread.h"
#include "platform/core/UndoManager.h"
#include "platform/graphics/ImageFile.h"
#include "platform/gui/View.h"
#include "platform/gui/Window.h"
#include "platform/qt/BitmapData.h"
#include "platform/qt/WindowHostWidget.h"
#include "window/BGViewController.h"
#include "window/ImageBrowserController.h"
#include "window/MainWindowDocument.h"
#include "window/SlideshowView.h"
#include "window/SourceViewController.h"
#include "window/TemplateWindow.h"
#include "window/WindowTransition.h"

namespace montrelle {

// The Qt window: its close button asks the document first.
class MainWindowWidget : public QMainWindow {
public:
    explicit MainWindowWidget(MainWindowController& controller)
        : m_controller(controller)
    {
    }

protected:
    void closeEvent(QCloseEvent* event) override
    {
        if (m_controller.m_closing || !m_controller.m_document || m_controller.m_document->windowShouldClose())
            event->accept();
        else
            event->ignore();
    }

    void changeEvent(QEvent* event) override
    {
        QMainWindow::changeEvent(event);
        if (event->type() == QEvent::ActivationChange && isActiveWindow())
            m_controller.m_bvc.windowDidBecomeKey();
        else if (event->type() == QEvent::WindowStateChange)
            m_controller.m_isFullModel = isFullScreen();
    }

private:
    MainWindowController& m_controller;
};

namespace {

// A slide's photo at the size shown, or none when it cannot be read; on the
// thumbnail threads, never on the main thread. Read as every photo is (a
// read that never answers given up), never by Qt from the file: Qt's
// reader held a lock of its own through such a read that the window's
// painting waits for.
QImage readSlide(const std::string& path, QSize room)
{
    auto info = ImageFile::readInfo(path);
    if (info.isError())
        return {};
    // Decoded at the size shown: camera photos would cost far more.
    QSize full(int(info->pixelSize.width), int(info->pixelSize.height));
    QSize shown = full.scaled(room, Qt::KeepAspectRatio).boundedTo(full);
    auto loaded = ImageFile::loadAtSize(path, shown.width(), shown.height());
    if (loaded.isError())
        return {};
    return loaded->data()->image;
}

// Hands the page's host its new size before it paints at it.
class HostResizeWatcher : public QObject {
public:
    HostResizeWatcher(QObject* parent, std::function<void(QSize)> resized)
        : QObject(parent)
        , m_resized(std::move(resized))
    {
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Resize)
            m_resized(static_cast<QResizeEvent*>(event)->size());
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void(QSize)> m_resized;
};

// The tags of the menu items that follow the view shown.
constexpr int kSlideShowTag = 11;
constexpr int kChangeStyleTag = 12;
constexpr int kBackToEditorTag = 13;

// Marks the Window menu's items that name open collages.
constexpr const char* kOpenWindowItem = "openWindowItem";

}

MainWindowController::MainWindowController(std::shared_ptr<AssetCollectionView> canvas)
    : m_canvas(std::move(canvas))
    , m_viewWindow(std::make_unique<Window>(kInitialSize))
    , m_container(std::make_shared<SuperAssetCollectionView>())
{
    m_viewWindow->setContentView(m_container);
    m_canvas->setFrame({ { 0, 0 }, kCanvasSize });

    m_window = std::make_unique<MainWindowWidget>(*this);
    m_window->setAttribute(Qt::WA_DeleteOnClose, false);
    m_containerView = new QStackedWidget(m_window.get());
    auto* central = new QWidget(m_containerView);
    m_browseView = central;
    auto* row = new QHBoxLayout(central);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    m_splitView = new QSplitter(Qt::Horizontal, central);
    m_splitView->setObjectName(QStringLiteral("splitView"));
    m_splitView->setChildrenCollapsible(false);
    m_splitView->setHandleWidth(kSplitHandleWidth);
    m_leftPane = new QStackedWidget(m_splitView);
    m_leftPane->setObjectName(QStringLiteral("leftPane"));
    // The pane's own bounds hold the divider: the page is fitted to room
    // that does not change when the pane swaps pages.
    m_leftPane->setMinimumWidth(kSplitMinCoordinate);
    m_leftPane->setMaximumWidth(kSplitMaxCoordinate);
    m_splitView->addWidget(m_leftPane);
    m_host = new WindowHostWidget(*m_viewWindow, m_splitView);
    m_host->setFocusPolicy(Qt::StrongFocus);
    m_host->setMinimumSize(int(kMinimumPageRoom.width), int(kMinimumPageRoom.height));
    m_splitView->addWidget(m_host);
    m_splitView->setStretchFactor(0, 0);
    m_splitView->setStretchFactor(1, 1);
    m_splitView->setSizes({ kSplitMaxCoordinate, int(kInitialSize.width) });
    row->addWidget(m_splitView, 1);
    buildEditorCommands(central);
    m_containerView->addWidget(central);
    m_slideView = new SlideshowView(m_slideshowSettings, m_containerView);
    m_slideView->setPlaceholderText(QStringLiteral("No photos to show: put some on the page or choose a photo source."));
    m_slideView->onStep = [this](int step) { showSlide(step); };
    m_slideView->onExit = [this] { swithToBrowseView(); };
    m_containerView->addWidget(m_slideView);
    m_containerView->setCurrentWidget(central);
    m_window->setCentralWidget(m_containerView);
    m_slideTimer = new QTimer(m_window.get());
    QObject::connect(m_slideTimer, &QTimer::timeout, m_window.get(), [this] { showSlide(1); });
    buildLeftPane();
    m_pageinfo = new QLabel(m_window.get());
    m_window->statusBar()->addWidget(m_pageinfo);
    // The status bar hides the label under a word only while the label is
    // visible: a word given before the window first shows (the library
    // search can end that early) was drawn over the label shown with the
    // window, and neither could be read.
    QObject::connect(m_window->statusBar(), &QStatusBar::messageChanged, m_pageinfo,
        [label = m_pageinfo](const QString& message) { label->setVisible(message.isEmpty()); });
    m_exportRoads = std::make_unique<PageExportRoads>([this] {
        AssetCollectionView* page = m_bvc.acv();
        return PageExportRoads::Page { page ? std::optional(page->pageState()) : std::nullopt, m_document ? m_document->displayName() : std::string(), m_window.get() };
    });
    m_epwController = new ExportWindowController(*m_exportRoads, m_defaults, m_window.get());
    buildMenus();
    buildEditorMenus();

    m_bvc.setOutlets(m_canvas.get(), m_container.get());
    m_bvc.setTextPanelControls(m_textview);
    m_bvc.onControlsChanged = [this] { showControls(); };
    m_bvc.onStatus = [this](const std::string& text) {
        // Hides the page label for a while, then gives it back.
        m_window->statusBar()->showMessage(QString::fromStdString(text), 15000);
    };
    m_bvc.makeKeyAndOrderFront = [this] {
        m_window->raise();
        m_window->activateWindow();
        m_viewWindow->makeKeyWindow();
    };
    m_bvc.swithToSlideView = [this] { swithToSlideView(); };
    // The interface is laid out at its first size before anything wakes, so
    // the page is fitted into the container it will be shown in.
    m_window->resize(static_cast<int>(kInitialSize.width), static_cast<int>(kInitialSize.height));
    activateLayouts();
    m_viewWindow->setContentSize({ double(m_host->width()), double(m_host->height()) });
    m_bvc.awakeFromNib();
    m_oldSize = m_viewWindow->contentSize();
    m_chrome = { kInitialSize.width - m_container->frame().size.width, kInitialSize.height - m_container->frame().size.height };
    m_host->installEventFilter(new HostResizeWatcher(m_host, [this](QSize size) { windowDidResize({ double(size.width()), double(size.height()) }); }));

    m_templateWindow = std::make_unique<TemplateWindow>(m_window.get());
    m_templateWindow->onApply = [this](const BrowseViewController::PageModel& model) {
        m_chooserFirst = false;
        if (!m_window->isVisible())
            showWindow();
        m_bvc.changeStyle(model);
    };
    m_templateWindow->onCloseRequest = [this] { m_window->close(); };
    m_templateWindow->onOpen = [this] {
        if (m_document)
            m_document->openDocument();
    };
    // The first sheet stands alone, without the window's menus: what the
    // File menu offers in its place, a project to open instead or quitting,
    // is there too.
    for (auto [keys, action] : { std::pair { QKeySequence(QKeySequence::Open), &MainWindowDocument::openDocument },
             std::pair { QKeySequence(Qt::CTRL | Qt::Key_Q), &MainWindowDocument::quitApplication } }) {
        auto* shortcut = new QAction(m_templateWindow->window());
        shortcut->setShortcut(keys);
        QObject::connect(shortcut, &QAction::triggered, m_window.get(), [this, action] {
            if (m_document)
                (m_document->*action)();
        });
        m_templateWindow->window()->addAction(shortcut);
    }
    m_templateWindow->awakeFromNib();
    validateTaggedItems();
    m_svc->onNotice = [this](const std::string& notice) {
        m_window->statusBar()->showMessage(QString::fromStdString(notice), 15000);
    };
    m_svc->populateOutlineContents();
}

MainWindowController::~MainWindowController()
{
    m_closing = true;
    // The Edit menu it refreshes goes first.
    if (m_viewWindow->undoManager())
        m_viewWindow->undoManager()->onChange = nullptr;
    // The widgets of the sources belong to the window; their controllers,
    // which delete them, go first.
    if (m_svc)
        m_svc->widget()->setParent(nullptr);
    if (m_ibc)
        m_ibc->widget()->setParent(nullptr);
    if (m_bgvc)
        m_bgvc->widget()->setParent(nullptr);
    m_svc.reset();
    m_ibc.reset();
    m_bgvc.reset();
    // The sheet's window is a child of the main window: its owner goes first.
    m_templateWindow.reset();
    m_window.reset();
}

void MainWindowController::setdoc(MainWindowDocument* document)
{
    m_document = document;
    if (m_bgvc)
        m_bgvc->setdoc(document);
}

void MainWindowController::showBackgroundPictures()
{
    if (!m_bgvc) {
        m_bgvc = std::make_unique<BGViewController>();
        m_bgvc->setdoc(m_document);
        // A tool window of the document's window: it stays above it and
        // goes with it.
        m_bgvc->widget()->setParent(m_window.get(), Qt::Tool);
        m_bgvc->widget()->resize(int(kBackgroundPicturesSize.width), int(kBackgroundPicturesSize.height));
        // Over the middle of the document's window and wholly on its screen:
        // left to the window manager it may open with its lower half off
        // the screen's edge.
        QScreen* screen = m_window->screen() ? m_window->screen() : QGuiApplication::primaryScreen();
        if (screen) {
            QRect available = screen->availableGeometry();
            QRect over = m_window->frameGeometry();
            // The window manager's title bar lies above the size asked for,
            // and its border around it.
            constexpr int kTitleBar = 40;
            constexpr int kBorder = 8;
            Rect wanted { { over.center().x() - kBackgroundPicturesSize.width / 2,
                              over.center().y() - kBackgroundPicturesSize.height / 2 },
                { kBackgroundPicturesSize.width + 2 * kBorder, kBackgroundPicturesSize.height + kTitleBar + kBorder } };
            if (auto placed = frameWithin(wanted, { { double(available.x()), double(available.y()) },
                                                      { double(available.width()), double(available.height()) } })) {
                m_bgvc->widget()->resize(int(placed->size.width) - 2 * kBorder, int(placed->size.height) - kTitleBar - kBorder);
                m_bgvc->widget()->move(int(placed->origin.x), int(placed->origin.y));
            }
        }
    }
    m_bgvc->widget()->show();
    m_bgvc->widget()->raise();
    m_bgvc->widget()->activateWindow();
}

QMainWindow* MainWindowController::window() const
{
    return m_window.get();
}

void MainWindowController::buildMenus()
{
    auto add = [this](QMenu* menu, const char* title, QKeySequence keys, void (MainWindowDocument::*action)()) {
        QAction* item = menu->addAction(QString::fromUtf8(title));
        if (!keys.isEmpty())
            item->setShortcut(keys);
        QObject::connect(item, &QAction::triggered, m_window.get(), [this, action] {
            if (m_document)
                (m_document->*action)();
        });
        return item;
    };
    QMenu* file = m_window->menuBar()->addMenu(QStringLiteral("&File"));
    add(file, "&New", QKeySequence::New, &MainWindowDocument::newDocument);
    add(file, "&Open…", QKeySequence::Open, &MainWindowDocument::openDocument);
    QAction* newStyle = file->addAction(QIcon::fromTheme(QStringLiteral("view-grid")), QStringLiteral("Change St&yle…"));
    newStyle->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N));
    newStyle->setToolTip(QStringLiteral("Start the page afresh from a layout of the template chooser"));
    newStyle->setData(kChangeStyleTag);
    QObject::connect(newStyle, &QAction::triggered, m_window.get(), [this] { newStytle(); });
    file->addSeparator();
    add(file, "&Save", QKeySequence::Save, &MainWindowDocument::saveDocument);
    add(file, "Save &As…", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S), &MainWindowDocument::saveDocumentAs);
    file->addSeparator();
    QAction* exportItem = file->addAction(QIcon::fromTheme(QStringLiteral("document-export")), QStringLiteral("&Export…"));
    exportItem->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
    exportItem->setToolTip(QStringLiteral("Save, print, mail or share the page"));
    QObject::connect(exportItem, &QAction::triggered, m_window.get(), [this] { m_epwController->beginSheet(); });
    QAction* printItem = file->addAction(QIcon::fromTheme(QStringLiteral("document-print")), QStringLiteral("&Print…"));
    printItem->setShortcut(QKeySequence::Print);
    printItem->setToolTip(QStringLiteral("Print the page"));
    QObject::connect(printItem, &QAction::triggered, m_window.get(), [this] { saveToPrint(); });
    file->addSeparator();
    QAction* closeItem = file->addAction(QStringLiteral("&Close"));
    closeItem->setShortcut(QKeySequence::Close);
    QObject::connect(closeItem, &QAction::triggered, m_window.get(), [this] { m_window->close(); });
    // Spelled out: the desktop's Quit key is none outside KDE and GNOME.
    add(file, "&Quit", QKeySequence(Qt::CTRL | Qt::Key_Q), &MainWindowDocument::quitApplication);

    QMenu* format = m_window->menuBar()->addMenu(QStringLiteral("F&ormat"));
    QAction* addText = format->addAction(QIcon::fromTheme(QStringLiteral("insert-text")), QStringLiteral("Add &Text"));
    addText->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_T));
    addText->setToolTip(QStringLiteral("Add a text item to the page"));
    QObject::connect(addText, &QAction::triggered, m_window.get(), [this] { addTextViewNode(); });
    QAction* backgrounds = format->addAction(QIcon::fromTheme(QStringLiteral("preferences-desktop-wallpaper")), QStringLiteral("&Background Pictures…"));
    backgrounds->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_B));
    backgrounds->setToolTip(QStringLiteral("Browse the background and mask pictures"));
    QObject::connect(backgrounds, &QAction::triggered, m_window.get(), [this] { showBackgroundPictures(); });
    // Short labels only, so the toolbar never asks the window for more
    // width than the page leaves; the rest of the commands join it with
    // the editor's menus.
    m_tools = m_window->addToolBar(QStringLiteral("Tools"));
    m_tools->setObjectName(QStringLiteral("tools"));
    m_tools->setMovable(false);
    m_tools->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    newStyle->setObjectName(QStringLiteral("newStytle"));
    addText->setObjectName(QStringLiteral("addTextViewNode"));
    exportItem->setObjectName(QString::fromLatin1(kExportItemName));
    printItem->setObjectName(QStringLiteral("saveToPrint"));
    for (QAction* item : { newStyle, addText, exportItem, printItem })
        m_tools->addAction(item);
    newStyle->setIconText(QStringLiteral("Style"));
    addText->setIconText(QStringLiteral("Text"));
    exportItem->setIconText(QStringLiteral("Export"));
    printItem->setIconText(QStringLiteral("Print"));

    QMenu* window = m_window->menuBar()->addMenu(QStringLiteral("&Window"));
    QAction* slideShow = window->addAction(QIcon::fromTheme(QStringLiteral("view-presentation")), QStringLiteral("&Slideshow"));
    slideShow->setShortcut(QKeySequence(Qt::Key_F5));
    slideShow->setData(kSlideShowTag);
    QObject::connect(slideShow, &QAction::triggered, m_window.get(), [this] { m_bvc.beginSlideShow(); });
    QAction* backToEditor = window->addAction(QStringLiteral("&Back to the Page"));
    backToEditor->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F5));
    backToEditor->setData(kBackToEditorTag);
    QObject::connect(backToEditor, &QAction::triggered, m_window.get(), [this] { swithToBrowseView(); });
    window->addSeparator();
    QAction* fullScreen = window->addAction(QStringLiteral("&Full Screen"));
    fullScreen->setShortcut(QKeySequence::FullScreen);
    QObject::connect(fullScreen, &QAction::triggered, m_window.get(), [this] { toggleFullScreen(); });
    window->addSeparator();
    // The open collages, listed afresh each time the menu opens: a user
    // finds a window hidden behind a maximised one here.
    QObject::connect(window, &QMenu::aboutToShow, window, [this, window] { listOpenWindows(window); });

    QMenu* help = m_window->menuBar()->addMenu(QStringLiteral("&Help"));
    add(help, "Online &Help", QKeySequence::HelpContents, &MainWindowDocument::goOnlinehelp);
    add(help, "Send &Feedback", {}, &MainWindowDocument::goFeedback);
    add(help, "&About Montrelle", {}, &MainWindowDocument::openAboutPanel);
}

void MainWindowController::listOpenWindows(QMenu* menu)
{
    for (QAction* item : menu->actions()) {
        if (item->property(kOpenWindowItem).toBool())
            delete item;
    }
    if (!m_document)
        return;
    int number = 0;
    for (MainWindowDocument::OpenWindow& open : m_document->openWindows()) {
        ++number;
        QString title = QString::fromStdString(open.title);
        // The first nine are chosen by their number too.
        QAction* item = menu->addAction(number <= 9 ? QStringLiteral("&%1 %2").arg(number).arg(title.replace(QLatin1Char('&'), QStringLiteral("&&")))
                                                    : title.replace(QLatin1Char('&'), QStringLiteral("&&")));
        item->setProperty(kOpenWindowItem, true);
        item->setCheckable(true);
        item->setChecked(open.current);
        QObject::connect(item, &QAction::triggered, menu, [bringToFront = std::move(open.bringToFront)] {
            if (bringToFront)
                bringToFront();
        });
    }
}

void MainWindowController::activateLayouts()
{
    // A hidden window lays out one level per activation: the central
    // widget's row must follow for the host to have its size.
    m_window->layout()->activate();
    m_window->centralWidget()->layout()->activate();
    // The row under the view stack: a hidden widget given a new size by its
    // layout hears nothing of it, so its own layout is applied directly.
    m_browseView->layout()->setGeometry(m_browseView->rect());
    // The same holds for the split: its sides are handed out again now,
    // the pane at its widest until the window is first shown.
    int left = m_window->isVisible() ? std::clamp(m_leftPane->width(), kSplitMinCoordinate, kSplitMaxCoordinate) : kSplitMaxCoordinate;
    m_splitView->setSizes({ left, std::max(0, m_splitView->width() - left - m_splitView->handleWidth()) });
}

void MainWindowController::buildLeftPane()
{
    // The photo sources: the outline above the thumbnail strip, in a
    // splitter the user can move.
    m_sourcesPane = new QWidget(m_leftPane);
    auto* column = new QVBoxLayout(m_sourcesPane);
    column->setContentsMargins(0, 0, 0, 0);
    auto* sources = new QSplitter(Qt::Vertical, m_sourcesPane);
    m_ibc = std::make_unique<ImageBrowserController>();
    m_svc = std::make_unique<SourceViewController>(&m_bvc, m_ibc.get());
    sources->addWidget(m_svc->widget());
    sources->addWidget(m_ibc->widget());
    sources->setStretchFactor(0, 1);
    sources->setStretchFactor(1, 2);
    column->addWidget(sources);
    m_leftPane->addWidget(m_sourcesPane);
    auto* textScroll = new QScrollArea(m_leftPane);
    textScroll->setFrameShape(QFrame::NoFrame);
    // The inspector takes the pane's width beside the vertical scroll bar,
    // so that no control lies past the pane's edge.
    textScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    textScroll->setWidgetResizable(true);
    m_textview = new TextSettingView(m_bvc, textScroll);
    textScroll->setWidget(m_textview);
    m_textPane = textScroll;
    m_leftPane->addWidget(m_textPane);
    m_leftPane->setCurrentWidget(m_sourcesPane);
}

void MainWindowController::showControls()
{
    m_pageinfo->setText(QString::fromStdString(m_bvc.pageinfo()));
    m_leftPane->setCurrentWidget(m_bvc.isTextViewShown() ? m_textPane : m_sourcesPane);
    refreshEditorCommands();
    // The page repaints what its own changes tell it: painting all of it
    // again for a new count in the status line held a page of thousands of
    // items for a whole paint once it had opened.
}

Rect MainWindowController::windowFrame() const
{
    QRect g = m_window->geometry();
    return { { double(g.x()), double(g.y()) }, { double(g.width()), double(g.height()) } };
}

Rect MainWindowController::pageWindowFrame() const
{
    Rect frame = windowFrame();
    Size space = m_bvc.pageSpace();
    // The window the page was made or opened in, as it was: its own frame.
    if (space == m_container->frame().size || !(space.width > 0) || !(space.height > 0))
        return frame;
    frame.size = { space.width + m_chrome.width, space.height + m_chrome.height };
    return frame;
}

std::optional<Rect> MainWindowController::frameWithin(const Rect& frame, const Rect& area)
{
    if (!frame.isFinite() || !(frame.size.width > 0) || !(frame.size.height > 0))
        return std::nullopt;
    Size room = area.size;
    if (!area.isFinite() || !(room.width > 0) || !(room.height > 0))
        return std::nullopt;
    Size size { std::min(frame.size.width, room.width), std::min(frame.size.height, room.height) };
    Point origin { std::clamp(frame.origin.x, area.origin.x, area.origin.x + room.width - size.width),
        std::clamp(frame.origin.y, area.origin.y, area.origin.y + room.height - size.height) };
    return Rect { origin, size };
}

void MainWindowController::reSizeWindow(const Rect& saved)
{
    QScreen* screen = m_window->screen() ? m_window->screen() : QGuiApplication::primaryScreen();
    // Without a screen nothing is shown: the window's first size will do.
    QRect available = screen ? screen->availableGeometry() : QRect(QPoint(0, 0), QSize(int(kInitialSize.width), int(kInitialSize.height)));
    auto frame = frameWithin(saved, { { double(available.x()), double(available.y()) }, { double(available.width()), double(available.height()) } });
    if (!frame)
        return;
    m_window->setGeometry(static_cast<int>(frame->origin.x), static_cast<int>(frame->origin.y),
        static_cast<int>(frame->size.width), static_cast<int>(frame->size.height));
    // A shown window lays itself out later: an opened page takes the pane
    // of its file's frame now.
    m_bvc.setOpenedSpace({ std::trunc(frame->size.width) - m_chrome.width, std::trunc(frame->size.height) - m_chrome.height });
    // Until the window is shown nothing lays it out: the page is fitted into
    // the content size this frame leaves.
    if (!m_window->isVisible()) {
        activateLayouts();
        m_viewWindow->setContentSize({ double(m_host->width()), double(m_host->height()) });
    }
}

void MainWindowController::showTemplateWindow()
{
    if (m_chooserFirst || !m_window->isVisible()) {
        m_templateWindow->beginSheet(true);
        return;
    }
    if (!m_isBrowsing)
        swithToBrowseView();
    // The sheet opens on the page as it is, not on whatever it last showed.
    if (AssetCollectionView* canvas = m_bvc.acv(); canvas && !m_templateWindow->isShown()) {
        int photos = 0;
        for (const auto& node : canvas->nodes())
            photos += node->rootView()->isText() ? 0 : 1;
        Size size = m_bvc.getPagesize();
        m_templateWindow->showPageModel({ int(size.width), int(size.height), canvas->nRow(), canvas->nCol(), photos }, canvas->layoutValue());
    }
    m_templateWindow->beginSheet(false);
}

void MainWindowController::showTemplateWindowAndHide()
{
    m_chooserFirst = false;
    m_templateWindow->cancel();
}

void MainWindowController::beginWithTemplateChooser()
{
    m_templateWindow->hidecancelbtn();
    m_chooserFirst = true;
}

void MainWindowController::saveToPrint()
{
    // The print command remembers its road, as the export sheet's does.
    chooseExportRoad(ExportRoad::Print, *m_exportRoads, m_defaults);
}

void MainWindowController::frameSetting() { m_bvc.frameSetting(); }
void MainWindowController::backGroundSetting() { m_bvc.backGroundSetting(); }
void MainWindowController::pageSetting() { m_bvc.pageSetting(); }
void MainWindowController::goBack() { m_bvc.goBack(); }
void MainWindowController::goFront() { m_bvc.goFront(); }
void MainWindowController::moveDown() { m_bvc.moveDown(); }
void MainWindowController::moveUp() { m_bvc.moveUp(); }
void MainWindowController::addViewNode() { m_bvc.addViewNode(); }
void MainWindowController::removeViewNode() { m_bvc.removeViewNode(); }
void MainWindowController::addTextViewNode() { m_bvc.addTextViewNode(); }
void MainWindowController::newStytle() { showTemplateWindow(); }

bool MainWindowController::validateMenuItem(int tag, bool isBrowsing)
{
    if (tag == kSlideShowTag || tag == kChangeStyleTag)
        return isBrowsing;
    if (tag == kBackToEditorTag)
        return !isBrowsing;
    return true;
}

void MainWindowController::validateTaggedItems()
{
    for (QAction* item : m_window->findChildren<QAction*>()) {
        bool tagged = false;
        int tag = item->data().toInt(&tagged);
        if (tagged && tag != 0)
            item->setEnabled(validateMenuItem(tag, m_isBrowsing));
    }
}

void MainWindowController::doWindowAnimation(const QPixmap& before)
{
    WindowTransition::run(m_containerView, before, m_slideshowSettings.windowTransition(int(m_window->winId())),
        m_slideshowSettings.windowDuration());
}

std::vector<std::string> MainWindowController::slidePhotos() const
{
    std::vector<std::string> photos;
    if (const AssetCollectionView* canvas = m_bvc.acv()) {
        for (const auto& node : canvas->nodes()) {
            if (node->rootView()->isText())
                continue;
            std::string path = node->imageView()->getImagepath();
            if (!path.empty())
                photos.push_back(path);
        }
    }
    if (photos.empty())
        photos = m_bvc.imagesarray();
    return photos;
}

void MainWindowController::showSlide(int step)
{
    if (m_slides.empty())
        return;
    int count = int(m_slides.size());
    m_slideIndex = ((m_slideIndex + step) % count + count) % count;
    std::string path = m_slides[size_t(m_slideIndex)];
    QSize room = m_slideView->size().expandedTo(QSize(1, 1));
    // Only the slide asked for last is shown when it arrives, and none
    // once the slideshow is left or the window gone.
    int asked = ++*m_slideReads;
    std::weak_ptr<int> reads = m_slideReads;
    ThumbnailQueue::shared().add([this, reads, asked, path, room] {
        QImage picture = readSlide(path, room);
        MainThread::post([this, reads, asked, picture] {
            auto newest = reads.lock();
            if (newest && *newest == asked)
                m_slideView->transitionToImage(picture);
        });
    });
}

void MainWindowController::swithToSlideView()
{
    if (!m_isBrowsing)
        return;
    m_templateWindow->cancel();
    QPixmap before = m_containerView->grab();
    m_slideView->setAutoCyclesTransitionStyle(m_slideshowSettings.slideAutocycle());
    m_containerView->setCurrentWidget(m_slideView);
    m_slideView->setFocus();
    doWindowAnimation(before);
    m_isBrowsing = false;
    validateTaggedItems();
    m_slides = slidePhotos();
    m_slideIndex = -1;
    m_slideView->transitionToImage({});
    showSlide(1);
    // Each picture stays for the interval once its transition is over.
    double interval = std::max(0.5, m_slideshowSettings.slideInterval());
    m_slideTimer->start(SlideshowView::kDurationMs + int(interval * 1000));
}

void MainWindowController::swithToBrowseView()
{
    if (m_isBrowsing)
        return;
    m_slideTimer->stop();
    ++*m_slideReads;
    QPixmap before = m_containerView->grab();
    m_containerView->setCurrentWidget(m_browseView);
    m_host->setFocus();
    doWindowAnimation(before);
    m_isBrowsing = true;
    validateTaggedItems();
}

void MainWindowController::toggleFullScreen()
{
    if (m_window->isFullScreen())
        m_window->showNormal();
    else
        m_window->showFullScreen();
}

void MainWindowController::windowDidResize(Size contentSize)
{
    m_viewWindow->setContentSize(contentSize);
    Size difference { contentSize.width - m_oldSize.width, contentSize.height - m_oldSize.height };
    m_oldSize = contentSize;
    if (difference.width != 0 || difference.height != 0)
        m_bvc.applyResizePage(difference);
}

void MainWindowController::setTitle(const std::string& title)
{
    m_window->setWindowTitle(QString::fromStdString(title) + QStringLiteral("[*] — Montrelle"));
}

void MainWindowController::setDocumentEdited(bool edited)
{
    m_window->setWindowModified(edited);
}

void MainWindowController::showWindow()
{
    if (m_chooserFirst) {
        m_templateWindow->beginSheet(true);
        return;
    }
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
    m_host->setFocus();
    m_viewWindow->makeKeyWindow();
}

void MainWindowController::close()
{
    m_closing = true;
    m_window->close();
}

}
