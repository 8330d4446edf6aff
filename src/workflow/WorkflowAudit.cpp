// The workflow's side of the audit trail: the bench editor's changes to the catalogue.
#include "Workflow.h"

#include "SettingsAudit.h"
#include "StepRecorder.h"

QString Workflow::RecordProductChange(const std::optional<TProduct> &before, const std::optional<TProduct> &after)
{
    return recorder->RecordAudit(SettingsAudit::ProductChange(before, after)) ? QString() : recorder->AuditError();
}
