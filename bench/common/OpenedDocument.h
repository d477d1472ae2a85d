#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>

#include <algorithm>

#include "app/DocumentController.h"
#include "app/MyDocument.h"

namespace montrelle::bench {

// Whether the document a file was opened into has its window: a large file
// is read off the event loop first, and a document whose file is refused is
// gone, so it is looked for rather than asked.
inline bool isAdopted(const DocumentController& controller, const MyDocument* document)
{
    const auto& open = controller.documents();
    return std::any_of(open.begin(), open.end(), [&](const auto& each) { return each.get() == document; });
}

// Runs the event loop until the document a file was opened into has its
// window: at once for a small file, once it is read for a large one. False
// when the file was refused or the time ran out.
inline bool waitUntilShown(const DocumentController& controller, MyDocument* document, int timeoutMilliseconds = 120000)
{
    QElapsedTimer clock;
    clock.start();
    while (document && clock.elapsed() < timeoutMilliseconds) {
        if (isAdopted(controller, document))
            return document->windowController() != nullptr;
        if (!controller.isReading())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return false;
}

// Runs the event loop until the document a file was opened into is read,
// its window made and its items all built: a large file is read off the
// event loop and its items built a slice at a time. False when the file was
// refused (the document is then gone) or the time ran out.
inline bool waitUntilOpened(const DocumentController& controller, MyDocument* document, int timeoutMilliseconds = 120000)
{
    QElapsedTimer clock;
    clock.start();
    while (document && clock.elapsed() < timeoutMilliseconds) {
        bool adopted = isAdopted(controller, document);
        if (adopted && !document->isOpening())
            return document->windowController() != nullptr;
        if (!adopted && !controller.isReading())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return false;
}

}
