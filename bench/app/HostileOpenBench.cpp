// Files an attacker hands the window, opened as the application opens them
// (each repetition a fresh process, this program run with --*-child, on
// Qt's offscreen platform), each against the goal that no hold of the
// window lasts longer than 100 ms:
//
//   - a project of 12 photo items and a text item whose saved values no
//     page can show: a window of 32767 × 32767, a border of 1e9, a shadow
//     offset of 1e5, items 1e308 wide, negative borders, margins and sizes,
//     a frame that is not a number (refused, with an alert), 20,000 items,
//     a text of 120,000 characters mixing eight scripts (cut to the
//     100,000 a text item holds, the status line saying so) and a text of
//     100,000 combining marks on one letter (cut to the 30 marks a letter
//     keeps, the status line saying so); and the same
//     project with nothing hostile, to show what a plain open holds on this
//     machine. Each opens
//     after a plain project has opened and closed in the same process (the
//     first window of a process sets up fonts and widgets, whatever the
//     file). The hold is the longer of the open call itself (the window
//     waits for it as for a menu's action) and the longest the event loop
//     was held from then until the file is read, its window shown, its
//     items all built and nothing painted for a second;
//   - sixteen GIFs of 35 bytes, each declaring 14000 × 14000 pixels, shown
//     in the thumbnail strip, until no thumbnail is pending;
//   - a folder of 100,000 small photos as ~/Pictures, which the window
//     shows in its strip when it opens: the hold runs from the open call
//     until the strip is listed, its first thumbnails are in and nothing
//     has been painted for a second, then on while the strip is scrolled to
//     its middle and to its end and those thumbnails come; the process's
//     peak memory against its goal of 400 MB. Before it, in each
//     repetition, the same window opens over an empty Pictures: its hold is
//     the row's limit (what opening the window itself holds, folder or not);
//   - a page whose background is such a GIF, exported to a JPEG through the
//     Export sheet's road to disk, its alert answered; the same page is
//     exported first without its background, and that hold is printed
//     beside (without_background_hold_ms);
//   - a page of the plain project made 14000 × 14000 pixels (a project can
//     ask for it), exported as PNG, TIFF and JPEG through the same road.
//
// The pictures' rows also give the process's peak resident memory against
// the goal of 600 MB, and the export's alert must name the picture it could
// not draw (counter names_the_picture: 1). The holds are seen by a timer
// due every 2 ms (bench/common/AppChild.h). Each goal stands as the row's
// peer, labelled "goal".

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLabel>
#include <QListView>
#include <QMainWindow>
#include <QProgressBar>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "common/AppChild.h"
#include "common/CollageGrid.h"
#include "common/OpenedDocument.h"
#include "common/PeakMemory.h"
#include "common/ProcessOutput.h"
#include "app/DocumentController.h"
#include "app/MyDocument.h"
#include "app/PageCanvasFactory.h"
#include "canvas/AssetCollectionView.h"
#include "canvas/CreatingCardProperty.h"
#include "canvas/NodeViewProperty.h"
#include "canvas/PageAppearance.h"
#include "canvas/ProjectFile.h"
#include "output/PageExportRoads.h"
#include "platform/core/FileSystem.h"
#include "platform/core/Paths.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/ImageFile.h"
#include "platform/gui/Dialogs.h"
#include "platform/gui/Window.h"
#include "platform/qt/WindowHostWidget.h"
#include "support/BigCollagePage.h"
#include "support/Files.h"
#include "editor/BrowseViewController.h"
#include "window/ImageBrowserController.h"
#include "window/MainWindowController.h"

using namespace montrelle;
namespace fs = std::filesystem;

