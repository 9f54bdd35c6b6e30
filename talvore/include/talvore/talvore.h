// Everything a scenario program needs: scenarios, groups, the test context and the command line,
// and the trace layer that scenario code emits its events through.
#pragma once

#include "talvore/cli.h"
#include "talvore/fatal_error.h"
#include "talvore/monotonic_clock.h"
#include "talvore/result.h"
#include "talvore/scenario.h"
#include "talvore/test_context.h"
#include "trace/trace.h"
