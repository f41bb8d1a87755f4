#include "decimal_rounding.hpp"

#include <array>
#include <bit>
#include <cassert>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

// The shortest text of x is never written out. Every real that reads back as x lies in x's
// rounding interval; the shortest text is the member with the fewest significant digits, the
// one nearest x when several have that many. So, with a grid of the decimals of d places:
// - if the interval holds a grid point, the shortest text has at most d places: x stays;
// - otherwise the interval lies between two grid points j and j+1 and the shortest text
//   rounds to whichever is on its side of the tie j+½. That is x's side unless the interval
//   holds the tie; then the shortest text has d+1 places and is the (d+1)-place decimal in the
//   interval nearest x, which is at or above the tie exactly when x is above j+0.45 or the
//   tie is the lowest such decimal in the interval.
// All of it is decided on exact integers (128 bits for the usual places, more for the rest).

namespace tarvo {
namespace {

__extension__ using Uint128 = unsigned __int128;

// A positive finite double as significand × 2^exponent, as it is stored.
struct BinaryParts {
    std::uint64_t significand;
    int exponent;
    // The gap to the next double below is half the gap above: a power of two that is not the
    // smallest normal, whose lower neighbour has the same spacing.
    bool narrow_gap_below;
};

BinaryParts binary_parts(double magnitude) {
    const auto bits = std::bit_cast<std::uint64_t>(magnitude);
    const auto biased_exponent = static_cast<int>(bits >> 52);
    const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
    if (biased_exponent == 0) {
        return {fraction, -1074, false};
    }
    return {fraction | (std::uint64_t{1} << 52), biased_exponent - 1075,
            fraction == 0 && biased_exponent > 1};
}

// base^0 to base^(Count - 1), each computed exactly in Number.
template <class Number, std::size_t Count>
constexpr std::array<Number, Count> powers_of(Number base) {
    std::array<Number, Count> powers{};
    Number power = 1;
    for (Number& entry : powers) {
        entry = power;
        power *= base;
    }
    return powers;
}

// 5^0 to 5^31: 4 × 2^53 × 5^31 still fits in 128 bits, so up to 30 places take the short path.
constexpr auto five_powers = powers_of<Uint128, 32>(5);

// 10^0 to 10^22, every one exactly a double (5^22 < 2^53).
constexpr auto ten_powers = powers_of<double, 23>(10.0);

// An unsigned integer of 832 bits, least significant limb first, for places beyond 30. The
// largest number it holds is (4 × 2^53 + 2) × 5^324 < 2^808: places are at most 323 there.
// Limbs from `used_` on are zero, so the loops stop at the number's length.
class LongUnsigned {
public:
    explicit LongUnsigned(std::uint64_t value) : limbs_{value}, used_(1) {}

    LongUnsigned operator*(std::uint64_t factor) const {
        LongUnsigned product(0);
        std::uint64_t carry = 0;
        for (std::size_t i = 0; i < used_; ++i) {
            const Uint128 wide = Uint128{limbs_[i]} * factor + carry;
            product.limbs_[i] = static_cast<std::uint64_t>(wide);
            carry = static_cast<std::uint64_t>(wide >> 64);
        }
        product.used_ = used_;
        product.append(carry);
        return product;
    }

    LongUnsigned operator+(const LongUnsigned& other) const {
        LongUnsigned sum(0);
        sum.used_ = used_ > other.used_ ? used_ : other.used_;
        std::uint64_t carry = 0;
        for (std::size_t i = 0; i < sum.used_; ++i) {
            const Uint128 wide = Uint128{limbs_[i]} + other.limbs_[i] + carry;
            sum.limbs_[i] = static_cast<std::uint64_t>(wide);
            carry = static_cast<std::uint64_t>(wide >> 64);
        }
        sum.append(carry);
        return sum;
    }

    // Needs other <= *this, so other.used_ <= used_.
    LongUnsigned operator-(const LongUnsigned& other) const {
        assert(other.used_ <= used_);
        LongUnsigned difference(0);
        difference.used_ = used_;
        std::uint64_t borrow = 0;
        for (std::size_t i = 0; i < used_; ++i) {
            // A negative limb difference wraps to 2^128 minus at most 2^64: its top bit is set.
            const Uint128 wide = Uint128{limbs_[i]} - other.limbs_[i] - borrow;
            difference.limbs_[i] = static_cast<std::uint64_t>(wide);
            borrow = static_cast<std::uint64_t>(wide >> 127);
        }
        assert(borrow == 0);
        return difference;
    }

    // The low 64 bits of value / 2^shift rounded down; the callers' quotients are below 2^64.
    friend std::uint64_t floor_shifted(const LongUnsigned& value, std::uint64_t shift) {
        const std::uint64_t limb = shift / 64;
        const std::uint64_t bit = shift % 64;
        if (limb >= value.used_) {
            return 0;
        }
        std::uint64_t low = value.limbs_[limb] >> bit;
        if (bit != 0 && limb + 1 < value.used_) {
            low |= value.limbs_[limb + 1] << (64 - bit);
        }
        return low;
    }

private:
    // The callers' bound keeps a carry out of the top limb from ever happening.
    void append(std::uint64_t carry) {
        if (carry != 0) {
            assert(used_ < limbs_.size());
            limbs_[used_++] = carry;
        }
    }

