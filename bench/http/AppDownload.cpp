// A download as the application runs one: the main thread set up as
// src/app/main.cpp sets it up (a QApplication, its event loop running the
// main thread's tasks), the request on the shared queue and the network
// thread, and its pieces, when discarded, handed to the main thread by a
// data block that drops them. The download benchmark times this program as
// a whole process beside curl.
//
//     download-as-app URL [FILE]
//
// Without FILE the body is discarded; with it, the body is written there.
// Exits 0 when every byte of a 200 response arrived, and prints the count
// of bytes received on its standard output.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <QApplication>
#include <QTimer>

#include "http/HttpRequest.h"
#include "platform/core/MainThread.h"
#include "platform/qt/EventLoopTasks.h"

using namespace montrelle;

int main(int argc, char** argv)
{
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: %s URL [FILE]\n", argv[0]);
        return 2;
    }
    auto address = Url::parse(argv[1]);
    if (address.isError()) {
        std::fprintf(stderr, "%s: not an address: %s\n", argv[0], argv[1]);
        return 2;
    }
    std::string file = argc == 3 ? argv[2] : "";

    QApplication app(argc, argv);
    MainThread::markCurrentThreadAsMain();
    runMainThreadTasksOnEventLoop(app);

    auto request = HttpRequest::requestWithURL(address.value());
    uint64_t received = 0;
    if (file.empty())
        request->setDataReceivedBlock([&received](const std::string& piece) { received += piece.size(); });
    else
        request->setDownloadDestinationPath(file);
    auto done = [] { QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); }); };
    request->setCompletionBlock(done);
    request->setFailedBlock(done);
    // Left at its default timeout, as the application leaves it.
    request->startAsynchronous();
    app.exec();
    stopRunningMainThreadTasksOnEventLoop();

    if (request->error()) {
        std::fprintf(stderr, "%s: %s\n", argv[0], request->error()->message.c_str());
        return 1;
    }
    if (request->responseStatusCode() != 200) {
        std::fprintf(stderr, "%s: status %d\n", argv[0], request->responseStatusCode());
        return 1;
    }
    if (!file.empty()) {
        std::error_code error;
        received = std::filesystem::file_size(file, error);
    }
    std::printf("%llu\n", static_cast<unsigned long long>(received));
    std::fflush(stdout);
    // Ended here, without the application object's teardown: Qt's font
    // database, which nothing here used, loads fontconfig's whole
    // configuration when it is destroyed only to free it again (about
    // 90 ms). The application, whose windows loaded the fonts long before
    // any download, never pays that for one.
    std::_Exit(0);
}
