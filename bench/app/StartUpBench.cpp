// Start-up to a painted window: from starting the program to its first
// window on the screen with something drawn in it, ours against
// PhotoCollage (goal: at most half its time). Each repetition starts a fresh
// process of each, in turns whose order alternates, on an X server of the
// bench's own with no window manager, and ends it once its window is drawn.
//
// Both are watched the same way from outside: the display's top-level
// windows are polled every 2 ms, and a window counts as drawn once it is
// shown (viewable, at least 200 × 150) and eight rows and eight columns
// across it hold more than two colours.
// Before it draws, a window shows one colour (its background), or the
// root's two-colour pattern behind it.
//
// Each program keeps its home folder from turn to turn, as a user's would;
// one turn of each before the timed ones leaves first-run work and a cold
// disk cache out of the figures.
//
// A second row starts ours alone with a settings file of 10 MB (a value
// another program left there, none of ours), against the goal of a window
// within a second whatever the file holds.
//
// BENCH_MONTRELLE_PROGRAM times another build of ours in place of this one
// (an older one, to see what a change did).

#include <signal.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <xcb/xcb.h>

#include "DesktopSession.h"
#include "support/TemporaryFolder.h"

using namespace montrelle;

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kPoll = std::chrono::milliseconds(2);
constexpr auto kGiveUp = std::chrono::seconds(30);

struct Side {
    std::vector<std::string> command;
    std::map<std::string, std::string> environment;
};

class Screen {
public:
    explicit Screen(const std::string& display)
        : m_connection(xcb_connect(display.c_str(), nullptr))
    {
        if (!xcb_connection_has_error(m_connection))
            m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
    }
    ~Screen() { xcb_disconnect(m_connection); }
    Screen(const Screen&) = delete;
    Screen& operator=(const Screen&) = delete;

    bool connected() const { return m_root != 0; }

    // Whether any top-level window is shown and drawn.
    bool paintedWindowShown() { return anyShownWindow(true); }
    bool windowShown() { return anyShownWindow(false); }

private:
    bool anyShownWindow(bool drawn)
    {
        xcb_query_tree_reply_t* tree = xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, m_root), nullptr);
        if (!tree)
            return false;
        bool found = false;
        xcb_window_t* children = xcb_query_tree_children(tree);
        int count = xcb_query_tree_children_length(tree);
        for (int i = 0; i < count && !found; ++i)
            found = shown(children[i]) && (!drawn || painted(children[i]));
        free(tree);
        return found;
    }

    bool shown(xcb_window_t window)
    {
        auto* attributes = xcb_get_window_attributes_reply(m_connection, xcb_get_window_attributes(m_connection, window), nullptr);
        bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        free(attributes);
        if (!viewable)
            return false;
        auto* geometry = xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, window), nullptr);
        bool large = geometry && geometry->width >= 200 && geometry->height >= 150;
        if (large) {
            m_width = geometry->width;
            m_height = geometry->height;
        }
        free(geometry);
        return large;
    }

    // Eight rows and eight columns across the window, evenly spaced: few
    // pixels to fetch (the whole window, fetched every poll, would keep the
    // server from the program being timed, the more so the larger its
    // window), yet they cross its bars, its text and its pictures.
    bool painted(xcb_window_t window)
    {
        std::set<uint32_t> colours;
        for (int line = 0; line < 16 && colours.size() <= 2; ++line) {
            bool row = line < 8;
            int at = ((line % 8) * 2 + 1) * (row ? m_height : m_width) / 16;
            auto* image = xcb_get_image_reply(m_connection,
                xcb_get_image(m_connection, XCB_IMAGE_FORMAT_Z_PIXMAP, window, int16_t(row ? 0 : at), int16_t(row ? at : 0),
                    row ? m_width : 1, row ? 1 : m_height, ~0u),
                nullptr);
            if (!image)
                return false;
            const uint8_t* data = xcb_get_image_data(image);
            int length = xcb_get_image_data_length(image);
            for (int i = 0; i + 3 < length; i += 4)
                colours.insert(uint32_t(data[i]) | uint32_t(data[i + 1]) << 8 | uint32_t(data[i + 2]) << 16);
            free(image);
        }
        return colours.size() > 2;
    }

    xcb_connection_t* m_connection;
    xcb_window_t m_root = 0;
    uint16_t m_width = 0;
    uint16_t m_height = 0;
};

// Seconds from starting the program to its drawn window; nothing when it
// never drew one. The process is ended and its windows gone on return.
std::optional<double> startUp(Screen& screen, const Side& side)
{
    auto start = Clock::now();
    std::optional<double> seconds;
    {
        ChildProcess process(side.command, side.environment);
        if (!process.started())
            return std::nullopt;
        while (Clock::now() - start < kGiveUp) {
            if (screen.paintedWindowShown()) {
                seconds = std::chrono::duration<double>(Clock::now() - start).count();
                break;
            }
            if (process.waitForExit(std::chrono::milliseconds(0)))
                return std::nullopt;
            std::this_thread::sleep_for(kPoll);
        }
    }
    waitFor([&] { return !screen.windowShown(); }, std::chrono::seconds(10));
    return seconds;
}

// The bench's X server and the homes the programs start in, shared by its
// rows.
struct Stage {
    std::optional<VirtualDisplay> display;
    std::optional<Screen> screen;
    test::TemporaryFolder homes { "montrelle-start-up-bench" };

