// Times the thinning operations on a synthetic airborne-style tile streamed in blocks as the
// reader delivers it, with the extra memory each one needs at its peak (the result is drained
// as the writer would). With --export DIR it also writes the tile as DIR/tile.las and
// DIR/tile.pcd (binary) for whole-process runs against other programs.
//   thinning_bench [--points N] [--repeats R] [--only NAME_PREFIX] [--export DIR]

#include "common/point_array.hpp"
#include "common/point_stream.hpp"
#include "thinning/random_sampling.hpp"
#include "thinning/uniform_sampling.hpp"
#include "thinning/voxel/voxel_sampling.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace {

using cloudthin::point_array;
using cloudthin::point_xyz;

// LAS-style storage: integer centimetres plus a UTM-like offset.
constexpr double scale = 0.01;
constexpr double offset_x = 500000;
constexpr double offset_y = 4100000;
constexpr double offset_z = 0;

struct stored_point {
    std::int32_t x, y, z;
};

double terrain_height(double x, double y) {
    return 200 + 30 * std::sin(x / 170) * std::cos(y / 230) + 8 * std::sin(x / 37 + y / 53) +
           2 * std::sin(x / 5.3) * std::sin(y / 7.1);
}

// Flight strips 200 m wide over a 1 km square, flown alternately north and south, each swept
// by scan lines across the strip; a fifth of the returns come from vegetation above ground.
std::vector<stored_point> make_tile(std::size_t count) {
    constexpr double side = 1000;
    constexpr int strips = 5;
    constexpr double strip_width = side / strips;
    const auto per_strip = count / strips;
    const auto lines = static_cast<std::size_t>(std::sqrt(static_cast<double>(per_strip) * 5));
    const std::size_t per_line = per_strip / lines + 1;

    std::mt19937_64 generator(42);
    std::normal_distribution<double> jitter(0, 0.03);
    std::uniform_real_distribution<double> unit(0, 1);
    std::vector<stored_point> tile;
    tile.reserve(count);
    for (int strip = 0; strip < strips && tile.size() < count; ++strip)
        for (std::size_t line = 0; line < lines && tile.size() < count; ++line) {
            const double along = side * static_cast<double>(line) / static_cast<double>(lines);
            const double y = strip % 2 == 0 ? along : side - along;
            for (std::size_t k = 0; k < per_line && tile.size() < count; ++k) {
                const double across = static_cast<double>(line % 2 == 0 ? k : per_line - 1 - k) /
                                      static_cast<double>(per_line);
                const double px = strip * strip_width + across * strip_width + jitter(generator);
                const double py = y + jitter(generator);
                double pz = terrain_height(px, py) + jitter(generator);
                if (unit(generator) < 0.2)
                    pz += 15 * unit(generator);
                tile.push_back({static_cast<std::int32_t>(std::lround(px / scale)),
                                static_cast<std::int32_t>(std::lround(py / scale)),
                                static_cast<std::int32_t>(std::lround(pz / scale))});
            }
        }
    return tile;
}

point_array to_points(const std::vector<stored_point>& tile) {
    point_array points(tile.size());
    for (std::size_t i = 0; i < tile.size(); ++i)
        points[i] = {static_cast<double>(tile[i].x) * scale + offset_x,
                     static_cast<double>(tile[i].y) * scale + offset_y,
                     static_cast<double>(tile[i].z) * scale + offset_z};
    return points;
}

