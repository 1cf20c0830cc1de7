#pragma once

#include <string>

namespace cloudthin {

// The steps of a conversion that a failure from anywhere inside can be told apart by.
enum class run_phase { none, reading, thinning, writing };

// What the run is doing from now on, and the file it concerns: a failure that cannot name its
// cause itself (memory running out deep in a decoder) is reported against it. Set and read by the
// thread that runs the conversion; set_run_activity leaves the previous activity when it throws.
void set_run_activity(run_phase phase, std::string path);
void clear_run_activity();

// "读取 data/scan.laz", "抽稀 data/scan.laz", "写入 out.pcd"; empty when nothing is set.
std::string run_activity_text();

} // namespace cloudthin
