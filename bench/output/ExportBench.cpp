// Exporting a 1600 × 1200 page of 20 distinct camera photos to a JPEG file
// (quality 0.9), each export in a fresh process as the user's is: this
// program started again with --export-child, which builds the page, exports
// it once and prints its seconds and memory.
//
// Beside it, in the same repetition and taking turns:
// - PhotoCollage (Debian's photocollage, its library driven by
//   bench/peers/photocollage_export.py under the system Python) making a
//   poster of the same photos at the same size, timed from reading the
//   photos to the written file, without the interpreter's start-up;
// - the decode-and-encode limit: djpeg of each of the 20 photos at the
//   scale the page needs of it (the smallest n/8 that covers its place, as
//   an export decodes it) plus cjpeg -quality 90 of one page of that size,
//   one thread each, each run less its start-up (a run of the same program
//   on a tiny file). No export can read the photos and write the page in
//   less, one thread; ours has the cores.
//
// Work per pixel: at ×4 and ×8, the export and that limit taking turns on
// the same two cores, the export's processor time (every thread, user and
// system) against 1.3 × the limit's, its wall time against that spread
// over the two cores, and its peak memory against a quarter of the page's
// pixels, the limit's own peak beside it. A goal missed says by how much
// and what bounds the figure.
//
// Both exports do the same work: open the 20 photos, turn them by their EXIF
// tags, scale them to their places on the page, compose the page and write
// it as JPEG. Ours also draws each photo's border and soft shadow.
//
// Memory: the child's peak during the export against the goal of 300 MB,
// and what it still holds once the export is over, less what it held
// before, against 50 MiB.
//
// Linearity: the same export at ×1, ×2, ×4 and ×8 (1600 × 1200 to
// 12800 × 9600), each in its own process; each page's seconds per
// megapixel against the goal of the page half as wide, measured in the same
// repetition: a cost linear in pixels (or better) never costs more per
// pixel on a larger page.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <sched.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <QApplication>
#include <benchmark/benchmark.h>

#include "common/CameraPhotos.h"
#include "common/GuiBenchMain.h"
#include "common/PeakMemory.h"
#include "common/PhotoPage.h"
#include "common/ProcessOutput.h"
#include "output/PageWriter.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/ExifInfo.h"
#include "platform/graphics/ImageFile.h"
#include "platform/graphics/JpegFile.h"

using namespace montrelle;
namespace fs = std::filesystem;

namespace {

constexpr int kPhotos = 20;
constexpr int kFreeStyle = 4;
constexpr double kPeakGoalMB = 300;
constexpr double kKeptGoalMiB = 50;
constexpr double kMebibyte = 1024 * 1024;
constexpr double kMegabyte = 1000 * 1000;

double seconds(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double cpuSeconds()
{
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) * 1e-6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double residentMiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stod(line.substr(6)) / 1024.0;
    }
    return 0;
}

std::vector<std::string> twentyPhotos(std::string& error)
{
    auto all = bench::cameraPhotos(MONTRELLE_SOURCE_DIR, MONTRELLE_BINARY_DIR, error);
    if (all.size() < size_t(kPhotos)) {
        if (error.empty())
            error = "fewer than 20 camera photos";
        return {};
    }
    return { all.begin(), all.begin() + kPhotos };
}

// The first `count` of the cores the calling thread may use, for it and
// every thread and process it starts from now on.
void keepToCores(int count)
{
    cpu_set_t allowed, kept;
    CPU_ZERO(&kept);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0)
        return;
    for (int cpu = 0; cpu < CPU_SETSIZE && CPU_COUNT(&kept) < count; ++cpu) {
        if (CPU_ISSET(cpu, &allowed))
            CPU_SET(cpu, &kept);
    }
    sched_setaffinity(0, sizeof kept, &kept);
}

// While it lives, the calling thread and the processes it starts (ours and
// the floor's, taking turns) keep to the same first `count` cores.
class KeptToCores {
public:
    explicit KeptToCores(int count)
        : m_saved(sched_getaffinity(0, sizeof m_before, &m_before) == 0)
    {
        keepToCores(count);
    }
    ~KeptToCores()
    {
        if (m_saved)
            sched_setaffinity(0, sizeof m_before, &m_before);
    }
    KeptToCores(const KeptToCores&) = delete;
    KeptToCores& operator=(const KeptToCores&) = delete;

private:
    cpu_set_t m_before {};
    bool m_saved;
};

