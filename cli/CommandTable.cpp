#include "cli/CommandTable.h"

#include <algorithm>
#include <set>

#include "cli/CliCommon.h"
#include "cli/Commands.h"
#include "codec/Utf8.h"
#include "id3/TagFields.h"

namespace {

constexpr std::string_view kProgram = "quarn-m3u-cli";
constexpr std::size_t kOptionColumn = 24;  // where an option's help starts

const TOptionSpec kMask{"--mascara", "", "M", "máscara, padrões separados por \";\" (padrão \"*.mp3\")", ""};
const TOptionSpec kSimulate{"--simular", "", "", "mostra o plano, conferido com a pasta; nada muda", ""};
const TOptionSpec kSeparator{"--separador", "", "C", "onde termina o intérprete no nome (padrão \"-\")", ""};

const char kGroupTags[] = "Tags de arquivos";
const char kGroupLists[] = "Listas m3u";
const char kGroupTools[] = "Ferramentas sobre os arquivos de PASTA";
const char kGroupHistory[] = "Histórico (desfazer)";
const char kGroupHelp[] = "Ajuda";

const char kSimulateNote[] =
    "Com --simular nada muda: cada linha começa com \"plano: \" e o plano é conferido com a pasta "
    "como a execução real faria (um nome novo que já existe, dois arquivos com o mesmo nome, um "
    "nome vazio ou recusado); a saída e o código de saída são os que a execução real daria.";

const char kSimulateTagsNote[] =
    "Com --simular nada muda: cada linha começa com \"plano: \" e cada arquivo é conferido como "
    "a gravação o encontraria (um link de outro usuário, que é ignorado; um arquivo curto demais, "
    "que não pode ser lido ou gravado, ou de tag danificada); a saída e o código de saída são os "
    "que a execução real daria.";

std::string FieldList(bool v1) {
  std::string text = v1 ? "Campos da v1:" : "Campos da v2:";
  for (const TTagFieldRow& row : TagFields) {
    const bool inV1 = row.field == TTagField::Title || row.field == TTagField::Artist ||
                      row.field == TTagField::Album || row.field == TTagField::Year ||
                      row.field == TTagField::Comment || row.field == TTagField::Track;
    if (v1 && !inV1) {
      continue;
    }
    text += " " + std::string(row.cliName) + " (" + std::string(row.name) + "),";
  }
  if (v1) {
    text += " CodigoGenero (GenreCode),";
  }
  text.back() = '.';
  return text;
}

std::vector<TCommandSpec> MakeCommands() {
  const std::vector<std::string> none;
  const std::vector<std::string> simulate{kSimulateNote};
  return {
      {"mostrar-tag",
       kGroupTags,
       "ARQUIVO...",
       "mostra as tags v1 e v2 e o áudio de cada arquivo",
       {{"--json", "", "", "um objeto JSON por linha", ""}},
       {"Caracteres de controle dos nomes e das tags aparecem como \\xHH (o código do caractere "
        "em hexadecimal) na saída de texto.",
        "Com --json, \"arquivo\" é o nome como texto e \"arquivo_base64\" são os bytes exatos do "
        "nome em base64, para usá-lo de novo mesmo quando não é UTF-8; um arquivo que não pôde "
        "ser lido tem só \"erro\" com o motivo."},
       "mostrar-tag --json *.mp3",
       TOperands::Files,
       CmdMostrarTag},
      {"editar-tag",
       kGroupTags,
       "(--v1|--v2) ARQUIVO... CAMPO=VALOR...",
       "altera campos da tag e grava no arquivo",
       {{"--v1", "", "", "altera a tag v1", ""}, {"--v2", "", "", "altera a tag v2", ""}, kSimulate},
       {FieldList(true), FieldList(false),
        "Nos nomes dos campos, maiúsculas e acentos não importam (Título, titulo, TITLE).",
        "Na tag v1 um texto é cortado em 30 bytes (Ano: 4; Comentário: 28 quando há Faixa) e um "
        "caractere que o Windows-1252 não tem vira \"?\"; um aviso cita o campo e a tag é gravada.",
        "A tag v2 é gravada de novo só com esses campos: capas e outros quadros não são mantidos.",
        "Um nome de arquivo que começa com \"-\" vem depois de --.", kSimulateTagsNote},
       "editar-tag --v2 \"ABBA - Waterloo.mp3\" Titulo=Waterloo Faixa=1",
       TOperands::Files,
       CmdEditarTag},
      {"remover-tag",
       kGroupTags,
       "--v1 ARQUIVO...",
       "remove a tag v1",
       {{"--v1", "", "", "a tag v1 (os últimos 128 bytes de cada arquivo)", ""}, kSimulate},
       {kSimulateTagsNote},
       "remover-tag --v1 \"ABBA - Waterloo.mp3\"",
       TOperands::Files,
       CmdRemoverTag},
      {"listas",
       kGroupLists,
       "ORIGEM DESTINO",
       "grava TODOS.m3u e uma lista por intérprete",
       {kMask,
        kSeparator,
        {"--relativo", "", "", "caminhos relativos à pasta de destino", ""},
        {"--barra-invertida", "", "", "\"\\\" entre as pastas (som de carro, Windows)", ""},
        {"--estendida", "", "", "#EXTM3U e #EXTINF:segundos,Artista - Título", ""},
        {"--codificacao", "", "utf8|windows-1252", "texto UTF-8 (arquivos .m3u8) ou Windows-1252",
         "utf8 windows-1252"},
        {"--verificar", "", "", "confere se cada linha leva a um arquivo", ""}},
       {"DESTINO/TODOS.m3u é substituída a cada vez; as listas de cada intérprete recebem os "
        "nomes no fim."},
       "listas ~/Música ~/Música/Listas --relativo --estendida",
       TOperands::Folders,
       CmdListas},
      {"maiusculas",
       kGroupTools,
       "PASTA",
       "nomes em MAIÚSCULAS",
       {kMask, kSimulate},
       simulate,
       "maiusculas ~/Música --simular",
       TOperands::Folders,
       CmdMaiusculas},
      {"minusculas",
       kGroupTools,
       "PASTA",
       "nomes em minúsculas",
       {kMask, kSimulate},
       simulate,
       "minusculas ~/Música",
       TOperands::Folders,
       CmdMinusculas},
      {"capitalizar",
       kGroupTools,
       "PASTA",
       "nomes em Maiúsculas e Minúsculas",
       {kMask, kSimulate},
       simulate,
       "capitalizar ~/Música --mascara \"*.mp3;*.wma\"",
       TOperands::Folders,
       CmdCapitalizar},
      {"substituir",
       kGroupTools,
       "PASTA ANTIGA NOVA",
       "troca a primeira ANTIGA de cada nome por NOVA",
       {kMask, kSimulate},
       simulate,
       "substituir ~/Música \" feat. \" \" part. \"",
       TOperands::Folders,
       CmdSubstituir},
      {"acrescentar",
       kGroupTools,
       "PASTA PALAVRA",
       "acrescenta PALAVRA antes de cada nome",
       {kMask, kSimulate},
       simulate,
       "acrescentar ~/Música \"Ao vivo - \"",
       TOperands::Folders,
       CmdAcrescentar},
      {"remover-acentos",
       kGroupTools,
       "PASTA",
       "remove acentos e cedilhas dos nomes",
       {kMask, kSimulate},
       simulate,
       "remover-acentos ~/Música",
       TOperands::Folders,
       CmdRemoverAcentos},
      {"gerar-numeros",
       kGroupTools,
       "PASTA",
       "embaralha com números 0001 antes do nome",
       {kMask, kSimulate, {"--semente", "", "N", "o sorteio da semente N (0 a 4294967295)", ""}},
       {"Cada arquivo recebe um número de 1 a N, sem repetição, com quatro dígitos ou mais e um "
        "espaço antes do nome. A mesma --semente dá o mesmo sorteio: --simular --semente N mostra "
        "exatamente o que --semente N faz; sem semente, cada execução sorteia de novo.",
        kSimulateNote},
       "gerar-numeros ~/Música --semente 42 --simular",
       TOperands::Folders,
       CmdGerarNumeros},
      {"apagar-numeros",
       kGroupTools,
       "PASTA",
       "apaga os números 0000 antes do nome",
       {kMask, kSimulate},
       simulate,
       "apagar-numeros ~/Música",
       TOperands::Folders,
       CmdApagarNumeros},
      {"mover",
       kGroupTools,
       "PASTA",
       "cria pastas por intérprete e move os arquivos",
       {kMask, kSeparator, kSimulate},
       {"Uma pasta de intérprete que é link simbólico só recebe arquivos quando o link é do "
        "usuário, ou quando o link, PASTA e o destino têm um só dono: os arquivos que iriam para o "
        "link de outro usuário ficam onde estão e são citados, \"ignorado (link de outro "
        "usuário)\".",
        kSimulateNote},
       "mover ~/Música --separador +",
       TOperands::Folders,
       CmdMover},
      {"salvar-tag",
       kGroupTools,
       "PASTA",
       "grava as tags a partir dos nomes",
       {kMask, {"--v1", "", "", "grava a tag v1", ""}, {"--v2", "", "", "grava a tag v2", ""}, kSimulate},
       {"Os nomes têm a forma \"Intérprete - Álbum - 05 Título.mp3\". Sem --v1 e --v2, as duas "
        "tags são gravadas.",
        kSimulateTagsNote},
       "salvar-tag ~/Música --v2",
       TOperands::Folders,
       CmdSalvarTag},
      {"ver-tag",
       kGroupTools,
       "PASTA",
       "grava Tag1.txt e Tag2.txt na pasta",
       {kMask},
       {"Os relatórios são UTF-8 com fim de linha CR LF."},
       "ver-tag ~/Música",
       TOperands::Folders,
       CmdVerTag},
      {"renomear",
       kGroupTools,
       "PASTA",
       "renomeia pelos dados da tag v1",
       {kMask,
        {"--artista", "", "", "o intérprete no nome novo", ""},
        {"--album", "", "", "o álbum no nome novo", ""},
        {"--titulo", "", "", "o título no nome novo", ""},
        kSimulate},
       {"O nome novo é \"Artista - Álbum - Título.MP3\"; sem --artista, --album e --titulo, os "
        "três valem. Um arquivo sem tag v1 é ignorado.",
        kSimulateNote},
       "renomear ~/Música --artista --titulo --simular",
       TOperands::Folders,
       CmdRenomear},
      {"comparar-tags",
       kGroupTools,
       "PASTA",
       "grava Duplicidades.txt na pasta",
       {kMask, {"--v1", "", "", "compara as tags v1", ""}, {"--v2", "", "", "compara as tags v2", ""}},
       {"Lista os arquivos cujas tags indicam a mesma música, álbum e intérprete. Sem --v1 e --v2, "
        "as duas tags são comparadas."},
       "comparar-tags ~/Música --v1",
       TOperands::Folders,
       CmdCompararTags},
      {"desfazer",
       kGroupHistory,
       "PASTA",
       "desfaz a execução mais nova que ainda vale na pasta",
       {{"--lote", "", "N", "desfaz a execução N (historico PASTA) e as mais novas", ""},
        {"--simular", "", "", "mostra o que voltaria; nada muda", ""}},
       {"As execuções sobre PASTA formam uma pilha: cada desfazer volta a mais nova que ainda vale, "
        "até a mais antiga guardada. Volta os nomes (na ordem inversa) e as tags que ela alterou; "
        "pastas criadas por ela saem quando vazias. Nunca substitui um arquivo: um arquivo "
        "alterado de novo depois, apagado, ou cujo nome antigo está ocupado fica como está e é "
        "citado, e o código de saída é 1. Uma execução em que nenhum arquivo pôde voltar continua "
        "valendo, para ser desfeita de novo. Desfazer não entra na pilha: refazer o anula.",
        "Com --lote N, desfaz a execução N (a numeração de historico PASTA) e todas as mais novas "
        "que ainda valem, da mais nova para a mais antiga. Se uma delas tem um arquivo que não "
        "pode voltar, nenhuma é desfeita e a execução e os arquivos são citados; se isso só se "
        "revela depois de desfeitas as mais novas, para ali.",
        "Um desfazer interrompido (o programa morto no meio) é concluído pelo comando seguinte "
        "sobre qualquer pasta; o desfazer seguinte sobre PASTA só o conclui.",
        "Um arquivo que sairia de uma pasta de intérprete, ou entraria nela, que agora é link de "
        "outro usuário fica como está: \"ignorado (link de outro usuário)\". Um histórico que "
        "cita algo fora da sua pasta é recusado inteiro, e nada muda.",
        "O histórico fica em $XDG_STATE_HOME/quarn-m3u/historico (ou "
        "~/.local/state/quarn-m3u/historico); QUARN_M3U_SEM_HISTORICO=1 o desliga."},
       "desfazer ~/Música --lote 3 --simular",
       TOperands::Folders,
       CmdDesfazer,
       // Runs the recovery itself (CheckFolder), to know the undo it finishes.
       false},
      {"refazer",
       kGroupHistory,
       "PASTA",
       "refaz a execução desfeita por último",
       {{"--simular", "", "", "mostra o que voltaria a mudar; nada muda", ""}},
       {"Faz de novo a execução sobre PASTA que o último desfazer voltou, e de novo a cada vez, "
        "na ordem inversa dos desfazer. Uma execução nova sobre PASTA depois de um desfazer apaga o "
        "que podia ser refeito. Como desfazer, nunca substitui um arquivo: um arquivo alterado "
        "depois fica como está e é citado, e o código de saída é 1. Um refazer interrompido é "
        "concluído pelo comando seguinte; o refazer seguinte sobre PASTA só o conclui."},
       "refazer ~/Música",
       TOperands::Folders,
       CmdRefazer,
       false},
      {"historico",
       kGroupHistory,
       "[PASTA]",
       "lista as execuções guardadas para desfazer",
       {},
       {"Uma linha por execução: o seu número na pilha da pasta (1 é a mais antiga guardada, o "
        "número que desfazer --lote usa), quando, a ação, quantos arquivos, a pasta, e se foi "
        "desfeita (e se pode ser refeita) ou interrompida; abaixo, os arquivos (os 10 primeiros). "
        "Ficam as últimas 100 execuções, de até 30 dias."},
       "historico ~/Música",
       TOperands::Folders,
       CmdHistorico,
       false},
      {"ajuda",
       kGroupHelp,
       "[COMANDO]",
       "mostra esta ajuda, ou a de um comando",
       {},
       none,
       "ajuda listas",
       TOperands::Folders,
       CmdAjuda,
       false},
  };
}

std::size_t Columns(std::string_view text) { return Utf8Length(text); }

std::string OptionName(const TOptionSpec& option) {
  std::string name = option.shortName.empty() ? "" : std::string(option.shortName) + ", ";
  name += option.name;
  if (!option.value.empty()) {
    name += " " + std::string(option.value);
  }
  return name;
}

// "  --mascara M           help"; a long name puts its help on the next line.
std::string OptionLine(const std::string& name, std::string_view help) {
  std::string line = "  " + name;
  if (Columns(line) + 2 > kOptionColumn) {
    line += "\n" + std::string(kOptionColumn, ' ');
  } else {
    line += std::string(kOptionColumn - Columns(line), ' ');
  }
  return line + std::string(help) + "\n";
}

// Manual page text: roff's escapes for "\" and "-", and a line never starting with "." or "'".
std::string Roff(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c == '\\') {
      out += "\\e";
    } else if (c == '-') {
      out += "\\-";
    } else {
      out += c;
    }
  }
  if (!out.empty() && (out.front() == '.' || out.front() == '\'')) {
    out.insert(0, "\\&");
  }
  return out;
}

