// Structured trace events and spans, their receiver, and the JSON line output.
#pragma once

#include "trace/event.h"
#include "trace/json_formatter.h"
#include "trace/level.h"
#include "trace/receiver.h"
#include "trace/span.h"
#include "trace/stdio.h"
#include "trace/value.h"
