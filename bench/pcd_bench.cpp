// Times the PCD writers on a survey-like cloud against a printf-per-number writer and cp.
// Usage: pcd_bench [point_count] [directory] [repetitions]
// Each figure is the best of the repetitions (printf runs once), every output file is new.

#include "common/point_array_stream.hpp"
#include "output/output_file.hpp"
#include "pcd/ascii_lines.hpp"
#include "pcd/binary_records.hpp"
#include "pcd/pcd_header.hpp"
#include "pcd/write_pcd_ascii.hpp"
#include "pcd/write_pcd_binary.hpp"
#include "pcd/write_stream_in_blocks.hpp"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

using namespace cloudthin;

namespace {

// Airborne-like scan lines stored as millimetre integers with an offset, as LAS files do.
point_array make_cloud(std::size_t count) {
    point_array points(count);
    // A fixed seed gives the same cloud for the same count, so figures from separate runs of the
    // program describe the same data.
    std::uint64_t state = 12345;
    // A linear congruential generator modulo 2^64. The shift keeps the top 24 bits, which are
    // better mixed than the low ones, and leaves a value from 0 to 16777215, so the remainders
    // taken below are never negative.
    auto next = [&state] {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<std::int64_t>(state >> 40);
    };
    std::int64_t z = 123456;
    for (std::size_t i = 0; i < count; ++i) {
        const auto column = static_cast<std::int64_t>(i % 4000);
        const auto line = static_cast<std::int64_t>(i / 4000);
        // The remainder is 0 to 20, so the height moves by -10 to 10 mm from one point to the
        // next.
        z += next() % 21 - 10;
        points[i] = {0.001 * static_cast<double>(250123 + column * 250 + next() % 40) + 431000.0,
                     0.001 * static_cast<double>(412345 + line * 310 + next() % 40) + 5412000.0,
                     0.001 * static_cast<double>(z)};
    }
    return points;
}

struct timing {
    double wall;
    double cpu; // this process's threads and its finished children
};

// The children's share is needed for the cp rows: cp runs as a child process, and its time would
// otherwise be missing. RUSAGE_CHILDREN counts only children that have been waited for, which
// std::system does before it returns.
double cpu_seconds() {
    timespec own{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &own);
    rusage children{};
    ::getrusage(RUSAGE_CHILDREN, &children);
    auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + 1e-6 * static_cast<double>(t.tv_usec);
    };
    return static_cast<double>(own.tv_sec) + 1e-9 * static_cast<double>(own.tv_nsec) +
           seconds(children.ru_utime) + seconds(children.ru_stime);
}

// Best wall time of `repetitions` runs of `work`, each after an untimed `prepare`.
timing best_of(int repetitions, const std::function<void()>& prepare,
               const std::function<void()>& work) {
    timing best{1e300, 1e300};
    for (int i = 0; i < repetitions; ++i) {
        // Runs before both clocks are read, so deleting or rewriting files and building streams
        // doesn't count.
        prepare();
        // CPU time is read before the wall clock starts and again after it stops, so the cost of
        // reading it stays out of the wall time.
        const double cpu_start = cpu_seconds();
        const auto start = std::chrono::steady_clock::now();
        work();
        const double wall =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // The CPU time is taken from the run with the best wall time, not minimised on its own, so
        // both figures describe one run.
        if (wall < best.wall)
            best = {wall, cpu_seconds() - cpu_start};
    }
    return best;
}

// The same, each run writing `output` anew.
timing best_of(int repetitions, const std::string& output, const std::function<void()>& work) {
    // remove() just returns false when the file doesn't exist, so the first run needs no special
    // case.
    return best_of(
        repetitions, [&] { std::filesystem::remove(output); }, work);
}

// The parts must come in this order: the header holds the point count, so the stream has to know
// its size before the first block is read, and commit() follows once all blocks are written.
void write_with_threads(const std::string& path, point_stream& points, const char* kind,
                        block_plan plan, block_formatter format, unsigned threads) {
    output_file file(path);
    file.write(format_pcd_header(points.size(), kind));
    write_stream_in_blocks(file, points, plan, format, threads);
    file.commit();
}

// Has the same shape as format_ascii_lines, so that it can be passed as a block_formatter in its
// place. It returns the position just past the last character written; an empty block returns out
// unchanged.
char* format_lines_with_to_chars(std::span<const point_xyz> points, char* out) {
    for (const point_xyz& p : points) {
        for (double v : {p.x, p.y, p.z}) {
            out = std::to_chars(out, out + fixed6_max_chars, v, std::chars_format::fixed, 6).ptr;
            *out++ = ' ';
        }
        // Each number was followed by a space, so the last character of the line is a spare one.
        // Turning it into the newline makes "1.000000 2.000000 3.000000 " a finished line of the
        // same length.
        out[-1] = '\n';
    }
    return out;
}