    std::array<std::uint64_t, 13> limbs_;
    std::size_t used_;
};

std::uint64_t floor_shifted(Uint128 value, std::uint64_t shift) {
    assert(shift >= 128 || value >> shift >> 64 == 0);
    return shift >= 128 ? 0 : static_cast<std::uint64_t>(value >> shift);
}

LongUnsigned long_power_of_five(std::uint32_t exponent) {
    LongUnsigned power(1);
    while (exponent > 0) {
        const std::uint32_t step = exponent < 27 ? exponent : 27; // 5^27 < 2^64
        power = power * static_cast<std::uint64_t>(five_powers[step]);
        exponent -= step;
    }
    return power;
}

// The outcome: x itself, or `units` × 10^-places.
struct Rounded {
    bool keeps_value;
    std::uint64_t units;
};

// Needs places < -x.exponent, shift = 1 - x.exponent - places, and x × 10^places < 2^54, so
// that every quotient below (at most 2 × x × 10^(places+1)) is below 2^64.
template <class Wide>
Rounded round_on_grid(const Wide& five_power, BinaryParts x, std::uint64_t shift) {
    assert(shift >= 2);
    // In units of 2^(exponent-2) / 5^(places+1) all is integral: x is 4 × significand ×
    // 5^(places+1), its half-gaps 2 × 5^(places+1) (above) and that or half (below), and a
    // decimal of places+1 places, n × 10^-(places+1), is n × 2^shift with shift = 1 -
    // exponent - places ≥ 2.
    const Wide value = five_power * (4 * x.significand);
    const Wide upper_end = value + five_power * 2;
    const Wide lower_end = value - (x.narrow_gap_below ? five_power : five_power * 2);
    // The ends are 2 mod 4 or odd in these units, never multiples of 2^shift: whether they
    // belong to the interval (they do for an even significand) cannot matter.
    const std::uint64_t last = floor_shifted(upper_end, shift);
    const std::uint64_t first = floor_shifted(lower_end, shift) + 1;
    // From here on numbers count units of 10^-(places+1): [first, last] are the decimals of
    // places+1 places in the interval, and whole is the greatest one of `places` places <= last.
    const std::uint64_t whole = last - last % 10;
    if (whole >= first) {
        return {true, 0}; // a decimal of `places` places reads back as x
    }
    // Now the interval lies strictly between whole and whole + 10.
    const std::uint64_t tie = whole + 5;
    bool up;
    if (last < tie) {
        up = false; // the whole interval lies below the tie
    } else if (first > tie) {
        up = true; // and here above it
    } else if (first == tie) {
        up = true; // the shortest text is one of [tie, last], the only decimals of places+1
                   // places that read back
    } else {
        // Both whole+4 and the tie read back; the shortest text is the candidate nearest x.
        // whole+4.5 is (2 × tie - 1) × 2^(shift-1), never x: 5 divides x here, not 2 × tie - 1.
        // So the nearest candidate is at or above the tie exactly when x exceeds whole+4.5.
        up = floor_shifted(value, shift - 1) >= 2 * tie - 1;
    }
    return {false, whole / 10 + (up ? 1 : 0)};
}

// "<units>e-<places>" for strtod: at most 16 + 2 + 3 characters and the terminator.
double read_decimal(std::uint64_t units, std::uint32_t places) {
    assert(units <= std::uint64_t{1} << 53 && places < 1000);
    char text[32];
    char* start = text + sizeof text;
    *--start = '\0';
    do {
        *--start = static_cast<char>('0' + places % 10);
        places /= 10;
    } while (places != 0);
    *--start = '-';
    *--start = 'e';
    do {
        *--start = static_cast<char>('0' + units % 10);
        units /= 10;
    } while (units != 0);
    return std::strtod(start, nullptr);
}

// units × 10^-places, rounded to the nearest double. units ≤ 2^53 always: the interval is
// narrower than 10^-places and x < 2^53 × 2^exponent.
double units_to_double(std::uint64_t units, std::uint32_t places) {
    assert(units <= std::uint64_t{1} << 53);
    if (places < ten_powers.size()) {
        // Both operands are exact doubles and IEEE division rounds correctly.
        return static_cast<double>(units) / ten_powers[places];
    }
    // glibc's strtod rounds correctly for any length of text.
    return read_decimal(units, places);
}

} // namespace

double round_decimal(double value, std::uint32_t decimals) noexcept {
    if (!std::isfinite(value)) {
        return value;
    }
    if (value == 0.0) {
        return 0.0;
    }
    const BinaryParts x = binary_parts(std::fabs(value));
    if (x.exponent >= 0) {
        return value; // an integer already has no decimals
    }
    const auto binary_places = static_cast<std::uint64_t>(-x.exponent);
    // log2(10) > 3.3219, so then 10^-decimals ≤ 2^-(binary_places+1): narrower than the
    // interval (at least 3/4 × 2^exponent wide), which therefore holds such a decimal.
    if (std::uint64_t{decimals} * 33219 >= (binary_places + 1) * 10000) {
        return value;
    }
    // Else decimals ≤ 323, decimals < binary_places and 10^decimals < 2.02 × 2^binary_places
    // (log2(10) < 3.32193), so x × 10^decimals < 2^54, as the grid rounding needs.
    assert(decimals <= 323 && decimals < binary_places);
    const std::uint64_t shift = 1 + binary_places - decimals;
    const Rounded rounded = decimals + 1 < five_powers.size()
                                ? round_on_grid(five_powers[decimals + 1], x, shift)
                                : round_on_grid(long_power_of_five(decimals + 1), x, shift);
    if (rounded.keeps_value) {
        return value;
    }
    if (rounded.units == 0) {
        return 0.0;
    }
    const double magnitude = units_to_double(rounded.units, decimals);
    return std::signbit(value) ? -magnitude : magnitude;
}

} // namespace tarvo
