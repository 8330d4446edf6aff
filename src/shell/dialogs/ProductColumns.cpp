/*
 * Turns a product into the texts of its list row, placed in the order of ProductColumn so that the
 * enum's values index them.
 */
#include "ProductColumns.h"

#include "NumberText.h"

namespace {

// With a table of two entries, index 1 gives the second text and index 7 falls back to the first.
template <std::size_t N> QString TableText(const std::array<const char *, N> &table, std::uint8_t index)
{
    // The store reads values outside the table as 0.
    return QString::fromUtf8(table[index < N ? index : 0]);
}

} // namespace

ProductTexts ProductRowTexts(const TProduct &product)
{
    return {
        product.Model,
        product.Name,
        TableText(PolarityNames, product.InputPolarity),
        product.MeasureUnit,
        NumberText::FormatNumber(product.OutputLow),
        NumberText::FormatNumber(product.OutputHigh),
        NumberText::FormatNumber(product.InputZero),
        NumberText::FormatNumber(product.InputSpan),
        NumberText::FormatNumber(product.ExcitedVoltage),
        NumberText::FormatNumber(product.TimesFactor),
        NumberText::FormatNumber(product.PlusFactor),
        TableText(DoutNames, product.DoutMode),
    };
}
