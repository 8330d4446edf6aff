/*
 * Checks the conversion between doubles and text in both directions, under a decimal separator
 * that is shared by the whole process. The tables fix the written form and the accepted input; the
 * round-trip tests then join the two directions. Tests that depend on the separator set it through
 * a scope object, so the order in which they run does not matter.
 */
#include "AppError.h"
#include "NumberText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iomanip>
#include <ostream>
#include <limits>
#include <optional>

namespace {

// Sets the shared separator for the life of the object. The old one is saved before the
// constructor's body replaces it, and the destructor puts it back even when a failed assertion
// leaves the test early.
class SeparatorScope {
public:
    explicit SeparatorScope(QChar separator) : saved(NumberText::DecimalSeparator())
    {
        NumberText::SetDecimalSeparator(separator);
    }
    ~SeparatorScope() { NumberText::SetDecimalSeparator(saved); }

private:
    QChar saved;
};

struct FormatCase {
    double value;
    char separator;
    const char *expected;
};

// GoogleTest finds this by its name and uses it to describe a failing case. With 17 digits nearby
// doubles stay distinct: 0.1 + 0.2 shows as 0.30000000000000004 and not as 0.3.
void PrintTo(const FormatCase &c, std::ostream *os)
{
    *os << std::setprecision(17) << c.value << " with '" << c.separator << "' -> \"" << c.expected << '"';
}

class FormatNumber : public ::testing::TestWithParam<FormatCase> { };

TEST_P(FormatNumber, generalNotationWith15Digits)
{
    const SeparatorScope scope(QLatin1Char(GetParam().separator));
    EXPECT_EQ(NumberText::FormatNumber(GetParam().value), QString::fromLatin1(GetParam().expected));
}

const FormatCase formatCases[] = {
    {2.5, '.', "2.5"},
    {5, '.', "5"},
    {100, '.', "100"},
    {0, '.', "0"},
    {-0.0, '.', "0"},
    {-2.5, '.', "-2.5"},
    {1.0 / 3.0, '.', "0.333333333333333"},
    {2.0 / 3.0, '.', "0.666666666666667"},
    {0.1 + 0.2, '.', "0.3"},
    {1234.5678, '.', "1234.5678"},
    {0.0001, '.', "0.0001"},
    {0.00015, '.', "0.00015"},
    {0.00001, '.', "1E-5"},
    {-0.00001, '.', "-1E-5"},
    {1.5e-7, '.', "1.5E-7"},
    {0.0000999999999999999999, '.', "0.0001"}, // rounds up into fixed form
    {9.99999999999994e-5, '.', "9.99999999999994E-5"},
    {1e14, '.', "100000000000000"},
    {999999999999999, '.', "999999999999999"},
    {1e15, '.', "1E15"},
    {999999999999999.9, '.', "1E15"},
    {1.25e20, '.', "1.25E20"},
    {1e-300, '.', "1E-300"},
    // Rounding up would leave the range of a double: rounded down, so that the text reads back.
    {std::numeric_limits<double>::max(), '.', "1.79769313486231E308"},
    {-1.7976931348623155e308, '.', "-1.79769313486231E308"},
    {1.79769313486231e308, '.', "1.79769313486231E308"},
    {2.5, ',', "2,5"},
    {1.5e-7, ',', "1,5E-7"},
    {0.0001, ',', "0,0001"},
    {5, ',', "5"},
};

INSTANTIATE_TEST_SUITE_P(Table, FormatNumber, ::testing::ValuesIn(formatCases));

struct ParseCase {
    const char *text;
    char separator;
    std::optional<double> expected;
};

void PrintTo(const ParseCase &c, std::ostream *os)
{
    *os << '"' << c.text << "\" with '" << c.separator << "' -> ";
    if (c.expected)
        *os << std::setprecision(17) << *c.expected;
    else
        *os << "fails";
}

class ParseNumber : public ::testing::TestWithParam<ParseCase> { };

TEST_P(ParseNumber, strictReadingRule)
{
    const SeparatorScope scope(QLatin1Char(GetParam().separator));
    const std::optional<double> value = NumberText::ParseNumber(QString::fromLatin1(GetParam().text));
    // Compares the optionals exactly, without a tolerance: a rejected text must give nullopt, and
    // an accepted one the very same double.
    EXPECT_EQ(value, GetParam().expected) << '"' << GetParam().text << '"';
}

constexpr std::optional<double> fails = std::nullopt;

// Spaces around the number are accepted, but tabs and inner spaces are not. Grouping marks are
// refused under either separator, so 1,000 cannot be taken for 1 or for 1000. Overflow fails, as
// 1.8e308 just above the largest double shows, while underflow gives zero.
const ParseCase parseCases[] = {
    {"2.5", '.', 2.5},
    {" 7.5 ", '.', 7.5},
    {"   -7.5", '.', -7.5},
    {"+3", '.', 3.0},
    {"0", '.', 0.0},
    {"1E5", '.', 1e5},
    {"1e+5", '.', 1e5},
    {"1.5E-7", '.', 1.5e-7},
    {"0.333333333333333", '.', 0.333333333333333},
    {"1.7976931348623157e308", '.', std::numeric_limits<double>::max()},
    {"0.001e-3", '.', 1e-6},
    {"1e-400", '.', 0.0}, // too small for a double: zero, not an error
    {".5", '.', 0.5}, // as the classic Windows reader
    {"5.", '.', 5.0},
    {"2,5", ',', 2.5},
    {"2.5", ',', fails},
    {"2,5", '.', fails},
    {"1,000", '.', fails},
    {"1,000.5", '.', fails},
    {"1.000,5", ',', fails},
    {"1 000", '.', fails},
    {"1.2.3", '.', fails},
    {"1e400", '.', fails},
    {"-1e400", '.', fails},
    {"1.8e308", '.', fails},
    {"", '.', fails},
    {"   ", '.', fails},
    {".", '.', fails},
    {"+", '.', fails},
    {"-.", '.', fails},
    {"--1", '.', fails},
    {"1e", '.', fails},
    {"1e+", '.', fails},
    {"e5", '.', fails},
    {"1 e5", '.', fails},
    {"\t1", '.', fails},
    {"1\t", '.', fails},
    {"abc", '.', fails},
    {"5V", '.', fails},
    {"0x10", '.', fails},
    {"NaN", '.', fails},
    {"INF", '.', fails},
    {"Infinity", '.', fails},
};

INSTANTIATE_TEST_SUITE_P(Table, ParseNumber, ::testing::ValuesIn(parseCases));

TEST(NumberTextRoundTrip, writtenTextReadsBackUnderBothSeparators)
{
    // None of these has more than 15 significant digits, which is why exact equality can be asked
    // for. A value that needs 16 or 17 digits would not come back the same.
    const double values[] = {2.5, -1e-5, 1.5e-7, 1e15, 123456.789, 0.0001, 4.99999999999999, 1e-300, 6.02e23,
                             1.79769313486231e308};
    for (QChar separator : {QChar(u'.'), QChar(u',')}) {
        const SeparatorScope scope(separator);
        for (double value : values) {
            const QString text = NumberText::FormatNumber(value);
            EXPECT_EQ(NumberText::ParseNumber(text), value) << text.toStdString();
        }
    }
}

TEST(NumberTextRoundTrip, valueComesBackRoundedTo15Digits)
{
    const double third = 1.0 / 3.0;
    const auto back = NumberText::ParseNumber(NumberText::FormatNumber(third));
    ASSERT_TRUE(back);
    // The text holds fifteen threes, and the double nearest to that is not the one nearest to a
    // third. Writing a number and reading it back can therefore change it.
    EXPECT_NE(*back, third);
    EXPECT_EQ(*back, 0.333333333333333);
}

TEST(StrToFloat, returnsValueOrThrowsConversionError)
{
    // The comma in the second text is an error only while the point is the separator, so the test
    // sets it and does not rely on the current one.
    const SeparatorScope scope(u'.');
    EXPECT_EQ(NumberText::StrToFloat(" 2.5"), 2.5);
    try {
        NumberText::StrToFloat("2,5");
        // Reached only if nothing was thrown; without it a missing exception would pass unnoticed.
        ADD_FAILURE() << "no error";
    } catch (const ConversionError &error) {
        EXPECT_EQ(error.Message(), "'2,5' is not a valid floating point value");
    }
}

// ctest runs this once more under a German locale.
TEST(RegionalSeparator, loadedFromSystemLocale)
{
    // Starts from a character that neither outcome expects, so a load that changed nothing would
    // fail the test.
    const SeparatorScope scope(u'x');
    NumberText::LoadDecimalSeparator();
    // The expectation follows LC_ALL alone: a value beginning with de_ asks for a comma, and
    // anything else, unset included, for a point.
    const bool german = qEnvironmentVariable("LC_ALL").startsWith(QLatin1String("de_"));
    EXPECT_EQ(NumberText::DecimalSeparator(), german ? QChar(u',') : QChar(u'.'));
    EXPECT_EQ(NumberText::FormatNumber(2.5), german ? "2,5" : "2.5");
}

} // namespace
