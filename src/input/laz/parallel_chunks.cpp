#include "input/laz/parallel_chunks.hpp"

#include "input/laz/chunk_damage.hpp"
#include "input/laz/chunk_decoder.hpp"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace cloudthin::laz {

namespace {

// Blocks a worker may have decoded ahead of the consumer, the one the consumer holds included.
constexpr std::size_t blocks_per_worker = 3;

// A chunk's damage becomes the error that names the chunk; any other failure passes unchanged.
std::exception_ptr naming_chunk(std::exception_ptr failure, const chunk_place& place,
                                bool bounded_by_file_end, std::uint64_t file_size) {
    try {
        std::rethrow_exception(failure);
    } catch (const chunk_damage& damage) {
        return std::make_exception_ptr(
            chunk_failure(damage, place, bounded_by_file_end, file_size));
    } catch (...) {
        return failure;
    }
}

// How many of `threads` workers can have work at once. A chunk found in sequence starts where
// the one before it ended, which only the decoder of that one knows, so one worker decodes them
// all; otherwise no more workers than chunks, when their number is known.
unsigned useful_workers(const chunk_plan& plan, unsigned threads) {
    if (plan.is_sequential())
        return std::min(threads, 1u);
    if (const auto chunks = plan.chunk_count())
        return static_cast<unsigned>(
            std::min<std::size_t>(threads, std::max<std::size_t>(*chunks, 1)));
    return threads;
}

enum class block_kind {
    points,      // `count` points in `buffer`, more of the chunk to follow
    last_points, // `count` points in `buffer`, the chunk's last
    chunk_end,   // no points: the chunk has no more
    failure,     // the chunk's failure, in place of its remaining points
};

// What a worker hands on for one of its chunks.
struct handed_block {
    std::uint64_t chunk;
    block_kind kind;
    std::size_t buffer = 0; // points, last_points: the worker's buffer that holds them
    std::size_t count = 0;
    std::exception_ptr failure = nullptr;
};

// One worker: its decoder, its buffers and the blocks it has decoded that wait for the consumer,
// in order. A worker claims chunks in increasing order, so the first waiting block is always of
// the oldest chunk it has not finished handing on. Buffers grow when a block is decoded into
// them, to what the chunk holds at most: a worker that never gets a chunk with points, or a file
// whose header declares far more than its chunks hold, costs no block memory.
struct worker_lane {
    worker_lane(compressor c, std::size_t points_per_block)
        : decoder(make_chunk_decoder(c)), block_points(points_per_block) {
        buffers.resize(blocks_per_worker);
        for (std::size_t i = 0; i < blocks_per_worker; ++i)
            free_buffers.push_back(i);
    }

    // Buffer `i`, large enough for a block of the current chunk.
    point_array& buffer_for_chunk(std::size_t i) {
        const std::size_t wanted =
            static_cast<std::size_t>(std::min<std::uint64_t>(block_points, chunk.point_count));
        if (buffers[i].size() < wanted)
            buffers[i].resize(wanted);
        return buffers[i];
    }

    std::unique_ptr<chunk_decoder> decoder;
    std::size_t block_points;
    std::vector<point_array> buffers;
    std::vector<std::size_t> free_buffers;
    std::deque<handed_block> waiting;
    bool has_chunk = false; // decoding `chunk` (which is claimed)
    chunk_entry chunk{};
    std::uint64_t chunk_index = 0;
    std::uint64_t produced = 0;
};

class parallel_chunk_stream final : public point_stream {
  public:
    parallel_chunk_stream(std::unique_ptr<byte_source> file, laszip_info info,
                          const coordinate_transform& transform, chunk_plan plan,
                          std::uint64_t point_count, unsigned threads, std::size_t block_points)
        : file_(std::move(file)), info_(std::move(info)), transform_(transform),
          plan_(std::move(plan)), point_count_(point_count) {
        threads = useful_workers(plan_, threads);
        const std::size_t lanes = std::max(threads, 1u);
        for (std::size_t i = 0; i < lanes; ++i)
            lanes_.push_back(std::make_unique<worker_lane>(info_.compressor, block_points));
        threads_.reserve(threads); // so that only starting a thread can fail below
        for (unsigned i = 0; i < threads; ++i) {
            try {
                threads_.emplace_back([this, i] { work(*lanes_[i]); });
            } catch (const std::system_error&) {
                break; // fewer workers; the chunks are shared among those that started
            }
        }
    }

