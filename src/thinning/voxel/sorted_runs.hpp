#pragma once

#include "thinning/voxel/voxel_records.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace cloudthin {

// Records that lie in runs, each run in ascending key order and no key in two runs, taken one
// by one in key order: a tournament of the runs' next keys decides each record in one climb of
// the tree, and nothing but the runs' positions is held.
template <class record_t> class sorted_runs {
  public:
    using key_type = decltype(record_t::key);

    // Run r ends before record run_ends[r], run 0 begins at record 0; no run is empty.
    sorted_runs(const record_t* records, const std::vector<std::uint64_t>& run_ends)
        : records_(records), left_(run_ends.empty() ? 0 : run_ends.back()) {
        const std::size_t runs = std::max<std::size_t>(run_ends.size(), 1);
        next_.resize(runs);
        end_.resize(runs);
        next_key_.assign(runs, used_up);
        for (std::size_t r = 0; r < run_ends.size(); ++r) {
            next_[r] = r == 0 ? 0 : run_ends[r - 1];
            end_[r] = run_ends[r];
            next_key_[r] = records_[next_[r]].key;
        }
        given_ = next_;
        // Leaves runs..2 runs - 1 stand for the runs; each inner node keeps the loser of the
        // match between its children's winners and passes the winner up.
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

    std::uint64_t left() const { return left_; }

    // Calls `taken(first, end)` for each run that had records taken since the last call, with
    // the numbers of all it had taken: a range's ends may share a page with records still to
    // take, so each call covers the run's start again.
    template <class visit> void for_each_run_taken(visit&& taken) {
        for (std::size_t r = 0; r < next_.size(); ++r) {
            if (next_[r] > given_[r])
                taken(r == 0 ? 0 : end_[r - 1], next_[r]);
            given_[r] = next_[r];
        }
    }

    // The record with the lowest key not taken yet; only while left() > 0.
    const record_t& peek() {
        std::uint32_t& winner = losers_[0];
        // A used-up run ties with the highest key, which only the last record can have: then
        // the run that still holds it is found by hand.
        if (next_[winner] == end_[winner]) {
            winner = 0;
            while (next_[winner] == end_[winner])
                ++winner;
        }
        return records_[next_[winner]];
    }

    // Takes the record peek() shows.
    void pop() {
        std::uint32_t winner = losers_[0];
        const std::uint64_t at = ++next_[winner];
        key_type key = used_up;
        if (at < end_[winner]) {
            key = records_[at].key;
            __builtin_prefetch(records_ + at + 4);
        }
        next_key_[winner] = key;
        const std::size_t runs = next_.size();
        // The winner's next key meets the losers on the way up from its leaf.
        for (std::size_t node = (winner + runs) / 2; node > 0; node /= 2) {
            const std::uint32_t other = losers_[node];
            const bool other_wins = next_key_[other] < key;
            losers_[node] = other_wins ? winner : other;
            if (other_wins) {
                winner = other;
                key = next_key_[other];
            }
        }
        losers_[0] = winner;
        --left_;
    }

  private:
    static constexpr key_type used_up = highest_key<key_type>();

    const record_t* records_;
    std::uint64_t left_;
    std::vector<std::uint64_t> next_;   // per run
    std::vector<std::uint64_t> end_;    // per run
    std::vector<key_type> next_key_;    // per run; the highest key once the run is used up
    std::vector<std::uint32_t> losers_; // [0] the winning run, [1..] the tree's inner nodes
    std::vector<std::uint64_t> given_;  // per run: taken up to here at the last such call
};

} // namespace cloudthin
