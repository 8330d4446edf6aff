#pragma once
// The arithmetic type of the calibration: a 64-bit significand, every operation rounded to
// nearest with ties to even. The register codes depend on it bit for bit, so the rounding of
// each helper here is exact by construction, not "close enough".
#include <boost/multiprecision/cpp_bin_float.hpp>

#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

#if defined(TOVRIN_SOFT_EXTENDED) || !defined(__LDBL_MANT_DIG__) || __LDBL_MANT_DIG__ != 64
#define TOVRIN_EXTENDED_IS_SOFT 1
#else
#define TOVRIN_EXTENDED_IS_SOFT 0
#endif

namespace ext {

// The software type: same significand and exponent range as the x87 80-bit format.
using SoftExtended = boost::multiprecision::number<
    boost::multiprecision::cpp_bin_float<64, boost::multiprecision::digit_base_2, void, std::int16_t, -16382, 16383>,
    boost::multiprecision::et_off>;

#if !TOVRIN_EXTENDED_IS_SOFT
static_assert(std::numeric_limits<long double>::digits == 64, "long double must be the x87 80-bit format");
using Extended = long double;
#else
using Extended = SoftExtended;
#endif

// ---- long double -------------------------------------------------------------------------
// The x87 store to a 64-bit double rounds once, to nearest even.
inline double ToDouble(long double x) { return static_cast<double>(x); }
inline long double Trunc(long double x) { return std::trunc(x); }
inline long double Floor(long double x) { return std::floor(x); }
inline bool IsFinite(long double x) { return std::isfinite(x); }

// ---- software type -----------------------------------------------------------------------
inline SoftExtended Trunc(const SoftExtended &x) { return boost::multiprecision::trunc(x); }
inline SoftExtended Floor(const SoftExtended &x) { return boost::multiprecision::floor(x); }
inline bool IsFinite(const SoftExtended &x) { return (boost::multiprecision::isfinite)(x); }

// Rounds the 64-bit significand to a double's 53 bits (fewer for subnormals) exactly once,
// ties to even: no detour through another format that could round twice.
inline double ToDouble(const SoftExtended &x)
{
    namespace mp = boost::multiprecision;
    if (!IsFinite(x)) {
        if ((mp::isnan)(x))
            return std::numeric_limits<double>::quiet_NaN();
        return x < 0 ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    }
    if (x == 0)
        return (mp::signbit)(x) ? -0.0 : 0.0;
    const bool negative = x < 0;
    int exponent = 0;
    const SoftExtended fraction = mp::frexp(negative ? SoftExtended(-x) : x, &exponent); // [0.5, 1)
    const auto significand = mp::ldexp(fraction, 64).convert_to<std::uint64_t>();  // exact
    // value = significand * 2^(exponent - 64); a normal double keeps 53 bits when exponent >= -1021
    int drop = 11;
    if (exponent < -1021)
        drop += -1021 - exponent;
    double magnitude = 0.0;
    if (drop <= 64) {
        __extension__ using U128 = unsigned __int128;
        const U128 wide = significand;
        U128 kept = wide >> drop;
        const U128 rest = wide - (kept << drop);
        const U128 half = U128(1) << (drop - 1);
        if (rest > half || (rest == half && (kept & 1) != 0))
            ++kept;
        magnitude = std::ldexp(static_cast<double>(static_cast<std::uint64_t>(kept)), exponent - 64 + drop);
    }
    return negative ? -magnitude : magnitude;
}

// ---- both types ---------------------------------------------------------------------------
// Nearest integer, ties to even. The fraction x - floor(x) is exact in binary floating point.
template <class X>
X RoundHalfEven(const X &x)
{
    X whole = Floor(x);
    const X fraction = x - whole;
    const X half = X(1) / X(2);
    if (fraction > half) {
        whole = whole + X(1);
    } else if (fraction == half) {
        const X halfWhole = whole / X(2);
        if (Floor(halfWhole) != halfWhole)
            whole = whole + X(1);
    }
    return whole;
}

// An integral value to int64, saturating far outside the range (such codes are refused anyway).
template <class X>
std::int64_t ToInt64(const X &integral)
{
    if (!(integral == integral))
        return 0;
    const X limit = X(std::uint64_t(1) << 63);
    if (integral >= limit)
        return std::numeric_limits<std::int64_t>::max();
    if (integral < -limit)
        return std::numeric_limits<std::int64_t>::min();
    if constexpr (std::is_same_v<X, long double>)
        return static_cast<std::int64_t>(integral);
    else
        return integral.template convert_to<std::int64_t>();
}

// Constants, each the value of the type nearest to the decimal or fraction it stands for:
// a single correctly rounded division of two exactly representable integers.
template <class X>
const X &OneThirdOf()
{
    static const X value = X(1) / X(3);
    return value;
}
template <class X>
const X &ToleranceOf() // 0.00001
{
    static const X value = X(1) / X(100000);
    return value;
}
template <class X>
const X &FineGainLowerBoundOf() // 0.3333333
{
    static const X value = X(3333333) / X(10000000);
    return value;
}

inline const Extended &OneThird() { return OneThirdOf<Extended>(); }
inline const Extended &Tolerance() { return ToleranceOf<Extended>(); }
inline const Extended &FineGainLowerBound() { return FineGainLowerBoundOf<Extended>(); }

} // namespace ext
