/*
 * Translates between TProduct records and the sections of a profile file. Reads go through a
 * ProfileView, one parsed state of the file, and replace missing or unreadable values with
 * defaults instead of reporting them. Writes go the other way through ProfileFile, which saves the
 * whole file on each call. Nothing is kept here between calls.
 */
#include "CatalogueStore.h"

#include "NumberText.h"
#include "ProfileFile.h"

#include <cstdint>

namespace CatalogueStore {
namespace {

double readNumber(const ProfileView &view, const QString &section, const QString &key, double defaultValue)
{
    return NumberText::ParseNumber(view.ReadString(section, key, QString())).value_or(defaultValue);
}

// Both switches are 0 or 1; anything else in the file reads as the default 0.
std::uint8_t readSwitch(const ProfileView &view, const QString &section, const QString &key)
{
    const int value = view.ReadInteger(section, key, 0);
    return value == 1 ? 1 : 0;
}

} // namespace

// The list holds one name per section, ignoring letter case, and ends early at a section with an
// empty name or when the names outgrow the reader's 16384-byte buffer.
QStringList ListProducts(const ProfileFile &file) { return file.ReadSections(); }

TProduct ReadProduct(const ProfileFile &file, const QString &model) { return ReadProduct(file.Read(), model); }

TProduct ReadProduct(const ProfileView &view, const QString &model)
{
    TProduct product;
    // Model is the caller's text, not the header's spelling. An unknown model is no error: it
    // gives a product made of defaults, so check the name first where that matters.
    product.Model = model;
    product.Name = view.ReadString(model, QStringLiteral("Name"), QString());
    product.MeasureUnit = view.ReadString(model, QStringLiteral("MeasureUnit"), QString());
    product.OutputLow = readNumber(view, model, QStringLiteral("OutputLow"), 0);
    // These defaults apply to missing keys and differ from TProduct's initializers: a section
    // without OutputHigh reads as 5, while a fresh TProduct holds 0.
    product.OutputHigh = readNumber(view, model, QStringLiteral("OutputHigh"), 5);
    product.ExcitedVoltage = readNumber(view, model, QStringLiteral("ExcitedVoltage"), 5);
    product.InputSpan = readNumber(view, model, QStringLiteral("InputSpan"), 2);
    product.InputZero = readNumber(view, model, QStringLiteral("InputZero"), 0);
    product.PlusFactor = readNumber(view, model, QStringLiteral("PlusFactor"), 0);
    product.TimesFactor = readNumber(view, model, QStringLiteral("TimesFactor"), 1);
    product.InputPolarity = readSwitch(view, model, QStringLiteral("InputPolarity"));
    product.DoutMode = readSwitch(view, model, QStringLiteral("DoutMode"));
    // A limit that is not a positive number would pass everything or nothing.
    product.Tolerance = readNumber(view, model, QStringLiteral("Tolerance"), TProduct::DefaultTolerance);
    // The negated test also catches NaN, which a plain "<= 0" would let through.
    if (!(product.Tolerance > 0))
        product.Tolerance = TProduct::DefaultTolerance;
    return product;
}

QList<TProduct> ReadCatalogue(const ProfileFile &file)
{
    // Names and values come from the same view, so a write to the file during the loop cannot mix
    // two states.
    const ProfileView view = file.Read();
    QList<TProduct> products;
    for (const QString &model : view.ReadSections())
        products.append(ReadProduct(view, model));
    return products;
}

void WriteProduct(ProfileFile &file, const TProduct &product)
{
    using NumberText::FormatNumber;
    // Keys already in the section are changed in place; new ones are added after its last entry,
    // so this order shapes a new section.
    file.WriteStrings(product.Model,
        {
            {QStringLiteral("Name"), product.Name},
            {QStringLiteral("MeasureUnit"), product.MeasureUnit},
            {QStringLiteral("InputPolarity"), QString::number(product.InputPolarity)},
            {QStringLiteral("DoutMode"), QString::number(product.DoutMode)},
            {QStringLiteral("OutputLow"), FormatNumber(product.OutputLow)},
            {QStringLiteral("OutputHigh"), FormatNumber(product.OutputHigh)},
            {QStringLiteral("ExcitedVoltage"), FormatNumber(product.ExcitedVoltage)},
            {QStringLiteral("InputSpan"), FormatNumber(product.InputSpan)},
            {QStringLiteral("InputZero"), FormatNumber(product.InputZero)},
            {QStringLiteral("PlusFactor"), FormatNumber(product.PlusFactor)},
            {QStringLiteral("TimesFactor"), FormatNumber(product.TimesFactor)},
        });
}

// Removes duplicates of the section too, matching names without regard to letter case; when none
// matches, the file is not rewritten.
void EraseProduct(ProfileFile &file, const QString &model) { file.EraseSection(model); }

} // namespace CatalogueStore
