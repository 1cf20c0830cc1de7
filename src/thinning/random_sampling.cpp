#include "thinning/random_sampling.hpp"

#include "thinning/random_keep_count.hpp"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

namespace cloudthin {
namespace {

static_assert(random_generator::min() == 0 &&
                  random_generator::max() == std::numeric_limits<std::uint64_t>::max(),
              "draw_below needs full 64-bit words");

__extension__ using uint128 = unsigned __int128;

// An exactly uniform integer in [0, bound), bound > 0: Lemire's multiply-and-reject, which
// rejects only the few words that would make some results more likely than others.
std::uint64_t draw_below(random_generator& generator, std::uint64_t bound) {
    uint128 product = static_cast<uint128>(generator()) * bound;
    auto low = static_cast<std::uint64_t>(product);
    if (low < bound) {
        const std::uint64_t threshold = (0 - bound) % bound;
        while (low < threshold) {
            product = static_cast<uint128>(generator()) * bound;
            low = static_cast<std::uint64_t>(product);
        }
    }
    return static_cast<std::uint64_t>(product >> 64);
}

// Selection sampling: point i is kept with probability needed / remaining, which makes every
// subset of keep_count points equally likely and yields them in input order, in one pass. Once
// every remaining point is needed, the rest pass through without draws.
class random_stream final : public point_stream {
  public:
    random_stream(std::unique_ptr<point_stream> points, std::uint64_t keep_count,
                  random_generator& generator)
        : points_(std::move(points)), n_(points_->size()), keep_count_(keep_count),
          generator_(generator) {}

    std::uint64_t size() const override { return keep_count_; }

    // Reads on until a block holds a kept point, so the points after the last kept one are read
    // too (and a damaged end of the input still fails the run).
    std::span<const point_xyz> next() override {
        for (;;) {
            const std::span<const point_xyz> block = points_->next();
            if (block.empty() || keeps_the_rest_)
                return block;
            kept_.clear();
            for (std::size_t at = 0; at < block.size() && kept_count_ < keep_count_; ++at) {
                const std::uint64_t needed = keep_count_ - kept_count_;
                if (n_ - position_ == needed) {
                    keeps_the_rest_ = true;
                    if (kept_.empty())
                        return block.subspan(at);
                    kept_.insert(kept_.end(), block.begin() + static_cast<std::ptrdiff_t>(at),
                                 block.end());
                    return kept_;
                }
                if (draw_below(generator_, n_ - position_) < needed) {
                    kept_.push_back(block[at]);
                    ++kept_count_;
                }
                ++position_;
            }
            if (!kept_.empty())
                return kept_;
        }
    }

  private:
    std::unique_ptr<point_stream> points_;
    std::uint64_t n_;
    std::uint64_t keep_count_;
    random_generator& generator_;
    std::uint64_t position_ = 0; // of the next point to decide on
    std::uint64_t kept_count_ = 0;
    bool keeps_the_rest_ = false;
    std::vector<point_xyz> kept_;
};

} // namespace

std::unique_ptr<point_stream> random_sampling(std::unique_ptr<point_stream> points, double param,
                                              random_generator& generator) {
    if (param <= 0)
        return points;
    const std::uint64_t n = points->size();
    const std::uint64_t keep_count = random_keep_count(n, param);
    if (keep_count >= n)
        return points;
    return std::make_unique<random_stream>(std::move(points), keep_count, generator);
}

} // namespace cloudthin
