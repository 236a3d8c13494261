// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One function per command, called with the words after the command's name parsed by its entry
// of the command table (CommandTable.cpp).

#include "cli/Cli.h"

struct TParsedArgs;

// Help and version (Cli.cpp).
int CmdAjuda(const TParsedArgs& args, TCliIo& io);
int PrintGeneralHelp(TCliIo& io);
int PrintVersion(TCliIo& io);

// Tag inspection and editing (CmdTags.cpp).
int CmdMostrarTag(const TParsedArgs& args, TCliIo& io);
int CmdEditarTag(const TParsedArgs& args, TCliIo& io);
int CmdRemoverTag(const TParsedArgs& args, TCliIo& io);

// Playlists (CmdListas.cpp).
int CmdListas(const TParsedArgs& args, TCliIo& io);

// Renaming tools (CmdRename.cpp).
int CmdMaiusculas(const TParsedArgs& args, TCliIo& io);
int CmdMinusculas(const TParsedArgs& args, TCliIo& io);
int CmdCapitalizar(const TParsedArgs& args, TCliIo& io);
int CmdSubstituir(const TParsedArgs& args, TCliIo& io);
int CmdAcrescentar(const TParsedArgs& args, TCliIo& io);
int CmdRemoverAcentos(const TParsedArgs& args, TCliIo& io);
int CmdConsertarAcentos(const TParsedArgs& args, TCliIo& io);
int CmdGerarNumeros(const TParsedArgs& args, TCliIo& io);
int CmdApagarNumeros(const TParsedArgs& args, TCliIo& io);
int CmdMover(const TParsedArgs& args, TCliIo& io);

// The history of batches (CmdUndo.cpp).
int CmdDesfazer(const TParsedArgs& args, TCliIo& io);
int CmdRefazer(const TParsedArgs& args, TCliIo& io);
int CmdHistorico(const TParsedArgs& args, TCliIo& io);

// Tag tools (CmdTagTools.cpp).
int CmdSalvarTag(const TParsedArgs& args, TCliIo& io);
int CmdVerTag(const TParsedArgs& args, TCliIo& io);
int CmdRenomear(const TParsedArgs& args, TCliIo& io);
int CmdCompararTags(const TParsedArgs& args, TCliIo& io);
int CmdCompararAudio(const TParsedArgs& args, TCliIo& io);