    parallel_chunk_stream(const parallel_chunk_stream&) = delete;
    parallel_chunk_stream& operator=(const parallel_chunk_stream&) = delete;

    ~parallel_chunk_stream() override {
        {
            const std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        worker_wake_.notify_all();
        for (std::thread& thread : threads_)
            thread.join();
    }

    std::uint64_t size() const override { return point_count_; }
    bool made_ahead() const override { return !threads_.empty(); }
    std::optional<coordinate_transform> grid() const override { return transform_; }

    std::span<const point_xyz> next() override {
        std::unique_lock lock(mutex_);
        if (held_lane_ != nullptr) {
            held_lane_->free_buffers.push_back(held_buffer_);
            held_lane_ = nullptr;
            worker_wake_.notify_all();
        }
        if (failure_)
            std::rethrow_exception(failure_);
        for (;;) {
            if (worker_lane* lane = lane_with_next_block()) {
                handed_block block = std::move(lane->waiting.front());
                lane->waiting.pop_front();
                switch (block.kind) {
                case block_kind::failure:
                    failure_ = std::move(block.failure);
                    std::rethrow_exception(failure_);
                case block_kind::chunk_end:
                    ++next_chunk_;
                    continue;
                case block_kind::last_points:
                    ++next_chunk_;
                    break;
                case block_kind::points:
                    break;
                }
                held_lane_ = lane;
                held_buffer_ = block.buffer;
                return {lane->buffers[block.buffer].data(), block.count};
            }
            if (no_more_chunks_ && next_chunk_ == claimed_chunks_)
                return {};
            if (threads_.empty())
                step(*lanes_[0], lock);
            else
                consumer_wake_.wait(lock);
        }
    }

  private:
    worker_lane* lane_with_next_block() {
        for (const auto& lane : lanes_)
            if (!lane->waiting.empty() && lane->waiting.front().chunk == next_chunk_)
                return lane.get();
        return nullptr;
    }

    void work(worker_lane& lane) {
        std::unique_lock lock(mutex_);
        while (!stopping_ && step(lane, lock)) {
        }
    }

    // One piece of work for `lane`, with the lock held (released while decoding): claims the
    // next chunk, or decodes one block of its chunk into a free buffer, waiting for one when it
    // runs on a thread. False once no chunk is left to claim.
    bool step(worker_lane& lane, std::unique_lock<std::mutex>& lock) {
        if (!lane.has_chunk)
            return claim_chunk(lane, lock);
        while (lane.free_buffers.empty() && !stopping_)
            worker_wake_.wait(lock);
        if (stopping_)
            return false;
        const std::size_t buffer = lane.free_buffers.back();
        lane.free_buffers.pop_back();
        lock.unlock();
        std::size_t count = 0;
        std::exception_ptr failure;
        try {
            count = lane.decoder->decode(lane.buffer_for_chunk(buffer));
        } catch (...) {
            failure = std::current_exception();
        }
        lock.lock();
        if (failure) {
            lane.free_buffers.push_back(buffer);
            fail_chunk(lane, lane.chunk_index, in_chunk(failure, lane));
            return true;
        }
        lane.produced += count;
        const bool ends_chunk = lane.produced == lane.chunk.point_count || count == 0;
        if (count == 0) {
            lane.free_buffers.push_back(buffer);
            lane.waiting.push_back({lane.chunk_index, block_kind::chunk_end});
        } else {
            const block_kind kind = ends_chunk ? block_kind::last_points : block_kind::points;
            lane.waiting.push_back({lane.chunk_index, kind, buffer, count});
        }
        if (ends_chunk)
            lane.has_chunk = false;
        consumer_wake_.notify_one();
        return true;
    }

    // Claims the next chunk for `lane` and starts decoding it; called and returns with `lock`
    // held. The plan may read the file to find the chunk and the decoder reads the chunk's start,
    // so neither holds the hand-over lock: claims take turns under claim_mutex_ instead, which
    // keeps the chunks in file order. False once no chunk is left to claim.
    bool claim_chunk(worker_lane& lane, std::unique_lock<std::mutex>& lock) {
        lock.unlock();
        std::unique_lock claim(claim_mutex_);
        lock.lock();
        if (no_more_chunks_ || stopping_)
            return false;
        const std::uint64_t index = claimed_chunks_;
        lock.unlock();
        std::optional<chunk_entry> chunk;
        std::exception_ptr failure;
        try {
            // Only chunks in sequence need the end of the one before, and one lane decodes them.
            chunk = plan_.next(*file_, info_.items, lane.decoder->end_offset());
        } catch (...) {
            failure = std::current_exception();
        }
        lock.lock();
        if (no_more_chunks_ || stopping_)
            return false; // an earlier chunk failed meanwhile, or the stream is being dropped
        if (failure) {
            ++claimed_chunks_;
            // The plan looks for a chunk's header in the bytes up to the end of the file.
            const chunk_place place{index, plan_.chunk_count(), plan_.failed_first_row(),
                                    plan_.failed_offset()};
            fail_chunk(lane, index, naming_chunk(failure, place, true, file_->size()));
            return false;
        }
        if (!chunk) {
            no_more_chunks_ = true;
            consumer_wake_.notify_one();
            return false;
        }
        ++claimed_chunks_;
        lane.chunk = *chunk;
        lane.chunk_index = index;
        lane.produced = 0;
        lock.unlock();
        claim.unlock();
        try {
            lane.decoder->begin(*file_, chunk->offset, chunk->offset + chunk->size, info_.items,
                                chunk->point_count, transform_);
        } catch (...) {
            failure = std::current_exception();
        }
        lock.lock();
        if (failure) {
            fail_chunk(lane, index, in_chunk(failure, lane));
            return true;
        }
        if (chunk->point_count == 0) {
            lane.waiting.push_back({index, block_kind::chunk_end});
            consumer_wake_.notify_one();
            return true;
        }
        lane.has_chunk = true;
        return true;
    }

    // `failure` of the chunk `lane` decodes, naming that chunk.
    std::exception_ptr in_chunk(std::exception_ptr failure, const worker_lane& lane) const {
        const chunk_place place{lane.chunk_index, plan_.chunk_count(), lane.chunk.first_row,
                                lane.chunk.offset};
        return naming_chunk(std::move(failure), place, plan_.bounded_by_file_end(), file_->size());
    }

    // The chunk's failure takes the place of its remaining points; no later chunk is claimed,
    // so the consumer meets it after every point before it.
    void fail_chunk(worker_lane& lane, std::uint64_t index, std::exception_ptr failure) {
        lane.has_chunk = false;
        lane.waiting.push_back({index, block_kind::failure, 0, 0, std::move(failure)});
        no_more_chunks_ = true;
        consumer_wake_.notify_one();
    }

    std::unique_ptr<byte_source> file_;
    laszip_info info_;
    coordinate_transform transform_;
    chunk_plan plan_;
    std::uint64_t point_count_;

    std::mutex claim_mutex_; // taken before mutex_, never while holding it
    std::mutex mutex_;       // the hand-over lock: everything below
    std::condition_variable consumer_wake_;
    std::condition_variable worker_wake_;
    std::vector<std::unique_ptr<worker_lane>> lanes_;
    std::uint64_t claimed_chunks_ = 0;
    std::uint64_t next_chunk_ = 0; // the chunk whose points the consumer takes next
    bool no_more_chunks_ = false;
    bool stopping_ = false;
    worker_lane* held_lane_ = nullptr;
    std::size_t held_buffer_ = 0;
    std::exception_ptr failure_;
    std::vector<std::thread> threads_; // last: started after everything they use
};

} // namespace

std::unique_ptr<point_stream> stream_chunks(std::unique_ptr<byte_source> file, laszip_info info,
                                            const coordinate_transform& transform, chunk_plan plan,
                                            std::uint64_t point_count, unsigned threads,
                                            std::size_t block_points) {
    return std::make_unique<parallel_chunk_stream>(std::move(file), std::move(info), transform,
                                                   std::move(plan), point_count, threads,
                                                   std::max<std::size_t>(block_points, 1));
}

} // namespace cloudthin::laz
