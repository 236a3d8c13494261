// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The history of the batches that change files: one journal per batch, written before its first
// change, so that the batch can be taken back (Undo.h) even after a crash. Journals live in the
// state folder ($XDG_STATE_HOME/quarn-m3u/historico, else ~/.local/state/quarn-m3u/historico),
// never in a music folder; QUARN_M3U_SEM_HISTORICO=1 turns them off.
//
// A journal is a text file of lines "WORD FIELD...", fields separated by one space, each field
// with its bytes outside "!".."~" and "%" written as "%XX", so names keep their exact bytes:
//   quarn-m3u-historico 5            format version (a newer one is refused; 1 to 4 are still read)
//   id 20261216T113000.123-4242      the batch, sortable by time
//   quando 1765884600                seconds since 1970, UTC
//   acao Remover%20Acentos           the action, as the window names it
//   pasta /home/ana/M%C3%BAsica      the list's folder
//   desfaz ID                        (an undo) the batch it takes back
//   refaz ID DESFAZER                (a redo) the batch it does again, and the undo of it that
//                                    it takes back; neither an undo nor a redo is ever taken
//                                    back by desfazer: the folder's other batches are its stack
//   marca-feitos                     the batch says which of its entries it did ("feito N")
//   pasta-nova NOME                  a folder the batch makes (removed by an undo when empty)
//   pasta-removida NOME              a folder the batch removes (made again by an undo)
//                                    (format 5: every NOME may be a path below the batch's
//                                    folder, "Sub/Álbum/a.mp3", for a batch over a tree)
//                                    (folder lines may also come after the entries)
//   renomear DISPOSITIVO INODE VELHO NOVO   a file renamed or moved ("sub/nome")
//   renomear DISPOSITIVO INODE VELHO NOVO ANTES DEPOIS   a symbolic link, known by its text too
//                                    (an undo may make it anew): ANTES, and DEPOIS, the text of
//                                    the link that takes its place, another one when a move makes
//                                    a relative link anew one folder down
//   tag NOME                         a file whose tags the batch writes, then its versions:
//   v1 ANTES DEPOIS                  the 128-byte ID3v1 block in hex, or "-" for none; DEPOIS
//                                    "=" when the write leaves the block as it was
//   v2 antes|depois - | + =CAMPO...  no ID3v2 tag, or one with the twelve fields' texts
//   v2 depois =                      the write leaves the fields as they were
//   v2 imagem IMAGEM DONOS OUTROS    (format 3) IMAGEM: the bytes the write replaces at the
//                                    file's start (its ID3v2 tag up to its proven end; none for
//                                    no tag) as KeepTagImage keeps them (id3/TagImage.h), escaped;
//                                    DONOS, OUTROS: what the write leaves, as checksums (16 hex
//                                    digits, id3/OwnedFrames.h) of the fields' own frames with the
//                                    tag's version and of the other frames, as the new tag holds
//                                    them
//   v2 quadros CHAVE...              (format 4) the write is an edit: the fields' own frames of
//                                    the line above are the frames these keys name (the ones it
//                                    wrote or removed; id3/FrameEdit.h TFrameKey, escaped)
//   fim N HASH                       N entries; HASH of every byte before this line: FNV-1a 64
//                                    over 8-byte little-endian words w, h = (h ^ w) * prime,
//                                    h ^= h >> 32, then over the last 0-7 bytes one by one
//                                    (format 1: FNV-1a 64 byte by byte, and no "=" forms)
// and after it, appended as the batch goes on (a line cut short by a crash is left out):
//   concluido                        the batch ran to its end
//   desfeito-por ID                  the undo that took the batch back
//   refeito-por ID                   the redo that did it again (the newest of these two holds)
//   feito N                          its entry N (from 0) is done: an undo's or a redo's, taken
//                                    back (an undo or redo without "concluido" is finished by
//                                    the next command: FinishInterruptedUndos); a batch's that
//                                    says "marca-feitos", renamed, written with "concluido" (an
//                                    entry without it was not: its new name was taken)

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "id3/TagFields.h"

inline constexpr int kJournalVersion = 5;
// Kept: the newest batches up to this count, and none older than this many days.
inline constexpr std::size_t kJournalKeepCount = 100;
inline constexpr int kJournalKeepDays = 30;

