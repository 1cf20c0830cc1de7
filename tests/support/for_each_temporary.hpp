#pragma once

#include <gtest/gtest.h>

#include "support/unnamed_temporaries_refused.hpp"

namespace cloudthin::testing {

// Runs check(unnamed) once for each way an output replaces a regular file: first as the file
// system allows (`unnamed` true: an unnamed temporary where supported), then with unnamed
// temporaries refused, through a named one (`unnamed` false).
template <class Check> void for_each_temporary(Check check) {
    {
        SCOPED_TRACE("unnamed temporary where supported");
        check(true);
    }
    {
        SCOPED_TRACE("named temporary");
        const unnamed_temporaries_refused refused;
        check(false);
    }
}

} // namespace cloudthin::testing
