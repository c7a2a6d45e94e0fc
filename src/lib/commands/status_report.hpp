#pragma once
// The status record: built fresh from App, sent to every view as the "status" event.

#include "core/agent_records/status.hpp"
#include "lib/app/app_state.hpp"

namespace zolvane {

Status build_status(App& app);
// Sends the record to every view; delivery failures are ignored. Any thread.
void emit_status(const Status& status);
// build_status, then emit_status.
void report_status(App& app);

} // namespace zolvane
