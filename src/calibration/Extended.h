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

// The software type: same significand and exponent range as the x87 80-bit format. Boost's
// cpp_bin_float multiplies and divides with correct rounding, but its addition and subtraction
// (Boost 1.74) can round a result one unit off when the exponents differ by about 64, so those two
// are done here on the exact integer significands.
class SoftExtended {
public:
    using Backend =
        boost::multiprecision::number<boost::multiprecision::cpp_bin_float<64, boost::multiprecision::digit_base_2,
                                          void, std::int16_t, -16382, 16383>,
            boost::multiprecision::et_off>;

    SoftExtended() = default;
    // Exact for every double and every integer up to 64 bits.
    template <class T, std::enable_if_t<std::is_arithmetic_v<T>, int> = 0> SoftExtended(T v) : value(v) { }
    explicit SoftExtended(const Backend &b) : value(b) { }

    const Backend &Raw() const { return value; }

    friend SoftExtended operator-(const SoftExtended &a) { return SoftExtended(Backend(-a.value)); }
    friend SoftExtended operator+(const SoftExtended &a, const SoftExtended &b) { return Add(a, b); }
    friend SoftExtended operator-(const SoftExtended &a, const SoftExtended &b) { return Add(a, -b); }
    friend SoftExtended operator*(const SoftExtended &a, const SoftExtended &b)
    {
        return SoftExtended(Backend(a.value * b.value));
    }
    friend SoftExtended operator/(const SoftExtended &a, const SoftExtended &b)
    {
        return SoftExtended(Backend(a.value / b.value));
    }
    friend bool operator==(const SoftExtended &a, const SoftExtended &b) { return a.value == b.value; }
    friend bool operator!=(const SoftExtended &a, const SoftExtended &b) { return a.value != b.value; }
    friend bool operator<(const SoftExtended &a, const SoftExtended &b) { return a.value < b.value; }
    friend bool operator<=(const SoftExtended &a, const SoftExtended &b) { return a.value <= b.value; }
    friend bool operator>(const SoftExtended &a, const SoftExtended &b) { return a.value > b.value; }
    friend bool operator>=(const SoftExtended &a, const SoftExtended &b) { return a.value >= b.value; }

private:
    static SoftExtended Add(const SoftExtended &a, const SoftExtended &b);
    Backend value;
};

inline SoftExtended Trunc(const SoftExtended &x)
{
    return SoftExtended(SoftExtended::Backend(boost::multiprecision::trunc(x.Raw())));
}
inline SoftExtended Floor(const SoftExtended &x)
{
    return SoftExtended(SoftExtended::Backend(boost::multiprecision::floor(x.Raw())));
}
inline bool IsFinite(const SoftExtended &x) { return (boost::multiprecision::isfinite)(x.Raw()); }
inline bool IsNan(const SoftExtended &x) { return (boost::multiprecision::isnan)(x.Raw()); }
inline bool SignBit(const SoftExtended &x) { return (boost::multiprecision::signbit)(x.Raw()) != 0; }
// Exact scalings by powers of two.
inline SoftExtended Frexp(const SoftExtended &x, int *exponent)
{
    return SoftExtended(SoftExtended::Backend(boost::multiprecision::frexp(x.Raw(), exponent)));
}
inline SoftExtended Ldexp(const SoftExtended &x, int exponent)
{
    return SoftExtended(SoftExtended::Backend(boost::multiprecision::ldexp(x.Raw(), exponent)));
}
// An integral value known to fit.
inline std::uint64_t ToUint64(const SoftExtended &x) { return x.Raw().convert_to<std::uint64_t>(); }
inline std::int64_t ToInt64Exact(const SoftExtended &x) { return x.Raw().convert_to<std::int64_t>(); }

// |x| = significand * 2^(exponent - 64) with the top bit of significand set (x finite, not 0).
inline void Decompose(const SoftExtended &x, std::uint64_t &significand, int &exponent)
{
    const SoftExtended fraction = Frexp(SignBit(x) ? -x : x, &exponent); // [0.5, 1)
    significand = ToUint64(Ldexp(fraction, 64));
}

