// Start-up to the first presented frame, measured from outside the viewer: picview is started in
// a folder holding Btn.png on an Xvfb server of the benchmark's own; the benchmark sleeps until
// the server reports the window mapped, and the clock stops when a known pixel of the picture
// appears in it (XGetImage of that one pixel, polled every 100 microseconds). Beside it, the time
// to decode the same picture alone (DecodePngStream from the file into a bitmap): for a large
// picture the first frame should come at most 20 ms after that, for a 32x32 one within 15 ms.
// feh, started the same way on the same 32x32 picture, is the yardstick for a small picture:
//   startup_bench --benchmark_filter=icon_32x32 --benchmark_enable_random_interleaving=true
//
//   cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DPICVIEW_BENCH=ON
//   cmake --build build-bench -j2 --target startup_bench && build-bench/bench/startup_bench
#include <benchmark/benchmark.h>

#include <X11/Xutil.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "platform/framework/streams.h"
#include "platform/imaging/bitmap.h"
#include "platform/imaging/io_params.h"
#include "platform/imaging/progress.h"
#include "platform/imaging/wide_file_stream.h"
#include "png/external_library.h"
#include "png/png_format.h"
#include "png/png_reader.h"
#include "tests/support/memory_decode.h"
#include "tests/support/png_fixture.h"
#include "tests/support/viewer_e2e.h"

namespace {

using Clock = std::chrono::steady_clock;

using e2e::kClientHeight;
using e2e::kClientWidth;
constexpr auto kPollInterval = std::chrono::microseconds(100);
constexpr auto kGiveUp = std::chrono::seconds(30);

struct Picture {
    std::vector<uint8_t> Png;
    // A picture pixel that is opaque and not black, and its colour on screen (0x00RRGGBB).
    int32_t ProbeX = 0, ProbeY = 0;
    uint32_t Expected = 0;
};

// The screen colour of an opaque pixel, read back through the viewer's own decoder.
uint32_t DecodedPixel(const std::vector<uint8_t>& png, int32_t x, int32_t y) {
    fixture::TMemoryDecode read;
    read.Run(png);
    if (read.Aborted || read.Bitmap.PixelFormat() != iv24RGB) return 0;
    const uint8_t* p = read.Bitmap.ScanLine(y) + x * 3;
    return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}

const Picture& Sample() {
    static const Picture picture = [] {
        Picture p;
        p.Png = fixture::ReadFile(PICVIEW_SAMPLE_BTN);
        p.ProbeX = 30;  // on the button's face, clear of the border and the arrow
        p.ProbeY = 20;
        p.Expected = DecodedPixel(p.Png, p.ProbeX, p.ProbeY);
        return p;
    }();
    return picture;
}

// RGB with smooth shapes and sensor-like noise: compresses like a photograph.
Picture PhotoLike(uint32_t width, uint32_t height) {
    fixture::PngRecipe png;
    png.width = width;
    png.height = height;
    png.colorType = 2;
    uint64_t state = 0x9E3779B97F4A7C15ull;
    const auto noise = [&state] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return int(state % 11) - 5;
    };
    png.rows.assign(png.height, std::vector<uint8_t>(size_t(png.width) * 3));
    for (uint32_t y = 0; y < png.height; ++y)
        for (uint32_t x = 0; x < png.width; ++x) {
            const double base = 120 + std::sin(x / 310.0) * 50 + std::cos(y / 270.0) * 45;
            uint8_t* p = &png.rows[y][size_t(x) * 3];
            p[0] = uint8_t(std::clamp(int(base) + noise(), 0, 255));
            p[1] = uint8_t(std::clamp(int(base * 0.8 + 20) + noise(), 0, 255));
            p[2] = uint8_t(std::clamp(int(220 - base * 0.6) + noise(), 0, 255));
        }
    Picture p;
    p.ProbeX = 5;
    p.ProbeY = 5;
    const uint8_t* px = &png.rows[5][5 * 3];
    p.Expected = uint32_t(px[0]) << 16 | uint32_t(px[1]) << 8 | px[2];
    p.Png = fixture::Encode(png);
    return p;
}

const Picture& Icon() {
    static const Picture picture = PhotoLike(32, 32);
    return picture;
}

const Picture& Photo() {
    static const Picture picture = PhotoLike(4096, 2304);
    return picture;
}

e2e::XSession& Session() {
    static e2e::XSession session;
    return session;
}


// Sleeps until the server reports that a top-level window of that name was mapped: polling the
// window tree instead would take CPU time from the viewer while it decodes.
std::optional<Window> WaitForMainWindowMap(e2e::XSession& x, const std::string& name, Clock::time_point end) {
    Display* display = x.Dpy();
    while (Clock::now() < end) {
        while (XPending(display) > 0) {
            XEvent e;
            XNextEvent(display, &e);
            if (e.type == MapNotify && x.WindowName(e.xmap.window) == name) return e.xmap.window;
        }
        pollfd p{ConnectionNumber(display), POLLIN, 0};
        ::poll(&p, 1, 100);
    }
    return std::nullopt;
}

