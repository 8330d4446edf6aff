/*
 * Reads the product list and the last chosen model from a folder into one plain structure, which
 * is empty when the catalogue is missing or something throws.
 */
#include "MeterProducts.h"

#include "AppPaths.h"
#include "CatalogueStore.h"
#include "ProfileFile.h"
#include "Settings.h"

#include <QDir>
#include <QFileInfo>

MeterCatalogue LoadMeterCatalogue(const QString &folder)
{
    MeterCatalogue result;
    // A throw in the settings part also drops the products already read, so the result is never
    // half filled.
    try {
        const QDir dir(folder);
        const QString cataloguePath = dir.filePath(QString::fromLatin1(AppPaths::CatalogueFileName));
        if (!QFileInfo::exists(cataloguePath))
            return result;
        const ProfileFile catalogue(cataloguePath);
        for (const QString &model : CatalogueStore::ListProducts(catalogue)) {
            const TProduct p = CatalogueStore::ReadProduct(catalogue, model);
            result.products.push_back({p.Model, p.MeasureUnit, p.ExcitedVoltage, p.TimesFactor, p.PlusFactor});
        }
        const ProfileFile config(dir.filePath(QString::fromLatin1(AppPaths::ConfigFileName)));
        const QString saved = Settings::ReadText(config, Settings::Model);
        // Compares without case but keeps the catalogue's spelling; a saved model that is not
        // listed leaves savedModel empty.
        for (const MeterProduct &p : result.products)
            if (p.model.compare(saved, Qt::CaseInsensitive) == 0)
                result.savedModel = p.model;
    } catch (...) {
        // An unreadable catalogue only costs the product choice.
        result = {};
    }
    return result;
}