// What memory touched for the first time costs here, in processor seconds
// a MiB: the system zeroes each fresh page and, on a virtual machine, maps
// it into the host too. An export's peak is memory it touched fresh, so
// this is what its memory adds to its processor time.
double freshSecondsPerMiB()
{
    constexpr size_t kBytes = 64 << 20;
    void* memory = ::mmap(nullptr, kBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED)
        return 0;
    // In large pages, as the export's pixels are.
    ::madvise(memory, kBytes, MADV_HUGEPAGE);
    auto threadSeconds = [] {
        timespec t {};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
    };
    double start = threadSeconds();
    std::memset(memory, 1, kBytes);
    double spent = threadSeconds() - start;
    ::munmap(memory, kBytes);
    return spent / double(kBytes >> 20);
}

// The child: one export of the page at `scale` to `out`, on the first
// `cores` cores when a fifth argument gives them; prints
// "seconds peakMiB beforeMiB afterMiB cpuSeconds".
int exportChild(int argc, char** argv)
{
    if (argc < 4)
        return 2;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    double scale = std::stod(argv[2]);
    std::string out = argv[3];
    if (argc > 4)
        keepToCores(std::stoi(argv[4]));
    std::string error;
    auto photos = twentyPhotos(error);
    if (photos.empty()) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    bench::PhotoPage page(photos, kPhotos);
    page.canvas->setLayoutValue(kFreeStyle);
    double before = residentMiB();
    bench::resetPeakMemory();
    double cpuBefore = cpuSeconds();
    auto start = std::chrono::steady_clock::now();
    auto written = writePage(page.canvas->pageState(), { bench::PhotoPage::kWidth * scale, bench::PhotoPage::kHeight * scale }, out,
        { 0, 0.9f });
    double elapsed = seconds(start);
    double cpu = cpuSeconds() - cpuBefore;
    if (written.isError()) {
        std::fprintf(stderr, "%s\n", written.error().fullDescription().c_str());
        return 1;
    }
    double peak = bench::peakMemoryMiB();
    double after = residentMiB();
    std::printf("%.6f %.3f %.3f %.3f %.6f\n", elapsed, peak, before, after, cpu);
    return 0;
}

struct ChildRun {
    double seconds = 0;
    double peakMiB = 0;
    double beforeMiB = 0;
    double afterMiB = 0;
    double cpuSeconds = 0;
};

// `cores`, when given, is how many of the cores this program may use the
// child keeps to.
std::optional<ChildRun> runChild(double scale, const std::string& out, int cores = 0)
{
    std::vector<std::string> command { fs::read_symlink("/proc/self/exe").string(), "--export-child", std::to_string(scale), out };
    if (cores > 0)
        command.push_back(std::to_string(cores));
    auto output = bench::processOutput(command);
    if (!output)
        return std::nullopt;
    ChildRun run;
    std::istringstream in(*output);
    if (!(in >> run.seconds >> run.peakMiB >> run.beforeMiB >> run.afterMiB >> run.cpuSeconds))
        return std::nullopt;
    return run;
}

// For each photo, the n of the n/8 its decode needs to cover its place on
// the page at `scale`, as an export decodes it, and its pixels' MiB at
// that scale.
struct Needed {
    int eighths;
    double decodedMiB;
};

std::vector<Needed> eighthsNeeded(const std::vector<std::string>& photos, double scale)
{
    bench::PhotoPage page(photos, kPhotos);
    std::vector<Needed> eighths;
    for (const auto& node : page.canvas->nodes()) {
        const SlideImageView& photo = *node->rootView()->imageView();
        auto info = ImageFile::readInfo(photo.getImagepath());
        if (info.isError())
            return {};
        // djpeg scales the picture as stored: its sides turn with the EXIF tag.
        bool swaps = ExifInfo::swapsSides(info->orientation);
        Size upright = info->pixelSize, drawn = photo.bounds().size;
        int storedWidth = int(swaps ? upright.height : upright.width), storedHeight = int(swaps ? upright.width : upright.height);
        int wantWidth = int(std::ceil((swaps ? drawn.height : drawn.width) * scale));
        int wantHeight = int(std::ceil((swaps ? drawn.width : drawn.height) * scale));
        int n = JpegFile::scaleEighths(storedWidth, storedHeight, wantWidth, wantHeight);
        double pixels = double(JpegFile::scaledSide(storedWidth, n)) * double(JpegFile::scaledSide(storedHeight, n));
        eighths.push_back({ n, pixels * 4 / kMebibyte });
    }
    return eighths;
}