bool PixelIs(Display* display, Window window, int32_t x, int32_t y, uint32_t expected) {
    XImage* image = XGetImage(display, window, x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image) return false;
    const bool same = (uint32_t(XGetPixel(image, 0, 0)) & 0xFFFFFF) == expected;
    XDestroyImage(image);
    return same;
}

// The engine automatic mode takes in a folder: the first plug-in candidate lying there, else libpng.
std::string EngineBeside(const std::filesystem::path& folder) {
    for (const auto& name : kExternalLibraryCandidates)
        if (std::filesystem::exists(folder / name)) return name;
    return "libpng";
}

// The viewer and the fresh decoding process must decode through the same engine: put the same
// plug-in beside picview and startup_bench (or none) to compare the two engines.
bool SameEngineOrSkip(benchmark::State& state) {
    const std::string viewer = EngineBeside(std::filesystem::path(PICVIEW_EXECUTABLE).parent_path());
    const std::string self = EngineBeside(std::filesystem::read_symlink("/proc/self/exe").parent_path());
    if (viewer != self) {
        state.SkipWithError(("picview decodes with " + viewer + ", startup_bench with " + self).c_str());
        return false;
    }
    state.SetLabel(viewer);
    return true;
}

// CPU time the process (all its threads) has used, in milliseconds; steadier than wall time on a
// busy machine. -1 when it cannot be read.
double ProcessCpuMilliseconds(pid_t pid) {
    FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
    if (!f) return -1;
    char text[1024] = {};
    const size_t got = std::fread(text, 1, sizeof text - 1, f);
    std::fclose(f);
    // Fields after the command name in parentheses: state is the 3rd, utime the 14th, stime the 15th.
    const char* rest = std::strrchr(text, ')');
    unsigned long long utime = 0, stime = 0;
    if (got == 0 || !rest ||
        std::sscanf(rest + 1, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &utime, &stime) != 2)
        return -1;
    return double(utime + stime) * 1000.0 / double(::sysconf(_SC_CLK_TCK));
}

// Starts a viewer in the folder holding Btn.png, on the session's display.
using TViewerStart = std::function<std::unique_ptr<e2e::Process>(const e2e::ScratchFolder& folder, e2e::XSession& x)>;

// How a viewer shows the picture: picview (and its Windows build) with the picture's corner at the
// client area's centre, feh in a window the size of the picture with the picture at its corner.
struct TViewerLayout {
    const char* WindowName;
    bool PictureAtCentre;
};
constexpr TViewerLayout kPicviewLayout{"Form1", true};
constexpr TViewerLayout kFehLayout{"feh-first-frame", false};
constexpr const char* kFeh = "/usr/bin/feh";

// One start per iteration, timed from the start to the picture's probe pixel on screen.
void TimeFirstFrames(benchmark::State& state, const Picture& p, const TViewerLayout& layout,
                     const TViewerStart& startViewer) {
    e2e::XSession& x = Session();
    if (!x.Started()) {
        state.SkipWithError(x.Error().c_str());
        return;
    }
    e2e::ScratchFolder folder;
    folder.PutPicture(p.Png);
    int32_t px = p.ProbeX, py = p.ProbeY;
    if (layout.PictureAtCentre) {
        const auto [cx, cy] = e2e::Corner(kClientWidth, kClientHeight);
        px += cx;
        py += cy;
    }
    XSelectInput(x.Dpy(), DefaultRootWindow(x.Dpy()), SubstructureNotifyMask);
    double cpu = 0;
    for (auto _ : state) {
        XSync(x.Dpy(), True);  // forget the previous run's events
        const auto start = Clock::now();
        const auto viewer = startViewer(folder, x);
        const auto window = WaitForMainWindowMap(x, layout.WindowName, start + kGiveUp);
        bool shown = false;
        while (window && !shown && Clock::now() < start + kGiveUp) {
            shown = PixelIs(x.Dpy(), *window, px, py, p.Expected);
            if (!shown) std::this_thread::sleep_for(kPollInterval);
        }
        const auto end = Clock::now();
        if (!shown) {
            state.SkipWithError("the picture did not appear");
            break;
        }
        cpu += ProcessCpuMilliseconds(viewer->Pid());
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        x.SendDeleteWindow(*window);
        if (viewer->WaitForExit() != 0) {
            state.SkipWithError("the viewer did not exit normally");
            break;
        }
    }
    // The viewer's own CPU time up to its first frame (Wine's server and the X server not counted).
    state.counters["viewer_cpu_ms"] = benchmark::Counter(cpu, benchmark::Counter::kAvgIterations);
}

