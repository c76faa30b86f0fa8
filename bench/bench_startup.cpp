// Start-up of the window: the time from starting a process to the first painted welcome page, and
// the resident memory with that page up.
//
// Each run starts this program again as a child that does what `mira-updater --simulate` does
// (Qt application, the real dialog, the simulated adapter plugged in 1.5 s later, the demo
// catalogue, pictures from meta/ in a private working folder), waits for the dialog's first paint
// event and reports; the parent times the run from starting the process to reading that report.
// Then the real mira-updater --simulate is started the same way and its resident memory is read
// with the welcome page up. Everything runs offscreen (QT_QPA_PLATFORM=offscreen). A run that
// paints no page, or a program that is gone before its memory is read, ends the benchmark with
// exit status 1 and no median.
// Usage: bench_startup [RUNS]        (default 7)
#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "backends/main_dialog.h"
#include "base/context.h"
#include "base/steady_clock.h"
#include "bench/bench_work_dir.h"
#include "firmware/catalogue.h"
#include "firmware/local_ftp.h"
#include "sim/own_context.h"
#include "sim/sim_hid_bus.h"
#include "sim/sim_mira_device.h"
#include "updater/wizard.h"

namespace fs = std::filesystem;

namespace {

constexpr int kWaitMs = 15000;  // for any one step; a run that takes longer is reported failed

// Resident memory of a process in KiB (VmRSS), or -1 where /proc is not there to read.
long ResidentKb(const std::string& pid) {
    std::ifstream status("/proc/" + pid + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

class PaintWatch : public QObject {
  public:
    bool painted = false;

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) painted = true;
        return false;
    }
};

bool ProcessEventsUntil(const std::function<bool()>& done, int timeoutMs) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() >= timeoutMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        QThread::msleep(1);
    }
    return true;
}

// The child: the program's start as --simulate makes it, up to the painted welcome page.
int Child(int argc, char** argv) {
    const auto start = std::chrono::steady_clock::now();
    QApplication app(argc, argv);
    mira::SteadyClock clock;
    mira::SimHidBus bus(clock);
    mira::SimMiraDevice loader(bus, "loader", 1500);
    mira::LocalFtpClientFactory ftp;
    int rc = 1;
    {
        mira::MainDialog dialog;
        mira::OwnContext ctx{{&clock, &bus, &dialog, {}}};
        mira::Wizard wizard(ctx, dialog, &ftp);  // as main builds it
        wizard.catalogue.SetServer("file://" MIRA_SOURCE_DIR "/res/demo");
        dialog.SetEvents(&wizard);
        PaintWatch watch;
        dialog.installEventFilter(&watch);
        wizard.OnInitDialog();
        dialog.show();
        if (ProcessEventsUntil([&] { return watch.painted; }, kWaitMs)) {
            const double ms =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                    .count();
            std::printf("painted %.1f\n", ms);
            std::fflush(stdout);
            // The page stays up a moment, as it does for a person reading it.
            ProcessEventsUntil([] { return false; }, 300);
            std::printf("rss_kb %ld\n", ResidentKb("self"));
            std::fflush(stdout);
            rc = 0;
        }
        wizard.ExitCleanup();
        dialog.SetEvents(nullptr);
    }
    return rc;
}

struct Run {
    double wallMs = -1;  // process start to the report
    double mainMs = -1;  // main() to the painted page, inside the child
    long rssKb = -1;
};

Run ChildRun(const QString& self, const fs::path& work, const QProcessEnvironment& env) {
    Run r;
    QProcess child;
    child.setProcessEnvironment(env);
    child.setWorkingDirectory(QString::fromStdString(work.string()));
    QElapsedTimer t;
    t.start();
    child.start(self, {QStringLiteral("--child")});
    QByteArray out;
    while (!out.contains('\n') && t.elapsed() < kWaitMs && child.waitForReadyRead(kWaitMs))
        out += child.readAllStandardOutput();
    if (out.contains('\n')) r.wallMs = static_cast<double>(t.nsecsElapsed()) / 1e6;
    if (!child.waitForFinished(kWaitMs)) {
        child.kill();
        child.waitForFinished(kWaitMs);
    }
    out += child.readAllStandardOutput();
    const bool exited = child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0;
    if (!exited ||
        std::sscanf(out.constData(), "painted %lf\nrss_kb %ld", &r.mainMs, &r.rssKb) != 2 ||
        r.rssKb < 0)
        r.wallMs = -1;
    return r;
}

