#include "input/laz/gpstime11_decoder.hpp"

#include <gtest/gtest.h>

#include "common/error.hpp"
#include "laz_encoding/arithmetic_encoder.hpp"

#include <cstring>
#include <vector>

namespace cloudthin::laz {
namespace {

using testing::test_encoder;
using testing::test_integer_compressor;
using testing::test_symbol_model;

// The coder's side of GPSTIME11 v2: its models, used in the order the decoder uses its own.
struct gps_stream {
    test_encoder encoder;
    test_symbol_model multi{516};
    test_symbol_model zero_delta{6};
    test_integer_compressor ic{32, 9};
};

std::array<std::byte, 8> raw_time(std::uint64_t bits) {
    std::array<std::byte, 8> raw;
    std::memcpy(raw.data(), &bits, 8);
    return raw;
}

// Deltas, multiples of the last delta, a new sequence with a full time, a switch back to the
// first sequence (which keeps its delta), unchanged times and a negative multiple.
TEST(gpstime11_v2_decoder, follows_deltas_and_interleaved_sequences) {
    const std::uint64_t start = 0x41C2345678000000ull;
    const std::uint64_t other = 0x41D0000012345678ull;
    const auto high = [](std::uint64_t t) { return static_cast<std::int32_t>(t >> 32); };
    gps_stream s;
    s.encoder.symbol(s.zero_delta, 1); // a first delta
    s.ic.compress(s.encoder, 0, 1000, 0);
    s.encoder.symbol(s.multi, 1); // the same delta again
    s.ic.compress(s.encoder, 1000, 1000, 1);
    s.encoder.symbol(s.multi, 512); // a full time opens sequence 1
    s.ic.compress(s.encoder, high(start + 2000), high(other), 8);
    s.encoder.bits(static_cast<std::uint32_t>(other) & 0xFFFF, 16);
    s.encoder.bits(static_cast<std::uint32_t>(other) >> 16, 16);
    s.encoder.symbol(s.zero_delta, 5); // back to sequence 0, then its delta
    s.encoder.symbol(s.multi, 1);
    s.ic.compress(s.encoder, 1000, 1000, 1);
    s.encoder.symbol(s.multi, 3); // three times the delta, a little less
    s.ic.compress(s.encoder, 3000, 2990, 2);
    s.encoder.symbol(s.multi, 511); // unchanged
    s.encoder.symbol(s.multi, 505); // -5 times the delta
    s.ic.compress(s.encoder, -5000, -5000, 5);
    const auto bytes = s.encoder.finish();
    const std::uint64_t expected[] = {start + 1000, start + 2000, other,      start + 3000,
                                      start + 5990, start + 5990, start + 990};

    gpstime11_v2_decoder gps;
    gps.init(raw_time(start).data());
    arithmetic_decoder decoder;
    decoder.init(bytes);
    for (const std::uint64_t t : expected) {
        gps.decode(decoder);
        EXPECT_EQ(gps.last(), t);
    }
    EXPECT_EQ(decoder.consumed(), bytes.size());
}

// Valid data switches sequence at most once per point; a stream that keeps switching is
// corrupt and must not recurse without bound.
TEST(gpstime11_v2_decoder, rejects_endless_sequence_switches) {
    gps_stream s;
    for (int i = 0; i < 5; ++i)
        s.encoder.symbol(s.zero_delta, 3);
    const auto bytes = s.encoder.finish();
    gpstime11_v2_decoder gps;
    gps.init(raw_time(0).data());
    arithmetic_decoder decoder;
    decoder.init(bytes);
    EXPECT_THROW(gps.decode(decoder), error);
}

} // namespace
} // namespace cloudthin::laz