struct Setup {
    std::vector<std::string> photos;
    std::string error;
    std::string peer;
    std::string tinyJpeg;
    std::string tinyPpm;
    fs::path out;
};

const Setup& setup()
{
    static const Setup s = [] {
        Setup setup;
        setup.photos = twentyPhotos(setup.error);
        if (setup.photos.empty())
            return setup;
        setup.peer = (fs::path(MONTRELLE_SOURCE_DIR) / "bench" / "peers" / "photocollage_export.py").string();
        setup.out = fs::path(MONTRELLE_BINARY_DIR) / "bench-output";
        fs::create_directories(setup.out);
        BitmapContext tiny(8, 8);
        tiny.fillRect({ 0, 0, 8, 8 });
        setup.tinyJpeg = (setup.out / "tiny.jpg").string();
        setup.tinyPpm = (setup.out / "tiny.ppm").string();
        if (ImageFile::writeJPEG(tiny.bitmap(), setup.tinyJpeg, 0.9).isError()
            || !bench::processOutput({ "djpeg", "-outfile", setup.tinyPpm, setup.tinyJpeg }))
            setup.error = "cannot write the tiny JPEG and PPM (djpeg from libjpeg-turbo-progs)";
        return setup;
    }();
    return s;
}

// The page at `scale` that cjpeg encodes, made once: our own export
// decoded, the same pixels ours encodes. Empty when it cannot be made.
std::string pagePpm(const Setup& s, int scale)
{
    static std::vector<std::pair<int, std::string>> made;
    for (const auto& [madeScale, path] : made) {
        if (madeScale == scale)
            return path;
    }
    std::string x = "page-x" + std::to_string(scale);
    std::string ppm = (s.out / (x + ".ppm")).string(), page = (s.out / (x + ".jpg")).string();
    if (!runChild(scale, page) || !bench::processOutput({ "djpeg", "-outfile", ppm, page }))
        return {};
    made.emplace_back(scale, ppm);
    return ppm;
}

// One run of a program less its start-up: the same program on a tiny file.
// One run of a program less its start-up (the same program on a tiny
// file): its wall time, and its processor time, which a busy machine does
// not stretch.
struct Cost {
    double seconds = 0;
    double cpuSeconds = 0;
    // The whole process's peak memory, start-up and all.
    double peakMiB = 0;
};

// Runs the command given after --peak-of and prints the most memory it
// held. A process spawned straight from this one would be charged this
// one's memory as its peak (the system counts the memory a process held
// before it started another program); started from this program begun
// afresh, before any set-up, it is charged a few MiB at most.
int peakOfChild(char** command)
{
    pid_t child = ::fork();
    if (child < 0)
        return 1;
    if (child == 0) {
        ::execvp(command[0], command);
        ::_exit(127);
    }
    int status = 0;
    struct rusage usage {};
    if (::wait4(child, &status, 0, &usage) != child || !WIFEXITED(status))
        return 1;
    std::printf("%.3f\n", double(usage.ru_maxrss) / 1024.0);
    return WEXITSTATUS(status);
}

std::optional<Cost> withoutStartUp(std::vector<std::string> command, const std::string& tiny, const std::string& file)
{
    command.insert(command.begin(), { fs::read_symlink("/proc/self/exe").string(), "--peak-of" });
    command.push_back(tiny);
    auto start = std::chrono::steady_clock::now();
    auto startup = bench::runProcess(command);
    if (!startup)
        return std::nullopt;
    double startupSeconds = seconds(start);
    command.back() = file;
    start = std::chrono::steady_clock::now();
    auto run = bench::runProcess(command);
    if (!run)
        return std::nullopt;
    return Cost { std::max(seconds(start) - startupSeconds, 0.0), std::max(run->cpuSeconds - startup->cpuSeconds, 0.0),
        std::atof(run->output.c_str()) };
}

