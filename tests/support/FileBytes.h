#pragma once
// Whole-file access for the GoogleTest tests of the settings and the catalogue: a write that
// fails stops the test.
#include "SettingsFolder.h"

#include <gtest/gtest.h>

inline QByteArray readBytes(const QString &path) { return TestSupport::ReadBytes(path); }

inline void writeBytes(const QString &path, const QByteArray &bytes)
{
    ASSERT_TRUE(TestSupport::WriteBytes(path, bytes));
}
