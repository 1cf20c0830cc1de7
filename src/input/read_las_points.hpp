#pragma once

#include "common/point_stream.hpp"
#include "input/byte_source.hpp"

#include <cstddef>
#include <memory>
#include <string>

namespace cloudthin {

struct reader_options {
    unsigned workers = 0;             // decoding threads for LAZ chunks; 0 = one per available core
    std::size_t block_points = 65536; // points per block handed on
};

// Opens a LAS or LAZ file as a stream of its points in file order, as scaled coordinates; the
// form is told from the content. Before returning it has read and checked the header, the VLRs,
// the LASzip record and the chunk table, so size() is the checked count; damaged point data is
// found while streaming and thrown from next(). Every error names the file.
std::unique_ptr<point_stream> read_las_points(const std::string& filepath, reader_options = {});

// The same over any byte source, which the stream keeps; its errors do not name a file.
std::unique_ptr<point_stream> read_las_points(std::unique_ptr<byte_source> source,
                                              reader_options = {});

} // namespace cloudthin
