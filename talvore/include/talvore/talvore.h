// Everything a scenario program needs: scenarios, groups, the test context and the command line.
#pragma once

#include "talvore/result.h"
#include "talvore/scenario.h"
#include "talvore/test_context.h"