struct Limit {
    double djpeg = 0;
    double cjpeg = 0;
    // The same in processor time.
    double cpu = 0;
    // The most memory any of the runs held.
    double peakMiB = 0;
    // The photos' pixels at the scales they are decoded at, all together.
    double photosMiB = 0;
    // How the photos were decoded: "3/8", or "3/8 and 1/2".
    std::string scales;
};

std::optional<Limit> decodeEncodeLimit(const Setup& s, int scale)
{
    static std::vector<std::pair<int, std::vector<Needed>>> known;
    auto found = std::find_if(known.begin(), known.end(), [&](const auto& entry) { return entry.first == scale; });
    if (found == known.end())
        found = known.insert(known.end(), { scale, eighthsNeeded(s.photos, scale) });
    const std::vector<Needed>& needed = found->second;
    std::string page = pagePpm(s, scale);
    if (needed.size() != s.photos.size() || page.empty())
        return std::nullopt;
    Limit limit;
    std::vector<int> used;
    for (size_t i = 0; i < s.photos.size(); ++i) {
        int eighths = needed[i].eighths;
        std::string fraction = std::to_string(eighths) + "/8";
        auto one = withoutStartUp({ "djpeg", "-scale", fraction, "-outfile", "/dev/null" }, s.tinyJpeg, s.photos[i]);
        if (!one)
            return std::nullopt;
        limit.djpeg += one->seconds;
        limit.cpu += one->cpuSeconds;
        limit.peakMiB = std::max(limit.peakMiB, one->peakMiB);
        limit.photosMiB += needed[i].decodedMiB;
        if (std::find(used.begin(), used.end(), eighths) == used.end())
            used.push_back(eighths);
    }
    std::sort(used.begin(), used.end());
    for (size_t i = 0; i < used.size(); ++i)
        limit.scales += (i == 0 ? "" : i + 1 == used.size() ? " and " : ", ") + std::to_string(used[i]) + "/8";
    auto encode = withoutStartUp({ "cjpeg", "-quality", "90", "-outfile", "/dev/null" }, s.tinyPpm, page);
    if (!encode)
        return std::nullopt;
    limit.cjpeg = encode->seconds;
    limit.cpu += encode->cpuSeconds;
    limit.peakMiB = std::max(limit.peakMiB, encode->peakMiB);
    return limit;
}

void BM_ExportPageAtScale4(benchmark::State& state)
{
    const Setup& s = setup();
    if (!s.error.empty()) {
        state.SkipWithError(s.error.c_str());
        return;
    }
    constexpr double kScale = 4;
    std::string ours = (s.out / "montrelle.jpg").string();
    std::string theirs = (s.out / "photocollage.jpg").string();
    std::string scales;
    for (auto _ : state) {
        std::vector<std::string> command { s.peer, std::to_string(int(bench::PhotoPage::kWidth * kScale)),
            std::to_string(int(bench::PhotoPage::kHeight * kScale)), theirs };
        command.insert(command.end(), s.photos.begin(), s.photos.end());
        auto output = bench::processOutput(command);
        if (!output) {
            state.SkipWithError("PhotoCollage did not run (apt-get install photocollage)");
            return;
        }
        auto run = runChild(kScale, ours);
        if (!run) {
            state.SkipWithError("the export failed");
            return;
        }
        auto limit = decodeEncodeLimit(s, int(kScale));
        if (!limit) {
            state.SkipWithError("djpeg or cjpeg (libjpeg-turbo-progs) did not run");
            return;
        }
        state.SetIterationTime(run->seconds);
        state.counters["peer_s"] = std::stod(*output);
        state.counters["ours_limit_s"] = run->seconds;
        state.counters["peer_limit_s"] = limit->djpeg + limit->cjpeg;
        // The two parts of the floor, printed beside it: a row of our whole
        // export against the decode alone set it against a floor too low
        // by the page's encode.
        state.counters["djpeg_s"] = limit->djpeg;
        state.counters["cjpeg_s"] = limit->cjpeg;
        state.counters["ours_MB"] = run->peakMiB * kMebibyte / kMegabyte;
        state.counters["peer_MB"] = kPeakGoalMB;
        state.counters["ours_kept_MiB"] = std::max(run->afterMiB - run->beforeMiB, 0.0);
        state.counters["peer_kept_MiB"] = kKeptGoalMiB;
        scales = limit->scales;
    }
    state.SetLabel("PhotoCollage; limit_s: djpeg+cjpeg (djpeg -scale " + scales + " of each photo as the page needs + "
        "cjpeg of the page, one thread); MB: goal (peak); "
        "kept_MiB: goal (held after the export over before)");
}
// One turn of each side per repetition; the runner's repetitions, shuffled
// among the program's other benchmarks, give the median.
BENCHMARK(BM_ExportPageAtScale4)->Name("export/1600x1200 page of 20 photos at scale 4")->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// The figures of each scale's turns so far, as ratios to their goals, and
// what fresh memory cost in each.
struct Turns {
    std::vector<double> cpu;
    std::vector<double> wall;
    std::vector<double> memory;
    std::vector<double> fresh;
};
std::map<int, Turns> s_turns;

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    size_t n = values.size();
    return n == 0 ? 0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

