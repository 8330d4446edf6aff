// The causes of a refused export that a test cannot bring about (a full disk, a read-only one)
// are told in plain words with what to do, never as "Unknown error".
#include "ExportFile.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace {

struct Cause {
    int error;
    const char *words;
    const char *remedy;
};

class ExportFileCause : public testing::TestWithParam<Cause> { };

TEST_P(ExportFileCause, namesTheCauseAndWhatToDo)
{
    const QString text = ExportFile::CauseOf(GetParam().error);
    EXPECT_TRUE(text.contains(QLatin1String(GetParam().words))) << text.toStdString();
    EXPECT_TRUE(text.contains(QLatin1String(GetParam().remedy))) << text.toStdString();
    EXPECT_FALSE(text.contains(QLatin1String("Unknown error"))) << text.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Errors, ExportFileCause,
    testing::Values(Cause{ENOSPC, "the disk is full", "Free space on it"},
        Cause{EDQUOT, "quota is used up", "Free space on it"},
        Cause{EROFS, "the disk is read-only", "a disk that can be written"},
        Cause{EACCES, "no permission to write there", "a folder you can write to"},
        Cause{EIO, "read or write error", "Check the disk"},
        Cause{EMLINK, "Too many links", "Choose another folder"}));

} // namespace