// The real program: the time to its first welcome paint (the trace line that starts it, copied to
// standard error by --verbose) and its resident memory half a second later. False when it painted
// no page or was gone by then.
bool RealProgram(const fs::path& work, const QProcessEnvironment& env) {
    const QString program = QStringLiteral(MIRA_UPDATER_PATH);
    QProcess p;
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(QString::fromStdString(work.string()));
    QElapsedTimer t;
    t.start();
    p.setReadChannel(QProcess::StandardError);
    p.start(program, {QStringLiteral("--simulate"), QStringLiteral("--verbose"),
                      QStringLiteral("--work-dir"), QStringLiteral(".")});
    QByteArray err;
    const QByteArray mark("OnPaint(), STATUS_OF_PNG:-2");
    while (!err.contains(mark) && t.elapsed() < kWaitMs && p.waitForReadyRead(kWaitMs))
        err += p.readAllStandardError();
    bool ok = false;
    if (!err.contains(mark)) {
        std::fprintf(stderr, "mira-updater --simulate: FAILED: no welcome paint within %d s\n",
                     kWaitMs / 1000);
    } else {
        const double ms = static_cast<double>(t.nsecsElapsed()) / 1e6;
        p.waitForFinished(500);  // the window is shown and painted meanwhile
        const long rss =
            p.state() == QProcess::Running ? ResidentKb(std::to_string(p.processId())) : -1;
        ok = rss >= 0;
        if (ok)
            std::printf(
                "mira-updater --simulate: first welcome paint begins %.1f ms after start; "
                "resident %ld KiB (%.1f MiB) 0.5 s later\n",
                ms, rss, rss / 1024.0);
        else
            std::fprintf(stderr,
                         "mira-updater --simulate: FAILED: gone before its memory was read\n");
    }
    p.terminate();
    if (!p.waitForFinished(3000)) {
        p.kill();
        p.waitForFinished(3000);
    }
    return ok;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? -1 : v[v.size() / 2];
}

int Parent(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    mira::BenchWorkDir workDir("startup");
    const fs::path& work = workDir.dir;
    const fs::path runtime = work / "runtime";
    std::error_code ec;
    fs::create_directories(runtime, ec);
    fs::permissions(runtime, fs::perms::owner_all, ec);
    fs::copy(MIRA_BINARY_DIR "/meta", work / "meta", fs::copy_options::recursive, ec);
    if (ec) {
        std::fprintf(stderr, "cannot copy %s: %s\n", MIRA_BINARY_DIR "/meta", ec.message().c_str());
        return 1;
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString::fromStdString(runtime.string()));

    const QString self = QCoreApplication::applicationFilePath();
    std::vector<double> wall, inMain, rss;
    std::printf("%-5s %14s %16s %12s\n", "run", "start->paint", "main()->paint", "VmRSS");
    for (int i = 0; i < runs; ++i) {
        const Run r = ChildRun(self, work, env);
        if (r.wallMs < 0) {
            std::fprintf(stderr, "run %d: FAILED, no median: no painted welcome page\n", i + 1);
            return 1;
        }
        std::printf("%-5d %11.1f ms %13.1f ms %8ld KiB\n", i + 1, r.wallMs, r.mainMs, r.rssKb);
        // The first run pays for cold caches (libraries, fonts); the others are the usual case.
        if (i > 0 || runs == 1) {
            wall.push_back(r.wallMs);
            inMain.push_back(r.mainMs);
            rss.push_back(static_cast<double>(r.rssKb));
        }
    }
    std::printf(
        "median of warm runs: start to first painted welcome page %.1f ms (%.1f ms of "
        "it after main()), resident %.1f MiB with the page up\n",
        Median(wall), Median(inMain), Median(rss) / 1024.0);
    return RealProgram(work, env) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "--child") return Child(argc, argv);
    return Parent(argc, argv);
}
