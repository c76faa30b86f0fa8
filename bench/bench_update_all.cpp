// The whole headless update on the simulated adapter, wall time beside its floor:
//   mira-updater --command update-all --simulate
// The floor is what the protocol itself takes: the update run's fixed pauses (5 s, then 1 s),
// the loader's return as the application (the simulated adapter's 1 s), and the transfer at 2 ms
// per packet (a full-speed USB request and reply at best).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::atoi(argv[1]) : 3;
    const std::string program = MIRA_BINARY_DIR "/app/qt/mira-updater";
    const std::filesystem::path work =
        std::filesystem::temp_directory_path() / "mira-bench-update-all";
    std::filesystem::create_directories(work);
    const std::string command = "cd '" + work.string() + "' && '" + program +
                                "' --command update-all --simulate --work-dir . >/dev/null 2>&1";

    // The demo firmware: 24704 bytes = the first packet (48) + 440 full packets + one of 16.
    const int dataPackets = 1 + (24704 - 48) / 56 + 1;
    const int packets = 1 + dataPackets;  // and the synchronisation
    const double floorMs = 5000 + 1000 + 1000 + packets * 2.0;

    double total = 0, best = 1e18;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        const int status = std::system(command.c_str());
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count();
        if (status != 0) {
            std::fprintf(stderr, "run %d failed (status %d)\n", i + 1, status);
            return 1;
        }
        total += ms;
        if (ms < best) best = ms;
        std::printf("run %d: %.0f ms\n", i + 1, ms);
    }
    std::printf("update-all --simulate: mean %.0f ms, best %.0f ms over %d runs\n", total / runs,
                best, runs);
    std::printf("floor: %.0f ms (5000 + 1000 pauses, 1000 loader return, %d packets x 2 ms)\n",
                floorMs, packets);
    std::printf("ratio best / floor: %.3f\n", best / floorMs);
    std::filesystem::remove_all(work);
    return 0;
}
