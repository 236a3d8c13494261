#include "cli/CliCommon.h"

#include <dirent.h>

#include <cerrno>
#include <ostream>

#include "core/FileList.h"
#include "fsys/IoError.h"
#include "fsys/Paths.h"
#include "fsys/InterruptedRename.h"
#include "text/Blank.h"
#include "text/NameText.h"

TParsedArgs ParseArgs(const std::vector<std::string>& args, const std::set<std::string>& knownFlags,
                      const std::set<std::string>& knownValues) {
  TParsedArgs parsed;
  bool optionsEnded = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& word = args[i];
    if (optionsEnded || word.size() < 2 || word.compare(0, 2, "--") != 0) {
      parsed.positional.push_back(word);
      continue;
    }
    if (word == "--") {
      optionsEnded = true;
      continue;
    }
    const auto eq = word.find('=');
    const std::string name = word.substr(0, eq);
    if (knownValues.count(name) != 0) {
      if (eq != std::string::npos) {
        parsed.values[name] = word.substr(eq + 1);
      } else if (i + 1 < args.size()) {
        parsed.values[name] = args[++i];
      } else {
        parsed.error = "falta o valor de " + name + ".";
        return parsed;
      }
    } else if (eq == std::string::npos && knownFlags.count(word) != 0) {
      parsed.flags.insert(word);
    } else {
      parsed.error = "opção desconhecida: " + word;
      return parsed;
    }
  }
  return parsed;
}

int UsageError(TCliIo& io, const std::string& message) {
  io.err << "quarn-m3u-cli: " << message << "\n"
         << "Use \"quarn-m3u-cli --help\" para ver os comandos.\n";
  return kExitUsage;
}

std::string ToolMask(const std::string& mask) { return IsBlankText(mask) ? "*.mp3" : mask; }

bool PrepareFolder(TCliIo& io, const std::string& folder) {
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) {
    io.err << "quarn-m3u-cli: " << DecodeName(folder) << ": " << ErrorBoxText(IoErrorCode(errno)) << "\n";
    return false;
  }
  closedir(dir);
  for (const auto& leftover : RecoverInterruptedRenames(folder)) {
    if (leftover.restored) {
      io.err << "recuperado: " << DecodeName(leftover.name) << "\n";
      continue;
    }
    io.err << "não recuperado: " << DecodeName(leftover.leftover) << " (";
    if (leftover.name.empty()) {
      io.err << "nome original desconhecido";
    } else if (leftover.error == EEXIST) {
      io.err << DecodeName(leftover.name) << " já existe";
    } else {
      io.err << DecodeName(leftover.name) << ": " << ErrorBoxText(IoErrorCode(leftover.error));
    }
    io.err << ")\n";
  }
  return true;
}

TToolInput MakeToolInput(const std::string& folder, const std::string& mask) {
  TToolInput input;
  input.folder = FullFolder(folder);
  input.entries = ListFolder(input.folder, mask);
  return input;
}

TProgress CliProgress(TCliIo& io, int total) {
  if (!io.terminal || total < 200) {
    return [](int) {};
  }
  return [&io, total](int remaining) {
    if (remaining % 100 == 0 || remaining < 2) {
      io.err << "\r" << (total - remaining + 1) << "/" << total << (remaining < 2 ? "\n" : "") << std::flush;
    }
  };
}

int ReportFailures(TCliIo& io, const TRunReport& report) {
  for (const auto& file : report.files) {
    if (file.kind == TFileOutcome::TKind::Failed) {
      io.err << DecodeName(file.entry) << ": " << file.reason << "\n";
    }
  }
  return report.Failures() > 0 ? kExitFailures : kExitOk;
}
