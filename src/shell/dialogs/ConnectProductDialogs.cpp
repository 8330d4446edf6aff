#include "ConnectProductDialogs.h"

#include "TfrmEditProduct.h"
#include "TfrmPassword.h"
#include "TfrmProducts.h"

namespace {

void RunEditor(TfrmEditProduct &editor, std::uint8_t mode)
{
    editor.SetMode(mode);
    editor.exec();
}

} // namespace

void ConnectProductDialogs(TfrmProducts &list, TfrmEditProduct &editor, TfrmPassword &password)
{
    list.AskPassword = [&password] { return password.exec() == QDialog::Accepted; };
    list.NewProduct = [&editor] { RunEditor(editor, TfrmEditProduct::NewMode); };
    list.EditProduct = [&editor] { RunEditor(editor, TfrmEditProduct::EditMode); };
    editor.SetProducts(&list.Products(), [&list] { return list.SelectedRow(); });
    editor.Saved = [&list](const QString &model) {
        list.LoadProducts();
        list.SelectModel(model);
    };
}