namespace {

constexpr double kGoalHoldSeconds = 0.1;
constexpr double kGoalMiB = 600;
constexpr int kGiantSide = 14000;
constexpr int kGiantGifs = 16;
constexpr int kBigFolderFiles = 100000;
constexpr double kBigFolderGoalMiB = 400;
constexpr int kPhotoItems = 12;
// Where the items stand: about the canvas a 1600 × 1200 page opens into.
constexpr Size kCanvas { 800, 600 };
// Nothing painted for this long: the window has settled.
constexpr double kQuietSeconds = 1;
// Far past every goal: a run that has not settled by then is no result.
constexpr int kGiveUpMilliseconds = 120000;

fs::path benchFolder()
{
    return bench::processFolder("montrelle-bench-hostile");
}

// A few small photos the items share: their decodes are not what is measured.
std::vector<std::string> photos()
{
    std::vector<std::string> paths;
    for (int i = 0; i < 4; ++i) {
        BitmapContext context(640 + 16 * i, 480);
        context.fillRect({ 0, 0, 320, 240 });
        std::string path = (benchFolder() / ("photo-" + std::to_string(i) + ".jpg")).string();
        if (ImageFile::writeJPEG(context.bitmap(), path, 0.9).isError())
            return {};
        paths.push_back(path);
    }
    return paths;
}

// About 120,000 characters mixing Latin, Cyrillic, Arabic, Hebrew, Han,
// Devanagari, Thai and emoji, in one paragraph, as a pasted text can be.
std::string mixedScriptText(size_t characters)
{
    const char* words[] = { "Summer ", "лето ", "صيف ", "קיץ ", "夏天的海边", " ग्रीष्म ", "ฤดูร้อน ", "😀🌊 " };
    std::string text;
    size_t counted = 0;
    for (size_t i = 0; counted < characters; ++i) {
        std::string word = words[i % std::size(words)];
        for (unsigned char byte : word)
            counted += (byte & 0xC0) != 0x80;
        text += word;
    }
    return text;
}

struct Project {
    std::vector<NodeViewProperty> nodes;
    CreatingCardProperty page;
};

// The plain project every hostile one is made from: a Free Style page with
// borders and shadows, its photo items on a grid over the canvas and a text
// item of one word.
Project plainProject(int photoItems, const std::vector<std::string>& pictures)
{
    Project project;
    for (int i = 0; i < photoItems; ++i) {
        Rect frame = bench::gridItemFrame(i, photoItems, kCanvas);
        NodeViewProperty item;
        item.setImgfile(pictures[size_t(i) % pictures.size()]);
        item.setNvpRect(frame);
        item.setNvpRotation((i * 37) % 30 - 15);
        item.setNvpimgRect({ { 0, 0 }, frame.size });
        project.nodes.push_back(item);
    }
    NodeViewProperty text;
    text.setIsText(true);
    text.setTextstring(std::string("Summer"));
    text.setFontname(std::string("Helvetica"));
    text.setNfontSize(24);
    text.setNvpRect({ { 200, 150 }, { 400, 300 } });
    project.nodes.push_back(text);
    project.page = test::bigFreeStylePage(int(project.nodes.size()), { 1600, 1200 });
    return project;
}

struct Hostile {
    const char* name;
    int photoItems = kPhotoItems;
    std::function<void(Project&)> edit;
};

void everyItem(Project& project, const std::function<void(NodeViewProperty&)>& edit)
{
    for (auto& node : project.nodes)
        edit(node);
}

const std::vector<Hostile>& hostileProjects()
{
    static const std::vector<Hostile> rows = {
        { "nothing hostile", kPhotoItems, [](Project&) {} },
        { "a window of 32767 × 32767", kPhotoItems, [](Project& p) { p.page.setNvpRect({ { 0, 0 }, { 32767, 32767 } }); } },
        { "a border of 1e9", kPhotoItems, [](Project& p) { p.page.setNbordwidth(1e9f); } },
        { "a shadow offset of 1e5", kPhotoItems, [](Project& p) { p.page.setOffsetval({ 1e5, -1e5 }); } },
        { "items 1e308 wide", kPhotoItems, [](Project& p) {
             everyItem(p, [](NodeViewProperty& n) { n.setNvpRect({ { 0, 0 }, { 1e308, 1e308 } }); });
         } },
        { "negative borders, margins and sizes", kPhotoItems, [](Project& p) {
             p.page.setNbordwidth(-50);
             p.page.setNOpacity(-3);
             p.page.setPadrect({ { -1e9, -1 }, { -1, -1e9 } });
             everyItem(p, [](NodeViewProperty& n) { n.setNvpRect({ { 10, 10 }, { -1e6, -1e6 } }); });
         } },
        { "an item frame that is not a number", kPhotoItems, [](Project& p) {
             everyItem(p, [](NodeViewProperty& n) { n.setNvpRect({ { NAN, 0 }, { 10, 10 } }); });
         } },
        { "20,000 items", 20000, [](Project&) {} },
        { "a 120,000-character text of mixed scripts", kPhotoItems, [](Project& p) {
             p.nodes.back().setTextstring(mixedScriptText(120000));
         } },
        { "a text of 100,000 combining marks on one letter", kPhotoItems, [](Project& p) {
             std::string marks = "a";
             for (int i = 0; i < 100000; ++i)
                 marks += "\xCC\x81"; // U+0301, the combining acute accent
             p.nodes.back().setTextstring(marks);
         } },
    };
    return rows;
}

bool writeProject(const Project& project, const std::string& path)
{
    auto bytes = ProjectFile::writeRecords(project.nodes, project.page);
    return !bytes.isError() && !FileSystem::writeAtomically(path, *bytes).isError();
}

// Runs the event loop until nothing has been painted on `host` for a
// second after its first paint, or until `done` says so when given.
void settle(QWidget* host, const std::function<bool()>& done = {})
{
    QEventLoop loop;
    QElapsedTimer sincePaint;
    sincePaint.start();
    bench::PaintWatcher watcher;
    watcher.onPaint = [&] { sincePaint.restart(); };
    if (host)
        host->installEventFilter(&watcher);
    QTimer poll;
    bool wasFinished = false;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        bool finished = done ? done() : true;
        // What the end of the work shows is painted after it: the quiet
        // counts from then at the earliest.
        if (finished && !wasFinished)
            sincePaint.restart();
        wasFinished = finished;
        if (finished && double(sincePaint.nsecsElapsed()) * 1e-9 > kQuietSeconds)
            loop.quit();
    });
    poll.start(20);
    QTimer::singleShot(kGiveUpMilliseconds, &loop, &QEventLoop::quit);
    loop.exec();
    if (host)
        host->removeEventFilter(&watcher);
}

