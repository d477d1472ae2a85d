#pragma once

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "DesktopSession.h"
#include "ScreenGrab.h"
#include "canvas/NodeViewProperty.h"
#include "canvas/ProjectFile.h"
#include "platform/graphics/Bitmap.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/ImageFile.h"

namespace montrelle {

using namespace std::chrono_literals;

inline std::vector<uint8_t> readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

inline void writeFile(const std::filesystem::path& path, std::span<const uint8_t> bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline ino_t inodeOf(const std::filesystem::path& path)
{
    struct stat info { };
    return ::stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

// The page of a "Classic" collage of 4 × 5 slots on 1600 × 1200 pixels,
// saved with its window at (40, 30), 900 × 700.
inline CreatingCardProperty classicPage()
{
    CreatingCardProperty page;
    page.setNvpRect({ { 40, 30 }, { 900, 700 } });
    page.setPagesize({ 1600, 1200 });
    page.setNtype(3);
    page.setNrow(4);
    page.setNcol(5);
    page.setNtotal(0);
    return page;
}

// Writes the collage to path; what reading it back gives, as the file's own
// account of every record.
inline ErrorOr<ProjectFile::Records> writeProject(const std::filesystem::path& path, const std::vector<NodeViewProperty>& nodes,
    const CreatingCardProperty& page)
{
    auto bytes = MONTRELLE_TRY(ProjectFile::writeRecords(nodes, page));
    writeFile(path, bytes);
    return ProjectFile::readRecords(bytes);
}

// Six photos of 400 x 300 pixels, each one plain colour of kSixColours, as
// p0.png … p5.png in the folder (made if needed); false when one could not
// be written.
inline const Color kSixColours[] = { Color::rgb(0.9, 0.1, 0.1), Color::rgb(0.1, 0.8, 0.2), Color::rgb(0.15, 0.25, 0.85),
    Color::rgb(0.95, 0.85, 0.15), Color::rgb(0.85, 0.15, 0.85), Color::rgb(0.15, 0.85, 0.9) };
inline bool writeSixColouredPhotos(const std::filesystem::path& folder)
{
    std::filesystem::create_directories(folder);
    int n = 0;
    for (const Color& colour : kSixColours) {
        BitmapContext context(400, 300);
        context.setFillColor(colour);
        context.fillRect({ 0, 0, 400, 300 });
        if (ImageFile::writePNG(context.bitmap(), (folder / ("p" + std::to_string(n++) + ".png")).string()).isError())
            return false;
    }
    return true;
}

// Where the page's room begins in a shot of the document window: the left
// pane at the width it opens with, the divider beside it and the window's
// edge.
inline constexpr int kPane = 200 + 4 + 2;

// The most a Quit may take from its key press to the process's end.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The application is built with the same sanitizer, and there the time
// is the machine's, not the quit's: the kernel's teardown of the
// sanitizer's memory (the shadow, the freed blocks it keeps back, the
// whole PNG) took 0.1 s on idle cores and 1.3 s beside six busy loops,
// and Quit as a whole 3.0 s in a loaded CI run, while even waiting for
// every decode took 2.4 s on idle cores. The bound here only says Quit
// did not wait for minutes; the build without sanitizers holds it to
// the second.
inline constexpr double kQuitSeconds = 10.0;
#else
inline constexpr double kQuitSeconds = 1.0;
#endif

// The rightmost column of the status line, along the bottom of a shot of
// the document window, that holds a letter's dark pixel; -1 when none
// does: how far a notice there reaches.
inline int statusLineReach(const Bitmap& shot)
{
    int reach = -1;
    for (int y = std::max(0, shot.height() - 24); y < shot.height(); ++y)
        for (int x = 0; x < shot.width() - 24; ++x) {
            PixelARGB p = shot.pixel(x, y);
            if (p.red < 0x70 && p.green < 0x70 && p.blue < 0x70)
                reach = std::max(reach, x);
        }
    return reach;
}

// Where the pixels of one colour lie in a screenshot, from column fromX on.
struct ColourSpread {
    int count = 0;
    int minX = 1 << 30, minY = 1 << 30, maxX = -1, maxY = -1;
    double midX() const { return (minX + maxX) / 2.0; }
    double midY() const { return (minY + maxY) / 2.0; }
    bool operator==(const ColourSpread&) const = default;
};

// The application on a virtual display of its own, driven by xdotool's key
// presses and pointer moves (XTEST: real input, not synthetic events). The
// dialogs answer from a script where typing into a file dialog is no part
// of what is checked, and are Qt's own where they are what is checked.
class DesktopTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto xvfb = findProgram("Xvfb");
        auto xdotool = findProgram("xdotool");
        if (!xvfb || !xdotool)
            GTEST_SKIP() << "Xvfb or xdotool is not installed";
        m_xdotool = *xdotool;
        m_display = VirtualDisplay::start(*xvfb);
        ASSERT_TRUE(m_display.has_value()) << "Xvfb did not start";
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The test's name only begins the folder's: the runtime folder inside
        // holds a socket, whose whole path must stay short.
        m_folder = std::filesystem::temp_directory_path() / ("montrelle-e2e-" + std::to_string(::getpid()) + "-" + std::string(info->name()).substr(0, 24));
        std::filesystem::remove_all(m_folder);
        std::filesystem::create_directories(m_folder / "runtime");
        std::filesystem::permissions(m_folder / "runtime", std::filesystem::perms::owner_all);
        std::filesystem::create_directories(m_folder / "tmp");
    }

    void TearDown() override
    {
        writeShotsForAPerson();
        m_app = {};
        std::error_code error;
        std::filesystem::remove_all(m_folder, error);
    }

    // An empty script path leaves the dialogs to Qt, for a person (or
    // xdotool) to answer.
    std::map<std::string, std::string> environment(const std::string& script) const
    {
        auto environment = m_extraEnvironment;
        environment.merge(std::map<std::string, std::string> {
            { "DISPLAY", m_display->name() },
            { "QT_QPA_PLATFORM", "xcb" },
            // Pictures and Documents are looked for in the home folder.
            { "HOME", (m_folder / "home").string() },
            { "XDG_CONFIG_HOME", (m_folder / "config").string() },
            { "XDG_DATA_HOME", (m_folder / "data").string() },
            { "XDG_RUNTIME_DIR", (m_folder / "runtime").string() },
            // A Montrelle the user has open listens for its URL scheme in
            // the temporary folder too: the test's own must not find it.
            { "TMPDIR", (m_folder / "tmp").string() },
            { "MONTRELLE_DIALOG_SCRIPT", script },
        });
        return environment;
    }

    // Starts the application and waits for its window; answers its id.
    // Without a script the dialogs are Qt's own. A new collage starts at
    // the template chooser, whose OK (Return) gives the default page: 20
    // "Free Style" slots on 1600 x 1200 pixels; other keys pressed there
    // first choose otherwise ("Home": "Classic").
    std::string launch(const std::optional<std::string>& script, std::vector<std::string> files = {},
        const std::vector<std::string>& chooserKeys = {})
    {
        bool newCollage = files.empty();
        start(script, std::move(files));
        if (newCollage) {
            std::string chooser = waitForChooser();
            for (const std::string& keys : chooserKeys)
                press(chooser, keys);
            press(chooser, "Return");
            EXPECT_TRUE(waitFor([&] { return windowsNamed(kChooserTitle).empty(); }, 30s)) << "the chooser stayed up";
        }
        std::string window = waitForWindow("Montrelle");
        EXPECT_FALSE(window.empty()) << "the document window did not appear";
        return window;
    }

    // The first visible window whose title matches the pattern, once one
    // shows; empty, and said on standard error, when none does within 30
    // seconds.
    std::string waitForWindow(const std::string& pattern)
    {
        std::string window;
        bool shown = waitFor([&] {
            auto found = windowsNamed(pattern);
            if (found.empty())
                return false;
            window = found.front();
            return true;
        },
            30s);
        if (!shown) {
            std::fprintf(stderr, "no window titled like /%s/ showed within 30 s\n", pattern.c_str());
            describeApplication();
        }
        return window;
    }

    // What the application is doing, for a test that waited for it in
    // vain: whether it still runs, the windows it has made (shown or not)
    // and, where gdb is installed, where each of its threads stands.
    void describeApplication()
    {
        if (!m_app.started())
            return;
        if (!appRuns()) {
            std::fprintf(stderr, "the application has ended\n");
            return;
        }
        std::string windows;
        for (const std::string& id : lines(xdotool({ "search", "--pid", std::to_string(m_app.pid()) }))) {
            auto name = lines(xdotool({ "getwindowname", id }));
            // Mapped or not, and whether the window manager has taken it.
            std::string state;
            for (const std::string& line : lines(runProgram({ "xwininfo", "-display", m_display->name(), "-id", id }, {}, 10s)))
                if (line.find("Map State:") != std::string::npos)
                    state = line.substr(line.find(':') + 2);
            windows += "  " + id + " \"" + (name.empty() ? std::string() : name.front()) + "\" " + state + "\n";
        }
        std::fprintf(stderr, "the application runs; its windows, shown or not:\n%s", windows.empty() ? "  none\n" : windows.c_str());
        if (auto gdb = findProgram("gdb")) {
            RunResult stacks = runProgram({ *gdb, "-p", std::to_string(m_app.pid()), "-batch", "-nx", "-ex", "thread apply all bt 16" }, {}, 60s);
            std::fprintf(stderr, "its threads:\n%s\n", stacks.output.c_str());
        }
    }

    // The template chooser's title, as a window search pattern.
    static constexpr const char* kChooserTitle = "^New Collage";

    // Waits for the template chooser; answers its id.
    std::string waitForChooser()
    {
        std::string chooser = waitForWindow(kChooserTitle);
        EXPECT_FALSE(chooser.empty()) << "the template chooser did not appear";
        return chooser;
    }

    // Starts the application and returns at once.
    void start(const std::optional<std::string>& script, std::vector<std::string> files = {})
    {
        std::string scriptPath;
        if (script) {
            scriptPath = (m_folder / ("script" + std::to_string(m_launches++))).string();
            std::ofstream(scriptPath) << *script;
        }
        std::vector<std::string> argv { MONTRELLE_BINARY_DIR "/src/app/montrelle" };
        argv.insert(argv.end(), files.begin(), files.end());
        m_app = ChildProcess(argv, environment(scriptPath));
        EXPECT_TRUE(m_app.started());
    }

    // The visible windows whose title matches the pattern, as X ids.
    std::vector<std::string> windowsNamed(const std::string& pattern) const
    {
        return lines(xdotool({ "search", "--onlyvisible", "--name", pattern }));
    }

    // The application's visible windows: its documents and its dialogs.
    std::vector<std::string> applicationWindows() const
    {
        return lines(xdotool({ "search", "--onlyvisible", "--pid", std::to_string(m_app.pid()) }));
    }

    // Where the inside of a window is on the screen and how large, in
    // pixels. Not xdotool's getwindowgeometry: under a window manager it
    // adds the frame's title bar and border to the position a second time.
    using Geometry = ScreenArea;
    std::optional<Geometry> geometry(const std::string& window) const { return windowArea(m_display->name(), window); }

    // Waits until the application shows exactly `count` windows (its
    // documents and its prompts) and answers them.
    std::vector<std::string> waitForWindows(size_t count)
    {
        std::vector<std::string> shown;
        EXPECT_TRUE(waitFor([&] { return (shown = applicationWindows()).size() == count; }, 30s))
            << "expected " << count << " windows, saw " << shown.size();
        return shown;
    }

    // The window of `shown` that is not `known`.
    static std::string other(const std::vector<std::string>& shown, const std::string& known)
    {
        for (const auto& window : shown)
            if (window != known)
                return window;
        return {};
    }

    // Whether the application still runs.
    bool appRuns() { return m_app.started() && !m_app.waitForExit(0ms); }
    // The application's exit status once it has ended within the time.
    std::optional<int> waitForExit(std::chrono::milliseconds timeout) { return m_app.waitForExit(timeout); }

    // The colour of one pixel of the screen ("#RRGGBB"); empty when it
    // cannot be read.
    std::string screenPixel(int x, int y) const
    {
        Bitmap shot = grabScreenArea(m_display->name(), x, y, 1, 1);
        if (shot.isNull())
            return {};
        PixelARGB p = shot.pixel(0, 0);
        char text[8];
        std::snprintf(text, sizeof text, "#%02X%02X%02X", p.red, p.green, p.blue);
        return text;
    }
    static bool isGrey(const std::string& colour)
    {
        return colour.size() != 7 || (colour.substr(1, 2) == colour.substr(3, 2) && colour.substr(3, 2) == colour.substr(5, 2));
    }

    // Ctrl+Q ends the application, with status 0, within kQuitSeconds of
    // the press: a Quit that waited for work under way (a read that never
    // answers, a decode) would not.
    void quitEndsAtOnce(const std::string& window)
    {
        press(window, "ctrl+q");
        auto pressed = std::chrono::steady_clock::now();
        auto status = waitForExit(std::chrono::seconds(30));
        double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - pressed).count();
        ASSERT_TRUE(status.has_value()) << "Quit did not end the application";
        EXPECT_EQ(*status, 0);
        EXPECT_LT(took, kQuitSeconds) << "Quit took " << took << " s to end the process";
    }

