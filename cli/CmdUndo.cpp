// SPDX-License-Identifier: GPL-3.0-or-later
// The history of the batches that changed files: desfazer, refazer, historico.

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <ostream>

#include "cli/CliCommon.h"
#include "cli/Commands.h"
#include "core/Undo.h"
#include "fsys/Paths.h"

namespace {

// Turns the stored seconds into local time as year-month-day hours:minutes:seconds; localtime_r
// fills the local struct, and the 19 characters plus terminator fit the 32-byte buffer.
std::string LocalTime(std::int64_t when) {
  const auto seconds = static_cast<std::time_t>(when);
  std::tm local{};
  localtime_r(&seconds, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

std::vector<std::string> ShownNames(const std::vector<std::string>& names) {
  std::vector<std::string> shown;
  shown.reserve(names.size());
  for (const std::string& name : names) {
    shown.push_back(Shown(name));
  }
  return shown;
}

// The journal whose entries the undo or redo takes back: the batch, or the undo of it.
const TJournal& Source(const TUndoTarget& target, bool redo) { return redo ? target.undo : target.journal; }

// "desfazendo «Remover Acentos» de 2026-12-16 11:30:00 em 2 arquivos de PASTA", then each file:
// a change on standard output, a file left or passed over on standard error.
void ReportSteps(TReporter& reporter, const TUndoResult& result, const std::string& folder) {
  // The header names the batch's own action and time even on redo, since target.journal is the
  // batch itself; only the file count comes from Source, so a redo counts the undo journal's
  // entries.
  const TJournal& batch = result.target.journal;
  reporter.Line(std::string(result.redo ? "refazendo «" : "desfazendo «") + batch.action + "» de " +
                LocalTime(batch.when) + " em " +
                FilesCount(Source(result.target, result.redo).entries.size()) + " de " + Shown(folder));
  for (const TFileOutcome& file : result.report.files) {
    if (file.kind == TFileOutcome::TKind::Changed) {
      // An empty target means the file kept its name and only its tags went back; otherwise the
      // line shows entry -> target.
      reporter.Changed(file.target.empty() ? Shown(file.entry) + ": tags restauradas"
                                           : Shown(file.entry) + " -> " + Shown(file.target));
    } else if (file.kind == TFileOutcome::TKind::Failed) {
      reporter.Failed(file.entry, file.reason);
    } else if (file.kind == TFileOutcome::TKind::Skipped) {
      reporter.Skipped(file.entry, file.reason);
    }
  }
}

// A run that left every file alone leaves the batch as it was.
void ReportUntaken(TReporter& reporter, const TUndoResult& result) {
  // Took() false: the journal stays as it was, in effect for an undo or undone for a redo, so the
  // same command can run again.
  if (!result.Took()) {
    reporter.Warning(std::string("nenhum arquivo voltou: a execução «") + result.target.journal.action +
                     "» continua " +
                     (result.redo ? "desfeita e pode ser refeita" : "valendo e pode ser desfeita") +
                     " de novo depois de resolvidos os conflitos");
  }
}

// desfazer and refazer without --lote: one step of the folder's stack.
int StepStack(const TParsedArgs& args, TCliIo& io, bool redo) {
  if (args.positional.size() != 1) {
    return WrongWords(io, args);
  }
  TRecoveryReport recovered;
  // CheckFolder also finishes interrupted undos and redos and fills recovered with their results;
  // a failed check exits before any reporter exists.
  if (!CheckFolder(io, args.positional[0], true, &recovered)) {
    return kExitFailures;
  }
  const bool simulate = args.Has("--simular");
  const std::string folder = FullFolder(args.positional[0]);
  TReporter reporter(io, args);
  reporter.SetPlan(simulate);
  // The same command killed on this folder: finishing what it began is this run's step. Files
  // that any other run finished left alone are failures of this run too.
  const TUndoResult* own = nullptr;
  // The first recovered result with this direction and this folder is this run's own; each other
  // one adds only its leftAlone count to this run's totals. For example refazer on PASTA after a
  // finished redo of PASTA and a finished undo of another folder: the redo is own, the undo
  // contributes its left-alone files.
  for (const TUndoResult& finished : recovered.undos) {
    if (own == nullptr && finished.redo == redo && finished.target.journal.folder == folder) {
      own = &finished;
    } else {
      reporter.Count(0, 0, finished.leftAlone);
    }
  }
  // Finishing the interrupted step stands in for a new one: no batch is looked up or taken back.
  if (own != nullptr) {
    reporter.Count(own->restored, own->skipped, own->leftAlone);
    return reporter.Finish();
  }
  // Looked up first so an empty stack or a refused history is reported without starting the step;
  // refused history goes through Finish, while an empty stack exits with kExitOk.
  const TUndoTarget next = redo ? RedoTarget(folder) : LastBatch(folder);
  if (!next.found) {
    if (!next.error.empty()) {
      reporter.Error("histórico recusado, nada foi alterado: " + Shown(next.error));
      return reporter.Finish();
    }
    reporter.Line(std::string(redo ? "nada a refazer em " : "nada a desfazer em ") + Shown(folder) + ".");
    return kExitOk;
  }
  // In the order the files are taken back: the journal's reverse.
  std::vector<std::string> names = NamesAfter(Source(next, redo));
  // A journal that renamed a, b, c in that order shows progress c, b, a.
  std::reverse(names.begin(), names.end());
  const TProgress progress = reporter.Progress(names);
  const TUndoResult result =
      redo ? RedoLastBatch(folder, simulate, progress) : UndoLastBatch(folder, simulate, progress);
  if (reporter.GivenUp(result.report)) {
    return kExitFailures;
  }
  // The call reads the stack again; a target gone by then is an error here, not the plain line of
  // the earlier lookup.
  if (!result.target.found) {
    reporter.Error(result.target.error.empty()
                       ? std::string(redo ? "nada a refazer em " : "nada a desfazer em ") + Shown(folder)
                       : "histórico recusado, nada foi alterado: " + Shown(result.target.error));
    return reporter.Finish();
  }
  // A resumed result is an interrupted step the call finished instead of a new one; only its
  // counts are reported, no per-file lines.
  if (result.resumed) {
    reporter.Count(result.restored, result.skipped, result.leftAlone);
    return reporter.Finish();
  }
  ReportSteps(reporter, result, folder);
  ReportUntaken(reporter, result);
  return reporter.Finish();
}

// desfazer --lote N: batch N and every newer one still in effect, newest first; a batch with a
// file that cannot go back stops the run there, before anything changed when that can be known.
int UndoFrom(const TParsedArgs& args, TCliIo& io, int number) {
  TRecoveryReport recovered;
  if (!CheckFolder(io, args.positional[0], true, &recovered)) {
    return kExitFailures;
  }
  const bool simulate = args.Has("--simular");
  const std::string folder = FullFolder(args.positional[0]);
  TReporter reporter(io, args);
  reporter.SetPlan(simulate);
  // Unlike StepStack, no recovered result is this run's own: files left alone by every finished
  // undo count here.
  reporter.Count(0, 0, LeftByFinishedUndos(recovered));
  const TUndoFromResult result = UndoBatchesFrom(folder, number, simulate, {});
  if (!result.found) {
    reporter.Error("não há execução " + std::to_string(number) + " no histórico de " + Shown(folder) +
                   " (historico PASTA numera as execuções)");
    return reporter.Finish();
  }
  if (!result.error.empty()) {
    reporter.Error("histórico recusado, nada foi alterado: " + Shown(result.error));
    return reporter.Finish();
  }
  for (const TUndoResult& batch : result.batches) {
    if (reporter.GivenUp(batch.report)) {
      return kExitFailures;
    }
    ReportSteps(reporter, batch, folder);
  }
  // A refused batch reports each failed or skipped file as a failure, and the warning's ending
  // depends on whether newer batches went back. For example --lote 2 with batches 2 to 4 in
  // effect, batch 3 refused after 4 was undone: batches holds 4's result and the warning says the
  // newer ones were undone.
  if (result.refusedNumber > 0) {
    std::vector<std::string> conflicts;
    for (const TFileOutcome& file : result.refused.report.files) {
      if (file.kind == TFileOutcome::TKind::Failed || file.kind == TFileOutcome::TKind::Skipped) {
        reporter.Failed(file.entry, file.reason);
        conflicts.push_back(Shown(file.entry));
      }
    }
    const TJournal& refused = result.refused.target.journal;
    reporter.Warning(
        "a execução " + std::to_string(result.refusedNumber) + " «" + refused.action + "» de " +
        LocalTime(refused.when) + " não pode ser desfeita: " + FilesCount(conflicts.size()) +
        (conflicts.size() == 1 ? " não pode voltar (" : " não podem voltar (") + NamesList(conflicts) + ")" +
        (result.batches.empty() ? "; nada foi alterado"
                                : "; as execuções mais novas foram desfeitas, ela e as mais antigas não"));
  } else if (result.batches.empty()) {
    reporter.Line("nada a desfazer em " + Shown(folder) + " da execução " + std::to_string(number) +
                  " em diante.");
  }
  return reporter.Finish();
}

}  // namespace

int CmdDesfazer(const TParsedArgs& args, TCliIo& io) {
  // Checked here too because UndoFrom indexes positional[0] without checking.
  if (args.positional.size() != 1) {
    return WrongWords(io, args);
  }
  const auto lote = args.values.find("--lote");
  if (lote == args.values.end()) {
    return StepStack(args, io, false);
  }
  int number = 0;
  int length = 0;
  // %9d reads at most nine digits, so the value fits an int, and %n records how many characters
  // were consumed; that count must equal the whole text. For example "12" gives 12 and length 2
  // and passes, "3x" stops at length 1 and fails, and "0" fails number < 1.
  if (std::sscanf(lote->second.c_str(), "%9d%n", &number, &length) != 1 ||
      static_cast<std::size_t>(length) != lote->second.size() || number < 1) {
    return UsageError(
        io, "--lote pede o número de uma execução (historico PASTA as numera): " + Shown(lote->second),
        args.command);
  }
  return UndoFrom(args, io, number);
}

int CmdRefazer(const TParsedArgs& args, TCliIo& io) { return StepStack(args, io, true); }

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
    // A refused journal prints a question mark in place of the number, with its path, and no state
    // or file names.
    if (!batch.error.empty()) {
      io.out << "  ?  histórico recusado (" << Shown(batch.error) << "): " << Shown(batch.path) << "\n";
      continue;
    }
    // An interrupted batch is marked first; redoable wins over undone, so an undone batch that can
    // be redone shows only the longer mark.
    std::string state = !batch.finished ? "  interrompida" : "";
    if (batch.redoable) {
      state += "  desfeita (pode ser refeita)";
    } else if (batch.undone) {
      state += "  desfeita";
    }
    char number[16];
    // %3d right-aligns in three columns: 7 prints as two spaces then 7, while 1000 widens the
    // field.
    std::snprintf(number, sizeof number, "%3d", batch.number);
    io.out << number << "  " << LocalTime(batch.when) << "  «" << batch.action << "»  "
           << FilesCount(batch.files) << "  " << Shown(batch.folder) << state << "\n";
    if (batch.files > 0) {
      io.out << "     " << NamesList(ShownNames(batch.names), batch.files) << "\n";
    }
  }
  return kExitOk;
}