std::vector<std::string_view> Groups() {
  std::vector<std::string_view> groups;
  for (const TCommandSpec& command : Commands()) {
    if (std::find(groups.begin(), groups.end(), command.group) == groups.end()) {
      groups.push_back(command.group);
    }
  }
  return groups;
}

}  // namespace

const std::vector<TCommandSpec>& Commands() {
  static const std::vector<TCommandSpec> commands = MakeCommands();
  return commands;
}

const TCommandSpec* FindCommand(std::string_view name) {
  for (const TCommandSpec& command : Commands()) {
    if (command.name == name) {
      return &command;
    }
  }
  return nullptr;
}

const std::vector<TOptionSpec>& CommonOptions() {
  static const std::vector<TOptionSpec> options = {
      {"--silencioso", "-q", "", "mostra só os erros", ""},
      {"--help", "-h", "", "mostra a ajuda do comando", ""},
  };
  return options;
}

const std::vector<TProgramOption>& ProgramOptions() {
  static const std::vector<TProgramOption> options = {
      {{"--help", "-h", "", "mostra esta ajuda", ""}, PrintGeneralHelp},
      {{"--version", "-V", "", "mostra o programa e a versão", ""}, PrintVersion},
  };
  return options;
}

std::string Wrapped(std::string_view text, std::size_t indent, std::size_t width) {
  std::string out;
  std::string line;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find(' ', start);
    if (end == std::string_view::npos) {
      end = text.size();
    }
    const std::string_view word = text.substr(start, end - start);
    if (!line.empty() && indent + Columns(line) + 1 + Columns(word) > width) {
      out += std::string(indent, ' ') + line + "\n";
      line.clear();
    }
    line += (line.empty() ? "" : " ") + std::string(word);
    start = end + 1;
  }
  if (!line.empty()) {
    out += std::string(indent, ' ') + line + "\n";
  }
  return out;
}

