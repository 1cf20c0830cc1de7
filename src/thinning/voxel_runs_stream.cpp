#include "thinning/voxel_runs_stream.hpp"

#include <algorithm>
#include <utility>

namespace cloudthin {
namespace {

constexpr std::uint64_t used_up = ~std::uint64_t{0};
constexpr std::uint64_t block_points = 65536;

} // namespace

voxel_runs_stream::voxel_runs_stream(mapped_memory sums, const std::vector<std::uint64_t>& run_ends)
    : entries_(std::move(sums)), count_(run_ends.empty() ? 0 : run_ends.back()),
      block_(static_cast<std::size_t>(std::min(count_, block_points))) {
    const std::size_t runs = std::max<std::size_t>(run_ends.size(), 1);
    next_entry_.resize(runs);
    end_.resize(runs);
    next_key_.assign(runs, used_up);
    for (std::size_t r = 0; r < run_ends.size(); ++r) {
        next_entry_[r] = r == 0 ? 0 : run_ends[r - 1];
        end_[r] = run_ends[r];
        next_key_[r] = entries()[next_entry_[r]].key;
    }
    // Leaves runs..2 runs - 1 stand for the runs; each inner node keeps the loser of the match
    // between its children's winners and passes the winner up.
    std::vector<std::uint32_t> winners(2 * runs);
    for (std::size_t r = 0; r < runs; ++r)
        winners[runs + r] = static_cast<std::uint32_t>(r);
    losers_.resize(runs);
    for (std::size_t node = runs - 1; node >= 1; --node) {
        const std::uint32_t a = winners[2 * node];
        const std::uint32_t b = winners[2 * node + 1];
        const bool a_wins = next_key_[a] < next_key_[b];
        winners[node] = a_wins ? a : b;
        losers_[node] = a_wins ? b : a;
    }
    losers_[0] = winners[1];
}

std::span<const point_xyz> voxel_runs_stream::next() {
    const std::size_t n =
        static_cast<std::size_t>(std::min<std::uint64_t>(block_.size(), count_ - yielded_));
    const std::size_t runs = next_entry_.size();
    const packed_voxel_entry* all = entries();
    std::uint32_t winner = losers_[0];
    for (std::size_t i = 0; i < n; ++i) {
        // A used-up run ties with a key of all ones, which only the last voxel can have: then
        // the run that still holds it is found by hand.
        if (next_entry_[winner] == end_[winner]) {
            winner = 0;
            while (next_entry_[winner] == end_[winner])
                ++winner;
        }
        block_[i] = all[next_entry_[winner]++].mean();

        // The winner's next key meets the losers on the way up from its leaf.
        const std::uint64_t at = next_entry_[winner];
        std::uint64_t key = used_up;
        if (at < end_[winner]) {
            key = all[at].key;
            __builtin_prefetch(all + at + 4);
        }
        next_key_[winner] = key;
        for (std::size_t node = (winner + runs) / 2; node > 0; node /= 2) {
            const std::uint32_t other = losers_[node];
            const std::uint64_t other_key = next_key_[other];
            const bool other_wins = other_key < key;
            losers_[node] = other_wins ? winner : other;
            winner = other_wins ? other : winner;
            key = other_wins ? other_key : key;
        }
    }
    losers_[0] = winner;
    yielded_ += n;
    return {block_.data(), n};
}

} // namespace cloudthin
