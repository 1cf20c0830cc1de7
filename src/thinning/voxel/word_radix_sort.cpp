#include "thinning/voxel/word_radix_sort.hpp"

#include "common/shared_work.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstring>
#include <utility>

namespace cloudthin {
namespace {

constexpr unsigned max_digit_bits = 11;

// Each pass moves four stretches of the items side by side, each stretch with heads of its own
// that start where the stretch before it ends for that digit, which keeps the sort stable.
// Neighbouring points mostly share the high digits of their keys, and one stretch alone would
// wait on the same head's increment item after item.
constexpr std::size_t stretches = 4;

// A list far larger than the caches (over `parted_bytes`) is first parted on its highest digit
// into lists of about `part_bytes`, which the passes over the lower digits then sort within the
// second cache level: each pass over the whole list would scatter its items over thousands of
// pages. The highest digit takes the place of a pass, so the passes are as many as before.
constexpr std::size_t parted_bytes = std::size_t{4} << 20;
constexpr std::size_t part_bytes = std::size_t{256} << 10;

// Moves the `n` items of `from` into `to`, stably ordered on the digit of `digit_bits` bits at
// `shift`. `heads` gets, for each digit, where its items begin in `to`, and a last entry n.
// False, with nothing moved, when every item has the same digit.
template <std::size_t stride>
bool scatter(const std::uint64_t* from, std::uint64_t* to, std::size_t n, unsigned shift,
             unsigned digit_bits, std::vector<std::size_t>& heads,
             std::vector<std::size_t>* starts) {
    const std::uint64_t mask = (std::uint64_t{1} << digit_bits) - 1;
    const std::size_t radix = std::size_t{1} << digit_bits;
    // Stretch s is items s * length .. (s + 1) * length - 1, the last one shorter; all of them
    // have `together` items, which are taken side by side.
    const std::size_t length = (n + stretches - 1) / stretches;
    const std::size_t together = n - std::min(n, (stretches - 1) * length);
    std::array<std::size_t, stretches> begin{};
    std::array<std::size_t, stretches> end{};
    for (std::size_t s = 0; s < stretches; ++s) {
        begin[s] = std::min(n, s * length);
        end[s] = std::min(n, (s + 1) * length);
    }
    const auto digit = [&](std::size_t i) {
        return static_cast<std::size_t>((from[stride * i] >> shift) & mask);
    };
    heads.assign(stretches * radix, 0);
    for (std::size_t i = 0; i < together; ++i)
        for (std::size_t s = 0; s < stretches; ++s)
            ++heads[s * radix + digit(begin[s] + i)];
    for (std::size_t s = 0; s < stretches; ++s)
        for (std::size_t i = begin[s] + together; i < end[s]; ++i)
            ++heads[s * radix + digit(i)];
    // A digit that every item has leaves the order as it is.
    bool moves = true;
    std::size_t start = 0;
    if (starts)
        starts->resize(radix + 1);
    for (std::size_t d = 0; d < radix; ++d) {
        if (starts)
            (*starts)[d] = start;
        for (std::size_t s = 0; s < stretches; ++s) {
            moves = moves && heads[s * radix + d] != n;
            start += std::exchange(heads[s * radix + d], start);
        }
    }
    if (starts)
        (*starts)[radix] = n;
    if (!moves)
        return false;
    const auto move = [&](std::size_t s, std::size_t i) {
        const std::size_t at = stride * heads[s * radix + digit(i)]++;
        for (std::size_t w = 0; w < stride; ++w)
            to[at + w] = from[stride * i + w];
    };
    for (std::size_t i = 0; i < together; ++i)
        for (std::size_t s = 0; s < stretches; ++s)
            move(s, begin[s] + i);
    for (std::size_t s = 0; s < stretches; ++s)
        for (std::size_t i = begin[s] + together; i < end[s]; ++i)
            move(s, i);
    return true;
}

// Sorts the `n` items of `items` on their bits low_bit .. low_bit + bits - 1, with `spare` (as
// long) as working space; true when the sorted items end in `spare`, false when in `items`.
template <std::size_t stride>
bool sort_items(std::uint64_t* items, std::uint64_t* spare, std::size_t n, unsigned low_bit,
                unsigned bits, std::vector<std::size_t>& heads, unsigned threads = 1) {
    const unsigned passes = (bits + max_digit_bits - 1) / max_digit_bits;
    if (passes == 0 || n < 2)
        return false;
    const std::size_t bytes = n * stride * sizeof(std::uint64_t);
    if (passes > 1 && bytes > parted_bytes) {
        // The highest digit: enough bits for parts of about part_bytes, and for the rest to
        // take one pass less.
        const auto part_bits = static_cast<unsigned>(std::bit_width(bytes / part_bytes));
        const unsigned top_bits =
            std::min(std::max(part_bits, bits - max_digit_bits * (passes - 1)), max_digit_bits);
        const unsigned rest = bits - top_bits;
        std::vector<std::size_t> starts;
        if (!scatter<stride>(items, spare, n, low_bit + rest, top_bits, heads, &starts))
            return sort_items<stride>(items, spare, n, low_bit, rest, heads);
        // Each part is sorted where it lies, and brought back there when it ends aside; the parts
        // are apart, so several threads may sort them.
        const auto sort_part = [&](std::size_t d, std::vector<std::size_t>& part_heads) {
            const std::size_t at = stride * starts[d];
            const std::size_t count = starts[d + 1] - starts[d];
            if (sort_items<stride>(spare + at, items + at, count, low_bit, rest, part_heads))
                std::memcpy(spare + at, items + at, count * stride * sizeof(std::uint64_t));
        };
        const std::size_t parts = starts.size() - 1;
        if (threads <= 1) {
            for (std::size_t d = 0; d < parts; ++d)
                sort_part(d, heads);
            return true;
        }
        // Each thread has heads of its own, made here at their largest, so that the threads that
        // help never wait for the heap.
        std::vector<std::vector<std::size_t>> thread_heads(work_runs(threads, parts));
        for (std::vector<std::size_t>& h : thread_heads)
            h.reserve(stretches << max_digit_bits);
        share_work(threads, parts,
                   [&](std::size_t d, std::size_t run) { sort_part(d, thread_heads[run]); });
        return true;
    }
    const unsigned digit_bits = (bits + passes - 1) / passes;
    bool in_spare = false;
    for (unsigned pass = 0; pass < passes; ++pass) {
        const unsigned shift = low_bit + pass * digit_bits;
        const unsigned width = std::min(digit_bits, bits - pass * digit_bits);
        if (scatter<stride>(items, spare, n, shift, width, heads, nullptr)) {
            std::swap(items, spare);
            in_spare = !in_spare;
        }
    }
    return in_spare;
}

template <std::size_t stride>
void sort_vector(std::vector<std::uint64_t>& items, std::vector<std::uint64_t>& scratch,
                 unsigned low_bit, unsigned bits, unsigned threads) {
    scratch.resize(items.size());
    std::vector<std::size_t> heads;
    if (sort_items<stride>(items.data(), scratch.data(), items.size() / stride, low_bit, bits,
                           heads, threads))
        items.swap(scratch);
}

} // namespace

void radix_sort_words(std::vector<std::uint64_t>& words, std::vector<std::uint64_t>& scratch,
                      unsigned low_bit, unsigned bits, unsigned threads) {
    sort_vector<1>(words, scratch, low_bit, bits, threads);
}

void radix_sort_pairs(std::vector<std::uint64_t>& pairs, std::vector<std::uint64_t>& scratch,
                      unsigned bits, unsigned threads) {
    sort_vector<2>(pairs, scratch, 0, bits, threads);
}

} // namespace cloudthin
