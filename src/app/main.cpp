#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include <QApplication>
#include <QIcon>
#include <QImageReader>
#include <QMetaObject>
#include <QTimer>
#include <QUrl>

#include "app/DocumentController.h"
#include "app/FirstPaint.h"
#include "app/MyDocument.h"
#include "app/PageCanvasFactory.h"
#include "app/SettingsTrouble.h"
#include "app/URLHandOff.h"
#include "models/ThumbnailQueue.h"
#include "output/FacebookSharingDestination.h"
#include "output/FlickrSharingDestination.h"
#include "output/SharingHandOff.h"
#include "platform/gui/Dialogs.h"
#include "platform/core/Log.h"
#include "platform/core/MainThread.h"
#include "platform/core/Thread.h"
#include "platform/graphics/DecodeMemory.h"
#include "platform/archive/UserDefaultKeys.h"
#include "platform/gui/IncomingURL.h"
#include "platform/gui/ShadowPictures.h"
#include "platform/qt/EventLoopTasks.h"
#include "platform/qt/QtDialogs.h"
#include "platform/qt/WebEngineModule.h"
#include "sharing/MyFacebookWindowController.h"
#include "sharing/MyFlickrWindowController.h"
#include "window/TemplatePictures.h"

using namespace montrelle;

int main(int argc, char** argv)
{
    // The window's thread never waits for the settings file to be written.
    UserDefaults::standard().setWritesInBackground(true);
    UserDefaults::standard().set(userdefault::ISAREADYLOAD, true);

    WebEngineModule::prepareApplication();
    QApplication app(argc, argv);
    // Qt asks every image-format plugin before its own PNG reader will read
    // a PNG by name, and the style's first icons (the menu bar's, the
    // outline's folders) read PNGs: loading the plugins and their libraries
    // here, beside the window's construction, keeps that off the way to
    // the first paint.
    // Joined before the application object goes, on every way out.
    // Without a thread to give, the plugins load at their first use.
    auto imagePlugins = JoinedThread::start("image plugins", [] { (void)QImageReader::supportedImageFormats(); });
    if (!imagePlugins)
        logWarning(imagePlugins.error().message);
    // The layouts' pictures are drawn with Qt's painter on a thread of their
    // own; like the plugins, they are done before the application object
    // goes, on every way out.
    struct PicturesDone {
        ~PicturesDone() { TemplatePictures::finish(); }
    } picturesDone;
    QApplication::setApplicationName(QStringLiteral("montrelle"));
    QApplication::setApplicationDisplayName(QStringLiteral("Montrelle"));
    QGuiApplication::setDesktopFileName(QStringLiteral("montrelle"));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("montrelle")));
    // Ending the application is the documents' decision (the quit prompt),
    // not a side effect of a window closing.
    QApplication::setQuitOnLastWindowClosed(false);

    // An address of our scheme (the browser returning from a sign-in) goes
    // to the Montrelle already running, and this start ends there.
    const QStringList arguments = QApplication::arguments();
    std::vector<std::string> addresses;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        if (IncomingURL::isOwnURL(arguments[i].toStdString()))
            addresses.push_back(arguments[i].toStdString());
    }
    if (!addresses.empty() && addresses.size() == static_cast<size_t>(arguments.size() - 1)) {
        bool handed = true;
        for (const auto& address : addresses)
            handed = URLHandOff::handToRunningInstance(address) && handed;
        if (handed)
            return 0;
    }
    // The first window opens on the layouts' pictures; a start that only
    // hands an address over has ended above without them.
    TemplatePictures::prepare();
    URLHandOff handOff;
    if (auto listening = handOff.listen(); listening.isError())
        IncomingURL::setUnavailable(listening.error().message);

    MainThread::markCurrentThreadAsMain();
    runMainThreadTasksOnEventLoop(app);

    // An automated run answers the dialogs from a script instead of a user.
    if (const char* script = std::getenv("MONTRELLE_DIALOG_SCRIPT"); script && *script) {
        auto loaded = ScriptedDialogs::fromFile(script);
        if (!loaded) {
            logError(loaded.error().message);
            return 2;
        }
        Dialogs::setShared(std::make_shared<ScriptedDialogs>(loaded.releaseValue()));
    } else {
        Dialogs::setShared(std::make_shared<QtDialogs>());
    }

    // Settings that cannot be read or kept are said on screen once.
    SettingsTrouble::showOnScreen(UserDefaults::standard());

    DocumentController documents(makePageCanvas);
    documents.onTerminate = [] {
        // Not quit(): that asks every window to close once more, and each
        // would put the quit prompt up again. The documents have closed
        // their windows by now.
        QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
    };

    // What the first documents' start can leave until a window shows.
    FirstPaint::hold();

    // The sharing sheets are made once the first window has painted (or
    // when Share asks for one first): nobody needs them before.
    MyFlickrWindowController flickr(MyFlickrWindowController::Build::WhenNeeded);
    registerSharingDestination(SharingService::Flickr, std::make_shared<FlickrSharingDestination>(flickr));
    // The sign-in window's pages go before the engine that holds their
    // profile: the sheet is made after it, and so goes first. The engine's
    // library is loaded only when a sign-in page is first wanted.
    auto webEngine = std::make_shared<WebEngineModule>();
    WebPageEngine::setShared(webEngine);
    MyFacebookWindowController facebook(MyFacebookWindowController::Build::WhenNeeded);
    registerSharingDestination(SharingService::Facebook, std::make_shared<FacebookSharingDestination>(facebook));
    FirstPaint::later([&flickr, &facebook] {
        flickr.ensureWindow();
        facebook.ensureWindow();
    });
    // Files handed over by a file manager or the command line.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        std::string argument = arguments[i].toStdString();
        if (IncomingURL::isOwnURL(argument))
            continue;
        // The desktop hands files over as file: addresses (the scheme
        // handler needs the address form of the command line).
        if (argument.rfind("file:", 0) == 0)
            argument = QUrl(arguments[i]).toLocalFile().toStdString();
        documents.openDocumentWithContentsOfFile(argument);
    }
    for (const auto& address : addresses)
        IncomingURL::deliver(address);
    // A file still being read opens its window, or a new collage, once
    // read.
    if (documents.documents().empty() && !documents.isReading())
        documents.newDocument();

    int status = QApplication::exec();
    // The settings' last changes are in the file before anything ends,
    // whichever way the process goes.
    if (auto written = UserDefaults::standard().synchronize(); !written)
        logWarning("the settings are not kept: " + written.error().message);
    // The documents are saved or given up by now. A picture still being
    // decoded stops at its next row, and no other starts; a decode that
    // cannot be stopped (a whole PNG in Qt's reader, say) is not waited
    // for: a file in the folder that took minutes to decode kept the
    // process running with its window gone, holding the address socket the
    // next start's sign-in needs.
    DecodeMemory::stopAll();
    FirstPaint::release();
    // Background work ends while the application object it posts to exists.
    bool thumbnailsEnded = ThumbnailQueue::shutDownSharedWithin(std::chrono::milliseconds(500));
    ShadowPictures::shutDownShared();
    stopRunningMainThreadTasksOnEventLoop();
    registerSharingDestination(SharingService::Flickr, nullptr);
    registerSharingDestination(SharingService::Facebook, nullptr);
    WebPageEngine::setShared(nullptr);
    Dialogs::setShared(nullptr);
    if (!thumbnailsEnded) {
        // Its thread would read the image-format tables the statics' end
        // frees.
        logWarning("A picture was still being read; the application ends without waiting for it.");
        std::_Exit(status);
    }
    return status;
}