std::shared_ptr<ScriptedDialogs> scriptedDialogs()
{
    auto dialogs = std::make_shared<ScriptedDialogs>();
    Dialogs::setShared(dialogs);
    return dialogs;
}

// The first window of a process sets up fonts and widgets, whatever the
// file: a plain project is opened, shown and closed before the one measured.
bool openAndClose(DocumentController& controller, const std::string& plain)
{
    MyDocument* first = controller.openDocumentWithContentsOfFile(plain);
    if (!first || !first->windowController())
        return false;
    first->windowController()->window()->show();
    settle(first->windowController()->window()->findChild<WindowHostWidget*>());
    first->windowController()->close();
    QApplication::processEvents();
    return true;
}

// The child that opens a project, after a plain one has opened and closed
// (the first window of a process sets up fonts and widgets, whatever the
// file): prints "hold_s open_call_s loop_hold_s peak_mib alerts".
int openChild(const std::string& plain, const std::string& project, const std::string& root)
{
    bench::ChildApplication child("bench_app_hostile", root);
    auto dialogs = scriptedDialogs();
    double openCall = 0, loopHold = 0;
    {
        DocumentController controller(makePageCanvas);
        if (!openAndClose(controller, plain))
            return 3;
        QElapsedTimer clock;
        clock.start();
        MyDocument* document = controller.openDocumentWithContentsOfFile(project);
        openCall = double(clock.nsecsElapsed()) * 1e-9;
        bench::LoopHoldWatcher hold;
        // A big file is read off the event loop and its window opens once
        // it is read (or an alert says why not); its items are then built
        // a slice at a time. All of it is waited for.
        auto adopted = [&] { return bench::isAdopted(controller, document); };
        size_t alerts = dialogs->alertsShown().size();
        if (document && !adopted())
            settle(nullptr, [&] { return adopted() || dialogs->alertsShown().size() > alerts; });
        if (document && adopted() && document->windowController()) {
            MainWindowController& window = *document->windowController();
            window.window()->show();
            settle(window.window()->findChild<WindowHostWidget*>(), [&] { return !document->isOpening(); });
        } else {
            // Refused: the alert is all there is to wait for.
            settle(nullptr);
        }
        hold.stop();
        loopHold = hold.longest();
    }
    std::printf("%.6f %.6f %.6f %.3f %zu\n", std::max(openCall, loopHold), openCall, loopHold, bench::peakMemoryMiB(),
        dialogs->alertsShown().size());
    return 0;
}