// The ID3v2 fields a batch writes, as TID3v2::FieldText gives them: kTagFieldCount texts in the
// order of TTagField when the tag is present, none when not (a journal holds thousands).
struct TV2State {
  bool present = false;
  std::vector<std::string> fields;

  bool operator==(const TV2State& other) const = default;
};

struct TJournalEntry {
  std::string name;     // the name before the batch, in the journal's folder
  std::string newName;  // a rename: the name after it ("sub/name" for a move); empty for tags
  std::uint64_t device = 0;
  std::uint64_t inode = 0;  // a rename: the file (a rename keeps it)
  std::string linkBefore;   // a rename of a symbolic link: its text, and the text of the link
  std::string linkAfter;    // under the new name (another when the move makes it anew); empty else
  bool v1 = false;          // the batch writes the ID3v1 block
  std::string v1Before;     // 128 bytes, or empty for none
  std::string v1After;
  bool v2 = false;  // the batch writes the ID3v2 fields
  TV2State v2Before;
  TV2State v2After;
  // The bytes the ID3v2 write replaces (KeepTagImage), and the checksums of what it leaves
  // (OwnedFramesSum, OtherFramesSum): an undo puts those bytes back exactly. Empty in journals of
  // format 2 and before, whose undo writes the fields' texts back.
  std::string v2Image;
  std::uint64_t v2OwnedSum = 0;
  std::uint64_t v2OthersSum = 0;
  // An edit's own frames, which the owned checksum covers instead of the twelve fields' (each a
  // TFrameKey::Serialized); empty for a write of the twelve fields.
  std::vector<std::string> v2Frames;

  bool IsRename() const { return !newName.empty(); }
  bool IsLink() const { return !linkBefore.empty(); }
  // A link that cannot move with its text (a relative one one folder down) is made anew.
  bool IsLinkMadeAnew() const { return linkBefore != linkAfter; }
  // Empties the entry for the next file, keeping the room its texts took.
  void Clear();
};

struct TJournal {
  std::string id;
  std::int64_t when = 0;
  std::string action;
  std::string folder;
  std::string undoes;      // an undo: the batch it takes back
  std::string redoes;      // a redo: the batch it does again,
  std::string redoesUndo;  // and the undo of that batch it takes back
  // The newest status: the undo that took the batch back (empty while the batch is in effect),
  // the last redo that did it again.
  std::string undoneBy;
  std::string redoneBy;
  bool finished = false;
  bool marksDone = false;         // a batch that says which entries it did ("marca-feitos")
  std::vector<std::size_t> done;  // the entries done so far
  std::size_t count = 0;          // the entries, as "fim" counts them
  std::vector<std::string> madeFolders;
  std::vector<std::string> removedFolders;
  std::vector<TJournalEntry> entries;
};

// A batch of a tool: neither an undo nor a redo. A folder's batches are the stack desfazer takes
// back, newest first.
bool IsNormalBatch(const TJournal& journal);
// Whether the journal tells which of its entries were done, and has told it all: an undo or a
// redo, or a batch that marks them ("marca-feitos"), once finished.
bool TellsWhatWasDone(const TJournal& journal);

// Bytes outside "!".."~" and "%" as "%XX" (upper-case hex); the reverse refuses a bad escape.
std::string EscapeField(std::string_view bytes);
bool UnescapeField(std::string_view field, std::string& bytes);

// Whether an entry names files inside its batch's folder only: paths below that folder ("a.mp3",
// "Sub/Álbum/a.mp3", for a batch over a tree), a rename keeping the file in its own folder, or a
// file a batch moved one performer folder down and its way back: "Sub/Fulano/a.mp3" on one side
// of a rename, the same name "Sub/a.mp3" on the other. Anything else ("", ".", "..", "/etc/x",
// "../x", "a//b", "Fulano/../x", a zero byte, "a/b" -> "c/b") leads out of the folder or is no
// rename the program makes; `outside` gets the first such name.
bool EntryInsideFolder(const TJournalEntry& entry, std::string& outside);
// The same for a whole journal: every entry, and every folder it makes or removes (one level).
// The checksum has no key, so a journal edited by hand may still be whole: ParseJournal refuses
// one that is not inside its folder.
bool JournalInsideFolder(const TJournal& journal, std::string& outside);

