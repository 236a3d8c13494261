// The history of the batches that changed files: desfazer, historico.

#include <ctime>
#include <ostream>

#include "cli/CliCommon.h"
#include "cli/Commands.h"
#include "core/Undo.h"
#include "fsys/Paths.h"

namespace {

std::string LocalTime(std::int64_t when) {
  const auto seconds = static_cast<std::time_t>(when);
  std::tm local{};
  localtime_r(&seconds, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

std::string Files(std::size_t n) { return std::to_string(n) + (n == 1 ? " arquivo" : " arquivos"); }

}  // namespace

int CmdDesfazer(const TParsedArgs& args, TCliIo& io) {
  if (args.positional.size() != 1) {
    return WrongWords(io, args);
  }
  if (!CheckFolder(io, args.positional[0])) {
    return kExitFailures;
  }
  const bool simulate = args.Has("--simular");
  const std::string folder = FullFolder(args.positional[0]);
  TReporter reporter(io, args);
  reporter.SetPlan(simulate);
  const TUndoTarget last = LastBatch(folder);
  if (!last.found) {
    if (!last.error.empty()) {
      reporter.Error("histórico recusado, nada foi alterado: " + Shown(last.error));
      return reporter.Finish();
    }
    reporter.Line("nada a desfazer em " + Shown(folder) + ".");
    return kExitOk;
  }
  std::vector<std::string> names;
  for (const TJournalEntry& entry : last.journal.entries) {
    names.push_back(entry.name);
  }
  const TUndoResult result = UndoLastBatch(folder, simulate, reporter.Progress(names));
  if (reporter.GivenUp(result.report)) {
    return kExitFailures;
  }
  if (!result.target.found) {
    reporter.Error(result.target.error.empty()
                       ? "nada a desfazer em " + Shown(folder)
                       : "histórico recusado, nada foi alterado: " + Shown(result.target.error));
    return reporter.Finish();
  }
  reporter.Line("desfazendo «" + result.target.journal.action + "» de " +
                LocalTime(result.target.journal.when) + " em " + Files(result.target.journal.entries.size()) +
                " de " + Shown(folder));
  for (const TFileOutcome& file : result.report.files) {
    if (file.kind == TFileOutcome::TKind::Changed) {
      reporter.Changed(file.target.empty() ? Shown(file.entry) + ": tags restauradas"
                                           : Shown(file.entry) + " -> " + Shown(file.target));
    } else if (file.kind == TFileOutcome::TKind::Failed) {
      reporter.Failed(file.entry, file.reason);
    } else if (file.kind == TFileOutcome::TKind::Skipped) {
      reporter.Skipped(file.entry, file.reason);
    }
  }
  return reporter.Finish();
}

int CmdHistorico(const TParsedArgs& args, TCliIo& io) {
  if (args.positional.size() > 1) {
    return WrongWords(io, args);
  }
  const std::vector<TBatchSummary> batches =
      ListBatches(args.positional.empty() ? std::string() : FullFolder(args.positional[0]));
  if (!JournalEnabled()) {
    io.err << "quarn-m3u-cli: o histórico está desligado (QUARN_M3U_SEM_HISTORICO).\n";
  }
  if (batches.empty()) {
    io.out << "nenhuma execução no histórico.\n";
    return kExitOk;
  }
  for (const TBatchSummary& batch : batches) {
    if (!batch.error.empty()) {
      io.out << "?                    histórico recusado (" << Shown(batch.error)
             << "): " << Shown(batch.path) << "\n";
      continue;
    }
    std::string state = !batch.finished ? "  interrompida" : "";
    if (batch.undone) {
      state += "  desfeita";
    }
    io.out << LocalTime(batch.when) << "  «" << batch.action << "»  " << Files(batch.files) << "  "
           << Shown(batch.folder) << state << "\n";
  }
  return kExitOk;
}