    // Focuses the window and presses the keys as a user would.
    void press(const std::string& window, const std::string& keys)
    {
        xdotool({ "windowfocus", "--sync", window });
        EXPECT_EQ(xdotool({ "key", "--clearmodifiers", keys }).status, 0);
    }

    // Types the text into the window's focused control, key by key.
    void type(const std::string& window, const std::string& text)
    {
        xdotool({ "windowfocus", "--sync", window });
        EXPECT_EQ(xdotool({ "type", "--delay", "40", text }).status, 0);
    }

    // A picture of the window as the X server shows it, kept in the build
    // folder for a person to look at; an empty bitmap when the window
    // cannot be read.
    Bitmap screenshot(const std::string& window, const std::string& name)
    {
        Bitmap shot = grabWindow(m_display->name(), window);
        keepForAPerson(shot, name);
        return shot;
    }

    // The last shot of each name is written when the test ends: a wait that
    // takes a shot every 50 ms would otherwise compress and write each one,
    // the test's own work starving the application it waits for.
    void keepForAPerson(const Bitmap& shot, const std::string& name)
    {
        if (!shot.isNull())
            m_forAPerson[name] = shot;
    }
    void writeShotsForAPerson()
    {
        std::filesystem::path folder = MONTRELLE_BINARY_DIR "/tests/e2e/test-output";
        std::filesystem::create_directories(folder);
        for (const auto& [name, shot] : m_forAPerson)
            (void)ImageFile::writePNG(shot, (folder / (name + ".png")).string());
        m_forAPerson.clear();
    }

