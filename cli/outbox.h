#pragma once

// What send and the outbox commands share: the outbox beside the history,
// its runner as textrel-send runs it, and a line for each part.

#include <cstdint>
#include <string>
#include <vector>

#include "cli/command.h"
#include "core/outbox/outbox_file.h"
#include "core/outbox/outbox_runner.h"
#include "core/settings/gateway_settings.h"
#include "core/system/signal_hold.h"

namespace textrel::cli {

// The outbox beside the invocation's history, its locks waited for through `pause`.
OutboxFile outboxFile(const Invocation& invocation, Pause* pause);

struct RunReport {
    OutboxRunEnd end;
    std::vector<std::uint64_t> changed;  // the parts the run changed, in that order
};

// Runs the outbox through the invocation's proxy, holding Ctrl+C, SIGTERM
// and SIGHUP from the first request on: one that comes then ends the run
// once the part under way is told. Throws CommandError for a proxy record
// that cannot be used.
RunReport runOutboxFor(const Invocation& invocation, SignalHold& signals,
                       const GatewaySettings& settings, const OutboxRun& what);

// Prints a line on stdout for each part named, the run's end on stderr when
// it was stopped, and a line for a status that is not 0; returns the status:
// 0 when every part is delivered and recorded, 3 when one is delivered but
// not recorded, 1 when one is not sent, unknown or still waits, 4 when a
// setting or a data file stopped the run.
int reportParts(const Invocation& invocation, const RunReport& report,
                const std::vector<std::uint64_t>& parts);

}  // namespace textrel::cli
