#pragma once
#include "Product.h"

#include <QString>

#include <array>

// Texts of the two 8-bit product fields, indexed by the field's value.
inline constexpr std::array<const char *, 2> PolarityNames{"Normal", "Reversed"};
inline constexpr std::array<const char *, 2> DoutNames{"VCLAMP", "DOUT"};

// Columns of the product list; Caption holds the Model.
enum ProductColumn {
    ColModel,
    ColName,
    ColPolarity,
    ColUnit,
    ColOutputLow,
    ColOutputHigh,
    ColInputZero,
    ColInputSpan,
    ColExcitedVoltage,
    ColTimesFactor,
    ColPlusFactor,
    ColDout,
    ColumnCount
};

// A product as its list row shows it; an edit starts from these same texts.
using ProductTexts = std::array<QString, ColumnCount>;
ProductTexts ProductRowTexts(const TProduct &product);
