// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/StartArgs.h"

#include <filesystem>
#include <system_error>

namespace {

namespace fs = std::filesystem;

// Builds an Error result; the callers pass 1 for a missing path and 2 for wrong usage.
TStartArgs Failure(std::string reason, int code) {
  TStartArgs start;
  start.action = TStartArgs::TAction::Error;
  start.error = std::move(reason);
  start.code = code;
  return start;
}

// The folder a word names: itself when it is a folder, else the folder of the file it names.
TStartArgs FolderOf(const std::string& word) {
  std::error_code ec;
  // lexically_normal drops "." and ".." by text alone, so symbolic links are not resolved here.
  const fs::path path = fs::absolute(word, ec).lexically_normal();
  const fs::file_status status = fs::status(path, ec);
  if (ec || !fs::exists(status)) {
    return Failure("a pasta não existe: " + word, 1);
  }
  TStartArgs start;
  start.folder = (fs::is_directory(status) ? path : path.parent_path()).string();
  // Trailing slashes are trimmed, so "/music/" gives "/music", but a lone "/" stays as the root.
  while (start.folder.size() > 1 && start.folder.back() == '/') {
    start.folder.pop_back();
  }
  return start;
}

}  // namespace

TStartArgs ParseStartArgs(const std::vector<std::string>& args) {
  std::vector<std::string> words;
  std::string unknown;
  bool optionsEnded = false;
  for (const std::string& word : args) {
    // A lone "-", any word not starting with '-', and every word after "--" count as names, so "--
    // -h" opens a folder called "-h".
    if (optionsEnded || word.size() < 2 || word.front() != '-') {
      words.push_back(word);
    } else if (word == "--") {
      optionsEnded = true;
    } else if (word == "--help" || word == "-h") {
      TStartArgs start;
      start.action = TStartArgs::TAction::Help;
      return start;
    } else if (word == "--version" || word == "-V") {
      TStartArgs start;
      start.action = TStartArgs::TAction::Version;
      return start;
    } else if (unknown.empty()) {
      unknown = word;
    }
  }
  if (!unknown.empty()) {
    return Failure("opção desconhecida: " + unknown, 2);
  }
  // With two or more names, the message names the second one.
  if (words.size() > 1) {
    return Failure("só uma pasta ou um arquivo: " + words[1], 2);
  }
  // With no name, the result is the default Open with an empty folder.
  return words.empty() ? TStartArgs{} : FolderOf(words.front());
}

std::string StartHelpText() {
  return "Uso: quarn-m3u [PASTA | ARQUIVO]\n"
         "     quarn-m3u --help | --version\n"
         "\n"
         "Abre a janela principal (\"m3u\") com PASTA listada, como se escolhida com \"Path\";\n"
         "um ARQUIVO abre a pasta em que está. Sem argumento, lista a pasta em que foi iniciado.\n"
         "\n"
         "Opções:\n"
         "  -h, --help              mostra esta ajuda\n"
         "  -V, --version           mostra o programa e a versão\n"
         "  --                      encerra as opções: o que vem depois é o nome\n"
         "\n"
         "As mesmas ações em scripts: quarn-m3u-cli --help.\n";
}
