/*
 * Writes the header and then the formatted points through one output_file, committing last so that
 * an exception on the way skips the commit.
 */
#include "pcd/write_pcd_ascii.hpp"

#include "output/output_file.hpp"
#include "pcd/ascii_lines.hpp"
#include "pcd/pcd_header.hpp"
#include "pcd/write_stream_in_blocks.hpp"

namespace cloudthin {

void write_pcd_ascii(const std::string& filepath, point_stream& points) {
    output_file file(filepath);
    file.write(format_pcd_header(points.size(), "ascii"));
    write_stream_in_blocks(file, points, {ascii_block_points, ascii_line_max_chars},
                           format_ascii_lines, writer_thread_count());
    file.commit();
}

} // namespace cloudthin