std::string figure(const char* format, double value)
{
    char text[48];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// The export's processor time and peak memory against the one-thread
// floor of its work, decoding each photo at the scale the page needs and
// encoding the page, the two taking turns on the same two cores: more time
// than that is work the export adds, which more cores only hide.
void BM_ExportWorkPerPixel(benchmark::State& state, int scale)
{
    const Setup& s = setup();
    if (!s.error.empty()) {
        state.SkipWithError(s.error.c_str());
        return;
    }
    constexpr double kCpuGoal = 1.3;
    // The processor-time goal spread over the two cores.
    constexpr int kCores = 2;
    constexpr double kWallGoal = kCpuGoal / kCores;
    // A page written as it is drawn holds a small part of its pixels:
    // under a quarter of them, at four bytes a pixel.
    const double pageMiB = bench::PhotoPage::kWidth * scale * bench::PhotoPage::kHeight * scale * 4 / kMebibyte;
    const double memoryGoalMiB = pageMiB / 4;
    KeptToCores pinned(kCores);
    std::string ours = (s.out / ("montrelle-work-x" + std::to_string(scale) + ".jpg")).string();
    std::string scales, cpuNote, wallNote, memoryNote;
    static int turn = 0;
    for (auto _ : state) {
        // Each side first in every other turn.
        std::optional<ChildRun> run;
        std::optional<Limit> limit;
        bool oursFirst = turn++ % 2 == 0;
        if (oursFirst)
            run = runChild(scale, ours);
        limit = decodeEncodeLimit(s, scale);
        if (!oursFirst)
            run = runChild(scale, ours);
        if (!run) {
            state.SkipWithError("the export failed");
            return;
        }
        if (!limit) {
            state.SkipWithError("djpeg or cjpeg (libjpeg-turbo-progs) did not run");
            return;
        }
        // Processor time on both sides: one thread's wall time on a busy
        // machine is stretched by the others' work, the processor time not.
        double floor = limit->cpu;
        state.SetIterationTime(run->cpuSeconds);
        state.counters["peer_s"] = kCpuGoal * floor;
        state.counters["limit_s"] = floor;
        state.counters["ours_wall_s"] = run->seconds;
        state.counters["peer_wall_s"] = kWallGoal * floor;
        state.counters["ours_MiB"] = run->peakMiB;
        state.counters["peer_MiB"] = memoryGoalMiB;
        state.counters["limit_MiB"] = limit->peakMiB;
        scales = limit->scales;
        // Where a goal is missed, by how much (the median of the turns so
        // far: the label of the last turn stands for the row) and what
        // bounds the figure.
        auto& turns = s_turns[scale];
        turns.cpu.push_back(run->cpuSeconds / (kCpuGoal * floor));
        turns.wall.push_back(run->seconds / (kWallGoal * floor));
        turns.memory.push_back(run->peakMiB / memoryGoalMiB);
        turns.fresh.push_back(freshSecondsPerMiB());
        // The band the export draws and encodes in, kept to the same cores.
        int width = int(bench::PhotoPage::kWidth * scale);
        double bandMiB = double(rowsABand(width)) * width * 4 / kMebibyte;
        double fresh = median(turns.fresh);
        cpuNote = median(turns.cpu) <= 1 ? ""
            : ", missed by " + figure("%.2f×", median(turns.cpu)) + ": what ours adds to the decoding and encoding is "
                "scaling each photo into its place, its border and shadow, the band's clearing and backdrop, and the memory "
                "it touches fresh, every photo's rows as the bands read them (" + figure("%.0f", limit->photosMiB)
                + " MiB in all) and the band's " + figure("%.0f", bandMiB) + " MiB, at the " + figure("%.1f", fresh * 1000)
                + " ms a MiB the system takes here: the photos' rows written into the pages of rows given back instead "
                "took as long";
        wallNote = median(turns.wall) <= 1 ? ""
            : ", missed by " + figure("%.2f×", median(turns.wall)) + ": bounded by its processor time over the two cores, "
                "and by the rows of the first band's photos, read on both before it is drawn";
        memoryNote = median(turns.memory) <= 1 ? ""
            : ", missed by " + figure("%.2f×", median(turns.memory)) + ": bounded by the " + figure("%.0f", run->beforeMiB)
                + " MiB the process held before, beside the band drawn and encoded, the rows of the photos it reaches (each "
                "photo's rows read as the bands reach them and given back once no band below shows them) and the photos the "
                "file stores turned, read whole";
    }
    state.SetLabel("goal: 1.3 × djpeg+cjpeg" + cpuNote + "; wall_s: goal: 0.65 × djpeg+cjpeg (1.3 × on 2 cores)" + wallNote + "; MiB: goal: a "
        "quarter of the page's pixels" + memoryNote + "; limit_MiB: djpeg and cjpeg's peak; limit: djpeg+cjpeg, processor "
        "time (djpeg -scale " + scales + " of each photo as the page needs + cjpeg of the page, one thread)");
}
BENCHMARK_CAPTURE(BM_ExportWorkPerPixel, x4, 4)->Name("export/20 photos at scale 4 on 2 cores, against decode and encode")->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ExportWorkPerPixel, x8, 8)->Name("export/20 photos at scale 8 on 2 cores, against decode and encode")->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_ExportLinearInPixels(benchmark::State& state)
{
    const Setup& s = setup();
    if (!s.error.empty()) {
        state.SkipWithError(s.error.c_str());
        return;
    }
    const int scales[] = { 1, 2, 4, 8 };
    for (auto _ : state) {
        double secondsPerMegapixel[4] = {};
        for (int i = 0; i < 4; ++i) {
            int scale = scales[i];
            auto run = runChild(scale, (s.out / ("montrelle-x" + std::to_string(scale) + ".jpg")).string());
            if (!run) {
                state.SkipWithError("the export failed");
                return;
            }
            double megapixels = bench::PhotoPage::kWidth * scale * bench::PhotoPage::kHeight * scale / 1e6;
            secondsPerMegapixel[i] = run->seconds / megapixels;
            std::string x = "x" + std::to_string(scale);
            state.counters[x + "_s"] = run->seconds;
            state.counters[x + "_peak_MiB"] = run->peakMiB;
            if (i > 0) {
                state.counters["ours_" + x + "_per_MP_s"] = secondsPerMegapixel[i];
                state.counters["peer_" + x + "_per_MP_s"] = secondsPerMegapixel[i - 1];
            }
            if (scale == 8) {
                state.SetIterationTime(run->seconds);
                state.counters["ours_x8_kept_MiB"] = std::max(run->afterMiB - run->beforeMiB, 0.0);
                state.counters["peer_x8_kept_MiB"] = kKeptGoalMiB;
            }
        }
    }
    state.SetLabel("goal: the s/MP of the page half as wide; x8_kept_MiB: goal (held after the export over before)");
}
BENCHMARK(BM_ExportLinearInPixels)->Name("export/20 photos at x1 x2 x4 x8, seconds per megapixel")->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--export-child") == 0)
        return exportChild(argc, argv);
    if (argc > 2 && std::strcmp(argv[1], "--peak-of") == 0)
        return peakOfChild(argv + 2);
    return bench::runGuiBenchmarks(argc, argv);
}
