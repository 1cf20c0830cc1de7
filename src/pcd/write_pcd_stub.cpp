/*
 * Defines point_array overloads of both writers that throw an error whatever their arguments.
 */
#include "common/error.hpp"
#include "pcd/write_pcd_ascii.hpp"
#include "pcd/write_pcd_binary.hpp"

namespace cloudthin {

void write_pcd_ascii(const std::string&, const point_array&) { throw error("尚未实现"); }
void write_pcd_binary(const std::string&, const point_array&) { throw error("尚未实现"); }

} // namespace cloudthin
