// Streams LAS/LAZ files through read_las_points and keeps nothing but a checksum, so the figures
// are the reader's alone: wall time, process CPU time and peak resident memory.
// Usage: read_bench [--workers N] [--block POINTS] FILE...
#include "input/read_las_points.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <string>
#include <sys/resource.h>

using namespace cloudthin;

namespace {

// Covers all threads, so work done by the reader's workers is counted along with this thread's.
double process_cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Linux reports ru_maxrss in KiB. It is the highest value since the process started and never
// falls, so with several files a later one also shows the peak of those before it; use one file
// per run to compare memory.
long peak_rss_kib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

} // namespace

int main(int argc, char** argv) {
    reader_options options;
    int first_file = 1;
    // Options come in pairs of flag and value, ahead of the files. For "--workers 2 a.laz"
    // first_file goes from 1 to 3 and stops there, as that argument doesn't begin with a dash.
    for (; first_file + 1 < argc && argv[first_file][0] == '-'; first_file += 2) {
        const unsigned long value = std::strtoul(argv[first_file + 1], nullptr, 10);
        if (std::strcmp(argv[first_file], "--workers") == 0)
            options.workers = static_cast<unsigned>(value);
        else if (std::strcmp(argv[first_file], "--block") == 0)
            options.block_points = value;
    }
    if (first_file >= argc) {
        std::fprintf(stderr, "usage: read_bench [--workers N] [--block POINTS] FILE...\n");
        return 2;
    }
    try {
        for (int i = first_file; i < argc; ++i) {
            // The clocks start before the stream is created, so opening the file and reading its
            // header are part of the figures.
            const auto start = std::chrono::steady_clock::now();
            const double start_cpu = process_cpu_seconds();
            const auto stream = read_las_points(argv[i], options);
            // Summing the coordinates makes the loop read every point, and printing the sum keeps
            // the compiler from dropping that work.
            double checksum = 0;
            std::uint64_t count = 0;
            // An empty block marks the end of the stream. Each block is used up before next() is
            // called again, so none has to be kept.
            for (auto block = stream->next(); !block.empty(); block = stream->next()) {
                for (const point_xyz& p : block)
                    checksum += p.x + p.y + p.z;
                // Counted from the blocks delivered, not taken from the size the stream announces.
                count += block.size();
            }
            const double wall =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            std::printf("%s: %llu points, %.3f s wall, %.3f s CPU, peak RSS %ld KiB (sum %.6g)\n",
                        argv[i], static_cast<unsigned long long>(count), wall,
                        process_cpu_seconds() - start_cpu, peak_rss_kib(), checksum);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
