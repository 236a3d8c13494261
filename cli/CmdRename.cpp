// The renaming tools over a folder's list: maiusculas, minusculas, capitalizar, substituir,
// acrescentar, remover-acentos, gerar-numeros, apagar-numeros, mover.

#include <functional>
#include <ostream>

#include "cli/CliCommon.h"
#include "cli/Commands.h"
#include "codec/Windows1252.h"
#include "core/NameTransforms.h"
#include "core/NumberPrefixes.h"
#include "core/PerformerFolders.h"
#include "core/RenameRun.h"
#include "fsys/Paths.h"
#include "text/NameText.h"

namespace {

using TPlanner = std::function<TRenamePlan(const TToolInput&)>;

struct TCommandShape {
  const char* usage;          // "substituir PASTA ANTIGA NOVA"
  std::size_t words = 0;      // positional words after PASTA
  bool hasSeparator = false;  // mover: --separador
};

void ReportSkipped(TCliIo& io, const std::vector<TPlannedRename>& items) {
  for (const auto& item : items) {
    if (!item.skipReason.empty()) {
      io.err << DecodeName(item.entry) << ": ignorado (" << item.skipReason << ")\n";
    }
  }
}

// Parses, plans over the folder's list, then shows the plan (--simular) or applies it.
int RunRenameCommand(const TArgs& args, TCliIo& io, const TCommandShape& shape,
                     const std::function<TPlanner(const TParsedArgs&, std::string& error)>& makePlanner) {
  std::set<std::string> values{"--mascara"};
  if (shape.hasSeparator) {
    values.insert("--separador");
  }
  const TParsedArgs parsed = ParseArgs(args, {"--simular"}, values);
  if (!parsed.error.empty()) {
    return UsageError(io, parsed.error);
  }
  if (parsed.positional.size() != shape.words + 1) {
    return UsageError(io, std::string("uso: ") + shape.usage);
  }
  std::string error;
  const TPlanner planner = makePlanner(parsed, error);
  if (!error.empty()) {
    return UsageError(io, error);
  }
  const std::string folder = FullFolder(parsed.positional[0]);
  if (!IsFolder(folder)) {
    io.err << "quarn-m3u-cli: a pasta não existe: " << DecodeName(folder) << "\n";
    return kExitFailures;
  }
  if (!PrepareFolder(io, folder)) {
    return kExitFailures;
  }
  const TToolInput input = MakeToolInput(folder, ToolMask(parsed.Value("--mascara", "*.mp3")));
  const TRenamePlan plan = planner(input);
  ReportSkipped(io, plan.items);
  if (parsed.Has("--simular")) {
    for (const auto& line : DescribePlan(plan)) {
      io.out << line << "\n";
    }
    return kExitOk;
  }
  const TRunReport report = ApplyRenamePlan(plan, CliProgress(io, static_cast<int>(plan.items.size())));
  return ReportFailures(io, report);
}

const char* const kRefusedWord = "a palavra não pode conter \\ / : * ? \" > < |.";

int RunTransform(const TArgs& args, TCliIo& io, const TCommandShape& shape, TNameTransform transform) {
  return RunRenameCommand(
      args, io, shape, [transform](const TParsedArgs& parsed, std::string& error) -> TPlanner {
        TTransformOptions options;
        options.transform = transform;
        if (transform == TNameTransform::Replace) {
          options.oldWord = parsed.positional[1];
          options.newWord = parsed.positional[2];
        } else if (transform == TNameTransform::Prepend) {
          options.newWord = parsed.positional[1];
        }
        if (!AreWordsAccepted(options)) {
          error = kRefusedWord;
        }
        return [options](const TToolInput& input) { return PlanNameTransform(input, options); };
      });
}

}  // namespace

int CmdMaiusculas(const TArgs& args, TCliIo& io) {
  return RunTransform(args, io, {"maiusculas PASTA"}, TNameTransform::Upper);
}

int CmdMinusculas(const TArgs& args, TCliIo& io) {
  return RunTransform(args, io, {"minusculas PASTA"}, TNameTransform::Lower);
}

int CmdCapitalizar(const TArgs& args, TCliIo& io) {
  return RunTransform(args, io, {"capitalizar PASTA"}, TNameTransform::Capitalize);
}

int CmdSubstituir(const TArgs& args, TCliIo& io) {
  return RunTransform(args, io, {"substituir PASTA ANTIGA NOVA", 2}, TNameTransform::Replace);
}

int CmdAcrescentar(const TArgs& args, TCliIo& io) {
  return RunTransform(args, io, {"acrescentar PASTA PALAVRA", 1}, TNameTransform::Prepend);
}

int CmdRemoverAcentos(const TArgs& args, TCliIo& io) {
  return RunTransform(args, io, {"remover-acentos PASTA"}, TNameTransform::RemoveAccents);
}

int CmdGerarNumeros(const TArgs& args, TCliIo& io) {
  return RunRenameCommand(
      args, io, {"gerar-numeros PASTA"}, [](const TParsedArgs&, std::string&) -> TPlanner {
        return [](const TToolInput& input) {
          const int count = static_cast<int>(input.entries.size());
          return PlanAddPrefixes(input, DrawPrefixNumbers(count, PrefixSeedNow(), TProgress()));
        };
      });
}

int CmdApagarNumeros(const TArgs& args, TCliIo& io) {
  return RunRenameCommand(args, io, {"apagar-numeros PASTA"},
                          [](const TParsedArgs&, std::string&) -> TPlanner {
                            return [](const TToolInput& input) { return PlanRemovePrefixes(input); };
                          });
}

int CmdMover(const TArgs& args, TCliIo& io) {
  return RunRenameCommand(args, io, {"mover PASTA [--separador C]", 0, true},
                          [](const TParsedArgs& parsed, std::string& error) -> TPlanner {
                            // The separator box: at most one character, letters in upper case.
                            const std::string value = DecodeName(parsed.Value("--separador", "-"));
                            if (Utf8Length(value) > 1) {
                              error = "o separador tem no máximo um caractere.";
                            }
                            const std::string separator = ToUpperName(value);
                            return [separator](const TToolInput& input) {
                              return PlanPerformerFolders(input, separator);
                            };
                          });
}
