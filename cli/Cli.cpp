#include "cli/Cli.h"

#include <ostream>
#include <string_view>

#include "cli/CliCommon.h"
#include "cli/Commands.h"

namespace {

struct TCommandEntry {
  std::string_view name;
  int (*run)(const TArgs&, TCliIo&);
};

constexpr TCommandEntry kCommands[] = {
    {"mostrar-tag", CmdMostrarTag},
    {"editar-tag", CmdEditarTag},
    {"remover-tag", CmdRemoverTag},
    {"listas", CmdListas},
    {"maiusculas", CmdMaiusculas},
    {"minusculas", CmdMinusculas},
    {"capitalizar", CmdCapitalizar},
    {"substituir", CmdSubstituir},
    {"acrescentar", CmdAcrescentar},
    {"remover-acentos", CmdRemoverAcentos},
    {"gerar-numeros", CmdGerarNumeros},
    {"apagar-numeros", CmdApagarNumeros},
    {"mover", CmdMover},
    {"salvar-tag", CmdSalvarTag},
    {"ver-tag", CmdVerTag},
    {"renomear", CmdRenomear},
    {"comparar-tags", CmdCompararTags},
};

}  // namespace

std::string CliHelpText() {
  return
      "Uso: quarn-m3u-cli COMANDO [ARGUMENTOS] [OPÇÕES]\n"
      "\n"
      "Listas m3u, ferramentas de renomear e tags ID3 para uma pasta de MP3.\n"
      "\n"
      "Tags de arquivos:\n"
      "  mostrar-tag [--json] ARQUIVO...        mostra as tags v1 e v2 e o áudio de cada arquivo\n"
      "  editar-tag (--v1|--v2) ARQUIVO... CAMPO=VALOR...\n"
      "                                         altera campos da tag e grava no arquivo\n"
      "                                         (v1: Title Artist Album Year Comment Track GenreCode;\n"
      "                                          v2: Title Artist Album Track Year Genre Comment\n"
      "                                          Composer Encoder Rights Language Link)\n"
      "                                         a tag v2 é gravada de novo só com esses campos:\n"
      "                                         capas e outros quadros não são mantidos\n"
      "  remover-tag --v1 ARQUIVO...            remove a tag v1\n"
      "\n"
      "Listas m3u:\n"
      "  listas ORIGEM DESTINO [--mascara M] [--separador C] [OPÇÕES DAS LISTAS]\n"
      "                                         grava TODOS.m3u e uma lista por intérprete\n"
      "    --relativo                           caminhos relativos à pasta de destino\n"
      "    --barra-invertida                    \"\\\" entre as pastas (som de carro, Windows)\n"
      "    --estendida                          #EXTM3U e #EXTINF:segundos,Artista - Título\n"
      "    --codificacao utf8|windows-1252      texto UTF-8 (arquivos .m3u8) ou Windows-1252\n"
      "    --verificar                          confere se cada linha leva a um arquivo\n"
      "\n"
      "Ferramentas sobre os arquivos de PASTA (máscara padrão \"*.mp3\"):\n"
      "  maiusculas PASTA                       nomes em MAIÚSCULAS\n"
      "  minusculas PASTA                       nomes em minúsculas\n"
      "  capitalizar PASTA                      Maiúsculas e Minúsculas\n"
      "  substituir PASTA ANTIGA NOVA           troca a primeira ANTIGA por NOVA\n"
      "  acrescentar PASTA PALAVRA              acrescenta PALAVRA antes do nome\n"
      "  remover-acentos PASTA                  remove acentos e cedilhas\n"
      "  gerar-numeros PASTA                    embaralha com números 0001 antes do nome\n"
      "  apagar-numeros PASTA                   apaga os números 0000 antes do nome\n"
      "  mover PASTA [--separador C]            cria pastas por intérprete e move os arquivos\n"
      "  salvar-tag PASTA [--v1] [--v2]         grava as tags a partir dos nomes\n"
      "  ver-tag PASTA                          grava Tag1.txt e Tag2.txt na pasta\n"
      "  renomear PASTA [--artista] [--album] [--titulo] [--simular]\n"
      "                                         renomeia pelos dados da tag v1\n"
      "  comparar-tags PASTA [--v1] [--v2]      grava Duplicidades.txt na pasta\n"
      "\n"
      "Opções das ferramentas:\n"
      "  --mascara M     máscara de arquivos, padrões separados por \";\"\n"
      "  --simular       mostra as mudanças (\"velho -> novo\") sem alterar nada\n"
      "                  (comandos que renomeiam ou movem)\n"
      "  Sem --v1/--v2 (ou --artista/--album/--titulo), todas as opções valem.\n"
      "\n"
      "Saída: 0 tudo certo; 1 algum arquivo falhou (cada um é citado na saída de erro);\n"
      "2 uso incorreto.\n";
}

int RunCli(const std::vector<std::string>& args, TCliIo& io) {
  if (args.empty()) {
    return UsageError(io, "falta o comando.");
  }
  const std::string& command = args.front();
  if (command == "--help" || command == "-h" || command == "ajuda") {
    io.out << CliHelpText();
    return kExitOk;
  }
  if (command == "--version" || command == "-V") {
    io.out << "quarn-m3u-cli " QUARN_VERSION "\n";
    return kExitOk;
  }
  for (const auto& entry : kCommands) {
    if (entry.name == command) {
      return entry.run(TArgs(args.begin() + 1, args.end()), io);
    }
  }
  return UsageError(io, "comando desconhecido: " + command);
}
