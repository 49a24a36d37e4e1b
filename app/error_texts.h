// The window's words for what the system and the engine answer: an errno
// value, why a row failed, why a search or a run could not begin. The
// engine gives codes; only here do they become texts, in the window's
// language.
#pragma once

#include <QString>
#include <string>
#include <system_error>

#include "sources/failure_reason.h"

namespace dorvane {

struct JournalReadError;
struct LockHolder;
struct PlanRefusal;
struct SessionRefusal;

// The system's reason for an errno value, in the window's language.
QString SystemErrorText(int error);
// Why a row says 失敗 or 不明, in the window's language.
QString FailureReasonText(const FailureReason& reason);
// The reason of a directory search or a settings file error.
QString CollectErrorText(const std::error_code& reason);
// Why a run, an undo or a redo did not begin; nothing was changed.
QString RefusalText(const SessionRefusal& refusal);
// Why an undo or a redo has nothing to take.
QString PlanRefusalText(const PlanRefusal& refusal);
// Why a journal cannot be read.
QString JournalReadErrorText(const JournalReadError& error);
// Who holds the journal folder's lock.
QString HolderText(const LockHolder& holder);
// What ran a journal ("stamp", "window", "undo", "redo").
QString CommandText(const std::string& command);

}  // namespace dorvane
