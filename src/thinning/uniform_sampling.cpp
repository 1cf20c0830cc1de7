#include "thinning/uniform_sampling.hpp"

#include <cstddef>
#include <utility>
#include <vector>

namespace cloudthin {
namespace {

class uniform_stream final : public point_stream {
  public:
    uniform_stream(std::unique_ptr<point_stream> points, std::uint64_t step)
        : points_(std::move(points)), step_(step),
          size_(points_->size() / step + (points_->size() % step != 0 ? 1 : 0)) {}

    std::uint64_t size() const override { return size_; }

    // Reads on until a block holds a kept point, so the points after the last kept one are read
    // too (and a damaged end of the input still fails the run).
    std::span<const point_xyz> next() override {
        for (;;) {
            const std::span<const point_xyz> block = points_->next();
            if (block.empty())
                return {};
            if (skip_ >= block.size()) {
                skip_ -= block.size();
                continue;
            }
            kept_.clear();
            std::uint64_t at = skip_;
            for (; at < block.size(); at += step_)
                kept_.push_back(block[static_cast<std::size_t>(at)]);
            skip_ = at - block.size();
            return kept_;
        }
    }

  private:
    std::unique_ptr<point_stream> points_;
    std::uint64_t step_;
    std::uint64_t size_;
    std::uint64_t skip_ = 0; // points before the next kept one
    std::vector<point_xyz> kept_;
};

} // namespace

std::unique_ptr<point_stream> uniform_sampling(std::unique_ptr<point_stream> points,
                                               std::int64_t step) {
    if (step <= 1)
        return points;
    return std::make_unique<uniform_stream>(std::move(points), static_cast<std::uint64_t>(step));
}

} // namespace cloudthin
