#include "window/MainWindowController.h"

#include <QAction>
#include <QCloseEvent>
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

#include "editing/SuperAssetCollectionView.h"
#include "editor/PageCanvas.h"
#include "editor/TextSettingView.h"
#include "output/ExportWindowController.h"
#include "output/PageExportRoads.h"
#include "platform/archive/UserDefaults.h"
#include "platform/gui/View.h"
#include "platform/gui/Window.h"
#include "platform/qt/WindowHostWidget.h"
#include "window/BGViewController.h"
#include "window/ImageBrowserController.h"
#include "window/MainWindowDocument.h"
#include "window/SourceViewController.h"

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

private:
    MainWindowController& m_controller;
};

MainWindowController::MainWindowController(std::shared_ptr<PageCanvas> canvas)
    : m_canvas(std::move(canvas))
    , m_viewWindow(std::make_unique<Window>(kInitialSize))
    , m_container(std::make_shared<SuperAssetCollectionView>())
{
    m_viewWindow->setContentView(m_container);
    m_canvas->view().setFrame({ { 0, 0 }, kCanvasSize });

    m_window = std::make_unique<MainWindowWidget>(*this);
    m_window->setAttribute(Qt::WA_DeleteOnClose, false);
    auto* central = new QWidget(m_window.get());
    auto* row = new QHBoxLayout(central);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    m_leftPane = new QStackedWidget(central);
    // A fixed width, so the page is fitted to room that does not change
    // when the pane swaps pages.
    m_leftPane->setFixedWidth(TextSettingView::kWidth);
    row->addWidget(m_leftPane);
    m_host = new WindowHostWidget(*m_viewWindow, central);
    m_host->setFocusPolicy(Qt::StrongFocus);
    row->addWidget(m_host, 1);
    buildEditorCommands(central);
    m_window->setCentralWidget(central);
    buildLeftPane();
    m_pageinfo = new QLabel(m_window.get());
    m_window->statusBar()->addWidget(m_pageinfo);
    m_exportRoads = std::make_unique<PageExportRoads>([this] {
        return PageExportRoads::Page { m_bvc.getacv(), m_bvc.getPagesize(),
            UserDefaults::standard().integerForKey("layout") };
    });
    m_epwController = new ExportWindowController(*m_exportRoads, UserDefaults::standard(), m_window.get());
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
    // The interface is laid out at its first size before anything wakes, so
    // the page is fitted into the container it will be shown in.
    m_window->resize(static_cast<int>(kInitialSize.width), static_cast<int>(kInitialSize.height));
    activateLayouts();
    m_viewWindow->setContentSize({ double(m_host->width()), double(m_host->height()) });
    m_bvc.awakeFromNib();
    m_svc->onNotice = [this](const std::string& notice) {
        m_window->statusBar()->showMessage(QString::fromStdString(notice), 15000);
    };
    m_svc->populateOutlineContents();
}

MainWindowController::~MainWindowController()
{
    m_closing = true;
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
        m_bgvc->widget()->resize(420, 360);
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
    // The print command remembers its road, as the export sheet's does.
    QObject::connect(printItem, &QAction::triggered, m_window.get(),
        [this] { chooseExportRoad(ExportRoad::Print, *m_exportRoads, UserDefaults::standard()); });
    file->addSeparator();
    QAction* closeItem = file->addAction(QStringLiteral("&Close"));
    closeItem->setShortcut(QKeySequence::Close);
    QObject::connect(closeItem, &QAction::triggered, m_window.get(), [this] { m_window->close(); });

    QMenu* format = m_window->menuBar()->addMenu(QStringLiteral("F&ormat"));
    QAction* addText = format->addAction(QIcon::fromTheme(QStringLiteral("insert-text")), QStringLiteral("Add &Text"));
    addText->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_T));
    addText->setToolTip(QStringLiteral("Add a text item to the page"));
    QObject::connect(addText, &QAction::triggered, m_window.get(), [this] { m_bvc.addTextViewNode(); });
    QAction* backgrounds = format->addAction(QIcon::fromTheme(QStringLiteral("preferences-desktop-wallpaper")), QStringLiteral("&Background Pictures…"));
    backgrounds->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_B));
    backgrounds->setToolTip(QStringLiteral("Browse the background and mask pictures"));
    QObject::connect(backgrounds, &QAction::triggered, m_window.get(), [this] { showBackgroundPictures(); });
    QToolBar* tools = m_window->addToolBar(QStringLiteral("Tools"));
    tools->setObjectName(QStringLiteral("tools"));
    tools->setMovable(false);
    tools->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    tools->addAction(addText);
    tools->addAction(exportItem);
    tools->addAction(printItem);

    QMenu* help = m_window->menuBar()->addMenu(QStringLiteral("&Help"));
    add(help, "Online &Help", QKeySequence::HelpContents, &MainWindowDocument::goOnlinehelp);
    add(help, "Send &Feedback", {}, &MainWindowDocument::goFeedback);
    add(help, "&About Montrelle", {}, &MainWindowDocument::openAboutPanel);
}

void MainWindowController::activateLayouts()
{
    // A hidden window lays out one level per activation: the central
    // widget's row must follow for the host to have its size.
    m_window->layout()->activate();
    m_window->centralWidget()->layout()->activate();
}

void MainWindowController::buildLeftPane()
{
    // The photo sources: the outline above the thumbnail strip, in a
    // splitter the user can move.
    m_sourcesPane = new QWidget(m_leftPane);
    m_sourcesPane->setFixedWidth(TextSettingView::kWidth);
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
    m_textview = new TextSettingView(m_bvc, m_leftPane);
    m_leftPane->addWidget(m_textview);
    m_leftPane->setCurrentWidget(m_sourcesPane);
}

void MainWindowController::showControls()
{
    m_pageinfo->setText(QString::fromStdString(m_bvc.pageinfo()));
    m_leftPane->setCurrentWidget(m_bvc.isTextViewShown() ? static_cast<QWidget*>(m_textview) : m_sourcesPane);
    refreshEditorCommands();
    m_viewWindow->setNeedsDisplay();
}

Rect MainWindowController::windowFrame() const
{
    QRect g = m_window->geometry();
    return { { double(g.x()), double(g.y()) }, { double(g.width()), double(g.height()) } };
}

void MainWindowController::reSizeWindow(const Rect& frame)
{
    if (frame.size.width <= 0 || frame.size.height <= 0)
        return;
    m_window->setGeometry(static_cast<int>(frame.origin.x), static_cast<int>(frame.origin.y),
        static_cast<int>(frame.size.width), static_cast<int>(frame.size.height));
    // Until the window is shown nothing lays it out: the page is fitted into
    // the content size this frame leaves.
    if (!m_window->isVisible()) {
        activateLayouts();
        m_viewWindow->setContentSize({ double(m_host->width()), double(m_host->height()) });
    }
}

void MainWindowController::showTemplateWindow()
{
    m_bvc.applyModelItem({ 1600, 1200, 4, 5, 20 });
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