template <class T> void put(std::string& out, T value) {
    out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

// LAS 1.2, point format 0 (20-byte records), no VLRs.
void write_las(const std::string& path, const std::vector<stored_point>& tile,
               const point_array& points) {
    point_xyz low = points[0];
    point_xyz high = points[0];
    for (const point_xyz& p : points) {
        low = {std::min(low.x, p.x), std::min(low.y, p.y), std::min(low.z, p.z)};
        high = {std::max(high.x, p.x), std::max(high.y, p.y), std::max(high.z, p.z)};
    }
    std::string header = "LASF";
    header.append(20, '\0'); // source id, encoding, GUID
    header += '\1';
    header += '\2';
    header.append(64, '\0'); // system identifier, generating software
    put<std::uint16_t>(header, 1);
    put<std::uint16_t>(header, 2024);
    put<std::uint16_t>(header, 227);
    put<std::uint32_t>(header, 227);
    put<std::uint32_t>(header, 0);
    put<std::uint8_t>(header, 0);
    put<std::uint16_t>(header, 20);
    put<std::uint32_t>(header, static_cast<std::uint32_t>(tile.size()));
    put<std::uint32_t>(header, static_cast<std::uint32_t>(tile.size()));
    header.append(16, '\0');
    for (double v : {scale, scale, scale, offset_x, offset_y, offset_z, high.x, low.x, high.y,
                     low.y, high.z, low.z})
        put(header, v);

    std::string records;
    records.reserve(tile.size() * 20);
    for (const stored_point& p : tile) {
        put(records, p.x);
        put(records, p.y);
        put(records, p.z);
        put<std::uint16_t>(records, 100); // intensity
        put<std::uint8_t>(records, 0x09); // return 1 of 1
        put<std::uint8_t>(records, 2);    // ground
        records.append(4, '\0');          // scan angle, user data, point source
    }
    std::ofstream(path, std::ios::binary) << header << records;
}

void write_pcd_binary_copy(const std::string& path, const point_array& points) {
    const std::string n = std::to_string(points.size());
    std::string out = "# .PCD v0.7 - Point Cloud Data file format\nVERSION 0.7\nFIELDS x y z\n"
                      "SIZE 4 4 4\nTYPE F F F\nCOUNT 1 1 1\nWIDTH " +
                      n + "\nHEIGHT 1\nVIEWPOINT 0 0 0 1 0 0 0\nPOINTS " + n + "\nDATA binary\n";
    out.reserve(out.size() + points.size() * 12);
    for (const point_xyz& p : points) {
        put(out, static_cast<float>(p.x));
        put(out, static_cast<float>(p.y));
        put(out, static_cast<float>(p.z));
    }
    std::ofstream(path, std::ios::binary) << out;
}

// Resident memory in bytes from /proc/self/status: "VmRSS" now, or "VmHWM", the peak since
// reset_peak_memory().
std::size_t resident_bytes(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(field) + ":";
    while (std::getline(status, line))
        if (line.rfind(prefix, 0) == 0)
            return std::stoull(line.substr(prefix.size())) * 1024;
    return 0;
}

void reset_peak_memory() { std::ofstream("/proc/self/clear_refs") << "5"; }

double cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

struct measurement {
    double seconds;
    double cpu_seconds;
    std::size_t extra_bytes;
    std::uint64_t kept;
};

// The tile as the reader would deliver it: blocks of 65536 points, worked out from the stored
// integers as they are asked for, so that the cloud itself never sits in memory. `change`, when
// set, alters the middle point.
class tile_stream final : public cloudthin::point_stream {
  public:
    tile_stream(const std::vector<stored_point>& tile, void (*change)(point_xyz&))
        : tile_(tile), change_(change), block_(65536) {}

    std::uint64_t size() const override { return tile_.size(); }
    std::span<const point_xyz> next() override {
        const std::size_t n = std::min(block_.size(), tile_.size() - next_);
        for (std::size_t i = 0; i < n; ++i) {
            const stored_point& p = tile_[next_ + i];
            block_[i] = {static_cast<double>(p.x) * scale + offset_x,
                         static_cast<double>(p.y) * scale + offset_y,
                         static_cast<double>(p.z) * scale + offset_z};
            if (change_ != nullptr && next_ + i == tile_.size() / 2)
                change_(block_[i]);
        }
        next_ += n;
        return {block_.data(), n};
    }

  private:
    const std::vector<stored_point>& tile_;
    void (*change_)(point_xyz&);
    std::vector<point_xyz> block_;
    std::size_t next_ = 0;
};

using stream_ptr = std::unique_ptr<cloudthin::point_stream>;

// The operation and the draining of its result, as the writer would drain it. The extra memory
// is the growth of the resident set at its peak; the stored tile is not counted.
measurement measure(const std::vector<stored_point>& tile, void (*change)(point_xyz&),
                    const std::function<stream_ptr(stream_ptr)>& op) {
    reset_peak_memory();
    const std::size_t before = resident_bytes("VmRSS");
    const double cpu_start = cpu_seconds();
    const auto start = std::chrono::steady_clock::now();
    const stream_ptr result = op(std::make_unique<tile_stream>(tile, change));
    std::uint64_t kept = 0;
    for (auto block = result->next(); !block.empty(); block = result->next())
        kept += block.size();
    const auto stop = std::chrono::steady_clock::now();
    return {std::chrono::duration<double>(stop - start).count(), cpu_seconds() - cpu_start,
            resident_bytes("VmHWM") - before, kept};
}

} // namespace

