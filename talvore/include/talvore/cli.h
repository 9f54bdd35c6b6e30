// The command-line entry of a scenario program.
#pragma once

#include <span>
#include <string>

#include "talvore/result.h"
#include "talvore/test_context.h"

namespace talvore {

// Handles one command line (program name first) against `test_context`:
//   "-n"/"--name" NAME    run the scenario at the dotted NAME
//   "-i"/"--input" TEXT   hand TEXT to that scenario
//   "-l"/"--list-scenarios"  print every dotted scenario name, one per line, to standard output
//   "-h"/"--help"         print the help text to standard error
// Help wins over the listing, and the listing over running. The first run installs the JSON
// trace output on standard output for the rest of the process.
//
// Every failure, a scenario's own included, comes back as the message; nothing is printed for it
// and no exit status is set. A failed write of the help or the list, and trace output that cannot
// be installed because the program installed a receiver of its own, throw FatalError; whatever a
// scenario throws passes through. Safe to call from several threads at once.
Result<> run_cli_app(std::span<const std::string> raw_arguments, const TestContext& test_context);

}  // namespace talvore
