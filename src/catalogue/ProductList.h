#pragma once
#include "Product.h"

#include <QString>

#include <vector>

class ProfileFile;

// The catalogue's products as one reading of the file gave them, in file order: what the
// product list shows and what a Select takes, with values as read (a shown cell holds only
// 15 digits, which need not read back).
class ProductList {
public:
    // Replaces the list with the catalogue as it is on disk.
    void Load(const ProfileFile &catalogue);

    int Count() const { return static_cast<int>(products.size()); }
    const TProduct &At(int row) const { return products.at(static_cast<std::size_t>(row)); }
    // The first row whose Model equals model, letter case included; -1 when none.
    int IndexOf(const QString &model) const;
    // The row goes; the rows after it move up.
    void Erase(int row);

private:
    std::vector<TProduct> products;
};
