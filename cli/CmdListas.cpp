// Placeholder until the commands are built.
#include "cli/CliCommon.h"
#include "cli/Commands.h"

int CmdListas(const TArgs&, TCliIo& io) { return UsageError(io, "comando ainda não disponível."); }
