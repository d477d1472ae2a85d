#include <cstdlib>
#include <string>

#include <QApplication>
#include <QIcon>
#include <QMetaObject>
#include <QTimer>

#include "app/DocumentController.h"
#include "app/MyDocument.h"
#include "app/PageCanvasFactory.h"
#include "models/ThumbnailQueue.h"
#include "platform/gui/Dialogs.h"
#include "platform/core/Log.h"
#include "platform/core/MainThread.h"
#include "platform/archive/UserDefaults.h"
#include "platform/qt/QtDialogs.h"

using namespace montrelle;

int main(int argc, char** argv)
{
    UserDefaults::standard().setBool(true, ISAREADYLOAD);

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("montrelle"));
    QApplication::setApplicationDisplayName(QStringLiteral("Montrelle"));
    QGuiApplication::setDesktopFileName(QStringLiteral("montrelle"));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("montrelle")));
    // Ending the application is the documents' decision (the quit prompt),
    // not a side effect of a window closing.
    QApplication::setQuitOnLastWindowClosed(false);

    MainThread::markCurrentThreadAsMain();
    MainThread::setDispatcher([&app](MainThread::Task task) {
        QMetaObject::invokeMethod(&app, std::move(task), Qt::QueuedConnection);
    });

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

    DocumentController documents(makePageCanvas);
    documents.onTerminate = [] {
        QTimer::singleShot(0, qApp, &QApplication::quit);
    };

    // Files handed over by a file manager or the command line.
    const QStringList arguments = QApplication::arguments();
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        std::string argument = arguments[i].toStdString();
        if (argument.rfind("montrelle:", 0) == 0) {
            logInfo("ignoring the address " + argument);
            continue;
        }
        documents.openDocumentWithContentsOfFile(argument);
    }
    if (documents.documents().empty())
        documents.newDocument();

    int status = QApplication::exec();
    // Background work ends while the application object it posts to exists.
    ThumbnailQueue::shutDownShared();
    MainThread::setDispatcher({});
    Dialogs::setShared(nullptr);
    return status;
}
