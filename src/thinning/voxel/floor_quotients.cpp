#include "thinning/voxel/floor_quotients.hpp"

#include "thinning/voxel/voxel_coordinates.hpp"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace cloudthin {
namespace {

bool floor_one_by_one(const double* coordinates, std::size_t count, double voxel_size,
                      std::int64_t* out) {
    bool fits = true;
    for (std::size_t i = 0; i < count; ++i) {
        const double q = coordinates[i] / voxel_size;
        fits &= floor_fits_int64(q);
        out[i] = floor_to_int64(q);
    }
    return fits;
}

#if defined(__x86_64__)

// Four points, twelve coordinates, at a time. The division and the floor are the same IEEE
// operations as one by one. A floor below 2^51 in magnitude becomes an integer exactly when
// 1.5 * 2^52 is added, whose low bits then hold it; a run with any other quotient (large, or
// nan) is done one by one.
__attribute__((target("avx2"))) bool floor_four_at_a_time(const double* coordinates,
                                                          std::size_t count, double voxel_size,
                                                          std::int64_t* out) {
    const __m256d size = _mm256_set1_pd(voxel_size);
    const __m256d magic = _mm256_set1_pd(0x1.8p52);
    const __m256d exact_below = _mm256_set1_pd(0x1p51);
    const __m256d magnitude = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7fffffffffffffff));
    bool fits = true;
    std::size_t i = 0;
    for (; i + 12 <= count; i += 12) {
        __m256d floors[3];
        __m256d outside = _mm256_setzero_pd();
        for (std::size_t k = 0; k < 3; ++k) {
            const __m256d q = _mm256_div_pd(_mm256_loadu_pd(coordinates + i + 4 * k), size);
            floors[k] = _mm256_floor_pd(q);
            outside = _mm256_or_pd(outside, _mm256_cmp_pd(_mm256_and_pd(floors[k], magnitude),
                                                          exact_below, _CMP_NLT_UQ));
        }
        if (_mm256_movemask_pd(outside) != 0) {
            fits &= floor_one_by_one(coordinates + i, 12, voxel_size, out + i);
            continue;
        }
        for (std::size_t k = 0; k < 3; ++k) {
            const __m256i bits = _mm256_sub_epi64(
                _mm256_castpd_si256(_mm256_add_pd(floors[k], magic)), _mm256_castpd_si256(magic));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i + 4 * k), bits);
        }
    }
    return floor_one_by_one(coordinates + i, count - i, voxel_size, out + i) && fits;
}

bool four_at_a_time_works() {
    static const bool works = __builtin_cpu_supports("avx2");
    return works;
}

#endif

} // namespace

bool floor_quotients(std::span<const point_xyz> points, double voxel_size, std::int64_t* out) {
    // A point is three doubles in a row: the coordinates of a run are one array.
    static_assert(sizeof(point_xyz) == 3 * sizeof(double));
    if (points.empty())
        return true;
    const double* coordinates = &points.data()->x;
    const std::size_t count = 3 * points.size();
#if defined(__x86_64__)
    if (four_at_a_time_works())
        return floor_four_at_a_time(coordinates, count, voxel_size, out);
#endif
    return floor_one_by_one(coordinates, count, voxel_size, out);
}

} // namespace cloudthin
