/*
 * Opens LAS or LAZ point data and picks the reader from what the header and the LASzip record say.
 * The overload taking a path opens the file, hands it to the overload taking a source and wraps
 * the resulting stream, so that errors carry the path both while opening and while streaming.
 */
#include "input/read_las_points.hpp"

#include "common/available_cores.hpp"
#include "common/error.hpp"
#include "input/las_header.hpp"
#include "input/las_record_stream.hpp"
#include "input/las_vlr.hpp"
#include "input/laz/laszip_vlr.hpp"
#include "input/laz/read_laz_points.hpp"

namespace cloudthin {
namespace {

// The decoders know the bytes, not the file: the file is named once, here.
class named_stream final : public point_stream {
  public:
    named_stream(std::unique_ptr<point_stream> stream, std::string filepath)
        : stream_(std::move(stream)), filepath_(std::move(filepath)) {}

    std::uint64_t size() const override { return stream_->size(); }
    bool made_ahead() const override { return stream_->made_ahead(); }
    std::optional<coordinate_transform> grid() const override { return stream_->grid(); }
    bool fills_buffers() const override { return stream_->fills_buffers(); }

    // Errors in the point data can surface here or in next_into after read_las_points has
    // returned, when its own catch no longer applies.
    std::span<const point_xyz> next() override {
        try {
            return stream_->next();
        } catch (const error& e) {
            rethrow_naming(filepath_, e);
        }
    }

    std::size_t next_into(std::span<point_xyz> out) override {
        try {
            return stream_->next_into(out);
        } catch (const error& e) {
            rethrow_naming(filepath_, e);
        }
    }

  private:
    std::unique_ptr<point_stream> stream_;
    std::string filepath_;
};

} // namespace

std::unique_ptr<point_stream> read_las_points(std::unique_ptr<byte_source> source,
                                              reader_options options) {
    const las_header header = read_las_header(*source);
    // Header and record are read while the source is still held here; each return below moves it
    // into the stream.
    const auto laszip_payload = find_laszip_vlr(*source, header);
    if (!laszip_payload) {
        if (header.compression_flagged)
            throw error("点记录格式标记为压缩, 但文件中没有 LASzip 描述记录");
        return read_las_records(std::move(source), header, options.block_points);
    }
    laz::laszip_info info = laz::read_laszip_vlr(*laszip_payload, header);
    // A record may be present although the points are stored uncompressed; they are then read as
    // plain records.
    if (info.compressor == laz::compressor::none)
        return read_las_records(std::move(source), header, options.block_points);
    // 0 is resolved here, because read_laz_points would take it as decoding on the caller's
    // thread.
    const unsigned threads = options.workers != 0 ? options.workers : available_cores();
    return laz::read_laz_points(std::move(source), header, std::move(info), threads,
                                options.block_points);
}

std::unique_ptr<point_stream> read_las_points(const std::string& filepath, reader_options options) {
    try {
        // The inner call picks the overload for sources, whose errors name no file, so the path is
        // added once.
        return std::make_unique<named_stream>(read_las_points(open_file_source(filepath), options),
                                              filepath);
    } catch (const error& e) {
        rethrow_naming(filepath, e);
    }
}

} // namespace cloudthin