void StartupToFirstFrame(benchmark::State& state, const Picture& (*picture)()) {
    if (!SameEngineOrSkip(state)) return;
    TimeFirstFrames(state, picture(), kPicviewLayout, [](const e2e::ScratchFolder& folder, e2e::XSession& x) {
        return e2e::StartViewer(folder, {"DISPLAY=" + x.DisplayName()});
    });
}

// The Windows viewer under Wine, a copy of picview.exe in a folder of its own, with the fast
// engine's imgext-mp.dll beside it or with nothing (libpng). The decode's share of the first frame
// is the large picture's time less the icon's, in each setting. Wine's server is kept running
// for the whole benchmark, as a desktop session keeps it; the prefix is the Windows build's.
struct TWineViewer {
    std::filesystem::path Folder;
    std::vector<std::string> Environment;
};

bool gWineViewersMade = false;

const TWineViewer* WineViewer(bool fastEngine, std::string& error) {
    gWineViewersMade = true;
    static const auto make = [](bool fast, std::string& why) -> std::optional<TWineViewer> {
        const std::filesystem::path exe = PICVIEW_WINDOWS_EXECUTABLE;
        const std::filesystem::path dll = exe.parent_path() / "imgext-mp.dll";
        if (!std::filesystem::exists(exe) || (fast && !std::filesystem::exists(dll))) {
            why = "the Windows build is missing (scripts/build-windows builds picview.exe and imgext-mp.dll)";
            return std::nullopt;
        }
        char pattern[] = "/tmp/picview-wine-bench-XXXXXX";
        if (!::mkdtemp(pattern)) {
            why = "no scratch folder";
            return std::nullopt;
        }
        TWineViewer viewer{pattern, {"WINEPREFIX=" PICVIEW_WINE_PREFIX, "WINEDEBUG=-all", "WINEDLLOVERRIDES=mscoree,mshtml="}};
        std::filesystem::copy_file(exe, viewer.Folder / "picview.exe");
        if (fast) std::filesystem::copy_file(dll, viewer.Folder / "imgext-mp.dll");
        e2e::RunTool({"wineserver", "-p"}, viewer.Environment);
        return viewer;
    };
    static std::string errors[2];
    static const std::optional<TWineViewer> viewers[2] = {make(false, errors[0]), make(true, errors[1])};
    error = errors[fastEngine];
    return viewers[fastEngine] ? &*viewers[fastEngine] : nullptr;
}

void WineStartupToFirstFrame(benchmark::State& state, const Picture& (*picture)(), bool fastEngine) {
    std::string error;
    const TWineViewer* viewer = WineViewer(fastEngine, error);
    if (!viewer) {
        state.SkipWithError(error.c_str());
        return;
    }
    state.SetLabel(fastEngine ? "imgext-mp.dll" : "libpng");
    TimeFirstFrames(state, picture(), kPicviewLayout, [viewer](const e2e::ScratchFolder& folder, e2e::XSession& x) {
        std::vector<std::string> env = viewer->Environment;
        env.push_back("DISPLAY=" + x.DisplayName());
        return std::make_unique<e2e::Process>(std::vector<std::string>{"/usr/bin/wine", (viewer->Folder / "picview.exe").string()},
                                              folder.Path(), env, folder.OutputFile());
    });
}

// The scratch copies go, and Wine's server with them, when the benchmark ends.
void RemoveWineViewers() {
    if (!gWineViewersMade) return;
    std::string ignored;
    for (bool fast : {false, true})
        if (const TWineViewer* viewer = WineViewer(fast, ignored)) {
            std::error_code ec;
            std::filesystem::remove_all(viewer->Folder, ec);
        }
    e2e::RunTool({"wineserver", "-k"}, {"WINEPREFIX=" PICVIEW_WINE_PREFIX});
}

// feh on the same picture, started and watched the same way, to interleave with picview's starts.
void FehStartupToFirstFrame(benchmark::State& state, const Picture& (*picture)()) {
    if (!std::filesystem::exists(kFeh)) {
        state.SkipWithError("feh is not installed (scripts/deps.sh bench)");
        return;
    }
    TimeFirstFrames(state, picture(), kFehLayout, [](const e2e::ScratchFolder& folder, e2e::XSession& x) {
        return std::make_unique<e2e::Process>(std::vector<std::string>{kFeh, "--title", kFehLayout.WindowName, "Btn.png"},
                                              folder.Path(), std::vector<std::string>{"DISPLAY=" + x.DisplayName()},
                                              folder.OutputFile());
    });
}

