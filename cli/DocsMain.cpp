// Writes the manual page or the bash completion of quarn-m3u-cli from its command table, so that
// both always follow the program: quarn-m3u-cli-docs man|completion FILE.

#include <fstream>
#include <iostream>
#include <string>

#include "cli/CommandTable.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "uso: quarn-m3u-cli-docs man|completion ARQUIVO\n";
    return 2;
  }
  const std::string kind = argv[1];
  if (kind != "man" && kind != "completion") {
    std::cerr << "quarn-m3u-cli-docs: tipo desconhecido: " << kind << "\n";
    return 2;
  }
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  out << (kind == "man" ? ManPage() : BashCompletion());
  out.close();
  if (!out) {
    std::cerr << "quarn-m3u-cli-docs: não foi possível gravar " << argv[2] << "\n";
    return 1;
  }
  return 0;
}
