#pragma once

class TfrmEditProduct;
class TfrmPassword;
class TfrmProducts;

// The list and the editor share the list's model, not each other: the window that creates the
// three joins them here, and the tests join them the same way. All three must outlive the join.
void ConnectProductDialogs(TfrmProducts &list, TfrmEditProduct &editor, TfrmPassword &password);