// The baseline for the ASCII figures. Its output is compared byte for byte with that of
// write_pcd_ascii, so the separators, the six decimals and the header must stay the same in both.
void write_with_printf(const std::string& path, const point_array& points) {
    FILE* file = std::fopen(path.c_str(), "wb");
    // setvbuf has to come before any other operation on the stream. The null pointer lets the
    // library allocate the 1 MiB buffer itself.
    std::setvbuf(file, nullptr, _IOFBF, 1 << 20);
    std::fputs(format_pcd_header(points.size(), "ascii").c_str(), file);
    for (const point_xyz& p : points) {
        std::fprintf(file, "%.6f", p.x);
        std::fputc(' ', file);
        std::fprintf(file, "%.6f", p.y);
        std::fputc(' ', file);
        std::fprintf(file, "%.6f", p.z);
        std::fputc('\n', file);
    }
    std::fclose(file);
}

// What a plain create does to an existing file: truncate it and write in place.
void write_binary_truncating(const std::string& path, const point_array& points) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    const std::string header = format_pcd_header(points.size(), "binary");
    bool ok = ::write(fd, header.data(), header.size()) == static_cast<ssize_t>(header.size());
    // Room for one full block at 12 bytes a point. The for_overwrite form skips clearing memory
    // that the packer fills anyway.
    const auto buffer = std::make_unique_for_overwrite<char[]>(binary_block_points * 12);
    for (std::size_t first = 0; first < points.size(); first += binary_block_points) {
        // The last block may be short: with blocks of 1000 and a cloud of 2500 points the counts
        // are 1000, 1000 and 500.
        const std::size_t count = std::min(binary_block_points, points.size() - first);
        const char* end =
            pack_binary_records(std::span(points).subspan(first, count), buffer.get());
        const auto size = static_cast<std::size_t>(end - buffer.get());
        // The write stands before "&& ok" so that it still happens after an earlier failure. The
        // other way round, short-circuiting would skip the remaining writes. A write that takes
        // fewer bytes than asked also counts as failed.
        ok = ::write(fd, buffer.get(), size) == static_cast<ssize_t>(size) && ok;
    }
    // close() is tested first so that the descriptor is closed whatever ok says.
    if (::close(fd) != 0 || !ok)
        std::fprintf(stderr, "truncating write failed\n");
}

// Packs the whole cloud block by block into one reused buffer: the packing alone, without I/O,
// with or without the rounding summary.
void pack_in_memory(const point_array& points, pcd_write_summary* rounding) {
    // Static, so only the first call allocates; later repetitions pack into memory that is already
    // in place.
    static const auto buffer = std::make_unique_for_overwrite<char[]>(binary_block_points * 12);
    for (std::size_t first = 0; first < points.size(); first += binary_block_points) {
        const std::size_t count = std::min(binary_block_points, points.size() - first);
        const auto block = std::span(points).subspan(first, count);
        // A null pointer selects the plain packer, otherwise the one that also fills the summary.
        // The block loop is the same for both, so the difference in time is the cost of measuring.
        if (rounding)
            pack_binary_records_tracking_rounding(block, buffer.get(), *rounding);
        else
            pack_binary_records(block, buffer.get());
    }
    // Emits no instruction, but tells the compiler that the buffer may be read here. Without it
    // the packing could be dropped as stores nobody uses.
    asm volatile("" : : "r"(buffer.get()) : "memory");
}

using stream_writer = std::function<void(const std::string&, point_stream&)>;

// Best time of `write` reading `points` through a stream of `block_points`-point blocks, as the
// conversion hands them over (the whole cloud in one block when that is its size). The copy into
// the stream is not timed, nor is `prepare`, which removes `output` unless it is given.
timing best_of_stream(int repetitions, const std::string& output, const point_array& points,
                      std::size_t block_points, const stream_writer& write,
                      const std::function<void()>& prepare = {}) {
    // An optional, because reading uses a stream up: each repetition needs a fresh one, built in
    // the untimed step and read in the timed one.
    std::optional<point_array_stream> stream;
    return best_of(
        repetitions,
        [&] {
            // Frees the previous run's copy of the cloud before the next is made, so that two
            // don't have to fit in memory at once.
            stream.reset();
            if (prepare)
                prepare();
            else
                std::filesystem::remove(output);
            stream.emplace(points, block_points);
        },
        [&] { write(output, *stream); });
}

