#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/AliveToken.h"
#include "platform/core/Error.h"
#include "platform/graphics/Geometry.h"

namespace montrelle {

class MyDocument;
class AssetCollectionView;

// The application's documents: makes them, opens project files into them,
// and keeps them while their windows are open.
class DocumentController {
public:
    using CanvasFactory = std::function<std::shared_ptr<AssetCollectionView>()>;

    explicit DocumentController(CanvasFactory makeCanvas);
    ~DocumentController();

    // Called when a document's window asks the application to end.
    std::function<void()> onTerminate;

    MyDocument& newDocument();
    // Opens a project file in a window of its own. A file that cannot be
    // read or is damaged is refused with an alert and no window opens; a
    // file already open brings its window to the front.
    //
    // A file larger than kReadAtOnce is read on a thread of its own: the
    // document is returned at once, without a window (isOpening() holds),
    // and its window opens once the file is read, or the alert says why it
    // could not be, the document then gone.
    MyDocument* openDocumentWithContentsOfFile(const std::string& path);
    // Read in well under a frame's time: such a file opens whole before
    // the call returns, and a damaged one is refused before any window
    // shows.
    static constexpr uintmax_t kReadAtOnce = 256 * 1024;
    // Asks for project files and opens each in a window of its own.
    void openDocument();

    // Offers each document with unsaved changes whose window is open for
    // saving, once each; false as soon as the user cancels.
    bool reviewUnsavedDocuments();
    // Closes every window without asking again, then ends the application
    // through onTerminate.
    void terminate();
    bool isTerminating() const { return m_terminating; }

    const std::vector<std::unique_ptr<MyDocument>>& documents() const { return m_documents; }
    // The documents whose windows, or first choosers, are open, in the
    // order they opened.
    std::vector<MyDocument*> openDocuments() const;
    // Files still being read, whose windows are still to come.
    bool isReading() const { return !m_reading.empty(); }

    // Where a window with the given frame opens beside the open windows
    // (frames with the origin at the screen's top left, the last opened
    // last). A new window, which has no place yet, goes one step down and
    // right of the last one; a restored window stays where it was saved
    // unless its top-left corner lies on an open window's. Either way it
    // then steps on past every corner it would cover, back to the screen's
    // top left when a step would leave the screen.
    static Rect cascadedFrame(Rect frame, bool placed, const std::vector<Rect>& openFrames, const Rect& screen);
    static constexpr double kCascadeStep = 28;

private:
    MyDocument& adopt(std::unique_ptr<MyDocument> document);
    MyDocument* openDocument(const std::string& path, bool replacesUnstarted);
    MyDocument* readInBackground(std::unique_ptr<MyDocument> document, const std::string& path, bool replacesUnstarted);
    void alertUnopened(const std::string& path, const Error& error);
    void discardUnstartedDocuments();
    // A document whose window has closed on its own, the others staying.
    void forget(const MyDocument* closing);
    int freeUntitledNumber() const;

    CanvasFactory m_makeCanvas;
    std::vector<std::unique_ptr<MyDocument>> m_documents;
    // Documents whose files are being read; each joins m_documents with its
    // window once read.
    std::vector<std::unique_ptr<MyDocument>> m_reading;
    bool m_terminating = false;
    // Held weakly by work posted for later, which finds the controller gone.
    AliveToken<DocumentController> m_self;
};

}
