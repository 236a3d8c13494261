// Placeholder until the commands are built.
#include "cli/CliCommon.h"
#include "cli/Commands.h"

int CmdMaiusculas(const TArgs&, TCliIo& io) { return UsageError(io, "comando ainda não disponível."); }
int CmdMinusculas(const TArgs&, TCliIo& io) { return UsageError(io, "comando ainda não disponível."); }
int CmdCapitalizar(const TArgs&, TCliIo& io) { return UsageError(io, "comando ainda não disponível."); }
int CmdSubstituir(const TArgs&, TCliIo& io) { return UsageError(io, "comando ainda não disponível."); }
int CmdAcrescentar(const TArgs&, TCliIo& io) { return UsageError(io, "comando ainda não disponível."); }
int CmdRemoverAcentos(const TArgs&, TCliIo& io) { return UsageError(io, "comando ainda não disponível."); }
int CmdGerarNumeros(const TArgs&, TCliIo& io) { return UsageError(io, "comando ainda não disponível."); }
int CmdApagarNumeros(const TArgs&, TCliIo& io) { return UsageError(io, "comando ainda não disponível."); }
int CmdMover(const TArgs&, TCliIo& io) { return UsageError(io, "comando ainda não disponível."); }
