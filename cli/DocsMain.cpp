// SPDX-License-Identifier: GPL-3.0-or-later
// Writes the manual page or the bash completion of quarn-m3u-cli from its command table, so that
// both always follow the program, and makes a hand-written UTF-8 manual page ASCII as groff reads
// it everywhere:
//   quarn-m3u-cli-docs man FILE DATE | completion FILE | ascii PAGE FILE

#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "cli/CommandTable.h"

namespace {

int Usage() {
  std::cerr << "uso: quarn-m3u-cli-docs man ARQUIVO DATA | completion ARQUIVO | ascii PÁGINA ARQUIVO\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    return Usage();
  }
  const std::string kind = argv[1];
  std::string text;
  if (kind == "man" && argc == 4) {
    text = ManPage(QUARN_VERSION, argv[3]);
  } else if (kind == "completion" && argc == 3) {
    text = BashCompletion();
  } else if (kind == "ascii" && argc == 4) {
    std::ifstream in(argv[2], std::ios::binary);
    std::ostringstream page;
    page << in.rdbuf();
    if (!in) {
      std::cerr << "quarn-m3u-cli-docs: não foi possível ler " << argv[2] << "\n";
      return 1;
    }
    text = RoffAscii(page.str());
  } else {
    return Usage();
  }
  const char* target = argv[kind == "ascii" ? 3 : 2];
  std::ofstream out(target, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  if (!out) {
    std::cerr << "quarn-m3u-cli-docs: não foi possível gravar " << target << "\n";
    return 1;
  }
  return 0;
}
