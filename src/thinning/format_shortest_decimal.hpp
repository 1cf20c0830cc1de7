#pragma once

#include <string>

namespace cloudthin {

// A double as the program's reports and messages show it (thinning parameters, coordinates): the
// shortest decimal that reads back as the same double, in fixed notation for decimal exponents -4
// to 15 (always with a fractional digit), otherwise as d.ddde±XX; "inf", "-inf" and "nan" for the
// special values.
std::string format_shortest_decimal(double value);

} // namespace cloudthin
