/*
 * Decodes GPS times as integers by adding a corrected delta to an earlier time, where a symbol
 * picks the multiple of the stored delta used as prediction. Both versions use one symbol model
 * while the stored delta is zero and a larger one afterwards. Version 2 keeps four sequences, each
 * with its own time, delta and extreme count, and can switch between them before a time is
 * decoded; version 1 keeps one. init() must run at the start of each chunk, since it seeds the
 * time and resets the models.
 */
#include "input/laz/gpstime11_decoder.hpp"

#include "common/byte_reader.hpp"
#include "input/laz/chunk_damage.hpp"

namespace cloudthin::laz {
namespace {

// laz-format §6.4
constexpr std::uint32_t multi = 500;
constexpr std::int32_t multi_minus = -10;
constexpr std::uint32_t multi_unchanged = 511;
constexpr std::uint32_t multi_code_full = 512;
constexpr std::uint32_t multi_total = 516;

// Reaching any of the four sequences takes at most three switches; more means a corrupt stream.
constexpr int max_switches = 3;

// Sign-extends so that adding to an unsigned time can also go back: -5 becomes 2^64 - 5, and the
// sum wraps to time - 5.
std::uint64_t extend(std::int32_t delta) {
    return static_cast<std::uint64_t>(static_cast<std::int64_t>(delta));
}

// Multiplies unsigned because the product may wrap, which would be undefined for signed integers.
// A factor of -3 passed as unsigned still gives -3000 for a delta of 1000.
std::int32_t times(std::uint32_t factor, std::uint32_t delta) {
    return static_cast<std::int32_t>(factor * delta);
}

} // namespace

gpstime11_v2_decoder::gpstime11_v2_decoder() : ic_(32, 9) {}

void gpstime11_v2_decoder::init(const std::byte* raw) {
    // Only sequence 0 is seeded from the record; the other three hold zero until a full time is
    // read into them.
    time_ = {load_le<std::uint64_t>(raw), 0, 0, 0};
    delta_.fill(0);
    extreme_count_.fill(0);
    last_ = 0;
    next_ = 0;
    multi_.init(multi_total);
    zero_delta_.init(6);
    ic_.init();
}

// Opens the next slot in rotation, overwriting what it held; after init() the first one filled is
// slot 1. The high half is predicted from the current sequence, so it must be decoded before last_
// moves. The low half is raw. The zero delta sends the next decode() on this slot to the
// zero_delta_ model.
void gpstime11_v2_decoder::read_full_time(arithmetic_decoder& decoder) {
    next_ = (next_ + 1) & 3u;
    const auto high = static_cast<std::uint32_t>(
        ic_.decompress(decoder, static_cast<std::int32_t>(time_[last_] >> 32), 8));
    const std::uint32_t low = decoder.read_int();
    time_[next_] = (std::uint64_t{high} << 32) | low;
    last_ = next_;
    delta_[last_] = 0;
    extreme_count_[last_] = 0;
}

void gpstime11_v2_decoder::decode(arithmetic_decoder& decoder) {
    for (int switches = 0;; ++switches) {
        if (switches > max_switches)
            throw chunk_damage(chunk_damage::cause::bad_bytes, "GPS 时间序列切换次数异常");
        if (delta_[last_] == 0) {
            const std::uint32_t s = decoder.decode_symbol(zero_delta_);
            if (s == 0)
                return;
            if (s == 1) {
                const std::int32_t d = ic_.decompress(decoder, 0, 0);
                delta_[last_] = static_cast<std::uint32_t>(d);
                time_[last_] += extend(d);
                extreme_count_[last_] = 0;
                return;
            }
            if (s == 2) {
                read_full_time(decoder);
                return;
            }
            // Symbols 3 to 5 move 1 to 3 slots ahead, wrapping: from slot 2, symbol 4 leads to
            // slot 0.
            last_ = (last_ + s - 2) & 3u;
            continue;
        }

        const std::uint32_t s = decoder.decode_symbol(multi_);
        if (s == 1) {
            // The stored delta stays as it was, although the time moves by the corrected one;
            // version 1 replaces it here.
            time_[last_] +=
                extend(ic_.decompress(decoder, static_cast<std::int32_t>(delta_[last_]), 1));
            extreme_count_[last_] = 0;
            return;
        }
        if (s < multi_unchanged) {
            std::int32_t d;
            bool counts_as_extreme = false;
            if (s == 0) {
                d = ic_.decompress(decoder, 0, 7);
                counts_as_extreme = true;
            } else if (s < multi) {
                // Symbol 3 with a delta of 1000 predicts 3000. Small and large multiples use
                // separate contexts.
                d = ic_.decompress(decoder, times(s, delta_[last_]), s < 10 ? 2 : 3);
            } else if (s == multi) {
                d = ic_.decompress(decoder, times(multi, delta_[last_]), 4);
                counts_as_extreme = true;
            } else {
                // Symbols 501 to 510 stand for factors -1 to -10. The last one takes the else
                // branch and counts as extreme.
                const std::int32_t factor =
                    static_cast<std::int32_t>(multi) - static_cast<std::int32_t>(s);
                if (factor > multi_minus) {
                    d = ic_.decompress(decoder,
                                       times(static_cast<std::uint32_t>(factor), delta_[last_]), 5);
                } else {
                    d = ic_.decompress(
                        decoder, times(static_cast<std::uint32_t>(multi_minus), delta_[last_]), 6);
                    counts_as_extreme = true;
                }
            }
            // A delta far off the expected one replaces it only after it keeps recurring.
            if (counts_as_extreme && ++extreme_count_[last_] > 3) {
                // Reached on the fourth extreme delta. Ordinary multiples in between leave the
                // count standing, while symbol 1 clears it.
                delta_[last_] = static_cast<std::uint32_t>(d);
                extreme_count_[last_] = 0;
            }
            time_[last_] += extend(d);
            return;
        }
        if (s == multi_unchanged)
            return;
        if (s == multi_code_full) {
            read_full_time(decoder);
            return;
        }
        // Symbols 513 to 515 move 1 to 3 slots ahead; the loop then reads another symbol for that
        // sequence.
        last_ = (last_ + s - multi_code_full) & 3u;
    }
}

gpstime11_v1_decoder::gpstime11_v1_decoder() : ic_(32, 6) {}

void gpstime11_v1_decoder::init(const std::byte* raw) {
    time_ = load_le<std::uint64_t>(raw);
    delta_ = 0;
    extreme_count_ = 0;
    multi_.init(512);
    zero_delta_.init(3);
    ic_.init();
}

void gpstime11_v1_decoder::decode(arithmetic_decoder& decoder) {
    // laz-format §6.8.2: 510 codes a raw time, 511 an unchanged one.
    constexpr std::uint32_t multi_max = 512;
    // Symbol 0 repeats the time. A raw time leaves the delta at zero, so the next call comes here
    // again.
    if (delta_ == 0) {
        const std::uint32_t s = decoder.decode_symbol(zero_delta_);
        if (s == 1) {
            delta_ = ic_.decompress(decoder, 0, 0);
            time_ += extend(delta_);
        } else if (s == 2) {
            time_ = decoder.read_int64();
        }
        return;
    }
    const std::uint32_t s = decoder.decode_symbol(multi_);
    if (s == multi_max - 2) {
        time_ = decoder.read_int64();
        return;
    }
    if (s > multi_max - 2)
        return;
    std::int32_t d;
    const auto delta = static_cast<std::uint32_t>(delta_);
    if (s == 1) {
        d = ic_.decompress(decoder, delta_, 1);
        delta_ = d;
        extreme_count_ = 0;
    } else if (s == 0) {
        // Predicts a quarter of the delta, so 1000 gives 250, and shares its extreme count with
        // the largest multiple below.
        d = ic_.decompress(decoder, delta_ / 4, 2);
        if (++extreme_count_ > 3) {
            delta_ = d;
            extreme_count_ = 0;
        }
    } else if (s < 10) {
        d = ic_.decompress(decoder, times(s, delta), 3);
    } else if (s < 50) {
        d = ic_.decompress(decoder, times(s, delta), 4);
    } else {
        d = ic_.decompress(decoder, times(s, delta), 5);
        if (s == multi_max - 3 && ++extreme_count_ > 3) {
            delta_ = d;
            extreme_count_ = 0;
        }
    }
    time_ += extend(d);
}

} // namespace cloudthin::laz