    // A screenshot once the window has settled: items glide and photos
    // arrive from other threads, so two shots in a row must agree. The last
    // shot taken when it never settles within the limit.
    Bitmap settledScreenshot(const std::string& window, const std::string& name)
    {
        // Three equal shots in a row, the application resting through them:
        // on a loaded machine a busy or starved application can leave a
        // glide's frame, or a page still waiting for its pictures, on the
        // screen for longer than the shots take.
        Bitmap shot;
        Bitmap previous;
        int equalInARow = 0;
        auto work = applicationWork();
        bool settled = waitFor([&] {
            std::this_thread::sleep_for(300ms);
            previous = shot;
            shot = grabWindow(m_display->name(), window);
            auto workNow = applicationWork();
            bool resting = workNow && work && !workNow->running && workNow->cpuTicks - work->cpuTicks <= 3;
            work = workNow;
            bool same = resting && !shot.isNull() && !previous.isNull() && samePixels(shot, previous);
            equalInARow = same ? equalInARow + 1 : 0;
            return equalInARow >= 2;
        },
            20s);
        if (!settled)
            std::fprintf(stderr, "%s: the window never rested within 20 s; the last shot is used\n", name.c_str());
        keepForAPerson(shot, name);
        return shot;
    }

    // A shot once the pixels `matches` picks from column fromX on, at least
    // `least` of them, have stopped changing (their count and bounds alike
    // in three shots in a row), while the rest of the window may go on
    // changing as a text's caret blinks; nothing when they never rest
    // within the time.
    template <typename Matches>
    std::optional<Bitmap> shotOnceRested(const std::string& window, const std::string& name, int fromX, Matches matches,
        int least, std::chrono::milliseconds timeout)
    {
        Bitmap shot;
        ColourSpread spread;
        int alikeInARow = 0;
        bool rested = waitFor([&] {
            std::this_thread::sleep_for(250ms);
            shot = grabWindow(m_display->name(), window);
            if (shot.isNull())
                return false;
            ColourSpread previous = spread;
            spread = colourSpread(shot, fromX, matches);
            alikeInARow = spread.count >= least && spread == previous ? alikeInARow + 1 : 0;
            return alikeInARow >= 2;
        },
            timeout);
        keepForAPerson(shot, name);
        if (!rested)
            return std::nullopt;
        return shot;
    }