std::string FormatJournal(const TJournal& journal);
// An entry's lines, appended to `text`.
void AppendEntryText(std::string& text, const TJournalEntry& entry);
// The status lines after "fim": "concluido", "feito N"..., then "desfeito-por ID" or
// "refeito-por ID".
std::string StatusLines(const TJournal& journal);
// A journal from its text; nullopt (and `error`, in Portuguese) for a damaged, truncated or newer
// one, and for one that names anything outside its folder ("histórico inválido: a entrada «../x»
// sai da pasta"). Without `entries` the entry lines are checked by the checksum only, not read:
// the header and the status of a batch (`count` tells its entries).
std::optional<TJournal> ParseJournal(std::string_view text, std::string& error, bool entries = true);

// What the command line and the windows say of a batch given up because its journal could not
// be written (`error`, an errno): "não foi possível gravar o histórico: disco cheio; nada foi
// alterado".
std::string JournalFailureText(int error);

// False when QUARN_M3U_SEM_HISTORICO holds anything but "" or "0".
bool JournalEnabled();
// Where journals are kept.
std::string JournalFolder();
// Every journal file of the folder, oldest first (full paths).
std::vector<std::string> JournalFiles();
// Reads one journal file; nullopt and `error` when it cannot be read or is refused. Without
// `entries`, as ParseJournal.
std::optional<TJournal> LoadJournal(const std::string& path, std::string& error, bool entries = true);
// The file of the journal `id`.
std::string JournalPath(const std::string& id);
// Writes the journal's file whole and atomically: a temporary file, flushed, renamed over.
bool SaveJournal(const TJournal& journal);
// Appends the journal's status lines (entries done, finished, undone) to its file; `sync` flushes
// them.
bool AppendJournalStatus(const TJournal& journal, bool sync);

// Status lines appended to one journal's file as a run goes on, through one descriptor; each
// passes a kill point of the store (store/FileAccess.h) first.
class TJournalStatus {
 public:
  explicit TJournalStatus(const std::string& id);
  ~TJournalStatus();
  TJournalStatus(const TJournalStatus&) = delete;
  TJournalStatus& operator=(const TJournalStatus&) = delete;

  // "feito N", not flushed: a line lost to a crash only makes the next run look at entry N again.
  bool Done(std::size_t entry);
  // A line flushed to disk before the call returns.
  bool Append(std::string_view line);

 private:
  int m_fd = -1;
};
// Removes journals beyond the newest `keep`, and those older than kJournalKeepDays.
void PruneJournals(std::size_t keep, std::int64_t now);

// The advisory lock on a folder's batches (a lock file in the journal folder, one per folder):
// held from construction to destruction; a second batch on the same folder waits for it, unless
// `wait` is false: then Held() tells whether it was free. A process that holds it may take it
// again (an undo of several batches, each with its journal).
class TFolderLock {
 public:
  explicit TFolderLock(const std::string& folder, bool wait = true);
  ~TFolderLock();
  TFolderLock(const TFolderLock&) = delete;
  TFolderLock& operator=(const TFolderLock&) = delete;

  bool Held() const { return !m_key.empty(); }

 private:
  std::string m_key;  // the lock file, while held
};

class TJournalHash;

// One batch's journal: the lock on the folder, the older journals pruned, then the entries the
// caller adds; Commit puts the journal on disk before the first change, Finish marks it finished.
// A batch whose journal cannot be written changes nothing: Commit says so, and nothing of the
// journal stays on disk. With journals turned off it does nothing (Enabled() is false).
class TJournalBatch {
 public:
  TJournalBatch(const std::string& folder, std::string action);
  ~TJournalBatch();  // a journal written in part and never committed is removed
  TJournalBatch(const TJournalBatch&) = delete;
  TJournalBatch& operator=(const TJournalBatch&) = delete;

