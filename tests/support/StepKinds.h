#pragma once
// A session's steps as the list of their kinds, the way a test says what a session holds.
#include "RecordStore.h"

#include <QStringList>

namespace TestSupport {

inline QStringList Kinds(const QList<RecordStore::Step> &steps)
{
    QStringList kinds;
    for (const RecordStore::Step &s : steps)
        kinds << s.kind;
    return kinds;
}

} // namespace TestSupport