std::string UsageLine(const TCommandSpec& command) {
  return std::string(kProgram) + " " + std::string(command.name) + " " + std::string(command.arguments) +
         " [OPÇÕES]";
}

std::string CommandHelp(const TCommandSpec& command) {
  std::string text = "Uso: " + UsageLine(command) + "\n\n";
  std::string summary(command.summary);
  summary[0] =
      static_cast<char>(summary[0] >= 'a' && summary[0] <= 'z' ? summary[0] - 'a' + 'A' : summary[0]);
  text += Wrapped(summary + ".", 0);
  text += "\nOpções:\n";
  for (const TOptionSpec& option : command.options) {
    text += OptionLine(OptionName(option), option.help);
  }
  for (const TOptionSpec& option : CommonOptions()) {
    text += OptionLine(OptionName(option), option.help);
  }
  text += OptionLine("--", "encerra as opções: o que vem depois são nomes");
  for (const std::string& note : command.notes) {
    text += "\n" + Wrapped(note, 0);
  }
  text += "\nExemplo:\n  " + std::string(kProgram) + " " + std::string(command.example) + "\n";
  return text;
}

std::string GeneralHelp() {
  std::string text = "Uso: " + std::string(kProgram) + " COMANDO [ARGUMENTOS] [OPÇÕES]\n";
  text += "     " + std::string(kProgram) + " COMANDO --help\n";
  text += "     " + std::string(kProgram) + " --version\n\n";
  text += "Listas m3u, ferramentas de renomear e tags ID3 para uma pasta de MP3.\n";
  for (const std::string_view group : Groups()) {
    text += "\n" + std::string(group) + ":\n";
    for (const TCommandSpec& command : Commands()) {
      if (command.group == group) {
        text += OptionLine(std::string(command.name), command.summary);
      }
    }
  }
  text += "\nOpções do programa:\n";
  for (const TProgramOption& option : ProgramOptions()) {
    text += OptionLine(OptionName(option.option), option.option.help);
  }
  text += "\nOpções de todos os comandos:\n";
  for (const TOptionSpec& option : CommonOptions()) {
    text += OptionLine(OptionName(option), option.help);
  }
  text += OptionLine("--", "encerra as opções: o que vem depois são nomes");
  text += "\n" + Wrapped(
                     "As ferramentas sobre PASTA citam cada arquivo renomeado ou movido (\"velho -> "
                     "novo\"), mandam os ignorados e os que falharam para a saída de erro e terminam "
                     "com \"N arquivos alterados, M ignorados, K com erro\".",
                     0);
  text += "\n" + Wrapped(
                     "Saída: 0 tudo certo; 1 algum arquivo falhou (cada um é citado na saída de erro); "
                     "2 uso incorreto.",
                     0);
  return text;
}