// Decodes the folder's picture once; the time DecodePngStream took, in seconds (negative: failed).
double DecodeOnce(const std::string& path) {
    TIVWideFileStream stream(path, kFileOpenReadShareDenyWrite);
    TIVBitmap bitmap;
    TIOParams params;
    bool aborted = false;
    TIVProgressInfo progress;
    progress.AbortFlag = &aborted;
    const auto start = Clock::now();
    DecodePngStream(stream, bitmap, params, progress, false);
    benchmark::DoNotOptimize(bitmap.ScanLine(0));
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return aborted ? -1 : seconds;
}

constexpr const char* kDecodeOnceArgument = "--decode-once";

// The decode in a fresh process, as the viewer meets it: cold code, and a bitmap whose pages are
// new to the process (a decode repeated in one process gets its memory back from the allocator
// already mapped, several milliseconds cheaper for a large picture). The benchmark starts itself
// with kDecodeOnceArgument; the child times its own decode and writes it to its output.
void DecodeAloneFreshProcess(benchmark::State& state, const Picture& (*picture)()) {
    if (!SameEngineOrSkip(state)) return;
    e2e::ScratchFolder folder;
    folder.PutPicture(picture().Png);
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const std::string output = folder.Path() + "/decode.out";
    for (auto _ : state) {
        e2e::Process child({self, kDecodeOnceArgument, folder.Path() + "/Btn.png"}, folder.Path(), {}, output);
        const auto status = child.WaitForExit(std::chrono::duration_cast<std::chrono::milliseconds>(kGiveUp));
        double seconds = -1;
        if (FILE* f = std::fopen(output.c_str(), "r")) {
            if (std::fscanf(f, "%lf", &seconds) != 1) seconds = -1;
            std::fclose(f);
        }
        if (status != 0 || seconds < 0) {
            state.SkipWithError("the decoding process failed");
            break;
        }
        state.SetIterationTime(seconds);
    }
}

void DecodeAlone(benchmark::State& state, const Picture& (*picture)()) {
    e2e::ScratchFolder folder;
    folder.PutPicture(picture().Png);
    for (auto _ : state)
        if (DecodeOnce(folder.Path() + "/Btn.png") < 0) state.SkipWithError("decoding failed");
}

}  // namespace

// One start per repetition, so the busy machine's noise shows as a spread: the minimum is what
// the viewer costs, the median what a user meets.
double Minimum(const std::vector<double>& runs) { return runs.empty() ? 0 : *std::min_element(runs.begin(), runs.end()); }

BENCHMARK_CAPTURE(StartupToFirstFrame, icon_32x32, Icon)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(40)->ComputeStatistics("min", Minimum)->ReportAggregatesOnly();
// feh on the same picture, the same way; run with --benchmark_enable_random_interleaving=true and
// --benchmark_filter=icon_32x32 so that its starts and picview's alternate.
BENCHMARK_CAPTURE(FehStartupToFirstFrame, icon_32x32, Icon)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(40)->ComputeStatistics("min", Minimum)->ReportAggregatesOnly();
BENCHMARK_CAPTURE(StartupToFirstFrame, sample_Btn_png, Sample)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(20)->ComputeStatistics("min", Minimum)->ReportAggregatesOnly();
BENCHMARK_CAPTURE(StartupToFirstFrame, photo_4096x2304, Photo)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(15)->ComputeStatistics("min", Minimum)->ReportAggregatesOnly();
BENCHMARK_CAPTURE(DecodeAlone, sample_Btn_png, Sample)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(DecodeAlone, photo_4096x2304, Photo)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK_CAPTURE(DecodeAloneFreshProcess, photo_4096x2304, Photo)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(15)->ComputeStatistics("min", Minimum)->ReportAggregatesOnly();
BENCHMARK_CAPTURE(WineStartupToFirstFrame, icon_32x32_libpng, Icon, false)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(30)->ComputeStatistics("min", Minimum)->ReportAggregatesOnly();
BENCHMARK_CAPTURE(WineStartupToFirstFrame, photo_4096x2304_libpng, Photo, false)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(30)->ComputeStatistics("min", Minimum)->ReportAggregatesOnly();
BENCHMARK_CAPTURE(WineStartupToFirstFrame, icon_32x32_fast, Icon, true)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(30)->ComputeStatistics("min", Minimum)->ReportAggregatesOnly();
BENCHMARK_CAPTURE(WineStartupToFirstFrame, photo_4096x2304_fast, Photo, true)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(30)->ComputeStatistics("min", Minimum)->ReportAggregatesOnly();

int main(int argc, char** argv) {
    // As in the viewer: automatic mode looks for the plug-in only once PNG support is registered.
    RegisterPngSupport();
    if (argc == 3 && std::string(argv[1]) == kDecodeOnceArgument) {
        const double seconds = DecodeOnce(argv[2]);
        std::printf("%.9f\n", seconds);
        return seconds < 0 ? 1 : 0;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    RemoveWineViewers();
    return 0;
}