// The same writer on a stream of `threads` threads with `plan`.
stream_writer on_threads(const char* kind, block_plan plan, block_formatter format,
                         unsigned threads) {
    // Captures by value, since the returned writer is called after this function's parameters are
    // gone. Of kind only the pointer is copied, so its text must live on, as the string literals
    // passed in main do.
    return [=](const std::string& path, point_stream& points) {
        write_with_threads(path, points, kind, plan, format, threads);
    };
}

// --reflink=never makes cp copy the data. On a file system that can share blocks between files, cp
// might otherwise finish without moving any bytes, and it would be useless as a baseline.
void copy_file(const std::string& from, const std::string& to) {
    if (std::system(("cp --reflink=never '" + from + "' '" + to + "'").c_str()) != 0)
        std::fprintf(stderr, "cp failed\n");
}

// cmp ends with 0 only when both files could be read and match, so a missing output counts as
// different.
bool same_file(const std::string& a, const std::string& b) {
    return std::system(("cmp -s '" + a + "' '" + b + "'").c_str()) == 0;
}

// Speed is the baseline's wall time divided by this one: 0.5 s against a baseline of 2 s prints
// 4.00x. MB are millions of bytes.
void report(const char* name, timing t, std::uintmax_t bytes, double baseline) {
    std::printf("  %-38s %7.3f s %7.3f s %7.0f MB/s %7.2fx\n", name, t.wall, t.cpu,
                static_cast<double>(bytes) / t.wall / 1e6, baseline / t.wall);
}

} // namespace

