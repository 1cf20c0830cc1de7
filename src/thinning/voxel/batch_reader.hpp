#pragma once

#include "common/point_stream.hpp"
#include "thinning/voxel/point_grid.hpp"
#include "thinning/voxel/voxel_coordinates.hpp"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

namespace cloudthin {

// A batch of the cloud, every batch but the last `voxel_groups::max_points` points, with the
// voxel coordinates of its points.
struct voxel_batch {
    // In `made`, or where they lie in a block of the stream (see batch_reader::gather_blocks).
    std::span<const point_xyz> points;
    std::vector<point_xyz> made;
    voxel_coordinates coordinates;
    // The points stored under the cloud's grid; those it cannot give back are in `aside`, which
    // the stored points number from 0.
    std::vector<stored_point> stored;
    std::vector<point_xyz> aside;
};

// Reads the cloud in batches and works out their voxel coordinates and stored points (under the
// stream's grid) one batch ahead, on a thread
// of its own: reading, converting and dividing each point are about a third of what a point
// costs when its voxel is mostly its own, and the thread that sorts the points into voxels need
// not wait for them. Without a thread to spare, or from a stream made ahead on threads of its own,
// the batches are made as they are asked for.
class batch_reader {
  public:
    batch_reader(point_stream& points, double voxel_size);
    batch_reader(const batch_reader&) = delete;
    batch_reader& operator=(const batch_reader&) = delete;
    ~batch_reader();

    // The next batch, valid until the next call; null once the cloud is read. Throws what reading
    // the cloud or working out a coordinate threw (error for a point without a voxel
    // coordinate), once the batches before it were taken.
    const voxel_batch* next();

    // Whether the batches from now on come with stored points: only an engine that keeps points
    // in memory uses them. None at first.
    void store_points(bool wanted) { storing_ = wanted; }

  private:
    struct slot {
        voxel_batch batch;
        std::exception_ptr failure;
        bool ready = false;
        bool last = false; // nothing follows: the cloud ended here, or failed
    };

    void read_ahead();
    // Fills `s` with the next batch; false once the cloud ended or failed with it.
    bool fill(slot& s);
    // The next batch's points, made where they are kept by a stream that can, or gathered from
    // its blocks; false once the cloud ended with them.
    bool make_in_place(voxel_batch& batch);
    bool gather_blocks(voxel_batch& batch);

    point_stream& points_;
    double voxel_size_;
    point_grid grid_;
    std::atomic<bool> storing_{false};
    // Batches are made as they are asked for (no thread reads ahead), so a block of the stream
    // stays valid while its batch is in use.
    bool blocks_stay_ = false;
    std::span<const point_xyz> block_; // the rest of the block read last
    std::uint64_t batched_ = 0;        // points put in batches so far

    // One batch filled while the engine takes the other: each more is 3 MiB held all along.
    std::array<slot, 2> slots_;
    std::size_t taken_ = 0; // batches handed out
    bool holding_ = false;  // the slot of the batch handed out last is in use
    bool stopping_ = false;
    std::mutex lock_;
    std::condition_variable changed_;
    std::thread reader_; // last: started after everything it uses
};

} // namespace cloudthin
