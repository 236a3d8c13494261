// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/CommandTable.h"

#include <algorithm>
#include <cstdio>
#include <set>

#include "cli/CliCommon.h"
#include "cli/Commands.h"
#include "codec/Utf8.h"
#include "id3/TagFields.h"
#include "text/NameText.h"

namespace {

// The program name printed at the head of every usage line, in the general help and before each
// example.
constexpr std::string_view kProgram = "quarn-m3u-cli";
// Counted in characters, not bytes, by Columns, so help texts with accents still line up.
constexpr std::size_t kOptionColumn = 24;  // where an option's help starts

// kMask and kSeparator carry a value placeholder (M, C) and no choices, so BashCompletion puts
// them among the options whose value it leaves alone; kSimulate takes no value.
const TOptionSpec kMask{"--mascara", "", "M", "máscara, padrões separados por \";\" (padrão \"*.mp3\")", ""};
const TOptionSpec kSimulate{"--simular", "", "", "mostra o plano, conferido com a pasta; nada muda", ""};
const TOptionSpec kSeparator{"--separador", "", "C", "onde termina o intérprete no nome (padrão \"-\")", ""};

// Its short name -r makes the help show "-r, --recursivo".
const TOptionSpec kRecursive{"--recursivo", "-r", "", "inclui as subpastas: a árvore inteira de cada PASTA",
                             ""};
const TOptionSpec kFollowLinks{"--seguir-links", "", "", "com --recursivo, entra também em links para pastas",
                               ""};

// Group titles: the help and the manual page show groups in the order their first command appears
// in the table, not in the order declared here.
const char kGroupTags[] = "Tags de arquivos";
const char kGroupLists[] = "Listas m3u";
const char kGroupTools[] = "Ferramentas sobre os arquivos de PASTA";
const char kGroupHistory[] = "Histórico (desfazer, refazer)";
const char kGroupHelp[] = "Ajuda";

// Notes are compared by text, so a note placed in two or more commands' lists is printed once in
// the manual page under NOTAS with those commands named.
const char kSimulateNote[] =
    "Com --simular nada muda: cada linha começa com \"plano: \" e o plano é conferido com a pasta "
    "como a execução real faria (um nome novo que já existe, dois arquivos com o mesmo nome, um "
    "nome vazio ou recusado); a saída e o código de saída são os que a execução real daria.";

const char kTreeNote[] =
    "Várias PASTAs podem ser dadas. Com --recursivo (-r) entra também cada subpasta, em "
    "profundidade, na ordem da lista: os arquivos de uma pasta, depois cada subpasta. Pastas "
    "ocultas (\".nome\") ficam de fora, a não ser a PASTA dada; links para pastas só com "
    "--seguir-links, nunca em laço; uma pasta que não pode ser lida é citada (\"pasta ignorada: "
    "Sub (motivo)\"), o resto segue e o código de saída é 1. Com várias PASTAs ou --recursivo, "
    "cada arquivo é citado pelo caminho a partir da pasta que contém todas as PASTAs; um lote "
    "do histórico fica nessa pasta (desfazer PASTA).";

const char kTreeRenameNote[] = "Numa árvore, cada arquivo é renomeado dentro da sua própria pasta.";

const char kSimulateTagsNote[] =
    "Com --simular nada muda: cada linha começa com \"plano: \" e cada arquivo é conferido como "
    "a gravação o encontraria (um link de outro usuário, que é ignorado; um arquivo curto demais, "
    "que não pode ser lido ou gravado, ou de tag danificada); a saída e o código de saída são os "
    "que a execução real daria.";

// The fields a v1 tag holds; the v2 tag holds every field of the table.
bool InV1(TTagField field) {
  // The v1 lists of FieldList and FieldNames both come from this test, so the help text and the
  // completion words agree.
  return field == TTagField::Title || field == TTagField::Artist || field == TTagField::Album ||
         field == TTagField::Year || field == TTagField::Comment || field == TTagField::Track;
}

std::string FieldList(bool v1) {
  // Each row adds " cliName (name),"; the v1 list ends with CodigoGenero.
  std::string text = v1 ? "Campos da v1:" : "Campos da v2:";
  for (const TTagFieldRow& row : TagFields) {
    // For v1 only rows passing InV1 appear; the v2 list has every row.
    if (v1 && !InV1(row.field)) {
      continue;
    }
    text += " " + std::string(row.cliName) + " (" + std::string(row.name) + "),";
  }
  if (v1) {
    text += " CodigoGenero (GenreCode),";
  }
  // Each item ends in a comma, so replacing the last character turns the final comma into the
  // list's period.
  text.back() = '.';
  return text;
}

std::vector<TCommandSpec> MakeCommands() {
  // The empty note list, for ajuda.
  const std::vector<std::string> none;
  const std::vector<std::string> simulate{kSimulateNote};
  // The notes of the rename tools, in this order: the in-folder rename note, the tree note and the
  // simulation note; being the same texts, SharedNotes can gather them.
  const std::vector<std::string> renames{kTreeRenameNote, kTreeNote, kSimulateNote};
  // The table's order is the order of the general help, the manual page and the completion arms.
  // Each entry gives, in order, name, group, arguments, summary, options, notes, example, operand
  // kind and handler; the four history and help entries end with a false.
  return {
      {"mostrar-tag",
       kGroupTags,
       "ARQUIVO...",
       "mostra as tags, seus quadros e o áudio de cada arquivo",
       {{"--json", "", "", "um objeto JSON por linha", ""},
        {"--extrair-capa", "", "PASTA", "grava cada imagem da tag v2 em PASTA, byte a byte", ""}},
       {"Depois dos doze campos da tag v2 vem cada quadro que ela tem, na sua ordem, como uma tag "
        "v2.3 o guarda (uma tag v2.2 ou v2.4 convertida): o texto de um quadro de texto, a descrição "
        "de um TXXX, COMM ou WXXX, e de cada imagem (APIC) o tipo (capa, verso, artista...), o tipo "
        "MIME e o tamanho. Com --json, \"quadros\" lista todos e \"outros\" os que salvar-tag "
        "mantém ao gravar os doze campos.",
        "Com --extrair-capa PASTA, cada imagem vira um arquivo com o nome da música e o tipo da "
        "imagem (\"ABBA - Waterloo - capa.jpg\", \"... - capa 2.jpg\" para a segunda do mesmo "
        "tipo); um arquivo que já existe não é substituído.",
        "Caracteres de controle dos nomes e das tags aparecem como \\xHH (o código do caractere "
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
       "altera campos e quadros da tag e grava no arquivo",
       {{"--v1", "", "", "altera a tag v1", ""},
        {"--v2", "", "", "altera a tag v2 (com --v1, as duas)", ""},
        {"--capa", "", "IMAGEM", "põe a capa (frente) da v2: um arquivo JPEG ou PNG", ""},
        {"--remover-capa", "", "", "tira a capa (frente) da v2", ""},
        kSimulate},
       {FieldList(true), FieldList(false),
        "Nos nomes dos campos, maiúsculas e acentos não importam (Título, titulo, TITLE); valem "
        "também os nomes que mostrar-tag mostra (Intérprete, Endereço).",
        "Na tag v2, qualquer quadro de texto ou endereço da v2.3 pelo seu id (TPE2=Banda, "
        "TBPM=120, WOAR=http://...), TXXX:descrição=valor, COMM:descrição:idioma=valor (sem o "
        "idioma: o do comentário que já existe, senão eng), WXXX:descrição=endereço. ID= tira o "
        "quadro (APIC= tira todas as imagens); CAMPO= tira o campo.",
        "Só mudam os quadros citados: cada outro quadro fica como está, byte a byte (uma tag v2.2 "
        "ou v2.4 é gravada como v2.3, seus quadros convertidos). Faixa=5 mantém o total "
        "(\"3/12\" vira \"5/12\"); Faixa=5/12 muda os dois. Interprete=A/B troca todos os "
        "intérpretes. Um ano novo leva junto TDAT e TIME. Na tag v1 mudam só os bytes do campo.",
        "Tudo é conferido antes de tocar em qualquer arquivo: um campo ou quadro desconhecido, um "
        "valor que não é número onde é preciso (Faixa, TPOS, TBPM), um ano que não tem quatro "
        "dígitos dão uso incorreto (código 2) e nada é gravado.",
        "Na tag v1 um texto é cortado em 30 bytes (Comentário: 28 quando há Faixa) e um "
        "caractere que o Windows-1252 não tem vira \"?\"; um aviso cita o campo e a tag é gravada.",
        "Cada arquivo alterado tem uma linha com o que mudou (Título «velho» -> «novo»); um "
        "arquivo cujas tags já dizem isso fica como está. Um nome de arquivo que começa com \"-\" "
        "vem depois de --.",
        kSimulateTagsNote},
       "editar-tag --v2 \"ABBA - Waterloo.mp3\" Faixa=1 TPE2=ABBA",
       TOperands::FilesAndFields,
       CmdEditarTag},
      {"remover-tag",
       kGroupTags,
       "(--v1|--v2) ARQUIVO...",
       "remove a tag v1, a v2 ou as duas",
       {{"--v1", "", "", "a tag v1 (os últimos 128 bytes de cada arquivo)", ""},
        {"--v2", "", "", "a tag v2 (o áudio volta para o começo do arquivo)", ""},
        kSimulate},
       {"Sem a tag v2, o áudio volta para o começo do arquivo byte a byte: em ext4 e XFS, quando a "
        "tag ocupa blocos inteiros, os blocos dela são cortados do começo sem mover o áudio; nos "
        "outros casos o arquivo é refeito e trocado pelo antigo de uma vez só. Interrompido, fica o "
        "velho ou o novo. Com --v1 e --v2, as duas saem na mesma gravação.",
        kSimulateTagsNote},
       "remover-tag --v1 --v2 \"ABBA - Waterloo.mp3\"",
       TOperands::Files,
       CmdRemoverTag},
      {"listas",
       kGroupLists,
       "ORIGEM... DESTINO",
       "grava TODOS.m3u e uma lista por intérprete",
       {kMask,
        kRecursive,
        kFollowLinks,
        kSeparator,
        {"--relativo", "", "", "caminhos relativos à pasta de destino", ""},
        {"--barra-invertida", "", "", "\"\\\" entre as pastas (som de carro, Windows)", ""},
        {"--estendida", "", "", "#EXTM3U e #EXTINF:segundos,Artista - Título", ""},
        {"--codificacao", "", "utf8|windows-1252", "texto UTF-8 (arquivos .m3u8) ou Windows-1252",
         "utf8 windows-1252"},
        {"--verificar", "", "", "confere se cada linha leva a um arquivo", ""}},
       {"DESTINO/TODOS.m3u é substituída a cada vez; as listas de cada intérprete recebem os "
        "nomes no fim.",
        "Com --recursivo, ou várias ORIGENs, TODOS.m3u e as listas por intérprete reúnem os "
        "arquivos de todas as pastas, cada linha com o caminho do arquivo (com --relativo, "
        "relativo a DESTINO).",
        kTreeNote},
       "listas ~/Música ~/Música/Listas --relativo --estendida",
       TOperands::Folders,
       CmdListas},
      {"maiusculas",
       kGroupTools,
       "PASTA...",
       "nomes em MAIÚSCULAS",
       {kMask, kRecursive, kFollowLinks, kSimulate},
       renames,
       "maiusculas ~/Música --simular",
       TOperands::Folders,
       CmdMaiusculas},
      {"minusculas",
       kGroupTools,
       "PASTA...",
       "nomes em minúsculas",
       {kMask, kRecursive, kFollowLinks, kSimulate},
       renames,
       "minusculas ~/Música",
       TOperands::Folders,
       CmdMinusculas},
      {"capitalizar",
       kGroupTools,
       "PASTA...",
       "nomes em Maiúsculas e Minúsculas",
       {kMask, kRecursive, kFollowLinks, kSimulate},
       renames,
       "capitalizar ~/Música --mascara \"*.mp3;*.wma\"",
       TOperands::Folders,
       CmdCapitalizar},
      {"substituir",
       kGroupTools,
       "PASTA... ANTIGA NOVA",
       "troca a primeira ANTIGA de cada nome por NOVA",
       {kMask, kRecursive, kFollowLinks, kSimulate},
       renames,
       "substituir ~/Música \" feat. \" \" part. \"",
       TOperands::Folders,
       CmdSubstituir},
      {"acrescentar",
       kGroupTools,
       "PASTA... PALAVRA",
       "acrescenta PALAVRA antes de cada nome",
       {kMask, kRecursive, kFollowLinks, kSimulate},
       renames,
       "acrescentar ~/Música \"Ao vivo - \"",
       TOperands::Folders,
       CmdAcrescentar},
      {"remover-acentos",
       kGroupTools,
       "PASTA...",
       "remove acentos e cedilhas dos nomes",
       {kMask, kRecursive, kFollowLinks, kSimulate},
       renames,
       "remover-acentos ~/Música",
       TOperands::Folders,
       CmdRemoverAcentos},
      {"consertar-acentos",
       kGroupTools,
       "PASTA...",
       "conserta acentos estragados em tags e nomes: \"CoraÃ§Ã£o\"",
       {{"--nomes", "", "", "os nomes dos arquivos (sem --tags: só os nomes)", ""},
        {"--tags", "", "", "as tags (sem --nomes: só as tags; sem os dois: ambos)", ""},
        kMask,
        kRecursive,
        kFollowLinks,
        kSimulate},
       {"Um texto só muda quando um caminho conhecido o explica por inteiro: UTF-8 lido como "
        "Windows-1252 ou ISO-8859-1 e gravado de novo (uma ou duas vezes), bytes do DOS (CP850, "
        "CP437) lidos como Windows-1252, ou um nome cujos bytes não são UTF-8 mas Windows-1252 ou "
        "do DOS; e o texto consertado tem só letras do português, espanhol, francês, italiano ou "
        "alemão. Um texto que só parece estranho (\"Ãgua\", \"Ø\", \"naïve\") fica como está.",
        "Nas tags: os quadros de texto da ID3v2 (T***, TXXX) e os comentários (COMM), e título, "
        "intérprete, álbum e comentário da ID3v1. Um quadro marcado ISO-8859-1 ou um campo da ID3v1 "
        "cujos bytes são UTF-8 recebe esse texto; o campo da ID3v1 é gravado em Windows-1252, e fica "
        "como está quando o texto consertado não cabe nele. Só os quadros e campos consertados são "
        "regravados (ISO-8859-1 quando o texto cabe, senão UTF-16); o resto da tag fica byte a byte.",
        "Cada texto consertado é mostrado com a regra que o explica: \"NOME: Título «velho» -> "
        "«novo» (regra)\" nas tags, \"velho -> novo (regra)\" nos nomes. As tags e os nomes são "
        "lotes separados no histórico; desfazer desfaz o último (as tags voltam byte a byte).",
        kTreeRenameNote, kTreeNote, kSimulateNote},
       "consertar-acentos ~/Música --simular",
       TOperands::Folders,
       CmdConsertarAcentos},
      {"gerar-numeros",
       kGroupTools,
       "PASTA...",
       "embaralha com números 0001 antes do nome",
       {kMask,
        kRecursive,
        kFollowLinks,
        {"--um-so-lote", "", "", "com --recursivo, numera a árvore inteira de uma vez", ""},
        kSimulate,
        {"--semente", "", "N", "o sorteio da semente N (0 a 4294967295)", ""}},
       {"Cada arquivo recebe um número de 1 a N, sem repetição, com quatro dígitos ou mais e um "
        "espaço antes do nome. A mesma --semente dá o mesmo sorteio: --simular --semente N mostra "
        "exatamente o que --semente N faz; sem semente, cada execução sorteia de novo.",
        "Numa árvore, cada pasta é numerada sozinha, de 1 ao número de arquivos dela; com "
        "--um-so-lote, a lista inteira recebe os números de 1 a N.",
        kTreeNote, kSimulateNote},
       "gerar-numeros ~/Música --semente 42 --simular",
       TOperands::Folders,
       CmdGerarNumeros},
      {"apagar-numeros",
       kGroupTools,
       "PASTA...",
       "apaga os números 0000 antes do nome",
       {kMask, kRecursive, kFollowLinks, kSimulate},
       renames,
       "apagar-numeros ~/Música",
       TOperands::Folders,
       CmdApagarNumeros},
      {"mover",
       kGroupTools,
       "PASTA...",
       "cria pastas por intérprete e move os arquivos",
       {kMask, kRecursive, kFollowLinks, kSeparator, kSimulate},
       {"Uma pasta de intérprete que é link simbólico só recebe arquivos quando o link é do "
        "usuário, ou quando o link, PASTA e o destino têm um só dono: os arquivos que iriam para o "
        "link de outro usuário ficam onde estão e são citados, \"ignorado (link de outro "
        "usuário)\".",
        "Numa árvore, cada arquivo vai para a pasta do seu intérprete criada dentro da sua própria "
        "pasta.",
        kTreeNote, kSimulateNote},
       "mover ~/Música --separador +",
       TOperands::Folders,
       CmdMover},
      {"salvar-tag",
       kGroupTools,
       "PASTA...",
       "grava as tags a partir dos nomes",
       {kMask,
        kRecursive,
        kFollowLinks,
        {"--v1", "", "", "grava a tag v1", ""},
        {"--v2", "", "", "grava a tag v2", ""},
        kSimulate},
       {"Os nomes têm a forma \"Intérprete - Álbum - 05 Título.mp3\". Sem --v1 e --v2, as duas "
        "tags são gravadas.",
        kTreeNote, kSimulateTagsNote},
       "salvar-tag ~/Música --v2",
       TOperands::Folders,
       CmdSalvarTag},
      {"ver-tag",
       kGroupTools,
       "PASTA...",
       "grava Tag1.txt e Tag2.txt na pasta",
       {kMask, kRecursive, kFollowLinks},
       {"Os relatórios são UTF-8 com fim de linha CR LF.",
        "Numa árvore (ou com várias PASTAs), Tag1.txt e Tag2.txt ficam na pasta que contém todas, "
        "e cada arquivo é citado pelo caminho a partir dela.",
        kTreeNote},
       "ver-tag -r ~/Música",
       TOperands::Folders,
       CmdVerTag},
      {"renomear",
       kGroupTools,
       "PASTA...",
       "renomeia pelos dados da tag v1",
       {kMask,
        kRecursive,
        kFollowLinks,
        {"--artista", "", "", "o intérprete no nome novo", ""},
        {"--album", "", "", "o álbum no nome novo", ""},
        {"--titulo", "", "", "o título no nome novo", ""},
        kSimulate},
       {"O nome novo é \"Artista - Álbum - Título.MP3\"; sem --artista, --album e --titulo, os "
        "três valem. Um arquivo sem tag v1 é ignorado.",
        kTreeRenameNote, kTreeNote, kSimulateNote},
       "renomear ~/Música --artista --titulo --simular",
       TOperands::Folders,
       CmdRenomear},
      {"comparar-tags",
       kGroupTools,
       "PASTA...",
       "grava Duplicidades.txt na pasta",
       {kMask,
        kRecursive,
        kFollowLinks,
        {"--v1", "", "", "compara as tags v1", ""},
        {"--v2", "", "", "compara as tags v2", ""}},
       {"Lista os arquivos cujas tags indicam a mesma música, álbum e intérprete. Sem --v1 e --v2, "
        "as duas tags são comparadas.",
        "Numa árvore (ou com várias PASTAs), as duplicidades são procuradas entre todos os "
        "arquivos; Duplicidades.txt fica na pasta que contém todas, com os caminhos a partir dela.",
        kTreeNote},
       "comparar-tags -r ~/Música ~/Downloads --v1",
       TOperands::Folders,
       CmdCompararTags},
      {"comparar-audio",
       kGroupTools,
       "PASTA...",
       "acha a mesma gravação pelo som, em outro nome ou taxa",
       {kMask,
        kRecursive,
        kFollowLinks,
        {"--limiar", "", "N", "quanto do som deve coincidir, de 50 a 100 (padrão 75)", ""},
        {"--json", "", "", "um objeto JSON por gravação", ""}},
       {"Compara o som dos arquivos, não os nomes nem as tags: a mesma gravação em outra taxa de "
        "bits, outra amostragem, mono, com o volume mudado ou alguns segundos cortados é achada. "
        "A impressão do som (Chromaprint) vem dos primeiros 120 segundos de cada arquivo, "
        "decodificados em todos os processadores; fica guardada em $XDG_CACHE_HOME/quarn-m3u "
        "(ou ~/.cache/quarn-m3u), e um arquivo só é lido de novo quando muda.",
        "Cada gravação com cópias é um grupo: cada arquivo com o caminho, a duração, a taxa de bits, "
        "quanto do som coincide (de 50% a 100%) e se tem tag; o primeiro é o que vale manter (a "
        "maior taxa, depois o mais longo, depois o que tem tag). O relatório fica na pasta "
        "(com várias pastas, na que contém todas), UTF-8 com fim de linha CR LF, e também é "
        "mostrado. Um arquivo que não pode ser decodificado é citado com o motivo. Nada muda nos "
        "arquivos.",
        kTreeNote},
       "comparar-audio -r ~/Música ~/Downloads",
       TOperands::Folders,
       CmdCompararAudio},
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
        "Ficam as últimas 100 execuções, de até 30 dias. Uma execução em que nenhum arquivo mudou "
        "(todos com erro, ou deixados como estavam) não é guardada."},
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

// Characters rather than bytes: "Opções" is 6 columns though "çõ" takes four bytes.
std::size_t Columns(std::string_view text) { return Utf8Length(text); }

std::string OptionName(const TOptionSpec& option) {
  // Short name first, "-r, --recursivo", or "--mascara M" with the value placeholder after the
  // name.
  std::string name = option.shortName.empty() ? "" : std::string(option.shortName) + ", ";
  name += option.name;
  if (!option.value.empty()) {
    name += " " + std::string(option.value);
  }
  return name;
}

// "  --mascara M           help"; a long name puts its help on the next line.
std::string OptionLine(const std::string& name, std::string_view help) {
  // The name plus a two-space gap must fit before column 24, else the help starts on its own line.
  // For example "  --mascara M" is 13 columns and gets 11 spaces; "  --codificacao
  // utf8|windows-1252" is 34 and breaks.
  std::string line = "  " + name;
  if (Columns(line) + 2 > kOptionColumn) {
    // A line break then 24 spaces, so the help still starts in the option column.
    line += "\n" + std::string(kOptionColumn, ' ');
  } else {
    line += std::string(kOptionColumn - Columns(line), ' ');
  }
  return line + std::string(help) + "\n";
}

// Manual page text: roff's escapes for "\" and "-", and a line never starting with "." or "'".
std::string Roff(std::string_view text) {
  // Backslash becomes \e and each hyphen roff's minus \-, so option names copy as typed; only the
  // very start of the whole text is guarded with \&, since a leading . or ' would be read as a
  // request.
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
  // Distinct groups in first-appearance order; a linear search is enough for a handful of groups.
  std::vector<std::string_view> groups;
  for (const TCommandSpec& command : Commands()) {
    if (std::find(groups.begin(), groups.end(), command.group) == groups.end()) {
      groups.push_back(command.group);
    }
  }
  return groups;
}

// "Mostra só os erros.": a help line as a sentence.
std::string Sentence(std::string_view text) {
  std::string sentence(text);
  // Only an ASCII lowercase first byte is raised, so a text starting with an accented letter keeps
  // it; the period is always added. For example "mostra só os erros" becomes "Mostra só os
  // erros.".
  if (!sentence.empty() && sentence[0] >= 'a' && sentence[0] <= 'z') {
    sentence[0] = static_cast<char>(sentence[0] - 'a' + 'A');
  }
  return sentence + ".";
}

// A section heading of the manual page: upper case, accented letters too.
std::string Heading(std::string_view text) { return ".SH \"" + Roff(ToUpperName(text)) + "\"\n"; }

// \fB and \fI switch font and \fR returns to roman; the text is escaped first.
std::string Bold(std::string_view text) { return "\\fB" + Roff(text) + "\\fR"; }
std::string Italic(std::string_view text) { return "\\fI" + Roff(text) + "\\fR"; }

// The tag of an option's paragraph, its value on the same line: "\fB--mascara\fR \fIM\fR".
std::string OptionTag(const TOptionSpec& option) {
  // The same shape as OptionName but in roff fonts: names bold, the value placeholder italic.
  std::string tag = option.shortName.empty() ? "" : Bold(option.shortName) + ", ";
  tag += Bold(option.name);
  if (!option.value.empty()) {
    tag += " " + Italic(option.value);
  }
  return tag;
}

// A paragraph of help that several commands share: the manual page tells it once, under NOTAS.
struct TSharedNote {
  // The note's exact text; equal text is what makes two notes the same.
  std::string text;
  // Names of the commands whose notes hold this text, in table order.
  std::vector<std::string_view> commands;
};

std::vector<TSharedNote> SharedNotes() {
  // Every note of every command is keyed by its text, then notes seen in fewer than two commands
  // are removed. For example kTreeNote, in listas and most folder tools, survives naming all of
  // them; the first note of remover-tag, used nowhere else, is dropped.
  std::vector<TSharedNote> notes;
  for (const TCommandSpec& command : Commands()) {
    for (const std::string& text : command.notes) {
      auto it =
          std::find_if(notes.begin(), notes.end(), [&](const TSharedNote& n) { return n.text == text; });
      if (it == notes.end()) {
        notes.push_back({text, {command.name}});
      } else {
        it->commands.push_back(command.name);
      }
    }
  }
  notes.erase(
      std::remove_if(notes.begin(), notes.end(), [](const TSharedNote& n) { return n.commands.size() < 2; }),
      notes.end());
  return notes;
}

bool IsShared(const std::vector<TSharedNote>& shared, const std::string& text) {
  // Linear comparison by text, run for each note of each command while building the page.
  return std::any_of(shared.begin(), shared.end(), [&](const TSharedNote& n) { return n.text == text; });
}

}  // namespace

const std::vector<TCommandSpec>& Commands() {
  // Built once on the first call and kept for the program's life, so pointers from FindCommand
  // stay valid; MakeCommands must not call Commands, or this initialization would re-enter itself.
  static const std::vector<TCommandSpec> commands = MakeCommands();
  return commands;
}

const TCommandSpec* FindCommand(std::string_view name) {
  // Exact byte match against the table; the first match wins and an unknown name gives nullptr.
  for (const TCommandSpec& command : Commands()) {
    if (command.name == name) {
      return &command;
    }
  }
  return nullptr;
}

const std::vector<TOptionSpec>& CommonOptions() {
  // TakenBeforeCommand passes over any common option with a value, so both of these qualify by
  // that test.
  static const std::vector<TOptionSpec> options = {
      {"--silencioso", "-q", "", "mostra só os erros", ""},
      {"--help", "-h", "", "mostra a ajuda do comando", ""},
  };
  return options;
}

const std::vector<TProgramOption>& ProgramOptions() {
  // Each program option pairs its spec with the function that runs it.
  static const std::vector<TProgramOption> options = {
      {{"--help", "-h", "", "mostra esta ajuda", ""}, PrintGeneralHelp},
      {{"--version", "-V", "", "mostra o programa, a versão e a licença", ""}, PrintVersion},
  };
  return options;
}

bool TakenBeforeCommand(std::string_view word) {
  // A word counts only when it names a common option without a value and names no program option.
  // For example "-q" matches --silencioso and no program option, so it is taken; "--help" matches
  // a common option but also a program option, so before a command it stays the general help.
  for (const TOptionSpec& option : CommonOptions()) {
    // Common options that take a value, and options the word does not name, are passed over.
    if (!option.value.empty() || (word != option.name && word != option.shortName)) {
      continue;
    }
    // A word shared with a program option belongs to the program option.
    return std::none_of(ProgramOptions().begin(), ProgramOptions().end(), [&](const TProgramOption& p) {
      return word == p.option.name || word == p.option.shortName;
    });
  }
  return false;
}

std::string Wrapped(std::string_view text, std::size_t indent, std::size_t width) {
  // Greedy wrap on single spaces: a word starts a new line when indent, the line so far, a space
  // and the word would pass width; a longer word still gets its own line unbroken. For example
  // indent 0, width 10, "ab cd efgh ij": "ab cd efgh" is exactly 10 and stays, then "ij" would
  // make 13 and starts the next line. Empty text gives an empty string.
  std::string out;
  std::string line;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find(' ', start);
    if (end == std::string_view::npos) {
      end = text.size();
    }
    const std::string_view word = text.substr(start, end - start);
    // The !line.empty() test lets the first word of each line in whatever its length.
    if (!line.empty() && indent + Columns(line) + 1 + Columns(word) > width) {
      out += std::string(indent, ' ') + line + "\n";
      line.clear();
    }
    line += (line.empty() ? "" : " ") + std::string(word);
    // Moves past the space; two spaces in a row yield an empty word, which keeps the extra space
    // in the line.
    start = end + 1;
  }
  if (!line.empty()) {
    out += std::string(indent, ' ') + line + "\n";
  }
  return out;
}

std::string UsageLine(const TCommandSpec& command) {
  // For example "quarn-m3u-cli listas ORIGEM... DESTINO [OPÇÕES]".
  return std::string(kProgram) + " " + std::string(command.name) + " " + std::string(command.arguments) +
         " [OPÇÕES]";
}

std::string CommandHelp(const TCommandSpec& command) {
  // Sections in order: usage, summary sentence, the command's options, every common option and
  // "--", each note as its own wrapped paragraph, then the example.
  std::string text = "Uso: " + UsageLine(command) + "\n\n";
  std::string summary(command.summary);
  summary[0] =
      static_cast<char>(summary[0] >= 'a' && summary[0] <= 'z' ? summary[0] - 'a' + 'A' : summary[0]);
  text += Wrapped(summary + ".", 0);
  // The command's own options come first, then the common options, then "--", printed for each
  // command.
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
  // The example is prefixed with the program name and indented two spaces.
  text += "\nExemplo:\n  " + std::string(kProgram) + " " + std::string(command.example) + "\n";
  return text;
}

std::string GeneralHelp() {
  std::string text = "Uso: " + std::string(kProgram) + " [-q] COMANDO [ARGUMENTOS] [OPÇÕES]\n";
  text += "     " + std::string(kProgram) + " COMANDO --help\n";
  text += "     " + std::string(kProgram) + " --version\n\n";
  text += "Listas m3u, ferramentas de renomear e tags ID3 para uma pasta de MP3.\n";
  // A heading per group, then each command of that group in table order with its summary, aligned
  // by OptionLine.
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

std::string ManPage(std::string_view version, std::string_view date) {
  // Built in roff: shared notes become a pointer to NOTAS, each command's options and example sit
  // in an .RS/.RE indented block, and the finished page passes through RoffAscii so every
  // non-ASCII character becomes a \[u...] escape. The date and version only fill the .TH line.
  std::string page =
      ".\\\" Página de manual do quarn-m3u-cli, feita da tabela de comandos do programa.\n"
      ".TH QUARN-M3U-CLI 1 " +
      std::string(date) + " \"Quarn m3u " + std::string(version) +
      "\" \"Comandos do usuário\"\n"
      ".nh\n.ad l\n"
      ".SH NOME\n"
      "quarn-m3u-cli \\- listas m3u, ferramentas de renomear e tags ID3 para uma pasta de MP3\n"
      ".SH SINOPSE\n"
      ".B quarn-m3u-cli\n.RB [ \\-q ]\n.I COMANDO\n.RI [ ARGUMENTOS ]\n.RI [ OPÇÕES ]\n.br\n"
      ".B quarn-m3u-cli\n.I COMANDO\n.B \\-\\-help\n.br\n"
      ".B quarn-m3u-cli\n.BR \\-\\-help \" | \" \\-\\-version\n" +
      Heading("Descrição") +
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
  // Computed once, used both to leave shared notes out of each command and to write NOTAS at the
  // end.
  const std::vector<TSharedNote> shared = SharedNotes();
  // Sections follow Groups(), each holding its commands in table order.
  for (const std::string_view group : Groups()) {
    page += Heading(group);
    for (const TCommandSpec& command : Commands()) {
      if (command.group != group) {
        continue;
      }
      // Each command is a tagged paragraph: name in bold, arguments in italic, then its summary as
      // a sentence.
      page += ".TP\n" + Bold(command.name) + " " + Italic(command.arguments) + "\n";
      page += Roff(Sentence(command.summary)) + "\n";
      // At most one pointer to NOTAS per command, however many shared notes it has.
      bool seeNotes = false;
      for (const std::string& note : command.notes) {
        if (IsShared(shared, note)) {
          seeNotes = true;
        } else {
          // Notes used by this command alone are printed here in full as indented paragraphs.
          page += ".IP\n" + Roff(note) + "\n";
        }
      }
      if (seeNotes) {
        page += ".IP\nVeja também a seção NOTAS.\n";
      }
      page += ".RS\n";
      // A command's option help goes in unchanged, while the common and program options below are
      // turned into sentences.
      for (const TOptionSpec& option : command.options) {
        page += ".TP\n" + OptionTag(option) + "\n" + Roff(option.help) + "\n";
      }
      // The example stays one line, as it is typed.
      page += ".TP\nExemplo:\n.nf\n" + Roff(std::string(kProgram) + " " + std::string(command.example)) +
              "\n.fi\n.RE\n";
    }
  }
  page += Heading("Opções de todos os comandos");
  for (const TOptionSpec& option : CommonOptions()) {
    page += ".TP\n" + OptionTag(option) + "\n" + Roff(Sentence(option.help)) + "\n";
  }
  // The "--" entry is written by hand after the common options, as in CommandHelp.
  page += ".TP\n.B \\-\\-\nEncerra as opções: o que vem depois são nomes.\n";
  for (const TOptionSpec& option : CommonOptions()) {
    // For example --silencioso gets the line saying it also works before the command; --help does
    // not, being a program option too.
    if (TakenBeforeCommand(option.name)) {
      page += ".PP\n" + OptionTag(option) + " também vale antes do comando.\n";
    }
  }
  page += Heading("Opções do programa");
  for (const TProgramOption& option : ProgramOptions()) {
    page += ".TP\n" + OptionTag(option.option) + "\n" + Roff(Sentence(option.option.help)) + "\n";
  }
  // The exit codes are fixed text, not taken from the table.
  page += Heading("Códigos de saída") +
          ".TP\n.B 0\nTudo certo.\n"
          ".TP\n.B 1\nAlgum arquivo falhou; cada um é citado na saída de erro com o motivo.\n"
          "Uma pasta que não existe também sai com 1.\n"
          ".TP\n.B 2\nUso incorreto (comando ou opção desconhecidos, argumentos faltando); nada muda.\n";
  // NOTAS appears only when some note is shared; its tag names every command that carries the
  // note, bold and comma-separated.
  if (!shared.empty()) {
    page += Heading("Notas");
    for (const TSharedNote& note : shared) {
      std::string tag;
      for (const std::string_view name : note.commands) {
        tag += (tag.empty() ? "" : ", ") + Bold(name);
      }
      page += ".TP\n" + tag + "\n" + Roff(note.text) + "\n";
    }
  }
  page += Heading("Veja também") + ".BR quarn-m3u (1)\n";
  // The escapes added above are plain ASCII, so only accented text changes here.
  return RoffAscii(page);
}

std::string BashCompletion() {
  // The generated script finds the command as the first word not matching the skipped pattern;
  // before it only commands and words accepted before a command complete; after it the command's
  // case arm sets options and takes, a case on the previous word completes option values, and
  // takes decides the rest.
  std::string commands;
  for (const TCommandSpec& command : Commands()) {
    // All command names, space-separated, for compgen at the command position and for ajuda's
    // argument.
    commands += (commands.empty() ? "" : " ") + std::string(command.name);
  }
  std::string beforeCommand;  // what the first word may be besides a command
  for (const TProgramOption& option : ProgramOptions()) {
    // Both names of each program option may stand as the first word.
    beforeCommand += " " + std::string(option.option.name) + " " + std::string(option.option.shortName);
  }
  std::string skipped;  // the options taken before the command, as a case pattern
  std::string common;
  for (const TOptionSpec& option : CommonOptions()) {
    // Every command's option list ends with all common options' long and short names; the leading
    // space is dropped with substr(1) where it is used.
    common += " " + std::string(option.name) + " " + std::string(option.shortName);
    // Short and long names are tested separately: -q and --silencioso both go into the
    // before-command words and the pattern, -h and --help into neither, since they are program
    // options.
    for (const std::string_view word : {option.shortName, option.name}) {
      if (!word.empty() && TakenBeforeCommand(word)) {
        beforeCommand += " " + std::string(word);
        skipped += (skipped.empty() ? "" : " | ") + std::string(word);
      }
    }
  }
  // Bash case patterns need the skipped words joined with " | "; the search starts at word 1, past
  // the program name.
  std::string script =
      "# bash completion for quarn-m3u-cli, made from the program's command table.\n\n"
      "_quarn_m3u_cli() {\n"
      "  local cur prev words cword\n"
      "  # CAMPO=VALOR and --opcao=VALOR stay one word.\n"
      "  _init_completion -n = || return\n\n"
      "  local commands=\"" +
      commands +
      "\"\n"
      "  # The command is the first word that is not an option taken before it.\n"
      "  local i at=0\n"
      "  for ((i = 1; i < cword; i++)); do\n"
      "    case ${words[i]} in\n"
      "      " +
      skipped +
      ") ;;\n"
      "      *)\n"
      "        at=$i\n"
      "        break\n"
      "        ;;\n"
      "    esac\n"
      "  done\n"
      "  if ((at == 0)); then\n"
      "    mapfile -t COMPREPLY < <(compgen -W \"$commands" +
      beforeCommand +
      "\" -- \"$cur\")\n"
      "    return\n"
      "  fi\n\n"
      "  local options=\"\" takes=dirs\n"
      "  case ${words[at]} in\n";
  // One branch for each set of options and words: commands that take the same share it.
  std::vector<std::pair<std::string, std::string>> branches;  // the commands; what they take
  // A body joins the option names, the common options and the operand kind; commands with the same
  // body share one case arm. For example maiusculas, minusculas, capitalizar, substituir,
  // acrescentar, remover-acentos and apagar-numeros all have mask, recursive, follow-links and
  // simulate over folders, so they become one arm "maiusculas | minusculas | ...".
  for (const TCommandSpec& command : Commands()) {
    std::string options;
    for (const TOptionSpec& option : command.options) {
      options += std::string(option.name) + " ";
    }
    std::string takes = "dirs";
    // ajuda is picked by name to complete command names; otherwise the operand kind decides, and
    // folders are the default.
    if (command.name == "ajuda") {
      takes = "commands";
    } else if (command.operands == TOperands::Files) {
      takes = "files";
    } else if (command.operands == TOperands::FilesAndFields) {
      takes = "fields";
    }
    // The body text is the key, so two commands with the same options in a different order get
    // separate arms.
    const std::string body = "options=\"" + options + common.substr(1) + "\" takes=" + takes;
    auto it = std::find_if(branches.begin(), branches.end(), [&](const auto& b) { return b.second == body; });
    if (it == branches.end()) {
      branches.emplace_back(std::string(command.name), body);
    } else {
      it->first += " | " + std::string(command.name);
    }
  }
  // Arms come out in the table order of each arm's first command.
  for (const auto& [names, body] : branches) {
    script += "    " + names + ")\n      " + body + "\n      ;;\n";
  }
  // A first word that is no known command gets no completion.
  script +=
      "    *) return ;;\n"
      "  esac\n\n";
  // One branch for each option that takes a value, whichever commands take it; a folder's or a
  // file's value completes as one.
  std::vector<std::string_view> valued;
  // Each option name is placed once, by its first occurrence in table order, into one of four
  // sets: PASTA values complete as folders (--extrair-capa), IMAGEM as files (--capa), choices
  // through compgen (--codificacao), and any other value (--mascara, --semente, --lote) completes
  // nothing.
  std::string plain;
  std::string chosen;
  std::string folders;
  std::string files;
  for (const TCommandSpec& command : Commands()) {
    for (const TOptionSpec& option : command.options) {
      if (option.value.empty() || std::find(valued.begin(), valued.end(), option.name) != valued.end()) {
        continue;
      }
      valued.push_back(option.name);
      // The placeholder's text picks the set, so a new option with a folder value must say PASTA
      // to complete as folders.
      if (option.value == "PASTA") {
        folders += (folders.empty() ? "" : " | ") + std::string(option.name);
      } else if (option.value == "IMAGEM") {
        files += (files.empty() ? "" : " | ") + std::string(option.name);
      } else if (option.choices.empty()) {
        plain += (plain.empty() ? "" : " | ") + std::string(option.name);
      } else {
        chosen += "    " + std::string(option.name) + ") mapfile -t COMPREPLY < <(compgen -W \"" +
                  std::string(option.choices) + "\" -- \"$cur\"); return ;;\n";
      }
    }
  }
  // Checked before the command's own completion: right after an option that takes a value, only
  // that value is completed.
  script += "  case $prev in\n";
  // Empty sets are left out, so no arm with an empty pattern is written.
  if (!plain.empty()) {
    script += "    " + plain + ") return ;;\n";
  }
  if (!folders.empty()) {
    // _filedir -d offers only directories; plain _filedir offers files and directories.
    script += "    " + folders + ")\n      _filedir -d\n      return\n      ;;\n";
  }
  if (!files.empty()) {
    script += "    " + files + ")\n      _filedir\n      return\n      ;;\n";
  }
  // Each arm in chosen already ends with its own return.
  script += chosen + "  esac\n\n";
  std::string v1Fields;
  std::string v2Fields;
  // Field words end in "=" so a completed field is ready for its value; the script offers the v2
  // fields unless --v1 appears after the command, so with both --v1 and --v2 the v1 fields are
  // offered.
  for (const std::string& field : FieldNames(true)) {
    v1Fields += (v1Fields.empty() ? "" : " ") + field + "=";
  }
  for (const std::string& field : FieldNames(false)) {
    v2Fields += (v2Fields.empty() ? "" : " ") + field + "=";
  }
  // After "--", takes gets an "-only" suffix: words starting with "-" then complete as names, not
  // options, while the files*, dirs* patterns still match.
  script +=
      "  # After \"--\" every word is a name, even one that begins with \"-\".\n"
      "  for ((i = at + 1; i < cword; i++)); do\n"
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
      "    fields*)\n"
      "      # The files, and the fields of the tag the command changes.\n"
      "      local fields=\"" +
      v2Fields +
      "\"\n"
      "      for ((i = at + 1; i < cword; i++)); do\n"
      "        if [[ ${words[i]} == --v1 ]]; then\n"
      "          fields=\"" +
      v1Fields +
      "\"\n"
      "        fi\n"
      "      done\n"
      "      _filedir\n"
      "      mapfile -t -O \"${#COMPREPLY[@]}\" COMPREPLY < <(compgen -W \"$fields\" -- \"$cur\")\n"
      "      if [[ ${#COMPREPLY[@]} -eq 1 && ${COMPREPLY[0]} == *= ]]; then\n"
      "        compopt -o nospace\n"
      "      fi\n"
      "      ;;\n"
      "    commands*) mapfile -t COMPREPLY < <(compgen -W \"$commands\" -- \"$cur\") ;;\n"
      "  esac\n"
      "}\n"
      "complete -F _quarn_m3u_cli quarn-m3u-cli\n";
  return script;
}

std::vector<std::string> FieldNames(bool v1) {
  // The same v1 filter as FieldList, but the command-line names only.
  std::vector<std::string> names;
  for (const TTagFieldRow& row : TagFields) {
    if (!v1 || InV1(row.field)) {
      names.emplace_back(row.cliName);
    }
  }
  // CodigoGenero is added by name for v1, matching FieldList.
  if (v1) {
    names.emplace_back("CodigoGenero");
  }
  return names;
}

std::string RoffAscii(std::string_view utf8) {
  // Runs of ASCII are copied whole via AsciiRunEnd; each other character is decoded and written as
  // \[u followed by at least four uppercase hex digits, for example ç (U+00E7) as \[u00E7]. The
  // 16-byte buffer holds the longest form, eight digits plus four fixed characters and the
  // terminator.
  std::string out;
  std::size_t pos = 0;
  while (pos < utf8.size()) {
    const std::size_t end = AsciiRunEnd(utf8, pos);
    out.append(utf8, pos, end - pos);
    pos = end;
    if (pos == utf8.size()) {
      break;
    }
    char32_t ch = 0;
    if (NextUtf8Char(utf8, pos, ch)) {
      char escape[16];
      std::snprintf(escape, sizeof escape, "\\[u%04X]", static_cast<unsigned>(ch));
      out += escape;
    } else {
      out += '?';  // a byte that is no UTF-8: the table's texts have none
    }
  }
  return out;
}
