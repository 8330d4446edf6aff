#pragma once

class TfrmEditProduct;
class TfrmPassword;
class TfrmProducts;

#include "Product.h"

#include <QString>

#include <functional>
#include <optional>

// Records a change of the catalogue (none before: added; none after: removed); empty when
// recorded, otherwise the cause.
using RecordProductChange =
    std::function<QString(const std::optional<TProduct> &before, const std::optional<TProduct> &after)>;

// The list and the editor share the list's model, not each other: the window that creates the
// three joins them here, and the tests join them the same way. All three must outlive the join.
// Every add, edit and removal goes to record; a refusal is shown, the catalogue's change stands.
void ConnectProductDialogs(
    TfrmProducts &list, TfrmEditProduct &editor, TfrmPassword &password, RecordProductChange record = {});
