#pragma once
#include "RecordStore.h"
#include "Verdict.h"

#include <QList>

// The one place where a session's record becomes its pairs and its verdict.
namespace Judge {

// Two readings as a pair: errors in % of the desired span, "read" only when both were read.
RecordStore::Measurement PairOf(const RecordStore::Reading &noLoad, const RecordStore::Reading &loaded);

// As found: the first pair measured in the session. As left: the pair measured after the last
// register change (a step that wrote registers 0 to 4 to other values than the latest reading was
// taken on) and before the burn: the first one read, or the last one typed.
RecordStore::FoundAndLeft Pairs(const QList<RecordStore::Step> &steps);

// The output span of a product as a step recorded it (OutputHigh - OutputLow); NaN when either is
// missing or not a number.
double ProductSpan(const QVariantMap &product);

// The rule the session's gate stated (the last Gate step that names one); simple when none did:
// the bench, and histories older than the rule.
DecisionRule RuleOf(const QList<RecordStore::Step> &steps);

// Why a measured pair is not accepted under a rule: OutOfTolerance when its worse error is beyond
// the tolerance; with the guarded rule NotProvable when |error| + U is beyond it at either point,
// with guarded-worst the same with the worst-case guard (an unknown one proves nothing). None when
// it is accepted.
FailReason Acceptance(const RecordStore::Measurement &pair, double tolerancePct, DecisionRule rule);

// The reference instruments the session's readings were taken with, each once (by role and
// serial) in the order first used, as the register stated them at that reading.
QList<RecordStore::Reference> References(const QList<RecordStore::Step> &steps);

// Passed: burned, read back whole, as left within the product's tolerance. NotVerified: burned
// and read back, with no as left. Failed: out of tolerance, a burn not read back, or a session
// that ended on a step that failed the board (its reason). Unfinished: anything else.
Verdict Of(const QList<RecordStore::Step> &steps);

} // namespace Judge