std::string ManPage() {
  std::string page =
      ".\\\" Página de manual do quarn-m3u-cli, feita da tabela de comandos do programa.\n"
      ".TH QUARN-M3U-CLI 1 \"\" \"Quarn m3u\" \"Comandos do usuário\"\n"
      ".nh\n.ad l\n"
      ".SH NOME\n"
      "quarn-m3u-cli \\- listas m3u, ferramentas de renomear e tags ID3 para uma pasta de MP3\n"
      ".SH SINOPSE\n"
      ".B quarn-m3u-cli\n.I COMANDO\n.RI [ ARGUMENTOS ]\n.RI [ OPÇÕES ]\n.br\n"
      ".B quarn-m3u-cli\n.I COMANDO\n.BR \\-\\-help\n.br\n"
      ".B quarn-m3u-cli\n.BR \\-\\-help \" | \" \\-\\-version\n"
      ".SH DESCRIÇÃO\n"
      ".B quarn-m3u-cli\nfaz em scripts as ações das janelas do\n.BR quarn-m3u (1):\n"
      "grava listas m3u de uma pasta de arquivos MP3 com nomes como\n"
      "\"Intérprete \\- Música.mp3\", renomeia os arquivos em lote, grava tags ID3v1 e ID3v2 a\n"
      "partir dos nomes e relata as tags.\n"
      ".PP\n"
      "Os nomes de arquivo são usados como os bytes que o shell passou, mesmo quando não são UTF\\-8.\n"
      "Um nome que começa com \"\\-\" vem depois de\n.BR \\-\\- ,\nque encerra as opções.\n"
      ".PP\n" +
      Roff(
          "As ferramentas sobre PASTA citam cada arquivo renomeado ou movido (\"velho -> novo\"), "
          "mandam os ignorados e os que falharam para a saída de erro e terminam com "
          "\"N arquivos alterados, M ignorados, K com erro\".") +
      "\n";
  for (const std::string_view group : Groups()) {
    std::string heading(group);
    for (char& c : heading) {
      c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    }
    page += ".SH \"" + Roff(heading) + "\"\n";
    for (const TCommandSpec& command : Commands()) {
      if (command.group != group) {
        continue;
      }
      page += ".TP\n.B " + Roff(command.name) + "\n.I \"" + Roff(command.arguments) + "\"\n.br\n";
      std::string summary(command.summary);
      summary[0] =
          static_cast<char>(summary[0] >= 'a' && summary[0] <= 'z' ? summary[0] - 'a' + 'A' : summary[0]);
      page += Roff(summary) + ".\n";
      for (const std::string& note : command.notes) {
        page += ".IP\n" + Roff(note) + "\n";
      }
      page += ".RS\n";
      for (const TOptionSpec& option : command.options) {
        page += ".TP\n.B " + Roff(option.name) + (option.value.empty() ? "" : "\n.I " + Roff(option.value)) +
                "\n" + Roff(option.help) + "\n";
      }
      page +=
          ".TP\nExemplo:\n" + Roff(std::string(kProgram) + " " + std::string(command.example)) + "\n.RE\n";
    }
  }
  page += ".SH \"OPÇÕES DE TODOS OS COMANDOS\"\n";
  for (const TOptionSpec& option : CommonOptions()) {
    page += ".TP\n.BR " + Roff(option.shortName) + " \", \" " + Roff(option.name) + "\n" + Roff(option.help) +
            "\n";
  }
  page += ".TP\n.B \\-\\-\nEncerra as opções: o que vem depois são nomes.\n";
  page += ".SH \"OPÇÕES DO PROGRAMA\"\n";
  for (const TProgramOption& option : ProgramOptions()) {
    page += ".TP\n.BR " + Roff(option.option.shortName) + " \", \" " + Roff(option.option.name) + "\n" +
            Roff(option.option.help) + "\n";
  }
  page +=
      ".SH \"CÓDIGOS DE SAÍDA\"\n"
      ".TP\n.B 0\nTudo certo.\n"
      ".TP\n.B 1\nAlgum arquivo falhou; cada um é citado na saída de erro com o motivo.\n"
      "Uma pasta que não existe também sai com 1.\n"
      ".TP\n.B 2\nUso incorreto (comando ou opção desconhecidos, argumentos faltando); nada muda.\n"
      ".SH \"VEJA TAMBÉM\"\n.BR quarn-m3u (1)\n";
  return page;
}