  bool Enabled() const { return m_enabled; }
  // The batch's header and folders; entries go in by Add. The header's words (action, undone
  // batch) are set before the first entry; folders may be added at any time before Commit. The
  // entries done (`done`, of a batch that marks them) are written with the mark of its end.
  TJournal& Journal() { return m_journal; }
  // An entry, kept as its journal text only (a batch may have thousands).
  void Add(const TJournalEntry& entry);
  // `entries` entries at once, as AppendEntryText gives their text.
  void AddText(std::string_view text, std::size_t entries);
  // For a batch that will commit: from here on its entries go to the journal's (temporary) file
  // in pieces as they are added, and the disk starts writing each piece at once, so that Commit's
  // flush has little left to wait for and the text never takes more than a piece's memory. The
  // older journals are pruned with the first piece.
  void WriteAsAdded();
  // Puts the journal on disk. False when it could not be written, in a piece or here: the batch
  // must then change nothing, and Error() says why. True when it is on disk, and when there is
  // nothing to write (journals turned off, nothing added). The journal of an undo or a redo is
  // written even with no entry (the order of undos and redos is the history's), and prunes no
  // other journal (the batch it takes back stays).
  bool Commit();
  // The errno of the first write of the journal that failed; 0 when none did.
  int Error() const { return m_error; }
  // Removes the committed journal again, before the batch's first change: a batch given up after
  // all (another journal it goes with could not be written); or after a batch in which nothing
  // changed, which has nothing to take back and is not kept.
  void Withdraw();
  void Finish();

 private:
  // Counts entries whose text was just appended; writes a piece when one is full.
  void Added(std::size_t entries);
  // Writes the text waiting, beginning the temporary file (pruning, header) when none is.
  bool WritePiece();
  // Gives the journal up after the failure `error` (an errno): its temporary file goes.
  bool Fail(int error);
  void Abandon();

  bool m_enabled = false;
  bool m_committed = false;
  bool m_writeAsAdded = false;
  bool m_failed = false;  // a piece could not be written: the journal is given up
  int m_error = 0;        // why
  TJournal m_journal;
  std::string m_entries;  // the text of the entries not yet written
  std::size_t m_count = 0;
  std::unique_ptr<TFolderLock> m_lock;
  // The temporary file once a piece is written: its descriptor, its bytes, the checksum of its
  // bytes, and how many of each kind of folder its header named.
  int m_fd = -1;
  std::int64_t m_written = 0;
  std::unique_ptr<TJournalHash> m_hash;
  std::size_t m_madeWritten = 0;
  std::size_t m_removedWritten = 0;
};

class TID3v1;
class TID3v2;
class THeldTagFile;
struct TKeptFrames;

// The entry of a tag write to the file `name` of `folder`: what it holds now of the versions
// given, and what the write of `v1` and `v2` (either may be null) will leave; false when the file
// cannot be read (its write will fail too). `listedRegular` as for LoadTags.
bool TagEntryOf(const std::string& folder, const std::string& name, const TID3v1* v1, const TID3v2* v2,
                TJournalEntry& entry, bool listedRegular = false);
// As TagEntryOf, reading the file through `file`, which opens it for the write and holds it open
// for a TTagStoreBatch (`listedRegular` as for StoreTags).
bool HeldTagEntryOf(const std::string& folder, const std::string& name, const TID3v1* v1, const TID3v2* v2,
                    bool listedRegular, THeldTagFile& file, TJournalEntry& entry);
// The ID3v2 fields as a reader finds them after `tag` is written, into `state` (its room reused).
void WrittenV2State(const TID3v2& tag, TV2State& state);
// The image and checksums of the entry of a version 2 write of `tag` over the old tag whose
// frames it keeps are `kept` (THeldTagFile::ReadOldFrames).
void RecordV2Write(const TKeptFrames& kept, const TID3v2& tag, TJournalEntry& entry);

// The entry of a file renamed from `name` to `newName` in `folder` (a symbolic link with its text);
// false when the file cannot be found (its rename will fail too).
bool RenameEntryOf(const std::string& folder, const std::string& name, const std::string& newName,
                   TJournalEntry& entry);

// The files of one folder, looked up by name from the folder opened once.
class TFolderEntries {
 public:
  explicit TFolderEntries(const std::string& folder);
  // The folder a run holds open as `folderFd` (a copy of the descriptor is kept): the journal
  // names the very files the run changes. An invalid descriptor opens `folder`.
  TFolderEntries(const std::string& folder, int folderFd);
  ~TFolderEntries();
  TFolderEntries(const TFolderEntries&) = delete;
  TFolderEntries& operator=(const TFolderEntries&) = delete;

  // As RenameEntryOf.
  bool RenameEntry(const std::string& name, const std::string& newName, TJournalEntry& entry) const;

 private:
  std::string m_folder;
  int m_fd = -1;
};
