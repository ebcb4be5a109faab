// wine_serialdevice_run: the serial device layer for Windows, under Wine. Starts two
// instrument simulators on pseudo-terminals, makes a Wine prefix in a temporary folder whose
// dosdevices map COM12 and COM13 to them, runs the cross-built serialdevice_check.exe there
// and compares what it captured with what the simulators sent, byte for byte.
//
// usage: wine_serialdevice_run PATH/serialdevice_check.exe
// Exit status 0 when every check passed.

#include "tools/simulator/simulator.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using zora::sim::Simulator;
using zora::sim::SimulatorConfig;

namespace {

constexpr const char* kWine = "/usr/lib/wine/wine64";
constexpr const char* kWineServer = "/usr/lib/wine/wineserver64";
constexpr int kRecords = 300;
constexpr std::size_t kCutAfter = 40;
// a fresh prefix takes some 20 s on these machines, the checks some 25 s
constexpr auto kRunLimit = 120s;

int g_failures = 0;

void check(bool ok, const std::string& what, const std::string& detail = {}) {
    if (!ok)
        ++g_failures;
    std::printf("%s %s%s%s\n", ok ? "ok  " : "FAIL", what.c_str(), detail.empty() ? "" : ": ",
                detail.c_str());
    std::fflush(stdout);
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Wine's drive Z: is the root of the Linux file system.
std::string windowsPath(const fs::path& path) {
    std::string out = "Z:" + path.string();
    for (char& c : out) {
        if (c == '/')
            c = '\\';
    }
    return out;
}

std::string sentBytes(const Simulator& sim) {
    std::string all;
    for (const auto& piece : sim.sent())
        all += piece.bytes;
    return all;
}

// Runs argv with the environment plus extra, output to logPath; its exit status, or -1 when
// it had to be killed after limit.
int run(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv,
        const fs::path& logPath, std::chrono::seconds limit) {
    std::vector<std::string> envText;
    for (char** e = environ; *e; ++e)
        envText.emplace_back(*e);
    envText.insert(envText.end(), extraEnv.begin(), extraEnv.end());
    std::vector<char*> envp;
    for (auto& e : envText)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> argText = args;
    std::vector<char*> argv;
    for (auto& a : argText)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // its own process group, so that a hung run is ended with every Wine process it started
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, argv[0], &actions, &attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) {
        std::fprintf(stderr, "cannot start %s: %s\n", argv[0], std::strerror(rc));
        return -1;
    }
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    for (;;) {
        const pid_t w = ::waitpid(pid, &status, WNOHANG);
        if (w == pid)
            break;
        if (w < 0)
            return -1;
        if (std::chrono::steady_clock::now() > deadline) {
            std::fprintf(stderr, "%s did not end within %lld s: killed\n", argv[0], (long long)limit.count());
            ::kill(-pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(100ms);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: wine_serialdevice_run PATH/serialdevice_check.exe\n");
        return 2;
    }
    const fs::path exe = fs::absolute(argv[1]);
    if (!fs::exists(exe) || !fs::exists(kWine)) {
        std::fprintf(stderr, "missing %s or %s\n", exe.c_str(), kWine);
        return 2;
    }
    std::string tmpl = (fs::temp_directory_path() / "zora-wine-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) {
        std::perror("mkdtemp");
        return 2;
    }
    const fs::path dir = tmpl;
    const fs::path prefix = dir / "prefix";

    SimulatorConfig mainConfig;
    mainConfig.recordCount = kRecords;
    mainConfig.seed = 16;
    Simulator mainSim(mainConfig);
    SimulatorConfig cutConfig = mainConfig;
    cutConfig.faults.cutAfterRecords = kCutAfter;
    Simulator cutSim(cutConfig);
    if (!mainSim.start() || !cutSim.start()) {
        std::fprintf(stderr, "simulator: %s%s\n", mainSim.error().c_str(), cutSim.error().c_str());
        fs::remove_all(dir);
        return 2;
    }

    const std::vector<std::string> env = {
        "WINEPREFIX=" + prefix.string(),
        "WINEDEBUG=-all",
        std::string("WINELOADER=") + kWine,
        std::string("WINESERVER=") + kWineServer,
        "WINEDLLOVERRIDES=mscoree,mshtml=", // no installer prompts for .NET and HTML engines
        "DISPLAY=",
        "WAYLAND_DISPLAY=",
    };
    const fs::path serverLog = dir / "wineserver.log";
    const fs::path checkLog = dir / "check.log";
    const auto t0 = std::chrono::steady_clock::now();
    // a server that leaves as soon as the last Wine process has, so that the waits are short
    run({kWineServer, "-p0"}, env, serverLog, 30s);
    // ends the prefix's server and every Wine process of the prefix; a killed run leaves some
    auto endWine = [&](int runStatus) {
        if (runStatus < 0 || run({kWineServer, "-w"}, env, serverLog, 30s) != 0)
            run({kWineServer, "-k"}, env, serverLog, 30s);
    };
    int status = run({kWine, "wineboot", "-i"}, env, serverLog, kRunLimit);
    endWine(status);
    std::error_code linkError;
    fs::create_symlink(mainSim.devicePath(), prefix / "dosdevices" / "com12", linkError);
    if (!linkError)
        fs::create_symlink(cutSim.devicePath(), prefix / "dosdevices" / "com13", linkError);
    check(status == 0 && !linkError, "a Wine prefix with COM12 and COM13 on the simulators",
          linkError ? linkError.message() : "wineboot exit status " + std::to_string(status));
    const double prefixSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();

    const fs::path capture = dir / "capture.bin";
    const fs::path cutCapture = dir / "cut-capture.bin";
    const auto t1 = std::chrono::steady_clock::now();
    run({kWineServer, "-p0"}, env, serverLog, 30s);
    status = run({kWine, exe.string(), "COM12", "COM13", windowsPath(capture), windowsPath(cutCapture)}, env,
                 checkLog, kRunLimit);
    // Wine holds the terminals until its server is gone: only then may their far ends close
    endWine(status);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t1).count();
    std::fputs(readFile(checkLog).c_str(), stdout);
    std::printf("measure wine: %.1f s to make the prefix, %.1f s for the checks\n", prefixSeconds, seconds);
    check(status == 0, "the check program passed under Wine", "exit status " + std::to_string(status));

    const std::string got = readFile(capture);
    const std::string sent = sentBytes(mainSim);
    // the capture ends with the download; the simulator sent more afterwards (clock, identification)
    check(!got.empty() && sent.compare(0, got.size(), got) == 0,
          "the capture is byte for byte what the simulator sent", std::to_string(got.size()) + " bytes");
    check(got.find("FIM\r\n") == got.size() - 5, "the capture ends with the download's end piece");
    const auto mainState = mainSim.state();
    check(mainState.downloads == 1, "the simulator served one download", std::to_string(mainState.downloads));

    const std::string cutGot = readFile(cutCapture);
    check(!cutGot.empty() && cutGot == sentBytes(cutSim), "the cut line's capture is what its simulator sent",
          std::to_string(cutGot.size()) + " bytes");
    check(cutSim.state().lineCut, "the cut line was cut");

    mainSim.stop();
    cutSim.stop();
    if (g_failures)
        std::fputs(readFile(serverLog).c_str(), stdout);
    std::error_code ec;
    fs::remove_all(dir, ec);
    std::printf("%s: %d failed\n", g_failures ? "FAILED" : "PASSED", g_failures);
    return g_failures ? 1 : 0;
}
