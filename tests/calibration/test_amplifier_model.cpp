/*
 * Checks the amplifier arithmetic at three levels: the number type with a 64-bit significand, the
 * gain tables and conversions, and the register words composed from the results. BitsOf splits
 * numbers of either extended type into sign, significand and exponent, and the table entries are
 * rebuilt as exact decimals, so a difference in the last place is enough to fail. Where long
 * double has a 64-bit significand, native arithmetic is the reference for the software type. The
 * register tests fill a session and an image, let the model compose a word, and compare the image
 * with what the fake board recorded.
 */
#include "AmplifierModel.h"
#include "ChipMap.h"
#include "Extended.h"
#include "FakeBoard.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <map>
#include <random>
#include <string>

using TestSupport::FakeBoard;

namespace am = AmplifierModel;
using ext::Extended;
using ext::SoftExtended;

namespace {

// A 64-bit significand times a denominator, or a numerator shifted by up to 99 bits, does not fit
// 64 bits. The __extension__ keyword keeps pedantic builds from warning about the non-standard
// type.
__extension__ using U128 = unsigned __int128;

// Sign, 64-bit significand (top bit set) and exponent: value = significand * 2^(exponent - 64).
struct Bits {
    bool negative = false;
    std::uint64_t significand = 0;
    int exponent = 0;
    bool operator==(const Bits &) const = default;
};

// Its callers sit inside the x87-only blocks, so on other platforms it would be reported as
// unused.
[[maybe_unused]] Bits BitsOf(long double x)
{
    int e = 0;
    // frexp gives a fraction in [0.5, 1), so scaling by 2^64 yields an integer with the top bit
    // set. With a 64-bit significand the conversion drops nothing; zero becomes significand 0 with
    // exponent 0.
    const long double m = std::frexp(std::fabs(x), &e);
    return {std::signbit(x), static_cast<std::uint64_t>(std::ldexp(m, 64)), e};
}

// Must follow the same convention as the native overload, because the tests compare the two
// results field by field.
Bits BitsOf(const SoftExtended &x)
{
    Bits b;
    b.negative = ext::SignBit(x);
    ext::Decompose(x, b.significand, b.exponent);
    return b;
}

void PrintTo(const Bits &b, std::ostream *os)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%c0x%016llX*2^(%d-64)", b.negative ? '-' : '+',
        static_cast<unsigned long long>(b.significand), b.exponent);
    *os << buffer;
}

