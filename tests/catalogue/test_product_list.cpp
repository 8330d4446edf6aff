// The product list's model: the catalogue as one reading gave it, found by Model, rows removed.
#include "FileBytes.h"
#include "ProductList.h"
#include "ProfileFile.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

QStringList Models(const ProductList &list)
{
    QStringList models;
    for (int row = 0; row < list.Count(); ++row)
        models << list.At(row).Model;
    return models;
}

class ProductListTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // Section names match without letter case: adds nothing to [a-1].
        writeBytes(path, "[B-2]\nOutputHigh=20\n[a-1]\nName=first\n[A-1]\nName=upper case\n[C-3]\n");
    }
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("Products.dbs"));
};

TEST_F(ProductListTest, keepsFileOrderAndValuesAsRead)
{
    ProductList list;
    list.Load(ProfileFile(path));
    EXPECT_EQ(Models(list), (QStringList{"B-2", "a-1", "C-3"}));
    EXPECT_EQ(list.At(0).OutputHigh, 20.0);
    EXPECT_EQ(list.At(1).Name, QStringLiteral("first"));
    EXPECT_EQ(list.At(2).OutputHigh, 5.0); // an absent key reads as its default
}

TEST_F(ProductListTest, findsTheModelWithItsLetterCase)
{
    ProductList list;
    list.Load(ProfileFile(path));
    EXPECT_EQ(list.IndexOf(QStringLiteral("a-1")), 1);
    EXPECT_EQ(list.IndexOf(QStringLiteral("C-3")), 2);
    EXPECT_EQ(list.IndexOf(QStringLiteral("A-1")), -1);
    EXPECT_EQ(list.IndexOf(QString()), -1);
}

TEST_F(ProductListTest, erasedRowGoesAndALoadSeesTheFileAgain)
{
    ProductList list;
    list.Load(ProfileFile(path));
    list.Erase(1);
    EXPECT_EQ(Models(list), (QStringList{"B-2", "C-3"}));
    EXPECT_EQ(list.IndexOf(QStringLiteral("C-3")), 1);
    writeBytes(path, "[ONLY]\n");
    list.Load(ProfileFile(path));
    EXPECT_EQ(Models(list), QStringList{"ONLY"});
}

} // namespace