    // Whether any thread of the application is running (or waiting for a
    // core) and the processor time its threads have used, in clock ticks;
    // nothing when the application is not running. Pictures and shadows are
    // made on threads of their own while the main thread waits for them.
    struct ThreadWork {
        bool running = false;
        long long cpuTicks = 0;
    };
    std::optional<ThreadWork> applicationWork() const
    {
        if (!m_app.started())
            return std::nullopt;
        std::filesystem::path tasks = "/proc/" + std::to_string(m_app.pid()) + "/task";
        std::error_code error;
        ThreadWork work;
        bool any = false;
        for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
            // A thread that ends between the listing and the read fails the
            // read (ESRCH): a stream buffer iterator throws it, the stream
            // itself only fails.
            std::ifstream in(task.path() / "stat");
            std::string text;
            if (!std::getline(in, text, '\0'))
                continue;
            // The thread's name, in parentheses, may hold spaces: the fields
            // that matter follow its closing parenthesis (the state, then
            // utime and stime as the 12th and 13th after it).
            auto close = text.rfind(')');
            if (close == std::string::npos)
                continue;
            std::istringstream fields(text.substr(close + 1));
            std::string state;
            fields >> state;
            std::string skipped;
            for (int i = 0; i < 10; ++i)
                fields >> skipped;
            long long user = 0, system = 0;
            if (!(fields >> user >> system))
                continue;
            any = true;
            work.running = work.running || state == "R";
            work.cpuTicks += user + system;
        }
        if (!any)
            return std::nullopt;
        return work;
    }

    static bool samePixels(const Bitmap& a, const Bitmap& b)
    {
        if (a.width() != b.width() || a.height() != b.height())
            return false;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x)
                if (!(a.pixel(x, y) == b.pixel(x, y)))
                    return false;
        return true;
    }

    RunResult xdotool(std::vector<std::string> args) const
    {
        args.insert(args.begin(), m_xdotool);
        // A `--sync` waits for ever for a window that never answers.
        return runProgram(args, { { "DISPLAY", m_display->name() } }, 30s);
    }

    const std::string& displayName() const { return m_display->name(); }

    static std::vector<std::string> lines(const RunResult& result)
    {
        std::vector<std::string> found;
        if (result.status != 0)
            return found;
        size_t start = 0;
        while (start < result.output.size()) {
            size_t end = result.output.find('\n', start);
            if (end == std::string::npos)
                end = result.output.size();
            if (end > start)
                found.push_back(result.output.substr(start, end - start));
            start = end + 1;
        }
        return found;
    }

    void quit(const std::string& window)
    {
        press(window, "ctrl+w");
        auto status = m_app.waitForExit(30s);
        ASSERT_TRUE(status.has_value()) << "the application did not end after the quit prompt";
        EXPECT_EQ(*status, 0);
    }

    // Moves the pointer in even steps, each one a real X motion that the
    // window under the pointer sees.
    void movePointer(std::pair<int, int> from, std::pair<int, int> to, int steps)
    {
        for (int step = 1; step <= steps; ++step) {
            int x = from.first + (to.first - from.first) * step / steps;
            int y = from.second + (to.second - from.second) * step / steps;
            xdotool({ "mousemove", "--sync", std::to_string(x), std::to_string(y) });
            std::this_thread::sleep_for(30ms);
        }
    }

    // Drags with the left button from `start`, in another program's window
    // (the drag source), to `target` and drops there, as a user drags a
    // file over from a file manager.
    void dragFrom(std::pair<int, int> start, std::pair<int, int> target)
    {
        xdotool({ "mousemove", "--sync", std::to_string(start.first), std::to_string(start.second) });
        std::this_thread::sleep_for(200ms);
        xdotool({ "mousedown", "1" });
        std::this_thread::sleep_for(300ms);
        // A short move inside the source first, slowly, so that its drag has
        // begun before the pointer leaves it even on a busy machine.
        std::pair<int, int> begun { start.first + 12, start.second + 12 };
        for (int step = 0; step < 4; ++step) {
            movePointer(start, begun, 3);
            std::this_thread::sleep_for(100ms);
        }
        movePointer(begun, target, 30);
        // Small moves over the target: it answers each position, and the
        // drop waits for its last answer.
        for (int wiggle : { 1, -1, 0 }) {
            std::this_thread::sleep_for(200ms);
            xdotool({ "mousemove", "--sync", std::to_string(target.first + wiggle), std::to_string(target.second) });
        }
        std::this_thread::sleep_for(500ms);
        xdotool({ "mouseup", "1" });
    }

    // The windows of two documents once both show (titles starting with
    // `left` and `right`), set side by side, each 695 wide and `height`
    // high, so that each can be clicked and seen whole; empty ids when they
    // did not show within 30 seconds.
    std::pair<std::string, std::string> sideBySide(const std::string& left, const std::string& right, int height)
    {
        std::string leftWindow, rightWindow;
        bool shown = waitFor([&] {
            auto l = windowsNamed("^" + left);
            auto r = windowsNamed("^" + right);
            if (l.empty() || r.empty())
                return false;
            leftWindow = l.front();
            rightWindow = r.front();
            return true;
        },
            30s);
        if (!shown)
            return {};
        xdotool({ "windowsize", "--sync", leftWindow, "695", std::to_string(height) });
        xdotool({ "windowmove", "--sync", leftWindow, "0", "0" });
        xdotool({ "windowsize", "--sync", rightWindow, "695", std::to_string(height) });
        xdotool({ "windowmove", "--sync", rightWindow, "705", "0" });
        return { leftWindow, rightWindow };
    }

    // Moves the pointer to a point of the screen and presses the left
    // button there.
    void click(int x, int y)
    {
        // Not --sync: a pointer already there would wait for a move that
        // never comes.
        EXPECT_EQ(xdotool({ "mousemove", std::to_string(x), std::to_string(y), "click", "1" }).status, 0);
    }

    // Chooses a layout from the popup at the top of the editing pane (0
    // "Classic" … 5 "Heart") with the mouse and the keys of the open popup,
    // as a user does. The open popup is a window of its own: the keys wait
    // for it, and the caller looks at the page once it has gone.
    void chooseLayout(const std::string& window, int index)
    {
        // The popup is among the windows the click opens.
        std::vector<std::string> before = applicationWindows();
        std::vector<std::string> popup;
        auto isOpen = [&] {
            popup.clear();
            for (const std::string& shown : applicationWindows())
                if (std::find(before.begin(), before.end(), shown) == before.end())
                    popup.push_back(shown);
            return !popup.empty();
        };
        // A click that lands while a busy window is still settling can open
        // nothing: the user clicks again.
        bool open = false;
        for (int attempt = 0; attempt < 3 && !open; ++attempt) {
            auto shape = geometry(window);
            ASSERT_TRUE(shape.has_value());
            click(shape->x + shape->width - 92, shape->y + 67);
            open = waitFor(isOpen, 10s);
        }
        ASSERT_TRUE(open) << "the layout popup did not open";
        // A tool tip of the popup's button, opened beside it, may stay while
        // the pointer rests there: the popup is gone once one of them is.
        auto closed = [&] {
            std::vector<std::string> shown = applicationWindows();
            return std::any_of(popup.begin(), popup.end(), [&](const std::string& w) { return std::find(shown.begin(), shown.end(), w) == shown.end(); });
        };
        // Keys that come before a busy popup has taken the keyboard go to
        // the window below it: the user, seeing it still open, presses them
        // again.
        bool done = false;
        for (int attempt = 0; attempt < 3 && !done; ++attempt) {
            std::this_thread::sleep_for(300ms);
            pressHere("Home");
            for (int k = 0; k < index; ++k)
                pressHere("Down");
            pressHere("Return");
            done = waitFor(closed, 7s);
        }
        ASSERT_TRUE(done) << "the layout popup did not close";
    }

    // Chooses a layout (0 "Classic" … 5 "Heart") from the menu bar's
    // Arrange › Layout with the keys, as a user does without the mouse.
    // Each menu is a window of its own: each key waits for the one it
    // goes to.
    void chooseLayoutFromMenu(const std::string& window, int index)
    {
        std::vector<std::string> before = applicationWindows();
        auto menusOpen = [&](size_t count) {
            return waitFor([&] { return applicationWindows().size() >= before.size() + count; }, 10s);
        };
        press(window, "alt+a");
        ASSERT_TRUE(menusOpen(1)) << "the Arrange menu did not open";
        // Turn Left shares the Layout menu's letter: its first place and
        // the arrow open it.
        pressHere("Home");
        pressHere("Right");
        ASSERT_TRUE(menusOpen(2)) << "the Layout menu did not open";
        pressHere("Home");
        for (int k = 0; k < index; ++k)
            pressHere("Down");
        pressHere("Return");
        ASSERT_TRUE(waitFor([&] { return applicationWindows().size() <= before.size(); }, 10s)) << "the menus stayed open";
    }

    // Export › Disk through the Export sheet, the save panel answered as
    // launched; returns once the file holds more than a header's start.
    void exportToDisk(const std::string& window, const std::filesystem::path& file)
    {
        press(window, "ctrl+e");
        std::vector<std::string> sheet;
        ASSERT_TRUE(waitFor([&] { return !(sheet = windowsNamed("^Export$")).empty(); }, 20s)) << "the export sheet did not appear";
        press(sheet.front(), "alt+d");
        ASSERT_TRUE(waitFor([&] { return std::filesystem::exists(file) && std::filesystem::file_size(file) > 8; }, 30s))
            << "no file was written";
        // The sheet goes once the export is done; a window counted while it
        // still shows would be missed later.
        EXPECT_TRUE(waitFor([&] { return windowsNamed("^Export$").empty(); }, 30s)) << "the export sheet stayed up";
    }

    // The exported picture once it reads (the file is written before it
    // is whole); nothing when it does not within ten seconds.
    static std::optional<Bitmap> exportedPicture(const std::filesystem::path& file)
    {
        std::optional<Bitmap> picture;
        waitFor([&] {
            auto read = ImageFile::load(file.string());
            if (read.isError())
                return false;
            picture = *read;
            return true;
        },
            10s);
        return picture;
    }

    // Maximises the window as a user does, with a double-click on the
    // manager's title bar, which lies just above the window's inside.
    void maximise(const std::string& window)
    {
        auto before = geometry(window);
        ASSERT_TRUE(before.has_value());
        EXPECT_EQ(xdotool({ "mousemove", "--sync", std::to_string(before->x + before->width / 2), std::to_string(before->y - 10) }).status, 0);
        EXPECT_EQ(xdotool({ "click", "--repeat", "2", "--delay", "80", "1" }).status, 0);
        ASSERT_TRUE(waitFor([&] {
            auto now = geometry(window);
            return now && now->width > before->width + 100;
        },
            10s)) << "the window was not maximised";
    }

    // Presses keys wherever the keyboard is (an open popup holds it).
    void pressHere(const std::string& keys)
    {
        EXPECT_EQ(xdotool({ "key", keys }).status, 0);
    }

    // The Page panel, opened from the Format menu: its id (empty when it
    // did not open) and its frame on the screen, seven rows high: size,
    // pixels, orientation, then the four margins.
    struct PagePanel {
        std::string id;
        Geometry shape {};
        int rowY(double row) const { return shape.y + int(shape.height * (row + 0.5) / 7); }
    };
    PagePanel openPagePanel(const std::string& window)
    {
        press(window, "alt+o");
        std::this_thread::sleep_for(300ms);
        pressHere("p");
        PagePanel panel { waitForWindow("^Page$") };
        auto shape = panel.id.empty() ? std::nullopt : geometry(panel.id);
        if (!shape)
            panel.id.clear();
        else
            panel.shape = *shape;
        return panel;
    }

    // Saves the open document with Ctrl+S and waits until the file has been
    // replaced (an atomic save gives it a new inode).
    void saveOver(const std::string& window, const std::filesystem::path& path)
    {
        ino_t before = inodeOf(path);
        auto saved = [&] { return inodeOf(path) != 0 && inodeOf(path) != before; };
        // A window that has only just appeared on a busy machine can have
        // the X focus before Qt has made it the active window, whose
        // shortcuts a key then misses: the user presses again. Saving the
        // same page twice changes nothing that is checked.
        bool done = false;
        for (int attempt = 0; attempt < 3 && !done; ++attempt) {
            press(window, "ctrl+s");
            done = waitFor(saved, 15s);
        }
        EXPECT_TRUE(done) << "nothing was saved after three presses of Ctrl+S, 15 s apart";
    }

    std::filesystem::path m_folder;
    // Set before launch: more of the application's environment.
    std::map<std::string, std::string> m_extraEnvironment;

