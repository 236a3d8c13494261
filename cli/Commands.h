#pragma once
// One function per command; `args` are the words after the command's name.

#include <string>
#include <vector>

#include "cli/Cli.h"

using TArgs = std::vector<std::string>;

// Tag inspection and editing (CmdTags.cpp).
int CmdMostrarTag(const TArgs& args, TCliIo& io);
int CmdEditarTag(const TArgs& args, TCliIo& io);
int CmdRemoverTag(const TArgs& args, TCliIo& io);

// Playlists (CmdListas.cpp).
int CmdListas(const TArgs& args, TCliIo& io);

// Renaming tools (CmdRename.cpp).
int CmdMaiusculas(const TArgs& args, TCliIo& io);
int CmdMinusculas(const TArgs& args, TCliIo& io);
int CmdCapitalizar(const TArgs& args, TCliIo& io);
int CmdSubstituir(const TArgs& args, TCliIo& io);
int CmdAcrescentar(const TArgs& args, TCliIo& io);
int CmdRemoverAcentos(const TArgs& args, TCliIo& io);
int CmdGerarNumeros(const TArgs& args, TCliIo& io);
int CmdApagarNumeros(const TArgs& args, TCliIo& io);
int CmdMover(const TArgs& args, TCliIo& io);

// Tag tools (CmdTagTools.cpp).
int CmdSalvarTag(const TArgs& args, TCliIo& io);
int CmdVerTag(const TArgs& args, TCliIo& io);
int CmdRenomear(const TArgs& args, TCliIo& io);
int CmdCompararTags(const TArgs& args, TCliIo& io);
