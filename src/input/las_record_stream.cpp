/*
 * Streams uncompressed LAS points, turning raw pieces of the file into scaled coordinates.
 * read_las_records checks that the point area can hold the declared count, then hands the file
 * over to the stream. next and next_into draw on the same current piece and row counters, so
 * mixing them carries on through the file rather than restarting.
 */
#include "input/las_record_stream.hpp"

#include "common/error.hpp"
#include "input/las_records.hpp"

#include <algorithm>
#include <string>
#include <vector>

namespace cloudthin {
namespace {

// Large enough that a read costs far less than converting its records, small enough to stay
// in the caches on its way from the page cache to the block.
constexpr std::size_t piece_bytes = 512 << 10;

class las_record_stream final : public point_stream {
  public:
    // Members are initialised in declaration order, so record_length_ and point_count_ must stay
    // declared before piece_records_ and block_points_, which are computed from them. Records of
    // 34 bytes give 524288 / 34 = 15420 whole records per piece.
    las_record_stream(std::unique_ptr<byte_source> file, const las_header& header,
                      std::size_t block_points)
        : file_(std::move(file)), transform_(header.transform),
          record_length_(header.record_length), point_count_(header.point_count),
          next_offset_(header.offset_to_point_data),
          piece_records_(std::max<std::size_t>(piece_bytes / record_length_, 1)),
          block_points_(
              static_cast<std::size_t>(std::min<std::uint64_t>(block_points, point_count_))) {}

    std::uint64_t size() const override { return point_count_; }
    std::optional<coordinate_transform> grid() const override { return transform_; }
    bool fills_buffers() const override { return true; }

    // The span points into block_, which the next call overwrites; it is empty once all points
    // were given.
    std::span<const point_xyz> next() override {
        // Made at the first call: a stream read by next_into never has a block.
        if (block_.size() != block_points_)
            block_.resize(block_points_);
        return {block_.data(), next_into(block_)};
    }

    std::size_t next_into(std::span<point_xyz> out) override {
        std::size_t filled = 0;
        while (filled < out.size() && rows_given_ < point_count_) {
            // An empty piece means rows_read_ equals rows_given_, so with points still due
            // read_piece asks for at least one record.
            if (piece_.empty())
                read_piece();
            const std::size_t count = std::min(out.size() - filled, piece_.size() / record_length_);
            convert_las_records(piece_.data(), count, record_length_, transform_,
                                out.data() + filled);
            piece_ = piece_.subspan(count * record_length_);
            filled += count;
            rows_given_ += count;
        }
        return filled;
    }

  private:
    void read_piece() {
        const auto records = static_cast<std::size_t>(
            std::min<std::uint64_t>(piece_records_, point_count_ - rows_read_));
        // The view may reuse buffer_, so the previous piece must be used up first.
        piece_ = file_->view(next_offset_, records * record_length_, buffer_);
        next_offset_ += records * record_length_;
        rows_read_ += records;
    }

    std::unique_ptr<byte_source> file_;
    coordinate_transform transform_;
    std::size_t record_length_;
    std::uint64_t point_count_;
    std::uint64_t next_offset_;
    std::size_t piece_records_;
    std::uint64_t rows_read_ = 0;
    std::uint64_t rows_given_ = 0;
    std::vector<std::byte> buffer_;
    std::span<const std::byte> piece_;
    std::size_t block_points_;
    point_array block_;
};

} // namespace

std::unique_ptr<point_stream> read_las_records(std::unique_ptr<byte_source> file,
                                               const las_header& header, std::size_t block_points) {
    // Needs an offset within the file and a nonzero record length. Dividing avoids the overflow
    // that point_count * record_length could hit: 1000 bytes hold 29 records of 34, so a count of
    // 30 throws.
    const std::uint64_t available = file->size() - header.offset_to_point_data;
    if (header.point_count > available / header.record_length)
        throw error("LAS 文件不完整: 声明了 " + std::to_string(header.point_count) +
                    " 个点, 点数据区只有 " + std::to_string(available) + " 字节, 可容纳 " +
                    std::to_string(available / header.record_length) + " 个");
    return std::make_unique<las_record_stream>(std::move(file), header,
                                               std::max<std::size_t>(block_points, 1));
}

} // namespace cloudthin
