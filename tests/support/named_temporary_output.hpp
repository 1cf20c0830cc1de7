#pragma once

#include <gtest/gtest.h>

#include "output/output_file.hpp"

#include <string>
#include <utility>

namespace cloudthin::testing {

// An output that replaces a regular file through a named temporary even where unnamed ones are
// supported, so that tests reach that way on any file system.
class named_temporary_output final : public output_file {
  public:
    explicit named_temporary_output(std::string path)
        : output_file(std::move(path), always_named_temporary{}) {}
};

// Runs check(open, unnamed) once for each way an output replaces a regular file: `open(path)`
// returns the output (output_file or named_temporary_output), `unnamed` tells whether it may use
// an unnamed temporary.
template <class Check> void for_each_temporary(Check check) {
    {
        SCOPED_TRACE("unnamed temporary where supported");
        check([](const std::string& path) { return output_file(path); }, true);
    }
    {
        SCOPED_TRACE("named temporary");
        check([](const std::string& path) { return named_temporary_output(path); }, false);
    }
}

} // namespace cloudthin::testing
