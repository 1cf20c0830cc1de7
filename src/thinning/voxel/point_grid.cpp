#include "thinning/voxel/point_grid.hpp"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace cloudthin {
namespace {

#if defined(__x86_64__)

// Four points, twelve coordinates, at a time: the operations of nearest_integers and made_on,
// on the three vectors that four points' coordinates make in a row, whose lanes take the axes in
// turn (x y z x, y z x y, z x y z). The integers land in the order of the stored points. Stores
// the runs of four of `count` points; whether each gave its coordinates back.
__attribute__((target("avx2"))) bool
nearest_four_at_a_time(const point_xyz* points, std::size_t count, const coordinate_transform& grid,
                       const std::array<double, 3>& inverse, stored_point* out) {
    static_assert(sizeof(point_xyz) == 3 * sizeof(double) && sizeof(stored_point) == 12);
    double offsets[12], scales[12], inverses[12];
    for (std::size_t lane = 0; lane < 12; ++lane) {
        offsets[lane] = grid.offset[lane % 3];
        scales[lane] = grid.scale[lane % 3];
        inverses[lane] = inverse[lane % 3];
    }
    __m256d offset[3], scale[3], inverse_scale[3];
    for (std::size_t k = 0; k < 3; ++k) {
        offset[k] = _mm256_loadu_pd(offsets + 4 * k);
        scale[k] = _mm256_loadu_pd(scales + 4 * k);
        inverse_scale[k] = _mm256_loadu_pd(inverses + 4 * k);
    }
    const __m256d lowest = _mm256_set1_pd(-2147483646.0);
    const __m256d highest = _mm256_set1_pd(2147483646.0);
    const __m256d half = _mm256_set1_pd(0.5);
    const __m256d zero = _mm256_setzero_pd();
    const double* in = &points->x;
    auto* integers = reinterpret_cast<std::int32_t*>(out);
    __m256d missed = _mm256_setzero_pd();
    for (std::size_t i = 0; i + 4 <= count; i += 4, in += 12, integers += 12) {
        for (std::size_t k = 0; k < 3; ++k) {
            const __m256d value = _mm256_loadu_pd(in + 4 * k);
            // max and min give their second operand for nan, as the comparisons do.
            __m256d at = _mm256_mul_pd(_mm256_sub_pd(value, offset[k]), inverse_scale[k]);
            at = _mm256_min_pd(_mm256_max_pd(at, lowest), highest);
            const __m256d rounded =
                _mm256_blendv_pd(_mm256_add_pd(at, half), _mm256_sub_pd(at, half),
                                 _mm256_cmp_pd(at, zero, _CMP_LT_OQ));
            const __m128i n = _mm256_cvttpd_epi32(rounded);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(integers + 4 * k), n);
            const __m256d made =
                _mm256_add_pd(_mm256_mul_pd(_mm256_cvtepi32_pd(n), scale[k]), offset[k]);
            missed = _mm256_or_pd(missed, _mm256_cmp_pd(made, value, _CMP_NEQ_UQ));
        }
    }
    return _mm256_movemask_pd(missed) == 0;
}

bool four_at_a_time_works() {
    static const bool works = __builtin_cpu_supports("avx2");
    return works;
}

#endif

} // namespace

point_grid::point_grid(std::optional<coordinate_transform> grid)
    : grid_(grid.value_or(coordinate_transform{})), has_grid_(grid.has_value()) {
    for (std::size_t axis = 0; axis < 3; ++axis)
        inverse_scale_[axis] = 1.0 / grid_.scale[axis];
}

bool point_grid::integer_of(double value, std::size_t axis, std::int32_t& out) const {
    const std::int32_t near = nearest_integers(double_pair{value, value}, axis)[0];
    // The product is rounded: the integer may be a neighbour of the nearest.
    for (const std::int32_t candidate : {near, near - 1, near + 1}) {
        if (made_on(axis, candidate) == value) {
            out = candidate;
            return true;
        }
    }
    return false;
}

void point_grid::store(std::span<const point_xyz> points, stored_point* out,
                       std::vector<point_xyz>& aside) const {
    if (!has_grid_) {
        for (std::size_t i = 0; i < points.size(); ++i) {
            out[i] = aside_point(aside.size());
            aside.push_back(points[i]);
        }
        return;
    }
    // Nearly every point is its nearest integers; the others are looked at again below. A zero's
    // sign is not told apart: sums start from +0.0, and adding either zero to them gives the
    // same bits. Four points at a time where the processor has 256-bit vectors, the rest two at a
    // time, an axis at once; an odd last point goes with itself.
    long_pair missed{0, 0};
    std::size_t first = 0;
#if defined(__x86_64__)
    if (four_at_a_time_works()) {
        first = points.size() / 4 * 4;
        if (!nearest_four_at_a_time(points.data(), first, grid_, inverse_scale_, out))
            missed[0] = 1;
    }
#endif
    for (std::size_t i = first; i < points.size(); i += 2) {
        const point_xyz& a = points[i];
        const point_xyz& b = i + 1 < points.size() ? points[i + 1] : a;
        const int_pair x = nearest_integers(double_pair{a.x, b.x}, 0);
        const int_pair y = nearest_integers(double_pair{a.y, b.y}, 1);
        const int_pair z = nearest_integers(double_pair{a.z, b.z}, 2);
        out[i] = {x[0], y[0], z[0]};
        if (i + 1 < points.size())
            out[i + 1] = {x[1], y[1], z[1]};
        missed |= (made_on(0, x) != double_pair{a.x, b.x}) |
                  (made_on(1, y) != double_pair{a.y, b.y}) |
                  (made_on(2, z) != double_pair{a.z, b.z});
    }
    if ((missed[0] | missed[1]) == 0)
        return;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const point_xyz& p = points[i];
        stored_point& s = out[i];
        if (integer_of(p.x, 0, s.x) && integer_of(p.y, 1, s.y) && integer_of(p.z, 2, s.z))
            continue;
        s = aside_point(aside.size());
        aside.push_back(p);
    }
}

void point_grid::points(std::span<const stored_point> stored, point_xyz* out) const {
    for (std::size_t i = 0; i < stored.size(); ++i)
        out[i] = point(stored[i]);
}

void point_grid::take_aside(std::span<stored_point> stored, std::span<const point_xyz> aside) {
    if (aside.empty())
        return;
    const std::uint64_t first = aside_.size();
    aside_.insert(aside_.end(), aside.begin(), aside.end());
    for (stored_point& s : stored)
        if (s.x == aside_mark)
            s = aside_point(first + aside_number(s));
}

} // namespace cloudthin