int main(int argc, char** argv) {
    std::size_t count = 20'000'000;
    std::string export_dir;
    int repeats = 3;
    std::string only;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        if (flag == "--points")
            count = std::stoull(argv[i + 1]);
        else if (flag == "--export")
            export_dir = argv[i + 1];
        else if (flag == "--repeats")
            repeats = std::stoi(argv[i + 1]);
        else if (flag == "--only")
            only = argv[i + 1];
    }

    const std::vector<stored_point> tile = make_tile(count);
    std::printf("点数: %zu (1 km 见方, 厘米精度)\n", tile.size());
    if (!export_dir.empty()) {
        const point_array cloud = to_points(tile);
        write_las(export_dir + "/tile.las", tile, cloud);
        write_pcd_binary_copy(export_dir + "/tile.pcd", cloud);
        std::printf("已写出: %s/tile.las, %s/tile.pcd\n", export_dir.c_str(), export_dir.c_str());
    }

    struct operation {
        const char* name;
        void (*change)(point_xyz&);
        std::function<stream_ptr(stream_ptr)> run;
    };
    cloudthin::random_generator generator(7);
    const auto voxel = [](double size) {
        return [size](stream_ptr p) { return cloudthin::voxel_sampling(std::move(p), size); };
    };
    const std::vector<operation> operations = {
        {"voxel 1.0", nullptr, voxel(1.0)},
        {"voxel 0.1", nullptr, voxel(0.1)},
        {"voxel 0.05", nullptr, voxel(0.05)},
        // A zero-filled record at (0, 0, 0), far from the projected coordinates of the tile.
        {"voxel 0.05 zero",
         [](point_xyz& p) {
             p = {0, 0, 0};
         },
         voxel(0.05)},
        // One stray return very far away widens the key beyond 64 bits.
        {"voxel 0.05 far", [](point_xyz& p) { p.x += 1e12; }, voxel(0.05)},
        {"random 0.1", nullptr,
         [&](stream_ptr p) { return cloudthin::random_sampling(std::move(p), 0.1, generator); }},
        {"uniform 10", nullptr,
         [](stream_ptr p) { return cloudthin::uniform_sampling(std::move(p), 10); }},
        {"read only", nullptr, [](stream_ptr p) { return p; }},
    };
    std::printf("%-16s %10s %10s %10s %14s %14s %10s\n", "操作", "墙钟最短(秒)", "墙钟中位(秒)",
                "CPU最短(秒)", "额外峰值(MiB)", "字节/输出点", "输出点数");
    for (const operation& op : operations) {
        if (!only.empty() && std::string(op.name).rfind(only, 0) != 0)
            continue;
        std::vector<measurement> runs;
        for (int r = 0; r < repeats; ++r)
            runs.push_back(measure(tile, op.change, op.run));
        std::sort(runs.begin(), runs.end(),
                  [](const measurement& a, const measurement& b) { return a.seconds < b.seconds; });
        const measurement& median = runs[runs.size() / 2];
        double least_cpu = runs.front().cpu_seconds;
        for (const measurement& m : runs)
            least_cpu = std::min(least_cpu, m.cpu_seconds);
        std::printf("%-16s %10.3f %10.3f %10.3f %14.1f %14.1f %10llu\n", op.name,
                    runs.front().seconds, median.seconds, least_cpu,
                    static_cast<double>(median.extra_bytes) / (1 << 20),
                    static_cast<double>(median.extra_bytes) / static_cast<double>(median.kept),
                    static_cast<unsigned long long>(median.kept));
    }
    return 0;
}
