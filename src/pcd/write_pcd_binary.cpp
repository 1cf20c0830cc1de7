#include "pcd/write_pcd_binary.hpp"

#include "output/output_file.hpp"
#include "pcd/binary_records.hpp"
#include "pcd/pcd_header.hpp"
#include "pcd/write_stream_in_blocks.hpp"

namespace cloudthin {

pcd_write_summary write_pcd_binary(const std::string& filepath, point_stream& points) {
    output_file file(filepath);
    file.write(format_pcd_header(points.size(), "binary"));
    pcd_write_summary summary;
    // Packing is cheap next to the write, so it stays on the pulling thread and packs the
    // stream's blocks where they lie.
    write_stream_in_blocks(
        file, points, {binary_block_points, binary_record_size},
        [&summary](std::span<const point_xyz> block, char* out) {
            return pack_binary_records_tracking_rounding(block, out, summary);
        },
        1);
    file.commit();
    // Points already narrowed cost nothing here: what narrowing them cost was noted then.
    if (const auto rounded = points.rounded_to_float32())
        summary = {rounded->largest_error, rounded->at_magnitude};
    return summary;
}

} // namespace cloudthin