private:
    std::string m_xdotool;
    std::optional<VirtualDisplay> m_display;
    std::map<std::string, Bitmap> m_forAPerson;
    ChildProcess m_app;
    int m_launches = 0;
};

template <typename Matches>
ColourSpread colourSpread(const Bitmap& shot, int fromX, Matches matches)
{
    ColourSpread s;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = fromX; x < shot.width(); ++x) {
            if (!matches(shot.pixel(x, y)))
                continue;
            ++s.count;
            s.minX = std::min(s.minX, x);
            s.minY = std::min(s.minY, y);
            s.maxX = std::max(s.maxX, x);
            s.maxY = std::max(s.maxY, y);
        }
    return s;
}

// Where the left pane of a window's screenshot shows a thumbnail of one
// flat colour, as the strip lays its cells out (their size follows the
// strip's zoom and the window's): the median of its pixels, which a few
// of that colour elsewhere (the outline's highlight, an icon) leave inside
// the thumbnail. Nothing while fewer pixels than a small thumbnail's show
// it.
inline std::optional<std::pair<int, int>> thumbnailOfColour(const Bitmap& shot, const Color& colour)
{
    auto near = [&](uint8_t shown, double wanted) { return std::abs(int(shown) - int(std::lround(wanted * 255))) <= 5; };
    std::vector<int> xs;
    std::vector<int> ys;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < std::min(kPane, shot.width()); ++x) {
            PixelARGB p = shot.pixel(x, y);
            if (near(p.red, colour.red()) && near(p.green, colour.green()) && near(p.blue, colour.blue())) {
                xs.push_back(x);
                ys.push_back(y);
            }
        }
    if (xs.size() < 400)
        return std::nullopt;
    auto median = [](std::vector<int>& values) {
        std::nth_element(values.begin(), values.begin() + std::ptrdiff_t(values.size() / 2), values.end());
        return values[values.size() / 2];
    };
    return std::pair { median(xs), median(ys) };
}

