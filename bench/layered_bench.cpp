// Layered LAZ decoding speed: every chunk of one file decoded on one thread with one reused
// decoder, then the whole file through read_las_points on two threads. Prints points/s.
//
//   layered_bench [file.laz] [repeats] [points per call] [pread]
//   (default: ../shared/bench/b14_p6_5M.laz, 3, whole chunks, the file in memory)

#include "common/point_array.hpp"
#include "common/point_array_stream.hpp"
#include "input/byte_source.hpp"
#include "input/las_header.hpp"
#include "input/las_vlr.hpp"
#include "input/laz/chunk_table.hpp"
#include "input/laz/laszip_vlr.hpp"
#include "input/laz/layered_chunk.hpp"
#include "input/read_las_points.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <time.h>
#include <vector>

namespace {

using clock_type = std::chrono::steady_clock;

// Ends the whole process with status 1 when the file can't be opened, so main goes on only with a
// file that did open.
std::vector<std::byte> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "cannot open %s\n", path.c_str());
        std::exit(1);
    }
    // The extra parentheses around the first iterator matter: without them this line would declare
    // a function named chars instead of a vector filled from the stream.
    std::vector<char> chars((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::byte> bytes(chars.size());
    // Writing the std::byte storage through a char pointer is allowed because char may alias any
    // object type.
    std::copy(chars.begin(), chars.end(), reinterpret_cast<char*>(bytes.data()));
    return bytes;
}

double seconds_since(clock_type::time_point start) {
    return std::chrono::duration<double>(clock_type::now() - start).count();
}

// CPU time of the calling thread or of the whole process: less disturbed than wall time on a
// shared machine.
double cpu_seconds(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

} // namespace

int main(int argc, char** argv) {
    using namespace cloudthin;
    // CLOUDTHIN_SHARED is joined to the path by literal concatenation, so it must expand to a
    // string literal.
    const std::string path = argc > 1 ? argv[1] : CLOUDTHIN_SHARED "/bench/b14_p6_5M.laz";
    // atoi gives 0 for text that isn't a number. The lower bound of 1 guarantees at least one run,
    // so the 1e30 start values below are replaced by real times.
    const int repeats = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    // SIZE_MAX stands for no limit: the min() at the decode call then picks the whole rest of the
    // chunk.
    const std::size_t points_per_call =
        argc > 3 ? static_cast<std::size_t>(std::max(1, std::atoi(argv[3]))) : SIZE_MAX;
    const bool from_file = argc > 4 && std::string(argv[4]) == "pread";
    const std::vector<std::byte> file = read_file(path);
    const auto in_memory = memory_source(file);

    const las_header header = read_las_header(*in_memory);
    const auto payload = find_laszip_vlr(*in_memory, header);
    if (!payload) {
        std::fprintf(stderr, "%s is not a LAZ file\n", path.c_str());
        return 1;
    }
    const laz::laszip_info info = laz::read_laszip_vlr(*payload, header);
    // The decoder timed below is for layered chunks, so a file with another compressor is turned
    // away before anything is measured.
    if (info.compressor != laz::compressor::layered) {
        std::fprintf(stderr, "%s is not a layered LAZ file\n", path.c_str());
        return 1;
    }
    // The table gives each chunk's byte range, first row and point count. The loop below needs all
    // of them to decode chunks one by one into their own rows.
    const auto chunks =
        laz::read_chunk_table(*in_memory, header.offset_to_point_data, info.chunk_size,
                              info.has_variable_chunks(), header.point_count);
    if (!chunks) {
        std::fprintf(stderr, "%s has no usable chunk table\n", path.c_str());
        return 1;
    }

    // Allocated once, outside the timed part; each run decodes over the same rows.
    point_array points(header.point_count);
    laz::layered_chunk_decoder decoder;
    // Only the chunk loop reads through this source. The header, the VLR and the chunk table come
    // from memory in both modes.
    const auto source = from_file ? open_file_source(path) : memory_source(file);
    double single = 1e30;
    double single_cpu = 1e30;
    for (int run = 0; run < repeats; ++run) {
        const auto start = clock_type::now();
        // The thread clock is enough here, because the loop calls the decoder directly on this
        // thread.
        const double start_cpu = cpu_seconds(CLOCK_THREAD_CPUTIME_ID);
        for (const laz::chunk_entry& chunk : *chunks) {
            decoder.begin(*source, chunk.offset, chunk.offset + chunk.size, info.items,
                          chunk.point_count, header.transform);
            auto out = std::span(points).subspan(chunk.first_row, chunk.point_count);
            // decode() returns how many points it wrote, and 0 ends the chunk. With 1000 points
            // per call and a chunk of 2500, full calls ask for 1000, 1000 and 500, and a last call
            // with an empty span returns 0.
            while (const std::size_t got =
                       decoder.decode(out.first(std::min(points_per_call, out.size()))))
                out = out.subspan(got);
        }
        // Wall and CPU minima are kept apart, so the two may come from different runs.
        single = std::min(single, seconds_since(start));
        single_cpu = std::min(single_cpu, cpu_seconds(CLOCK_THREAD_CPUTIME_ID) - start_cpu);
    }

    double two = 1e30;
    double two_cpu = 1e30;
    std::size_t decoded = 0;
    for (int run = 0; run < repeats; ++run) {
        const auto start = clock_type::now();
        // The process clock counts the reader's worker threads too; the thread clock would miss
        // their work.
        const double start_cpu = cpu_seconds(CLOCK_PROCESS_CPUTIME_ID);
        // The timed part covers opening the stream, collecting all points into a new array and
        // freeing both, since the temporaries die at the end of this statement. The chunk loop
        // above pays for none of that.
        decoded = collect_points(*read_las_points(memory_source(file), {2})).size();
        two = std::min(two, seconds_since(start));
        two_cpu = std::min(two_cpu, cpu_seconds(CLOCK_PROCESS_CPUTIME_ID) - start_cpu);
    }

    const double count = static_cast<double>(header.point_count);
    // The min() shows the chunk size in place of SIZE_MAX when no limit was given.
    std::printf("%s: %llu points in %zu chunks, best of %d, %zu points per call%s\n", path.c_str(),
                static_cast<unsigned long long>(header.point_count), chunks->size(), repeats,
                std::min<std::size_t>(points_per_call, info.chunk_size),
                from_file ? ", pread" : "");
    std::printf("  1 thread,  chunks only:        %7.3f s  %6.2f M points/s  (thread CPU %.3f s, "
                "%.2f M points/s)\n",
                single, count / single / 1e6, single_cpu, count / single_cpu / 1e6);
    // The row count comes from the collected array, so it can be held against the header's point
    // count in the first line.
    std::printf("  2 threads, read_las_points:    %7.3f s  %6.2f M points/s  (process CPU %.3f s, "
                "%zu rows)\n",
                two, count / two / 1e6, two_cpu, decoded);
    return 0;
}
