/*
 * Holds a catalogue snapshot in memory; erasing a row here leaves the file alone.
 */
#include "ProductList.h"

#include "CatalogueStore.h"

#include <algorithm>

void ProductList::Load(const ProfileFile &catalogue)
{
    const QList<TProduct> loaded = CatalogueStore::ReadCatalogue(catalogue);
    products.assign(loaded.cbegin(), loaded.cend());
}

int ProductList::IndexOf(const QString &model) const
{
    const auto found =
        std::find_if(products.cbegin(), products.cend(), [&](const TProduct &p) { return p.Model == model; });
    return found == products.cend() ? -1 : static_cast<int>(found - products.cbegin());
}

// Needs 0 <= row < Count(); erasing at the end iterator is undefined behaviour, so handle
// IndexOf's -1 first.
void ProductList::Erase(int row) { products.erase(products.begin() + row); }