int main(int argc, char** argv) {
    const std::size_t count = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 20'000'000;
    const std::filesystem::path dir =
        argc > 2 ? std::filesystem::path(argv[2]) : std::filesystem::temp_directory_path();
    const int repetitions = argc > 3 ? std::atoi(argv[3]) : 3;
    const std::string ascii = (dir / "pcd_bench_ascii.pcd").string();
    const std::string binary = (dir / "pcd_bench_binary.pcd").string();
    const std::string other = (dir / "pcd_bench_other.pcd").string();
    const std::string copy = (dir / "pcd_bench_copy.pcd").string();

    const point_array points = make_cloud(count);
    std::printf("%zu points, writer threads %u, files in %s, best of %d\n", count,
                writer_thread_count(), dir.c_str(), repetitions);
    std::printf("  %-38s %9s %9s %12s %8s\n", "", "wall", "cpu", "throughput", "speed");
    bool identical = true;
    // Compares an output with the reference a, then deletes b, so each alternative takes disk
    // space only until it has been checked.
    auto check = [&](const std::string& a, const std::string& b) {
        // same_file comes first so that the comparison runs even after a mismatch; once identical
        // is false it stays false.
        identical = same_file(a, b) && identical;
        std::filesystem::remove(b);
    };

    // The file left by the last repetition is the reference for the ASCII checks below and the
    // source for cp, so it is kept until those are done. Passing count as the block size hands
    // over the whole cloud in one block.
    const timing t_ascii = best_of_stream(repetitions, ascii, points, count, write_pcd_ascii);
    const std::uintmax_t ascii_bytes = std::filesystem::file_size(ascii);
    // One repetition only, as the formatting of each number by printf makes this the slow case.
    const timing t_printf = best_of(1, other, [&] { write_with_printf(other, points); });
    check(ascii, other);
    const timing t_ascii_one = best_of_stream(
        repetitions, other, points, count,
        on_threads("ascii", {ascii_block_points, ascii_line_max_chars}, format_ascii_lines, 1));
    check(ascii, other);
    // Same plan and one thread, as in the run before; only the formatter differs, so the two rows
    // compare the number formatting.
    const timing t_to_chars =
        best_of_stream(repetitions, other, points, count,
                       on_threads("ascii", {ascii_block_points, ascii_line_max_chars},
                                  format_lines_with_to_chars, 1));
    check(ascii, other);
    const timing t_ascii_stream =
        best_of_stream(repetitions, other, points, 65536, write_pcd_ascii);
    check(ascii, other);
    // At the default 20 000 000 points this stream hands over 200 000 blocks, against a single one
    // in the first run.
    const timing t_ascii_small = best_of_stream(repetitions, other, points, 100, write_pcd_ascii);
    check(ascii, other);
    const timing t_cp_ascii = best_of(repetitions, copy, [&] { copy_file(ascii, copy); });
    std::filesystem::remove(copy);
    std::filesystem::remove(ascii);

    std::printf("ascii, %.0f MB (speed relative to printf):\n",
                static_cast<double>(ascii_bytes) / 1e6);
    report("printf(\"%.6f\") per number", t_printf, ascii_bytes, t_printf.wall);
    report("to_chars per number, 1 thread", t_to_chars, ascii_bytes, t_printf.wall);
    report("format_fixed6, 1 thread", t_ascii_one, ascii_bytes, t_printf.wall);
    report("write_pcd_ascii", t_ascii, ascii_bytes, t_printf.wall);
    report("write_pcd_ascii, stream of 65536", t_ascii_stream, ascii_bytes, t_printf.wall);
    report("write_pcd_ascii, stream of 100", t_ascii_small, ascii_bytes, t_printf.wall);
    report("cp of the ascii file", t_cp_ascii, ascii_bytes, t_printf.wall);

    // Takes the role that the ASCII file had above: the reference for the comparisons and the
    // source for cp, so it is removed only after the last check.
    const timing t_binary = best_of_stream(repetitions, binary, points, count, write_pcd_binary);
    const std::uintmax_t binary_bytes = std::filesystem::file_size(binary);
    const timing t_binary_one = best_of_stream(
        repetitions, other, points, count,
        on_threads("binary", {binary_block_points, binary_record_size}, pack_binary_records, 1));
    check(binary, other);
    const timing t_binary_two = best_of_stream(
        repetitions, other, points, count,
        on_threads("binary", {binary_block_points, binary_record_size}, pack_binary_records, 2));
    check(binary, other);
    const timing t_binary_stream =
        best_of_stream(repetitions, other, points, 65536, write_pcd_binary);
    check(binary, other);
    const timing t_binary_small = best_of_stream(repetitions, other, points, 100, write_pcd_binary);
    check(binary, other);
    // Nothing is written to disk, so there is nothing to prepare.
    const timing t_pack = best_of(
        repetitions, [] {}, [&] { pack_in_memory(points, nullptr); });
    // One summary is handed to all repetitions; they pack the same cloud, and the result is
    // printed at the end.
    pcd_write_summary rounding;
    const timing t_pack_measuring = best_of(
        repetitions, [] {}, [&] { pack_in_memory(points, &rounding); });
    const timing t_cp_binary = best_of(repetitions, copy, [&] { copy_file(binary, copy); });
    std::filesystem::remove(copy);
    // Over a file just written, as when a conversion is repeated.
    auto rewrite_other = [&] {
        // Needs a stream of its own, because the one best_of_stream builds is still to be read by
        // the timed writer.
        point_array_stream whole(points, count);
        write_pcd_binary(other, whole);
    };
    // Giving a prepare step replaces the removal of the output, so the writer meets a complete
    // file of the same name on each run.
    const timing t_binary_over =
        best_of_stream(repetitions, other, points, count, write_pcd_binary, rewrite_other);
    // Starts from the same existing file as the run before but truncates it in place. The check
    // that follows looks at what this writer left last.
    const timing t_truncate_over =
        best_of(repetitions, rewrite_other, [&] { write_binary_truncating(other, points); });
    check(binary, other);
    std::filesystem::remove(binary);

    std::printf("binary, %.0f MB (speed relative to cp):\n",
                static_cast<double>(binary_bytes) / 1e6);
    report("cp of the binary file", t_cp_binary, binary_bytes, t_cp_binary.wall);
    // The throughput uses the size of the finished file, so that this row can be read against
    // those that do write one.
    report("pack_binary_records alone, in memory", t_pack, binary_bytes, t_cp_binary.wall);
    report("the same with the rounding summary", t_pack_measuring, binary_bytes, t_cp_binary.wall);
    report("binary, 1 thread", t_binary_one, binary_bytes, t_cp_binary.wall);
    report("binary, 2 threads", t_binary_two, binary_bytes, t_cp_binary.wall);
    report("write_pcd_binary", t_binary, binary_bytes, t_cp_binary.wall);
    report("write_pcd_binary, stream of 65536", t_binary_stream, binary_bytes, t_cp_binary.wall);
    report("write_pcd_binary, stream of 100", t_binary_small, binary_bytes, t_cp_binary.wall);
    report("write_pcd_binary over an existing file", t_binary_over, binary_bytes, t_cp_binary.wall);
    report("truncate in place, 1 thread, existing", t_truncate_over, binary_bytes,
           t_cp_binary.wall);
    std::printf("largest float rounding %.9g at magnitude %.9g\n", rounding.largest_rounding_error,
                rounding.at_magnitude);
    std::printf("all outputs identical: %s\n", identical ? "yes" : "NO");
    // A mismatch gives exit status 1, so a script can notice it without reading the table.
    return identical ? 0 : 1;
}