    // Why the stage cannot be set, or nothing once it is.
    std::optional<std::string> set()
    {
        auto xvfb = findProgram("Xvfb");
        if (!xvfb)
            return "Xvfb is not installed (package xvfb)";
        display = VirtualDisplay::start(*xvfb);
        if (!display)
            return "Xvfb did not start";
        screen.emplace(display->name());
        if (!screen->connected())
            return "the bench's X server does not answer";
        return std::nullopt;
    }

    // The same surroundings for every program: a home of its own, the
    // bench's display, and no session bus or accessibility bridge to wait
    // for.
    std::map<std::string, std::string> environment(const std::string& home)
    {
        return {
            { "HOME", homes.file(home) },
            { "XDG_CONFIG_HOME", homes.file(home + "/.config") },
            { "XDG_DATA_HOME", homes.file(home + "/.local/share") },
            { "XDG_CACHE_HOME", homes.file(home + "/.cache") },
            { "DISPLAY", display->name() },
            { "QT_QPA_PLATFORM", "xcb" },
            { "DBUS_SESSION_BUS_ADDRESS", "disabled:" },
            { "NO_AT_BRIDGE", "1" },
        };
    }

    Side ours(const std::string& home)
    {
        const char* program = std::getenv("BENCH_MONTRELLE_PROGRAM");
        return { { program && *program ? program : MONTRELLE_PROGRAM }, environment(home) };
    }
};

void BM_StartUpToAPaintedWindow(benchmark::State& state)
{
    auto photocollage = findProgram("photocollage");
    if (!photocollage) {
        state.SkipWithError("PhotoCollage is not installed (package photocollage)");
        return;
    }
    Stage stage;
    if (auto why = stage.set()) {
        state.SkipWithError(why->c_str());
        return;
    }
    Screen& screen = *stage.screen;
    Side ours = stage.ours("ours");
    Side peer { { *photocollage }, stage.environment("peer") };

    if (!startUp(screen, ours) || !startUp(screen, peer)) {
        state.SkipWithError("a program showed no drawn window within 30 s");
        return;
    }
    static int turn = 0;
    for (auto _ : state) {
        bool peerFirst = turn++ % 2 == 0;
        std::optional<double> first = startUp(screen, peerFirst ? peer : ours);
        std::optional<double> second = startUp(screen, peerFirst ? ours : peer);
        std::optional<double> oursSeconds = peerFirst ? second : first;
        std::optional<double> peerSeconds = peerFirst ? first : second;
        if (!oursSeconds || !peerSeconds) {
            state.SkipWithError(!oursSeconds ? "Montrelle showed no drawn window within 30 s" : "PhotoCollage showed no drawn window within 30 s");
            return;
        }
        state.SetIterationTime(*oursSeconds);
        state.counters["peer_s"] = *peerSeconds;
    }
    state.SetLabel("PhotoCollage");
}

// A settings file of 10 MB that holds one value of another program's and
// none of ours, laid afresh before each start: every start then adds our
// keys to it, and each change is a write of the whole file.
constexpr double kLargeSettingsGoalSeconds = 1.0;

bool layLargeSettings(const std::string& configHome)
{
    std::filesystem::path folder = std::filesystem::path(configHome) / "montrelle";
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    std::ofstream file(folder / "defaults.plist", std::ios::trunc);
    file << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
            "<plist version=\"1.0\">\n<dict>\n\t<key>recentSearches</key>\n\t<string>";
    std::string line(1023, 'a');
    line += '\n';
    for (int i = 0; i < 10 * 1024; ++i)
        file << line;
    file << "</string>\n</dict>\n</plist>\n";
    return bool(file.flush());
}

void BM_StartUpWithALargeSettingsFile(benchmark::State& state)
{
    Stage stage;
    if (auto why = stage.set()) {
        state.SkipWithError(why->c_str());
        return;
    }
    Side ours = stage.ours("ours");
    const std::string& configHome = ours.environment.at("XDG_CONFIG_HOME");
    if (!layLargeSettings(configHome) || !startUp(*stage.screen, ours)) {
        state.SkipWithError("Montrelle showed no drawn window within 30 s");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        bool laid = layLargeSettings(configHome);
        state.ResumeTiming();
        std::optional<double> seconds = laid ? startUp(*stage.screen, ours) : std::nullopt;
        if (!seconds) {
            state.SkipWithError(laid ? "Montrelle showed no drawn window within 30 s" : "the settings file could not be laid");
            return;
        }
        state.SetIterationTime(*seconds);
        state.counters["peer_s"] = kLargeSettingsGoalSeconds;
    }
    state.SetLabel("goal: within a second");
}

// One turn of each per repetition. A start takes a tenth of a second and
// varies with what else the machine does: eleven repetitions rather than
// the runner's five give a steadier median.
[[maybe_unused]] const bool registered = [] {
    benchmark::RegisterBenchmark("start-up to a painted window", BM_StartUpToAPaintedWindow)
        ->Iterations(1)
        ->Repetitions(11)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("start-up to a painted window, 10 MB settings file", BM_StartUpWithALargeSettingsFile)
        ->Iterations(1)
        ->Repetitions(5)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    return true;
}();

}

BENCHMARK_MAIN();
