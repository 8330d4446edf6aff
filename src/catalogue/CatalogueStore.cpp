#include "CatalogueStore.h"

#include "NumberText.h"
#include "ProfileFile.h"

#include <cstdint>

namespace CatalogueStore {
namespace {

double readNumber(const ProfileFile &file, const QString &section, const QString &key, double defaultValue)
{
    return NumberText::ParseNumber(file.ReadString(section, key, QString())).value_or(defaultValue);
}

// Both switches are 0 or 1; anything else in the file reads as the default 0.
std::uint8_t readSwitch(const ProfileFile &file, const QString &section, const QString &key)
{
    const int value = file.ReadInteger(section, key, 0);
    return value == 1 ? 1 : 0;
}

} // namespace

QStringList ListProducts(const ProfileFile &file) { return file.ReadSections(); }

TProduct ReadProduct(const ProfileFile &file, const QString &model)
{
    TProduct product;
    product.Model = model;
    product.Name = file.ReadString(model, QStringLiteral("Name"), QString());
    product.MeasureUnit = file.ReadString(model, QStringLiteral("MeasureUnit"), QString());
    product.OutputLow = readNumber(file, model, QStringLiteral("OutputLow"), 0);
    product.OutputHigh = readNumber(file, model, QStringLiteral("OutputHigh"), 5);
    product.ExcitedVoltage = readNumber(file, model, QStringLiteral("ExcitedVoltage"), 5);
    product.InputSpan = readNumber(file, model, QStringLiteral("InputSpan"), 2);
    product.InputZero = readNumber(file, model, QStringLiteral("InputZero"), 0);
    product.PlusFactor = readNumber(file, model, QStringLiteral("PlusFactor"), 0);
    product.TimesFactor = readNumber(file, model, QStringLiteral("TimesFactor"), 1);
    product.InputPolarity = readSwitch(file, model, QStringLiteral("InputPolarity"));
    product.DoutMode = readSwitch(file, model, QStringLiteral("DoutMode"));
    return product;
}

void WriteProduct(ProfileFile &file, const TProduct &product)
{
    const QString &section = product.Model;
    file.WriteString(section, QStringLiteral("Name"), product.Name);
    file.WriteString(section, QStringLiteral("MeasureUnit"), product.MeasureUnit);
    file.WriteInteger(section, QStringLiteral("InputPolarity"), product.InputPolarity);
    file.WriteInteger(section, QStringLiteral("DoutMode"), product.DoutMode);
    file.WriteString(section, QStringLiteral("OutputLow"), NumberText::FormatNumber(product.OutputLow));
    file.WriteString(section, QStringLiteral("OutputHigh"), NumberText::FormatNumber(product.OutputHigh));
    file.WriteString(section, QStringLiteral("ExcitedVoltage"), NumberText::FormatNumber(product.ExcitedVoltage));
    file.WriteString(section, QStringLiteral("InputSpan"), NumberText::FormatNumber(product.InputSpan));
    file.WriteString(section, QStringLiteral("InputZero"), NumberText::FormatNumber(product.InputZero));
    file.WriteString(section, QStringLiteral("PlusFactor"), NumberText::FormatNumber(product.PlusFactor));
    file.WriteString(section, QStringLiteral("TimesFactor"), NumberText::FormatNumber(product.TimesFactor));
}

void EraseProduct(ProfileFile &file, const QString &model) { file.EraseSection(model); }

} // namespace CatalogueStore
