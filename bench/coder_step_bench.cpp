// How long one step of the range decoder takes when every step waits on the one before, as in
// a chunk's stream: a bit, a symbol of a small alphabet (16 symbols, no table) and a symbol of
// a large one (256 symbols, through the table), each decoded from random bytes over and over
// with one adaptive model. Also times a chain of dependent multiplications (3 cycles each on
// this core) to tell the clock the steps ran at. Prints nanoseconds a step.
//
//   coder_step_bench [steps]   (default 20 000 000 a kind)

#include "input/laz/adaptive_models.hpp"
#include "input/laz/arithmetic_decoder.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

using clock_type = std::chrono::steady_clock;
using cloudthin::laz::arithmetic_decoder;
using cloudthin::laz::bit_model;
using cloudthin::laz::symbol_model;

double seconds_since(clock_type::time_point start) {
    return std::chrono::duration<double>(clock_type::now() - start).count();
}

// Nanoseconds a step of `decode_one(decoder)`, and the sum of what it decoded (printed, so that
// nothing is optimised away).
template <class decode> void time_steps(const char* kind, long steps, decode&& decode_one) {
    static std::vector<std::byte> bytes = [] {
        // More than any run reads (a step takes at most a few bytes), so the stream never ends.
        std::vector<std::byte> random(std::size_t{256} << 20);
        std::mt19937 engine(1);
        for (std::byte& b : random)
            b = static_cast<std::byte>(engine() & 0xFF);
        return random;
    }();
    arithmetic_decoder decoder;
    decoder.init(bytes);
    std::uint64_t sum = 0;
    const auto start = clock_type::now();
    for (long i = 0; i < steps; ++i)
        sum += decode_one(decoder);
    const double ns = seconds_since(start) * 1e9 / static_cast<double>(steps);
    std::printf("%-26s %6.2f ns a step   (%.2f bytes a step, sum %llu)\n", kind, ns,
                static_cast<double>(decoder.consumed()) / static_cast<double>(steps),
                static_cast<unsigned long long>(sum));
}

} // namespace

int main(int argc, char** argv) {
    const long steps = argc > 1 ? std::atol(argv[1]) : 20000000;
    if (steps <= 0) {
        std::fprintf(stderr, "usage: coder_step_bench [steps]\n");
        return 1;
    }

    std::uint64_t x = 12345;
    const long multiplications = 10 * steps;
    const auto start = clock_type::now();
    for (long i = 0; i < multiplications; ++i)
        asm volatile("imul %0, %0" : "+r"(x));
    const double ns = seconds_since(start) * 1e9 / static_cast<double>(multiplications);
    std::printf("%-26s %6.3f ns each: the core ran at about %.2f GHz\n", "dependent multiplication",
                ns, 3 / ns);

    bit_model bit;
    time_steps("bit", steps, [&](arithmetic_decoder& d) { return d.decode_bit(bit); });
    symbol_model small(16);
    time_steps("symbol of 16 (no table)", steps,
               [&](arithmetic_decoder& d) { return d.decode_symbol(small); });
    symbol_model large(256);
    time_steps("symbol of 256 (table)", steps,
               [&](arithmetic_decoder& d) { return d.decode_symbol(large); });
    time_steps("raw bits (13)", steps, [](arithmetic_decoder& d) { return d.read_bits(13); });
    return 0;
}
