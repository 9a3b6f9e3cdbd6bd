#pragma once
// The headless client's commands, run after a successful login.
#include "cli/ZpCliOptions.h"

class ZpCliSession;

// Runs the command; returns the process exit code.
int RunCliCommand(ZpCliSession& session, const ZpCliOptions& options);
