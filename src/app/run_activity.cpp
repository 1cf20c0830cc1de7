/*
 * Keeps the phase and its path in two variables shared by the functions here, without a lock, and
 * puts them into words on request.
 */
#include "app/run_activity.hpp"

#include <utility>

namespace cloudthin {
namespace {

run_phase current_phase = run_phase::none;
std::string current_path;

const char* verb(run_phase phase) {
    switch (phase) {
    case run_phase::reading:
        return "读取";
    case run_phase::thinning:
        return "抽稀";
    case run_phase::writing:
        return "写入";
    case run_phase::none:
        break;
    }
    return nullptr;
}

} // namespace

void set_run_activity(run_phase phase, std::string path) {
    // The path was copied before the call began and moving it cannot throw, so both variables
    // change or neither does.
    current_path = std::move(path);
    current_phase = phase;
}

void clear_run_activity() {
    current_phase = run_phase::none;
    current_path.clear();
}

std::string run_activity_text() {
    const char* what = verb(current_phase);
    return what == nullptr ? std::string() : std::string(what) + " " + current_path;
}

} // namespace cloudthin
