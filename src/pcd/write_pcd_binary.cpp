#include "pcd/write_pcd_binary.hpp"

#include "pcd/binary_records.hpp"
#include "pcd/output_file.hpp"
#include "pcd/pcd_header.hpp"
#include "pcd/write_points_in_blocks.hpp"

namespace cloudthin {

void write_pcd_binary(const std::string& filepath, const point_array& points) {
    output_file file(filepath);
    const std::string header = format_pcd_header(points.size(), "binary");
    file.write(header);
    write_points_in_blocks(file, points, {binary_block_points, binary_record_size},
                           pack_binary_records, writer_thread_count());
    file.commit();
}

} // namespace cloudthin
