#include "pcd/write_pcd_ascii.hpp"

#include "pcd/ascii_lines.hpp"
#include "pcd/output_file.hpp"
#include "pcd/pcd_header.hpp"
#include "pcd/write_points_in_blocks.hpp"

namespace cloudthin {

void write_pcd_ascii(const std::string& filepath, const point_array& points) {
    output_file file(filepath);
    const std::string header = format_pcd_header(points.size(), "ascii");
    file.write(header);
    write_points_in_blocks(file, points, {ascii_block_points, ascii_line_max_chars},
                           format_ascii_lines, writer_thread_count());
    file.commit();
}

} // namespace cloudthin