inline SoftExtended SoftExtended::Add(const SoftExtended &a, const SoftExtended &b)
{
    __extension__ using U128 = unsigned __int128;
    if (!IsFinite(a) || !IsFinite(b))
        return SoftExtended(Backend(a.value + b.value));
    if (b.value == 0)
        return a.value == 0 ? SoftExtended(Backend(a.value + b.value)) : a;
    if (a.value == 0)
        return b;

    std::uint64_t sa = 0, sb = 0;
    int ea = 0, eb = 0;
    Decompose(a, sa, ea);
    Decompose(b, sb, eb);
    bool negative = SignBit(a);
    const bool subtract = SignBit(a) != SignBit(b);
    if (eb > ea || (eb == ea && sb > sa)) {
        std::swap(sa, sb);
        std::swap(ea, eb);
        negative = SignBit(b);
    }
    // Larger operand at bits 62..125; the smaller shifted by the exponent difference. Bits lost
    // by the shift are replaced by an odd last bit: the exact sum then lies strictly between two
    // neighbours of the computed one, both even, and every rounding boundary is even too.
    const int shift = ea - eb;
    const U128 larger = U128(sa) << 62;
    U128 smaller = U128(sb) << 62;
    if (shift >= 126) {
        smaller = 1;
    } else if (shift > 0) {
        const U128 kept = smaller >> shift;
        if ((kept << shift) != smaller)
            smaller = kept | 1;
        else
            smaller = kept;
    }
    const U128 sum = subtract ? larger - smaller : larger + smaller;
    if (sum == 0)
        return SoftExtended(0);

    int top = 127;
    while (((sum >> top) & 1) == 0)
        --top;
    int drop = top - 63;
    std::uint64_t significand = 0;
    if (drop > 0) {
        U128 kept = sum >> drop;
        const U128 rest = sum - (kept << drop);
        const U128 half = U128(1) << (drop - 1);
        if (rest > half || (rest == half && (kept & 1) != 0))
            ++kept;
        if ((kept >> 64) != 0) { // rounded up to the next power of two
            kept >>= 1;
            ++drop;
        }
        significand = static_cast<std::uint64_t>(kept);
    } else {
        significand = static_cast<std::uint64_t>(sum << -drop);
    }
    // sum counts units of 2^(ea - 126).
    const SoftExtended magnitude = Ldexp(SoftExtended(significand), ea - 126 + drop);
    return negative ? -magnitude : magnitude;
}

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
// Rounds the 64-bit significand to a double's 53 bits (fewer for subnormals) exactly once,
// ties to even: no detour through another format that could round twice.
inline double ToDouble(const SoftExtended &x)
{
    if (!IsFinite(x)) {
        if (IsNan(x))
            return std::numeric_limits<double>::quiet_NaN();
        return x < 0 ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    }
    if (x == 0)
        return SignBit(x) ? -0.0 : 0.0;
    const bool negative = SignBit(x);
    std::uint64_t significand = 0;
    int exponent = 0;
    Decompose(x, significand, exponent);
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
template <class X> X RoundHalfEven(const X &x)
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
template <class X> std::int64_t ToInt64(const X &integral)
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
        return ToInt64Exact(integral);
}

// Constants, each the value of the type nearest to the decimal or fraction it stands for:
// a single correctly rounded division of two exactly representable integers.
template <class X> const X &OneThirdOf()
{
    static const X value = X(1) / X(3);
    return value;
}
template <class X> const X &ToleranceOf() // 0.00001
{
    static const X value = X(1) / X(100000);
    return value;
}
template <class X> const X &FineGainLowerBoundOf() // 0.3333333
{
    static const X value = X(3333333) / X(10000000);
    return value;
}

inline const Extended &OneThird() { return OneThirdOf<Extended>(); }
inline const Extended &Tolerance() { return ToleranceOf<Extended>(); }
inline const Extended &FineGainLowerBound() { return FineGainLowerBoundOf<Extended>(); }

} // namespace ext