// True when significand * 2^(exponent-64) is the nearest 64-bit value to numerator/denominator
// (positive, below 1): the rational lies strictly inside half an ulp on each side.
bool IsNearest(const Bits &b, std::uint64_t numerator, std::uint64_t denominator)
{
    // Scaled by 2 * denominator * 2^(64 - exponent): (2s - 1) d < 2^(65 - exponent) n < (2s + 1) d.
    const int shift = 65 - b.exponent;
    // The upper limit keeps the shifted numerator within 128 bits: a numerator below 2^24, as in
    // the calls here, shifted by at most 99 bits needs at most 123.
    if (shift <= 0 || shift >= 100)
        return false;
    // For one third the exponent is -1, so the shift is 66 and the target is 2^66. With s =
    // 0xAAAAAAAAAAAAAAAB, low is 2^66 - 1 and high is 2^66 + 5, so the target lies inside. The
    // strict comparisons reject an exact tie.
    const U128 target = U128(numerator) << shift;
    const U128 low = (U128(b.significand) * 2 - 1) * denominator;
    const U128 high = (U128(b.significand) * 2 + 1) * denominator;
    return low < target && target < high;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Extended

TEST(ExtendedConstants, oneThirdIsTheExtendedValueJustAboveOneThird)
{
    const Bits k = BitsOf(ext::OneThird());
    EXPECT_EQ(k, (Bits{false, 0xAAAAAAAAAAAAAAABull, -1}));
    EXPECT_TRUE(IsNearest(k, 1, 3));
}

TEST(ExtendedConstants, decimalConstantsAreTheNearestExtendedValues)
{
    // The decimals are passed as integer ratios because a double literal would already carry a
    // 53-bit rounding and could not serve as the exact value.
    EXPECT_TRUE(IsNearest(BitsOf(ext::Tolerance()), 1, 100000));
    EXPECT_TRUE(IsNearest(BitsOf(ext::FineGainLowerBound()), 3333333, 10000000));
}

TEST(ExtendedConstants, nativeAndSoftTypesGiveIdenticalConstants)
{
#if defined(__LDBL_MANT_DIG__) && __LDBL_MANT_DIG__ == 64
    // Both instantiations are named explicitly, so the check does not depend on which type the
    // build uses for Extended.
    EXPECT_EQ(BitsOf(ext::OneThirdOf<long double>()), BitsOf(ext::OneThirdOf<SoftExtended>()));
    EXPECT_EQ(BitsOf(ext::ToleranceOf<long double>()), BitsOf(ext::ToleranceOf<SoftExtended>()));
    EXPECT_EQ(BitsOf(ext::FineGainLowerBoundOf<long double>()), BitsOf(ext::FineGainLowerBoundOf<SoftExtended>()));
#else
    GTEST_SKIP() << "long double is not the x87 format here";
#endif
}

TEST(ExtendedRounding, softTypeConvertsToDoubleWithOneRoundingTiesToEven)
{
    // 1 + 2^-53 is a tie between 1 and the next double: even wins; a hair above rounds up.
    const SoftExtended one = 1;
    const SoftExtended tie = one + ext::Ldexp(one, -53);
    EXPECT_EQ(ext::ToDouble(tie), 1.0);
    // 2^-63 is the last significand bit of a 64-bit value near 1, the smallest amount that can
    // break this tie. Rounding in two stages could lose it and return 1.
    EXPECT_EQ(ext::ToDouble(tie + ext::Ldexp(one, -63)), std::nextafter(1.0, 2.0));
    // Here the lower neighbour, 1 + 2^-52, has an odd significand, so the tie goes up to 1 +
    // 2^-51. Together with the tie at 1 this rules out a conversion that simply rounds ties down.
    const SoftExtended oddTie = SoftExtended(std::nextafter(1.0, 2.0)) + ext::Ldexp(one, -53);
    EXPECT_EQ(ext::ToDouble(oddTie), std::nextafter(std::nextafter(1.0, 2.0), 2.0));
    EXPECT_EQ(ext::ToDouble(-tie), -1.0);
    // The smallest subnormal and half of it (a tie that goes to zero).
    EXPECT_EQ(ext::ToDouble(ext::Ldexp(one, -1074)), std::ldexp(1.0, -1074));
    EXPECT_EQ(ext::ToDouble(ext::Ldexp(one, -1075)), 0.0);
    // 3 * 2^-1076 is three quarters of the smallest subnormal, so it rounds up to it, whereas
    // exactly one half goes to the even neighbour, zero.
    EXPECT_EQ(ext::ToDouble(ext::Ldexp(SoftExtended(3), -1076)), std::ldexp(1.0, -1074));
    EXPECT_TRUE(std::isinf(ext::ToDouble(ext::Ldexp(one, 1024))));
}

TEST(ExtendedRounding, softAdditionRoundsCorrectlyAcrossA65BitExponentGap)
{
    // Boost's own addition gives one unit less here; the smaller operand is below half a unit.
    const SoftExtended a = ext::Ldexp(SoftExtended(0xEEB87D5C03E473BDull), 22 - 64);
    // The last place of a is worth 2^-42, so half a unit is 2^-43. The magnitude of b is about
    // 0.89 * 2^-43, and the sum must therefore stay at a, whichever operand comes first.
    const SoftExtended b = -ext::Ldexp(SoftExtended(0xE4B2BDC9A1E40AA3ull), -43 - 64);
    EXPECT_EQ(BitsOf(a + b), BitsOf(a));
    EXPECT_EQ(BitsOf(b + a), BitsOf(a));
    EXPECT_EQ(BitsOf(a - (-b)), BitsOf(a));
    // Just above half a unit, away from a power of two: one unit less.
    const SoftExtended c = -ext::Ldexp(SoftExtended(0x8000000000000001ull), -42 - 64);
    EXPECT_EQ(BitsOf(a + c), BitsOf(ext::Ldexp(SoftExtended(0xEEB87D5C03E473BCull), 22 - 64)));
    // Below a power of two the unit halves: 1 - 2^-66 rounds to 1, 1 - 2^-65 is a tie that stays at 1
    // (even), 1 - 3 * 2^-66 rounds down to 1 - 2^-64.
    const SoftExtended one = 1;
    EXPECT_EQ(one - ext::Ldexp(one, -66), one);
    EXPECT_EQ(one - ext::Ldexp(one, -65), one);
    // The unit just below 1 is 2^-64, so 3 * 2^-66 is three quarters of it. The result has a
    // significand of 64 one bits with exponent 0.
    EXPECT_EQ(BitsOf(one - ext::Ldexp(SoftExtended(3), -66)), (Bits{false, ~0ull, 0}));
    EXPECT_EQ(one - one, SoftExtended(0));
}

#if defined(__LDBL_MANT_DIG__) && __LDBL_MANT_DIG__ == 64
// The x87 unit is the reference: the software type must round every operation the same way.
TEST(ExtendedRounding, softTypeMatchesX87OnRandomOperations)
{
    // The fixed seed repeats the same operands on each run, so the index printed by a failing
    // assertion leads back to the same pair.
    std::mt19937_64 random(20240611);
    std::uniform_int_distribution<int> exponents(-70, 70);
    const auto next = [&](long double &native, SoftExtended &soft) {
        // Forcing bit 63 keeps the significand normalised, which makes the exponent of the value
        // exactly e.
        std::uint64_t significand = random() | (std::uint64_t(1) << 63);
        if (random() % 4 == 0)
            significand &= ~std::uint64_t(0x7FF); // short significands make exact ties likely
        const int e = exponents(random);
        const bool negative = random() % 2 == 0;
        // Both types are built from the same integer and scaled by a power of two, so neither
        // operand is rounded before the operation under test.
        native = std::ldexp(static_cast<long double>(significand), e - 64) * (negative ? -1 : 1);
        soft = ext::Ldexp(SoftExtended(significand), e - 64) * (negative ? -1 : 1);
    };
    for (int i = 0; i < 100000; ++i) {
        long double a = 0, b = 0;
        SoftExtended sa, sb;
        next(a, sa);
        next(b, sb);
        ASSERT_EQ(BitsOf(sa), BitsOf(a));
        ASSERT_EQ(BitsOf(sa + sb), BitsOf(a + b)) << i;
        ASSERT_EQ(BitsOf(sa - sb), BitsOf(a - b)) << i;
        ASSERT_EQ(BitsOf(sa * sb), BitsOf(a * b)) << i;
        ASSERT_EQ(BitsOf(sa / sb), BitsOf(a / b)) << i;
        // The product already has 64 bits here; converting it must match the hardware's narrowing
        // to 53 bits, including ties.
        ASSERT_EQ(ext::ToDouble(sa * sb), static_cast<double>(a * b)) << i;
        ASSERT_EQ(ext::ToDouble(sa), static_cast<double>(a)) << i;
    }
}

TEST(ExtendedRounding, softAndNativeRoundHalfEvenAlike)
{
    for (int twice = -41; twice <= 41; ++twice) {
        // Steps of a quarter from -10.25 to 10.25 cover whole numbers, exact halves and the points
        // on both sides. For example 10 gives 2.5, which rounds to 2, and 14 gives 3.5, which
        // rounds to 4.
        const long double x = twice / 4.0L;
        EXPECT_EQ(ext::RoundHalfEven(x), std::nearbyint(x)) << x;
        EXPECT_EQ(
            ext::ToInt64(ext::RoundHalfEven(SoftExtended(twice) / 4)), static_cast<std::int64_t>(std::nearbyint(x)))
            << x;
    }
}
#endif

// ---------------------------------------------------------------------------------------------
// Tables

namespace {

// A decimal m / 10^s, normalised so that equal values have equal parts.
struct Decimal {
    std::uint64_t mantissa;
    int scale;
    // Comparing the parts is valid only for normalised values: 24/10 and 240/100 are equal numbers
    // but have different parts.
    bool operator==(const Decimal &) const = default;
};

Decimal Normalised(Decimal d)
{
    // Stops at scale 0, so whole numbers keep their zeros: 240/100 becomes {24, 1}, while 200
    // stays {200, 0}.
    while (d.scale > 0 && d.mantissa % 10 == 0) {
        d.mantissa /= 10;
        --d.scale;
    }
    return d;
}

// The shortest text that reads back as the double, taken as an exact decimal.
Decimal FromShortestText(double value)
{
    char buffer[64];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    std::string text(buffer, end);
    // The code below understands digits and one point only, so text in exponent form would be
    // misread.
    EXPECT_EQ(text.find('e'), std::string::npos) << text;
    int scale = 0;
    if (const auto dot = text.find('.'); dot != std::string::npos) {
        // For "2.4" one digit follows the point, so the scale is 1; removing the point leaves "24"
        // and the result is {24, 1}.
        scale = static_cast<int>(text.size() - dot - 1);
        text.erase(dot, 1);
    }
    return Normalised({std::stoull(text), scale});
}

// Exact as long as the product of the mantissas fits 64 bits, which holds for short decimals: 12
// times 0.6667 is {12, 0} times {6667, 4}, giving {80004, 4}, or 8.0004.
Decimal Times(Decimal a, Decimal b) { return Normalised({a.mantissa * b.mantissa, a.scale + b.scale}); }

bool Less(Decimal a, Decimal b)
{
    // Both mantissas are padded to the larger scale before comparing. For 8 against 8.0004 that
    // means 80000 against 80004; the wider type leaves room for the padding.
    const int scale = std::max(a.scale, b.scale);
    const auto widen = [scale](Decimal d) {
        U128 m = d.mantissa;
        for (int i = d.scale; i < scale; ++i)
            m *= 10;
        return m;
    };
    return widen(a) < widen(b);
}

double NearestDouble(Decimal d)
{
    const std::string text = std::to_string(d.mantissa) + "e-" + std::to_string(d.scale);
    return std::strtod(text.c_str(), nullptr); // glibc reads decimals correctly rounded
}

} // namespace

TEST(GainRows, holdEveryDistinctProductOnceWithTheLargestFrontEndGainAscending)
{
    struct Pair {
        double frontEnd, output;
    };
    std::vector<std::pair<Decimal, Pair>> products;
    for (double frontEnd : Chip::FrontEndGains) {
        for (double output : Chip::OutputGains) {
            const Decimal product = Times(FromShortestText(frontEnd), FromShortestText(output));
            // Equality is on exact decimals. Products of doubles could differ in the last place
            // and make one total look like two.
            auto same =
                std::find_if(products.begin(), products.end(), [&](const auto &p) { return p.first == product; });
            if (same == products.end())
                products.push_back({product, {frontEnd, output}});
            else if (frontEnd > same->second.frontEnd)
                same->second = {frontEnd, output};
        }
    }
    // The products are distinct by now, so the sorted order is unique and position i can be
    // compared directly with table row i.
    std::sort(products.begin(), products.end(), [](const auto &a, const auto &b) { return Less(a.first, b.first); });

    const Decimal nominalFineGain{6667, 4};
    // An assertion rather than an expectation, because the loop indexes GainRows by position in
    // products.
    ASSERT_EQ(products.size(), Chip::GainRows.size());
    for (std::size_t i = 0; i < products.size(); ++i) {
        const auto &[product, pair] = products[i];
        const Chip::GainRow &row = Chip::GainRows[i];
        EXPECT_EQ(row.FrontEndGain, pair.frontEnd) << "row " << i;
        EXPECT_EQ(row.OutputGain, pair.output) << "row " << i;
        EXPECT_EQ(row.NominalTotal, NearestDouble(Times(product, nominalFineGain))) << "row " << i;
    }
}

TEST(GainRows, nominalTotalIsTheDecimalProductNotTheDoubleProduct)
{
    EXPECT_EQ(Chip::GainRows[2].NominalTotal, 8.0004);
    // Multiplying doubles carries the representation error of 0.6667 into the result, so the table
    // must be filled from the decimal product, not from this expression.
    EXPECT_NE(Chip::GainRows[2].NominalTotal, 6.0 * 2.0 * 0.6667);
}

TEST(GainIndex, findsTheFirstExactEntryAndNothingElse)
{
    for (std::size_t i = 0; i < Chip::OutputGains.size(); ++i)
        EXPECT_EQ(am::OutputGainIndex(Chip::OutputGains[i]), static_cast<int>(i));
    for (std::size_t i = 0; i < Chip::FrontEndGains.size(); ++i)
        EXPECT_EQ(am::FrontEndGainIndex(Chip::FrontEndGains[i]), static_cast<int>(i));
    // This is the next double above 2.4. The lookup has no tolerance, so a gain that was
    // recomputed instead of copied from the table gives -1.
    EXPECT_EQ(am::OutputGainIndex(2.4000000000000004), -1);
    EXPECT_EQ(am::FrontEndGainIndex(0), -1);
}

// ---------------------------------------------------------------------------------------------
// Conversions

struct GainCodeCase {
    double gain;
    std::int64_t code;
};
class GainToCodeTest : public testing::TestWithParam<GainCodeCase> { };

TEST_P(GainToCodeTest, truncatesTheExtendedResult) { EXPECT_EQ(am::GainToCode(GetParam().gain), GetParam().code); }

INSTANTIATE_TEST_SUITE_P(Edges, GainToCodeTest,
    testing::Values(GainCodeCase{1.0, 65534}, GainCodeCase{0.5, 16383}, GainCodeCase{0.6667, 32770},
        GainCodeCase{0.3333333, 0}, GainCodeCase{0.6944444444444444, 35498}, GainCodeCase{0.6666666666666667, 32767}));

struct RoundTripCase {
    std::uint16_t code;
    std::int64_t back;
};
class GainRoundTripTest : public testing::TestWithParam<RoundTripCase> { };

TEST_P(GainRoundTripTest, codeToGainAndBackGivesTheCodeOrOneLess)
{
    EXPECT_EQ(am::GainToCode(am::CodeToGain(GetParam().code)), GetParam().back);
}

// Truncation costs one code whenever the recomputed value falls just below the integer. Code 0
// stays 0, since the cut is towards zero.
INSTANTIATE_TEST_SUITE_P(Edges, GainRoundTripTest,
    testing::Values(RoundTripCase{32767, 32766}, RoundTripCase{32768, 32767}, RoundTripCase{65535, 65534},
        RoundTripCase{1, 0}, RoundTripCase{0, 0}));

TEST(CodeToGain, endsAreOneThirdAsDoubleAndOne)
{
    EXPECT_EQ(am::CodeToGain(0), 1.0 / 3.0);
    EXPECT_EQ(am::CodeToGain(65535), 1.0);
    EXPECT_EQ(am::CodeToGain(32767), 0.6666615803260344);
}

TEST(ZeroCode, conversionsInvertEachOtherForEveryCodeAtFiveVolts)
{
    // The counter is an int because a 16-bit one would wrap after 65535 and the loop would not
    // end. One code is 5000/65536 = 0.0762939453125, a step that doubles hold exactly.
    for (int code = 0; code <= 65535; ++code) {
        const double offset = am::ZeroCodeToOffset(static_cast<std::uint16_t>(code), 5.0);
        ASSERT_EQ(am::OffsetToZeroCode(offset, 5.0), code) << offset;
    }
}

TEST(ZeroCode, endsAtFiveVolts)
{
    EXPECT_EQ(am::ZeroCodeToOffset(0, 5.0), 2500.0);
    EXPECT_EQ(am::ZeroCodeToOffset(65535, 5.0), -2499.9237060546875);
    // 2500 - 32113 * 0.0762939453125 = 49.9725341796875; higher codes mean lower offsets.
    EXPECT_EQ(am::ZeroCodeToOffset(32113, 5.0), 49.9725341796875);
    EXPECT_EQ(am::OffsetToZeroCode(0.0, 5.0), 32768);
    EXPECT_EQ(am::OffsetToZeroCode(2500.0, 5.0), 0);
    EXPECT_EQ(am::OffsetToZeroCode(-2500.0, 5.0), 65536); // beyond the register: callers refuse it
}

struct CoarseCase {
    double offset;
    std::int64_t code;
};
class CoarseCodeTest : public testing::TestWithParam<CoarseCase> { };

TEST_P(CoarseCodeTest, roundsWholeStepsTiesToEvenAtFiveVolts)
{
    EXPECT_EQ(am::OffsetToCoarseCode(GetParam().offset, 5.0), GetParam().code);
}

// Halves in this table go to the code nearer zero, such as 127.5 to 127 and -2.5 to -2. The result
// 128 does not fit the signed byte kept in the session, so the conversion does not clamp.
INSTANTIATE_TEST_SUITE_P(Edges, CoarseCodeTest,
    testing::Values(CoarseCase{2.25, 2}, CoarseCase{2.5, 2}, CoarseCase{3.5, 3}, CoarseCase{-2.5, -2},
        CoarseCase{127.5, 127}, CoarseCase{-128.5, -128}, CoarseCase{128.5, 128}, CoarseCase{2.2499999999999996, 2}));

TEST(CoarseCode, offsetOfACodeIsWholeStepsOfTheRange)
{
    EXPECT_EQ(am::CoarseCodeToOffset(-2, 5.0), -2.0);
    EXPECT_EQ(am::CoarseCodeToOffset(2, 5.0), 2.0);
    EXPECT_EQ(am::CoarseCodeToOffset(-128, 5.0), -128.0);
    EXPECT_EQ(am::CoarseCodeToOffset(1, 4.0), 1.0);
    EXPECT_EQ(am::CoarseCodeToOffset(1, 2.0), 1.0);
    // 1.00078125 is 1281/1280 and has no exact double, hence the tolerance.
    EXPECT_NEAR(am::CoarseCodeToOffset(1, 3.0), 1.00078125, 1e-12);
}

struct RangeCase {
    double volts;
    int range;
};
class ExcitationRangeTest : public testing::TestWithParam<RangeCase> { };

TEST_P(ExcitationRangeTest, sharedBoundariesTakeTheHigherRange)
{
    EXPECT_EQ(am::ExcitationRange(GetParam().volts), GetParam().range);
}

// Both outer limits, 2.4 and 5.5, belong to a range. Voltages outside them, zero and negative ones
// included, give 0.
INSTANTIATE_TEST_SUITE_P(Table, ExcitationRangeTest,
    testing::Values(RangeCase{2.3, 0}, RangeCase{2.4, 1}, RangeCase{3.0, 1}, RangeCase{3.6, 2}, RangeCase{4.0, 2},
        RangeCase{4.5, 3}, RangeCase{5.0, 3}, RangeCase{5.5, 3}, RangeCase{5.6, 0}, RangeCase{10, 0}, RangeCase{0, 0},
        RangeCase{-5, 0}));

struct RowCase {
    double total;
    int row;
};
class NearestGainRowTest : public testing::TestWithParam<RowCase> { };

TEST_P(NearestGainRowTest, choosesTheRowByToleranceAndMidpoint)
{
    EXPECT_EQ(am::NearestGainRow(GetParam().total), GetParam().row);
}

// The change from row 39 to row 40 comes at 506.692, midway between 480.024 and 533.36 (800 *
// 0.6667), and the midpoint itself takes the higher row. Totals below the first row or above the
// last get the end rows.
INSTANTIATE_TEST_SUITE_P(Table, NearestGainRowTest,
    testing::Values(RowCase{1, 0}, RowCase{5.3336, 0}, RowCase{480.024, 39}, RowCase{500, 39}, RowCase{506.6919, 39},
        RowCase{506.692, 40}, RowCase{506.7, 40}, RowCase{6400.32, 65}, RowCase{7000, 65},
        RowCase{480.02399999999994, 39}, RowCase{400.00000000000006, 38}, RowCase{-3, 0}));

// ---------------------------------------------------------------------------------------------
// Register words

struct GainConfigCase {
    int outputIndex;
    bool reverse;
    int frontEndIndex;
    int coarse;
    std::uint16_t word;
};
class GainConfigTest : public testing::TestWithParam<GainConfigCase> { };

TEST_P(GainConfigTest, composesFieldsAndKeepsANegativeCoarseCodeInTheLowByte)
{
    const auto &c = GetParam();
    CalibrationSession session;
    session.OutputGain = Chip::OutputGains[static_cast<std::size_t>(c.outputIndex)];
    session.FrontEndGain = Chip::FrontEndGains[static_cast<std::size_t>(c.frontEndIndex)];
    session.CoarseCode = static_cast<std::int8_t>(c.coarse);
    RegisterImage image;
    // A marker value: composing register 2 must leave the other words of the image alone.
    image.ZeroDac = 0x1234;
    FakeBoard board;

    EXPECT_TRUE(am::WriteGainConfig(session, image, c.reverse, board));
    EXPECT_EQ(image.GainConfig, c.word);
    EXPECT_EQ(image.ZeroDac, 0x1234);
    EXPECT_EQ(board.Writes(), (std::vector<FakeBoard::Write>{{2, c.word}}));
}

// The simulator and Calibrate read the fields back from the board's word.
TEST_P(GainConfigTest, fieldsReadBackFromTheWord)
{
    const auto &c = GetParam();
    EXPECT_EQ(Chip::OutputGainIndexOf(c.word), static_cast<std::size_t>(c.outputIndex));
    EXPECT_EQ(Chip::InputReversedIn(c.word), c.reverse);
    EXPECT_EQ(Chip::FrontEndGainIndexOf(c.word), static_cast<std::size_t>(c.frontEndIndex));
    // The low byte must be sign-extended on the way back: 0xFE has to read as -2, not 254.
    EXPECT_EQ(Chip::CoarseCodeOf(c.word), c.coarse);
}

// The output index starts at bit 13, the reverse flag is bit 12, the front-end index starts at bit
// 8 and the coarse code fills the low byte. The first case is 0x6000 + 0x0800 + 0xFE = 0x68FE. An
// unmasked -1 in the last case would turn 0x00FF into 0xFFFF.
INSTANTIATE_TEST_SUITE_P(Table, GainConfigTest,
    testing::Values(GainConfigCase{3, false, 8, -2, 0x68FE}, GainConfigCase{2, false, 8, 2, 0x4802},
        GainConfigCase{5, false, 8, -2, 0xA8FE}, GainConfigCase{3, true, 8, 0, 0x7800},
        GainConfigCase{6, true, 15, -128, 0xDF80}, GainConfigCase{0, false, 0, -1, 0x00FF}));

struct RefConfigCase {
    double volts;
    std::uint8_t doutMode;
    std::uint16_t word;
};
class RefConfigTest : public testing::TestWithParam<RefConfigCase> { };

TEST_P(RefConfigTest, composesRangeFixedBitAndPinMode)
{
    CalibrationSession session;
    session.Excitation = GetParam().volts;
    RegisterImage image;
    FakeBoard board;
    EXPECT_TRUE(am::WriteRefConfig(session, image, GetParam().doutMode, board));
    EXPECT_EQ(image.RefConfig, GetParam().word);
    EXPECT_EQ(board.Writes(), (std::vector<FakeBoard::Write>{{4, GetParam().word}}));
}

TEST_P(RefConfigTest, excitationRangeReadsBackFromTheWord)
{
    EXPECT_EQ(
        Chip::ExcitationRangeOf(GetParam().word), static_cast<std::size_t>(am::ExcitationRange(GetParam().volts)));
}

// The range starts at bit 10, 0x80 is present in each word, and 0x100 is set for pin mode 0 and
// clear for mode 1. For 5 V in mode 0 this is 0x0C00 + 0x100 + 0x80 = 0x0D80.
INSTANTIATE_TEST_SUITE_P(Table, RefConfigTest,
    testing::Values(RefConfigCase{5, 0, 0x0D80}, RefConfigCase{5, 1, 0x0C80}, RefConfigCase{3, 0, 0x0580},
        RefConfigCase{2, 1, 0x0080}));

TEST(RegisterWrites, storeTheWordEvenWhenThePortRefusesIt)
{
    CalibrationSession session;
    session.Excitation = 5;
    session.OutputGain = 3.0;
    session.FrontEndGain = 200;
    RegisterImage image;
    image.Config3 = 7;
    FakeBoard board;
    board.writesBeforeLoss = 0;
    EXPECT_FALSE(am::WriteConfig3(image, board));
    EXPECT_FALSE(am::WriteGainConfig(session, image, false, board));
    EXPECT_FALSE(am::WriteRefConfig(session, image, 0, board));
    // Config3 went in as 7 and comes out as 0, so WriteConfig3 sets the word itself. 0x4800 holds
    // output index 2, front-end index 8 and coarse code 0.
    EXPECT_EQ(image, (RegisterImage{0, 0, 0x4800, 0, 0x0D80}));
    EXPECT_TRUE(board.Writes().empty());
}
