// Running the registered benchmarks so that a failed operation gives no figure: a benchmark that
// calls SkipWithError is printed with its error instead of its times, named again at the end, and
// the program exits 1.
#pragma once

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace mira {

// The console report, noting every run that failed.
class FailureWatch : public benchmark::ConsoleReporter {
  public:
    FailureWatch() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs)
            if (r.error_occurred) failed.push_back(r.benchmark_name() + ": " + r.error_message);
        ConsoleReporter::ReportRuns(runs);
    }
    std::vector<std::string> failed;
};

// Runs the benchmarks the command line selects. Returns 0 when every one of them ran, 1 (after
// naming the failed ones on standard error) when any failed or none ran, 2 for a bad command line.
inline int RunBenchmarks(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
    FailureWatch watch;
    const size_t ran = benchmark::RunSpecifiedBenchmarks(&watch);
    benchmark::Shutdown();
    for (const std::string& f : watch.failed)
        std::fprintf(stderr, "%s: FAILED, no figures: %s\n", argv[0], f.c_str());
    if (ran == 0) std::fprintf(stderr, "%s: no benchmark ran\n", argv[0]);
    return watch.failed.empty() && ran > 0 ? 0 : 1;
}

}  // namespace mira