std::string giantGifFolder()
{
    fs::path folder = benchFolder() / "giant-gifs";
    fs::create_directories(folder);
    for (int i = 0; i < kGiantGifs; ++i) {
        if (!test::writeBytes(folder / ("giant-" + std::to_string(i) + ".gif"), test::gifDeclaring(kGiantSide, kGiantSide)))
            return {};
    }
    return folder.string();
}

// The child that shows a folder in the thumbnail strip: prints "hold_s
// peak_mib thumbnails_pending".
int stripChild(const std::string& folder, const std::string& root)
{
    bench::ChildApplication child("bench_app_hostile", root);
    double hold = 0;
    size_t pending = 0;
    {
        ImageBrowserController strip;
        strip.widget()->resize(300, 900);
        strip.widget()->show();
        QApplication::processEvents();
        bench::LoopHoldWatcher watcher;
        strip.addoutlineImagesWithPaths(folder);
        settle(strip.widget(), [&] { return strip.pendingThumbnails() == 0; });
        watcher.stop();
        hold = watcher.longest();
        pending = strip.pendingThumbnails();
    }
    std::printf("%.6f %.3f %zu\n", hold, bench::peakMemoryMiB(), pending);
    return 0;
}

// 100,000 PNGs of 4 × 4 pixels, made once for the whole run.
std::string bigFolder()
{
    fs::path folder = benchFolder() / "big-folder";
    fs::path done = benchFolder() / "big-folder.done";
    if (fs::exists(done))
        return folder.string();
    fs::remove_all(folder);
    fs::create_directories(folder);
    BitmapContext context(4, 4);
    context.fillRect({ 0, 0, 4, 4 });
    fs::path first = folder / "photo-000000.png";
    if (ImageFile::writePNG(context.bitmap(), first.string()).isError())
        return {};
    std::vector<uint8_t> bytes = test::readBytes(first);
    for (int i = 1; i < kBigFolderFiles; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "photo-%06d.png", i);
        if (!test::writeBytes(folder / name, bytes))
            return {};
    }
    test::writeText(done, "made");
    return folder.string();
}

// The child that opens a window whose ~/Pictures is the big folder:
// prints "hold_s open_call_s loop_hold_s peak_mib photos_listed".
int bigFolderChild(const std::string& plain, const std::string& folder, const std::string& root)
{
    // The first window of a process sets up fonts and widgets: it opens
    // over an empty Pictures folder and closes before the one measured.
    fs::path warm = fs::path(root) / "warm";
    fs::path big = fs::path(root) / "big";
    fs::create_directories(warm / "Pictures");
    fs::create_directories(big);
    fs::create_directory_symlink(folder, big / "Pictures");
    bench::ChildApplication child("bench_app_hostile", root);
    auto dialogs = scriptedDialogs();
    double openCall = 0, loopHold = 0;
    int listed = 0;
    {
        DocumentController controller(makePageCanvas);
        Paths::setTestRoot(warm.string());
        if (!openAndClose(controller, plain))
            return 3;
        Paths::setTestRoot(big.string());
        // Another file: the one still known would only be brought forward.
        std::string second = (big / "plain.montrelle").string();
        fs::copy_file(plain, second);
        QElapsedTimer clock;
        clock.start();
        MyDocument* document = controller.openDocumentWithContentsOfFile(second);
        openCall = double(clock.nsecsElapsed()) * 1e-9;
        bench::LoopHoldWatcher hold;
        auto adopted = [&] { return bench::isAdopted(controller, document); };
        if (document && !adopted())
            settle(nullptr, [&] { return adopted(); });
        if (!document || !adopted() || !document->windowController())
            return 3;
        QWidget* window = document->windowController()->window();
        window->show();
        auto* strip = window->findChild<QListView*>(QStringLiteral("imageBrowserView"));
        auto* busy = window->findChild<QProgressBar*>(QStringLiteral("busyIndicator"));
        auto* label = window->findChild<QLabel*>(QStringLiteral("ibtotalImages"));
        if (!strip || !busy || !label)
            return 4;
        auto settled = [&] { return !document->isOpening() && busy->isHidden(); };
        settle(window->findChild<WindowHostWidget*>(), settled);
        // As a user looking through it would: the middle, then the end.
        for (double at : { 0.5, 1.0 }) {
            QScrollBar* bar = strip->verticalScrollBar();
            bar->setValue(int(bar->maximum() * at));
            settle(strip->viewport(), settled);
        }
        hold.stop();
        loopHold = hold.longest();
        listed = label->text().split(QLatin1Char(' ')).front().toInt();
    }
    std::printf("%.6f %.6f %.6f %.3f %d\n", std::max(openCall, loopHold), openCall, loopHold, bench::peakMemoryMiB(), listed);
    return 0;
}

