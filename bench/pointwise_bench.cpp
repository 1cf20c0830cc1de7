// Decoding speed of pointwise LAZ chunks on one thread, and of the whole file on one and two.
// Usage: pointwise_bench [--runs N] [--chunks-only] [--points-per-call N] [--from-file] [file.laz
// ...] (default: the pointwise files of the shared bench folder, 3 runs, whole chunks per call, the
// chunks read from the file in memory; --from-file reads them with pread instead)
#include "common/error.hpp"
#include "common/point_array_stream.hpp"
#include "input/byte_source.hpp"
#include "input/las_header.hpp"
#include "input/las_vlr.hpp"
#include "input/laz/chunk_table.hpp"
#include "input/laz/laszip_vlr.hpp"
#include "input/laz/pointwise_chunk.hpp"
#include "input/read_las_points.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using namespace cloudthin;
using clock_type = std::chrono::steady_clock;

std::vector<std::byte> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw error("cannot open " + path);
    // The empty braces make a default-constructed iterator, which marks the end of the stream.
    const std::vector<char> chars((std::istreambuf_iterator<char>(in)), {});
    std::vector<std::byte> bytes(chars.size());
    std::transform(chars.begin(), chars.end(), bytes.begin(),
                   [](char c) { return static_cast<std::byte>(c); });
    return bytes;
}

// Counts all threads of the process, so with two workers the CPU time can be larger than the wall
// time.
double cpu_seconds() {
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Best wall time and best CPU time over the runs: on a shared machine the CPU time of a
// single-threaded run is the steadier figure.
struct timing {
    // Larger than any real run, so the first one replaces it.
    double wall = 1e30;
    double cpu = 1e30;
};

template <class F> timing best_of(int runs, F&& f) {
    timing best;
    for (int i = 0; i < runs; ++i) {
        const auto start = clock_type::now();
        const double cpu_start = cpu_seconds();
        f();
        // Each figure has its own minimum, so the printed wall and CPU times may belong to
        // different runs.
        best.cpu = std::min(best.cpu, cpu_seconds() - cpu_start);
        best.wall =
            std::min(best.wall, std::chrono::duration<double>(clock_type::now() - start).count());
    }
    return best;
}

// Both rates are in millions: 5 000 000 points in 0.25 s print as 20.00.
void print(const char* what, timing t, double points) {
    std::printf("  %-22s wall %6.3f s %6.2f M points/s   cpu %6.3f s %6.2f M points/s\n", what,
                t.wall, points / t.wall / 1e6, t.cpu, points / t.cpu / 1e6);
}

struct bench_options {
    int runs = 3;
    bool chunks_only = false;
    std::size_t points_per_call = SIZE_MAX;
    bool from_file = false;
};

// Throws when the file can't be measured. It first decodes the chunks directly on this thread,
// then, unless chunks_only is set, times the complete reader, so the two show what the reader adds
// around the decoder.
void bench_file(const std::string& path, const bench_options& options) {
    const int runs = options.runs;
    // Held until the end of the function: each memory_source below is built from these bytes, so
    // reading the disk isn't part of those timings.
    const std::vector<std::byte> file = read_file(path);
    const auto in_memory = memory_source(file);
    const las_header header = read_las_header(*in_memory);
    const auto payload = find_laszip_vlr(*in_memory, header);
    if (!payload)
        throw error(path + " is not a LAZ file");
    const laz::laszip_info info = laz::read_laszip_vlr(*payload, header);
    if (info.compressor != laz::compressor::pointwise_chunked)
        throw error(path + " is not a chunked pointwise LAZ file");
    // Decoding chunk by chunk needs to know in advance where each one starts and ends and which
    // rows it fills, so a file without a table is refused below.
    const auto chunks =
        laz::read_chunk_table(*in_memory, header.offset_to_point_data, info.chunk_size,
                              info.has_variable_chunks(), header.point_count);
    if (!chunks)
        throw error(path + " has no chunk table");

    // The array and the decoder are made once and reused by all runs, which keeps their creation
    // out of the timing. begin() is called for each chunk before any decode().
    point_array points(header.point_count);
    laz::pointwise_chunk_decoder decoder;
    // Affects the chunk loop only; the whole-file timings further down read from memory in either
    // case.
    const auto source = options.from_file ? open_file_source(path) : memory_source(file);
    const timing chunk_time = best_of(runs, [&] {
        for (const laz::chunk_entry& c : *chunks) {
            decoder.begin(*source, c.offset, c.offset + c.size, info.items, c.point_count,
                          header.transform);
            // The rows of this chunk alone: a chunk with first_row 50000 and 50000 points fills
            // rows 50000 to 99999.
            auto out = std::span(points).subspan(c.first_row, c.point_count);
            // Each call gets at most points_per_call rows and the span shrinks by what was
            // written, until decode() returns 0. Small values show the cost of stopping and
            // resuming inside a chunk.
            while (const std::size_t got =
                       decoder.decode(out.first(std::min(options.points_per_call, out.size()))))
                out = out.subspan(got);
            // After the last point the decoder must stand exactly at the end the table gives: a
            // chunk of 500 bytes at offset 1000 has to end at 1500. A difference throws out of
            // best_of and ends the program, so no speed is printed for it.
            if (decoder.end_offset() != c.offset + c.size)
                throw error("chunk size mismatch");
        }
    });
    const double n = static_cast<double>(header.point_count);
    std::printf("%s: %llu points, %zu chunks (best of %d, %zu points per call%s)\n", path.c_str(),
                static_cast<unsigned long long>(header.point_count), chunks->size(), runs,
                std::min<std::size_t>(options.points_per_call, info.chunk_size),
                options.from_file ? ", pread" : "");
    print("chunks, 1 thread", chunk_time, n);
    if (options.chunks_only)
        return;
    // Includes opening the stream, building a new point array and freeing it, none of which the
    // chunk timing has.
    const timing one_thread =
        best_of(runs, [&] { collect_points(*read_las_points(memory_source(file), {1})); });
    const timing two_threads =
        best_of(runs, [&] { collect_points(*read_las_points(memory_source(file), {2})); });
    print("read_las_points, 1", one_thread, n);
    print("read_las_points, 2", two_threads, n);
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> files;
    bench_options options;
    // Options and file names may be mixed in any order. A value option advances i a second time to
    // take its value, and what matches no option is taken as a file.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--runs" && i + 1 < argc)
            options.runs = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--points-per-call" && i + 1 < argc)
            options.points_per_call = static_cast<std::size_t>(std::max(1, std::atoi(argv[++i])));
        else if (arg == "--chunks-only")
            options.chunks_only = true;
        else if (arg == "--from-file")
            options.from_file = true;
        else
            files.push_back(arg);
    }
    // The defaults apply only when no file was named.
    if (files.empty())
        files = {CLOUDTHIN_SHARED "/bench/b12_p1_5M.laz", CLOUDTHIN_SHARED "/bench/b12_p3_5M.laz"};
    // One handler around all files: the first one that fails ends the run with status 1, and later
    // files aren't measured.
    try {
        for (const std::string& f : files)
            bench_file(f, options);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
