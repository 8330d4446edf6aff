#pragma once
#include "Product.h"

#include <QList>
#include <QString>
#include <QStringList>

class ProfileFile;
class ProfileView;

// The catalogue "Products.dbs": one section per product, named by its Model.
namespace CatalogueStore {

// Section names in file order.
QStringList ListProducts(const ProfileFile &file);

// A product whose Model is `model`; a key that is absent or not readable as its kind reads as its
// default (OutputHigh 5, ExcitedVoltage 5, InputSpan 2, TimesFactor 1, everything else 0 or empty).
// InputPolarity and DoutMode other than 0 or 1 (a hand-edited file) read as 0, like any other
// value that is not readable as its kind. Tolerance (optional) reads as 0.1 when absent or not a
// positive number.
TProduct ReadProduct(const ProfileFile &file, const QString &model);
TProduct ReadProduct(const ProfileView &view, const QString &model);

// Every listed product, in file order, from one reading of the file.
QList<TProduct> ReadCatalogue(const ProfileFile &file);

// The eleven keys into the section named by product.Model, Name first and TimesFactor last, in
// one all-or-nothing replacement of the file. A refused write throws FileWriteError and leaves
// the file as it was. Tolerance is not among them: a file without it stays without it.
void WriteProduct(ProfileFile &file, const TProduct &product);

// Removes the product's section with all its keys.
void EraseProduct(ProfileFile &file, const QString &model);

} // namespace CatalogueStore