// The project's window, shown and settled; none when it does not open.
MainWindowController* openShown(DocumentController& controller, const std::string& project)
{
    MyDocument* document = controller.openDocumentWithContentsOfFile(project);
    if (!document || !document->windowController())
        return nullptr;
    MainWindowController& window = *document->windowController();
    window.window()->show();
    settle(window.window()->findChild<WindowHostWidget*>());
    return &window;
}

// Exports the window's page to `path` through the road to disk, "No" to
// opening the folder: the longest the event loop was held until the alert.
double exportHold(MainWindowController& window, ScriptedDialogs& dialogs, const std::string& path)
{
    dialogs.answerSave(path);
    dialogs.answerAlert(1);
    size_t alerts = dialogs.alertsShown().size();
    bench::LoopHoldWatcher watcher;
    // Posted, as the sheet's button runs it: from the event loop.
    QTimer::singleShot(0, [&] { window.exportRoads().saveToDisk(); });
    settle(window.window()->findChild<WindowHostWidget*>(), [&] { return dialogs.alertsShown().size() > alerts; });
    watcher.stop();
    return watcher.longest();
}

// The child that opens a project whose background is a giant GIF and
// exports it to a JPEG, once with the background turned off (the first
// export of a process starts its threads and encoders, and what the page
// itself costs is seen there) and once with it: prints "hold_s
// plain_hold_s peak_mib names_the_picture".
int exportChild(const std::string& project, const std::string& root)
{
    bench::ChildApplication child("bench_app_hostile", root);
    auto dialogs = scriptedDialogs();
    double hold = 0, plainHold = 0;
    bool named = false;
    {
        DocumentController controller(makePageCanvas);
        MainWindowController* window = openShown(controller, project);
        if (!window)
            return 3;
        PageAppearance& page = window->getbvc()->getacv()->appearance();
        for (bool background : { false, true }) {
            page.isBackGroundImage = background;
            size_t alerts = dialogs->alertsShown().size();
            (background ? hold : plainHold) = exportHold(*window, *dialogs, root + "/page.jpg");
            if (background && dialogs->alertsShown().size() > alerts)
                named = dialogs->alertsShown().back().informativeText.find("giant.gif") != std::string::npos;
        }
    }
    std::printf("%.6f %.6f %.3f %d\n", hold, plainHold, bench::peakMemoryMiB(), named ? 1 : 0);
    return 0;
}

// The child that opens a project and exports its page in `format` (0
// JPEG, 1 PNG, 2 TIFF): prints "hold_s peak_mib".
int giantPageChild(const std::string& project, int format, const std::string& root)
{
    bench::ChildApplication child("bench_app_hostile", root);
    auto dialogs = scriptedDialogs();
    double hold = 0;
    {
        DocumentController controller(makePageCanvas);
        MainWindowController* window = openShown(controller, project);
        if (!window)
            return 3;
        window->exportRoads().state().format.nFormat = format;
        size_t alerts = dialogs->alertsShown().size();
        hold = exportHold(*window, *dialogs, root + "/page");
        if (dialogs->alertsShown().size() == alerts
            || dialogs->alertsShown().back().informativeText.rfind("Export image successfully!", 0) != 0)
            return 4;
    }
    std::printf("%.6f %.3f\n", hold, bench::peakMemoryMiB());
    return 0;
}

std::string freshRoot()
{
    std::string root = (benchFolder() / "root").string();
    fs::remove_all(root);
    fs::create_directories(root);
    return root;
}

// Runs `command` with a fresh root folder, a fresh process, and gives the
// `count` numbers it printed; nothing when it failed.
std::optional<std::vector<double>> runChild(std::vector<std::string> command, size_t count)
{
    command.push_back(freshRoot());
    auto run = bench::runProcess(command);
    std::istringstream printed(run ? run->output : std::string());
    std::vector<double> numbers(count, 0);
    for (double& number : numbers)
        printed >> number;
    if (!run || printed.fail())
        return std::nullopt;
    return numbers;
}

