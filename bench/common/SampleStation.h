#pragma once
// A fresh station for the benchmarks: a settings folder holding the sample catalogue (the target
// defines TOVRIN_SAMPLE_CATALOGUE), every other setting at its default, and its 0 to 5 V product.
#include "AppPaths.h"
#include "CatalogueStore.h"
#include "Product.h"
#include "ProfileFile.h"

#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <optional>

namespace Bench {

// 0 to 5 V out of a 2 mV/V sensor at 5 V excitation; no Tolerance key, so 0.1 % of span.
inline constexpr const char *SampleModel = "WB-5V";

// Copies the sample catalogue into folder; false, after saying why, when it cannot.
inline bool MakeSampleStation(const QTemporaryDir &folder)
{
    if (folder.isValid() &&
        QFile::copy(
            QStringLiteral(TOVRIN_SAMPLE_CATALOGUE), folder.filePath(QLatin1String(AppPaths::CatalogueFileName))))
        return true;
    std::printf("cannot make a settings folder with the sample catalogue %s\n", TOVRIN_SAMPLE_CATALOGUE);
    return false;
}

// The sample product as the catalogue holds it; nullopt, after saying so, when it has none.
inline std::optional<TProduct> SampleProduct(const ProfileFile &catalogue)
{
    if (CatalogueStore::ListProducts(catalogue).contains(QLatin1String(SampleModel)))
        return CatalogueStore::ReadProduct(catalogue, QLatin1String(SampleModel));
    std::printf("the sample catalogue has no product %s\n", SampleModel);
    return std::nullopt;
}

} // namespace Bench
