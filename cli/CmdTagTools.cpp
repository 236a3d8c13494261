// Placeholder until the commands are built.
#include "cli/CliCommon.h"
#include "cli/Commands.h"

int CmdSalvarTag(const TArgs&, TCliIo& io) { return UsageError(io, "comando ainda não disponível."); }
int CmdVerTag(const TArgs&, TCliIo& io) { return UsageError(io, "comando ainda não disponível."); }
int CmdRenomear(const TArgs&, TCliIo& io) { return UsageError(io, "comando ainda não disponível."); }
int CmdCompararTags(const TArgs&, TCliIo& io) { return UsageError(io, "comando ainda não disponível."); }