std::string BashCompletion() {
  std::string commands;
  for (const TCommandSpec& command : Commands()) {
    commands += (commands.empty() ? "" : " ") + std::string(command.name);
  }
  std::string programOptions;
  for (const TProgramOption& option : ProgramOptions()) {
    programOptions += " " + std::string(option.option.name) + " " + std::string(option.option.shortName);
  }
  std::string common;
  for (const TOptionSpec& option : CommonOptions()) {
    common += " " + std::string(option.name) + " " + std::string(option.shortName);
  }
  std::string script =
      "# bash completion for quarn-m3u-cli, made from the program's command table.\n\n"
      "_quarn_m3u_cli() {\n"
      "  local cur prev words cword\n"
      "  _init_completion || return\n\n"
      "  local commands=\"" +
      commands +
      "\"\n"
      "  if [[ $cword -eq 1 ]]; then\n"
      "    mapfile -t COMPREPLY < <(compgen -W \"$commands" +
      programOptions +
      "\" -- \"$cur\")\n"
      "    return\n"
      "  fi\n\n"
      "  local options=\"\" takes=dirs\n"
      "  case ${words[1]} in\n";
  for (const TCommandSpec& command : Commands()) {
    std::string options;
    for (const TOptionSpec& option : command.options) {
      options += std::string(option.name) + " ";
    }
    const bool help = command.name == "ajuda";
    script += "    " + std::string(command.name) + ") options=\"" + options + common.substr(1) + "\" takes=" +
              (help                                   ? "commands"
               : command.operands == TOperands::Files ? "files"
                                                      : "dirs") +
              " ;;\n";
  }
  script +=
      "    *) return ;;\n"
      "  esac\n\n"
      "  case $prev in\n";
  for (const TCommandSpec& command : Commands()) {
    for (const TOptionSpec& option : command.options) {
      if (!option.value.empty()) {
        script += "    " + std::string(option.name) + ")";
        script += option.choices.empty() ? " return ;;\n"
                                         : " mapfile -t COMPREPLY < <(compgen -W \"" +
                                               std::string(option.choices) + "\" -- \"$cur\"); return ;;\n";
      }
    }
  }
  script +=
      "  esac\n\n"
      "  # After \"--\" every word is a name, even one that begins with \"-\".\n"
      "  local i\n"
      "  for ((i = 2; i < cword; i++)); do\n"
      "    if [[ ${words[i]} == -- ]]; then\n"
      "      takes=${takes}-only\n"
      "      break\n"
      "    fi\n"
      "  done\n\n"
      "  if [[ $cur == -* && $takes != *-only ]]; then\n"
      "    mapfile -t COMPREPLY < <(compgen -W \"$options --\" -- \"$cur\")\n"
      "    return\n"
      "  fi\n"
      "  case $takes in\n"
      "    files*) _filedir ;;\n"
      "    dirs*) _filedir -d ;;\n"
      "    commands*) mapfile -t COMPREPLY < <(compgen -W \"$commands\" -- \"$cur\") ;;\n"
      "  esac\n"
      "}\n"
      "complete -F _quarn_m3u_cli quarn-m3u-cli\n";
  return script;
}
