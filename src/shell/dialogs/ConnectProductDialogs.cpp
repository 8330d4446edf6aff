/*
 * Joins the three dialogs by filling their callback slots: the list asks for the password and
 * opens the editor, and a save in the editor makes the list reload and select the saved model.
 */
#include "ConnectProductDialogs.h"

#include "Messages.h"
#include "TfrmEditProduct.h"
#include "TfrmPassword.h"
#include "TfrmProducts.h"

namespace {

void RunEditor(TfrmEditProduct &editor, std::uint8_t mode)
{
    // The mode goes in before exec, because the show event picks the fields' contents by it.
    editor.SetMode(mode);
    editor.exec();
}

} // namespace

void ConnectProductDialogs(TfrmProducts &list, TfrmEditProduct &editor, TfrmPassword &password, RecordProductChange record)
{
    // Both dialogs get a copy, so record is captured by value.
    const auto recorded = [&list, record](const std::optional<TProduct> &before, const std::optional<TProduct> &after) {
        if (!record)
            return;
        if (const QString refused = record(before, after); !refused.isEmpty())
            Messages::Show(&list, refused);
    };
    list.Changed = recorded;
    editor.Changed = recorded;
    list.AskPassword = [&password] { return password.exec() == QDialog::Accepted; };
    list.NewProduct = [&editor] { RunEditor(editor, TfrmEditProduct::NewMode); };
    list.EditProduct = [&editor] { RunEditor(editor, TfrmEditProduct::EditMode); };
    editor.SetProducts(&list.Products(), [&list] { return list.SelectedRow(); });
    editor.Saved = [&list](const QString &model) {
        list.LoadProducts();
        list.SelectModel(model);
    };
}
