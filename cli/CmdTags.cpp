// Placeholder until the commands are built.
#include "cli/CliCommon.h"
#include "cli/Commands.h"

int CmdMostrarTag(const TArgs&, TCliIo& io) { return UsageError(io, "comando ainda não disponível."); }
int CmdEditarTag(const TArgs&, TCliIo& io) { return UsageError(io, "comando ainda não disponível."); }
int CmdRemoverTag(const TArgs&, TCliIo& io) { return UsageError(io, "comando ainda não disponível."); }
