// Decoding speed of pointwise LAZ chunks on one thread, and of the whole file on one and two.
// Usage: pointwise_bench [file.laz ...] (default: the pointwise files of the shared bench folder)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/error.hpp"
#include "input/las_header.hpp"
#include "input/las_vlr.hpp"
#include "input/laz/chunk_table.hpp"
#include "input/laz/laszip_vlr.hpp"
#include "input/laz/pointwise_chunk.hpp"
#include "input/read_las_points.hpp"

namespace {

using namespace cloudthin;
using clock_type = std::chrono::steady_clock;

std::vector<std::byte> read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw error("cannot open " + path);
    const std::vector<char> chars((std::istreambuf_iterator<char>(in)), {});
    std::vector<std::byte> bytes(chars.size());
    std::transform(chars.begin(), chars.end(), bytes.begin(),
                   [](char c) { return static_cast<std::byte>(c); });
    return bytes;
}

template <class F> double best_seconds(int runs, F &&f) {
    double best = 1e30;
    for (int i = 0; i < runs; ++i) {
        const auto start = clock_type::now();
        f();
        best = std::min(best, std::chrono::duration<double>(clock_type::now() - start).count());
    }
    return best;
}

void bench_file(const std::string &path, int runs) {
    const std::vector<std::byte> file = read_file(path);
    const las_header header = read_las_header(file);
    const auto payload = find_laszip_vlr(file, header);
    if (!payload)
        throw error(path + " is not a LAZ file");
    const laz::laszip_info info = laz::read_laszip_vlr(*payload, header);
    if (info.compressor != laz::compressor::pointwise_chunked)
        throw error(path + " is not a chunked pointwise LAZ file");
    const auto chunks = laz::read_chunk_table(file, header.offset_to_point_data, info.chunk_size,
                                              info.has_variable_chunks(), header.point_count);
    if (!chunks)
        throw error(path + " has no chunk table");

    point_array points(header.point_count);
    laz::pointwise_chunk_decoder decoder;
    const double chunk_seconds = best_seconds(runs, [&] {
        for (const laz::chunk_entry &c : *chunks) {
            const auto bytes = std::span(file).subspan(c.offset, c.size);
            if (decoder.decode(bytes, info.items, c.point_count, header.transform,
                               points.data() + c.first_row) != c.size)
                throw error("chunk size mismatch");
        }
    });
    const double one_thread = best_seconds(runs, [&] { decode_las_points(file, 1); });
    const double two_threads = best_seconds(runs, [&] { decode_las_points(file, 2); });

    const double n = static_cast<double>(header.point_count);
    std::printf("%s: %llu points, %zu chunks (best of %d)\n", path.c_str(),
                static_cast<unsigned long long>(header.point_count), chunks->size(), runs);
    std::printf("  chunks, 1 thread        %7.3f s  %6.2f M points/s\n", chunk_seconds,
                n / chunk_seconds / 1e6);
    std::printf("  decode_las_points, 1    %7.3f s  %6.2f M points/s\n", one_thread,
                n / one_thread / 1e6);
    std::printf("  decode_las_points, 2    %7.3f s  %6.2f M points/s\n", two_threads,
                n / two_threads / 1e6);
}

} // namespace

int main(int argc, char **argv) {
    std::vector<std::string> files(argv + 1, argv + argc);
    if (files.empty())
        files = {CLOUDTHIN_SHARED "/bench/b12_p1_5M.laz", CLOUDTHIN_SHARED "/bench/b12_p3_5M.laz"};
    try {
        for (const std::string &f : files)
            bench_file(f, 3);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