// The page pane of two screenshots shows the same pixels: between the left
// pane and the editing pane, below the toolbar and above the status line,
// where the menus, buttons and pointer hover leave nothing. With `levels`,
// each colour may be that many levels apart: a page drawn as its cells
// glide in and the same page put back at once can show a shadow's edge a
// level apart (never more) on a busy machine.
inline bool samePage(const Bitmap& a, const Bitmap& b, int levels = 0)
{
    if (a.width() != b.width() || a.height() != b.height())
        return false;
    auto near = [levels](uint8_t x, uint8_t y) { return std::abs(int(x) - int(y)) <= levels; };
    for (int y = 50; y < a.height() - 25; ++y)
        for (int x = kPane; x < a.width() - 235; ++x) {
            PixelARGB p = a.pixel(x, y);
            PixelARGB q = b.pixel(x, y);
            bool alike = levels == 0 ? p == q : near(p.red, q.red) && near(p.green, q.green) && near(p.blue, q.blue);
            if (!alike)
                return false;
        }
    return true;
}

inline NodeViewProperty photoRecord(const std::string& path, Rect frame, double rotation, Rect photo, double photoRotation)
{
    NodeViewProperty r;
    r.setImgfile(path);
    r.setNvpRect(frame);
    r.setNvpRotation(rotation);
    r.setNvpimgRect(photo);
    r.setNvpimgRotation(photoRotation);
    return r;
}

}