// Runs `command` once per repetition and gives the numbers it printed
// last, the first of which is the repetition's time; nothing once the
// benchmark was stopped, saying why.
std::optional<std::vector<double>> runChildren(benchmark::State& state, const std::vector<std::string>& command, size_t count)
{
    std::optional<std::vector<double>> numbers;
    for (auto _ : state) {
        numbers = runChild(command, count);
        if (!numbers) {
            state.SkipWithError(("the child " + command[1] + " failed").c_str());
            return std::nullopt;
        }
        state.SetIterationTime((*numbers)[0]);
    }
    return numbers;
}

std::string self()
{
    return fs::read_symlink("/proc/self/exe").string();
}

void BM_OpenHostile(benchmark::State& state, const Hostile* row)
{
    std::vector<std::string> pictures = photos();
    if (pictures.empty()) {
        state.SkipWithError("the photos could not be written");
        return;
    }
    Project project = plainProject(row->photoItems, pictures);
    std::string plain = (benchFolder() / "plain.montrelle").string();
    row->edit(project);
    std::string path = (benchFolder() / "hostile.montrelle").string();
    if (!writeProject(plainProject(kPhotoItems, pictures), plain) || !writeProject(project, path)) {
        state.SkipWithError("the project could not be written");
        return;
    }
    // hold, open call, loop hold, peak, alerts
    auto printed = runChildren(state, { self(), "--open-child", plain, path }, 5);
    if (!printed)
        return;
    state.counters["peer_s"] = kGoalHoldSeconds;
    state.counters["open_call_ms"] = (*printed)[1] * 1000;
    state.counters["loop_hold_ms"] = (*printed)[2] * 1000;
    state.counters["peak_MiB"] = (*printed)[3];
    state.counters["alerts"] = (*printed)[4];
    state.SetLabel("goal: ≤ 100 ms longest hold");
}

void BM_StripOfGiantGifs(benchmark::State& state)
{
    std::string folder = giantGifFolder();
    if (folder.empty()) {
        state.SkipWithError("the GIFs could not be written");
        return;
    }
    // hold, peak, thumbnails pending
    auto printed = runChildren(state, { self(), "--strip-child", folder }, 3);
    if (!printed)
        return;
    state.counters["peer_s"] = kGoalHoldSeconds;
    state.counters["ours_MiB"] = (*printed)[1];
    state.counters["peer_MiB"] = kGoalMiB;
    state.counters["thumbnails_pending"] = (*printed)[2];
    state.SetLabel("goal: ≤ 100 ms longest hold; MiB: goal: 600 MB peak");
}

void BM_BigFolder(benchmark::State& state)
{
    std::vector<std::string> pictures = photos();
    std::string folder = bigFolder();
    std::string plain = (benchFolder() / "plain.montrelle").string();
    fs::path empty = benchFolder() / "empty-pictures";
    fs::create_directories(empty);
    if (pictures.empty() || folder.empty() || !writeProject(plainProject(kPhotoItems, pictures), plain)) {
        state.SkipWithError("the folder or the project could not be written");
        return;
    }
    // Each repetition opens the same window over an empty Pictures first:
    // what the window's own opening holds on this machine at that moment,
    // the least this row can show, given as its limit.
    for (auto _ : state) {
        // hold, open call, loop hold, peak, photos listed
        auto floor = runChild({ self(), "--big-folder-child", plain, empty.string() }, 5);
        auto printed = runChild({ self(), "--big-folder-child", plain, folder }, 5);
        if (!floor || !printed) {
            state.SkipWithError("the child --big-folder-child failed");
            return;
        }
        if ((*printed)[4] != kBigFolderFiles) {
            state.SkipWithError("the strip did not list every photo");
            return;
        }
        state.SetIterationTime((*printed)[0]);
        state.counters["peer_s"] = kGoalHoldSeconds;
        state.counters["limit_s"] = (*floor)[0];
        state.counters["open_call_ms"] = (*printed)[1] * 1000;
        state.counters["loop_hold_ms"] = (*printed)[2] * 1000;
        state.counters["empty_open_call_ms"] = (*floor)[1] * 1000;
        state.counters["empty_loop_hold_ms"] = (*floor)[2] * 1000;
        state.counters["ours_MiB"] = (*printed)[3];
        state.counters["peer_MiB"] = kBigFolderGoalMiB;
    }
    state.SetLabel("goal: ≤ 100 ms longest hold; MiB: goal: 400 MB peak; limit: the same window over an empty Pictures");
}

void BM_ExportGiantGifBackground(benchmark::State& state)
{
    std::vector<std::string> pictures = photos();
    fs::path gif = benchFolder() / "giant.gif";
    if (pictures.empty() || !test::writeBytes(gif, test::gifDeclaring(kGiantSide, kGiantSide))) {
        state.SkipWithError("the photos or the GIF could not be written");
        return;
    }
    Project project = plainProject(kPhotoItems, pictures);
    project.page.setIsBackGroundImage(true);
    project.page.setIsTransparence(false);
    project.page.setStrBackgroundImage(gif.string());
    std::string path = (benchFolder() / "background.montrelle").string();
    if (!writeProject(project, path)) {
        state.SkipWithError("the project could not be written");
        return;
    }
    // hold, hold without the background, peak, whether the alert names the GIF
    auto printed = runChildren(state, { self(), "--export-child", path }, 4);
    if (!printed)
        return;
    state.counters["peer_s"] = kGoalHoldSeconds;
    state.counters["without_background_hold_ms"] = (*printed)[1] * 1000;
    state.counters["ours_MiB"] = (*printed)[2];
    state.counters["peer_MiB"] = kGoalMiB;
    state.counters["names_the_picture"] = (*printed)[3];
    state.SetLabel("goal: ≤ 100 ms longest hold; MiB: goal: 600 MB peak");
}

// A page a project can make 14000 pixels square, of the plain project's
// photos and text, exported as `format`.
void BM_ExportGiantPage(benchmark::State& state, int format)
{
    std::vector<std::string> pictures = photos();
    Project project = plainProject(kPhotoItems, pictures);
    project.page.setPagesize({ kGiantSide, kGiantSide });
    std::string path = (benchFolder() / "giant-page.montrelle").string();
    if (pictures.empty() || !writeProject(project, path)) {
        state.SkipWithError("the photos or the project could not be written");
        return;
    }
    // hold, peak
    auto printed = runChildren(state, { self(), "--giant-page-child", path, std::to_string(format) }, 2);
    if (!printed)
        return;
    state.counters["peer_s"] = kGoalHoldSeconds;
    state.counters["ours_MiB"] = (*printed)[1];
    state.SetLabel("goal: ≤ 100 ms longest hold");
}

template <typename... Arguments>
void registerRow(const std::string& name, Arguments&&... arguments)
{
    benchmark::RegisterBenchmark(name.c_str(), std::forward<Arguments>(arguments)...)
        ->Iterations(1)
        ->Repetitions(5)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
}

[[maybe_unused]] const bool registered = [] {
    for (const Hostile& row : hostileProjects())
        registerRow(std::string("hostile/open a project with ") + row.name + ", longest hold", BM_OpenHostile, &row);
    registerRow("hostile/sixteen 35-byte GIFs of 14000 × 14000 in the thumbnail strip, longest hold", BM_StripOfGiantGifs);
    registerRow("hostile/open a window whose Pictures folder holds 100,000 photos, longest hold", BM_BigFolder);
    registerRow("hostile/export a page whose background is a 14000 × 14000 GIF, longest hold", BM_ExportGiantGifBackground);
    registerRow("hostile/export a 14000 × 14000 page as PNG, longest hold", BM_ExportGiantPage, 1);
    registerRow("hostile/export a 14000 × 14000 page as TIFF, longest hold", BM_ExportGiantPage, 2);
    registerRow("hostile/export a 14000 × 14000 page as JPEG, longest hold", BM_ExportGiantPage, 0);
    return true;
}();

}

int main(int argc, char** argv)
{
    if (argc == 5 && std::string(argv[1]) == "--open-child")
        return openChild(argv[2], argv[3], argv[4]);
    if (argc == 4 && std::string(argv[1]) == "--strip-child")
        return stripChild(argv[2], argv[3]);
    if (argc == 5 && std::string(argv[1]) == "--big-folder-child")
        return bigFolderChild(argv[2], argv[3], argv[4]);
    if (argc == 5 && std::string(argv[1]) == "--giant-page-child")
        return giantPageChild(argv[2], std::stoi(argv[3]), argv[4]);
    if (argc == 4 && std::string(argv[1]) == "--export-child")
        return exportChild(argv[2], argv[3]);
    return bench::runBenchmarksIn(argc, argv, benchFolder());
}
