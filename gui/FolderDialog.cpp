// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/FolderDialog.h"

#include <dirent.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QCompleter>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStringListModel>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>

#include "fsys/IoError.h"
#include "fsys/Rename.h"
#include "text/NameText.h"

namespace {

// Both the text and the stored bytes of the way-up row; ListSubfolders never lists "..", so no
// real subfolder can share this value.
const std::string kUp = "..";

// The folder path without trailing "/" (the root stays "/"), made absolute from the working folder.
std::string Normalised(std::string path) {
  // An empty or relative path is joined to the working folder; when getcwd fails the path is
  // joined to "/" instead.
  if (path.empty() || path.front() != '/') {
    std::unique_ptr<char, decltype(&std::free)> here(getcwd(nullptr, 0), &std::free);
    path = JoinPath(here != nullptr ? here.get() : "/", path);
  }
  // Trailing slashes go but a lone "/" stays: "/a//" gives "/a" and "///" gives "/".
  while (path.size() > 1 && path.back() == '/') {
    path.pop_back();
  }
  return path;
}

// "/a/b" gives "/a"; "/a" gives "/" (its slash is at 0), and a path without any slash also gives
// "/".
std::string ParentOf(const std::string& folder) {
  const std::size_t slash = folder.rfind('/');
  return slash == 0 || slash == std::string::npos ? std::string("/") : folder.substr(0, slash);
}

// "/a/b" gives "b"; "/" gives an empty name.
std::string NameOf(const std::string& folder) {
  const std::size_t slash = folder.rfind('/');
  return slash == std::string::npos ? folder : folder.substr(slash + 1);
}

std::string HomeFolder() {
  const char* home = std::getenv("HOME");
  // An unset or empty HOME falls back to the password database entry; a home that is not a folder
  // gives "/".
  if (home == nullptr || *home == '\0') {
    const passwd* user = getpwuid(getuid());
    home = user != nullptr ? user->pw_dir : nullptr;
  }
  return home != nullptr && IsFolder(home) ? Normalised(home) : std::string("/");
}

// Copies the exact bytes, so names that are not UTF-8 survive the round trip through Qt::UserRole
// back to RowName.
QByteArray Bytes(const std::string& text) {
  return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

// The entry of `folder` that `typed` (UTF-8) names: the name as typed when the folder holds it,
// else one the dialog shows as typed (decoded from Windows-1252), else the name as typed.
std::string EntryNamed(const std::string& folder, const std::string& typed) {
  struct stat st {};
  // lstat finds an entry with the typed bytes even when it is a dangling link, so a name present
  // as typed is never looked up by its decoded form.
  if (lstat(JoinPath(folder, typed).c_str(), &st) == 0) {
    return typed;
  }
  // When nothing matches, the typed bytes stay; IsFolder then fails on the path and the error
  // message shows what was typed.
  std::string found = typed;
  if (DIR* dir = opendir(folder.c_str())) {
    while (const dirent* entry = readdir(dir)) {
      // The first entry, in readdir order, whose decoded name equals the typed text wins when
      // several byte names decode alike.
      if (DecodeName(entry->d_name) == typed) {
        found = entry->d_name;
        break;
      }
    }
    closedir(dir);
  }
  return found;
}

}  // namespace

std::vector<std::string> ListSubfolders(const std::string& folder, bool hidden) {
  std::vector<std::string> names;
  DIR* dir = opendir(folder.c_str());
  // A folder that cannot be opened yields an empty list; ShowFolder then shows only ".." and any
  // requested selection.
  if (dir == nullptr) {
    return names;
  }
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    // readdir never gives an empty name, so front() is safe here.
    if (name == "." || name == ".." || (!hidden && name.front() == '.')) {
      continue;
    }
    // A link, or a file system that does not give the kind, is asked about its target.
    if (entry->d_type == DT_DIR ||
        ((entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) && IsFolder(JoinPath(folder, name)))) {
      names.push_back(name);
    }
  }
  closedir(dir);
  SortNames(names);
  return names;
}

// Each part between slashes is decoded on its own, so the slashes stay: "/" gives an empty part,
// "/", then an empty part, shown as "/".
QString DisplayPath(const std::string& path) {
  QString shown;
  std::size_t start = 0;
  // The <= lets the part after a trailing slash, possibly empty, be visited before the loop
  // breaks.
  while (start <= path.size()) {
    const std::size_t slash = path.find('/', start);
    const std::size_t end = slash == std::string::npos ? path.size() : slash;
    shown += QString::fromStdString(DecodeName(std::string_view(path).substr(start, end - start)));
    if (slash == std::string::npos) {
      break;
    }
    shown += QLatin1Char('/');
    start = slash + 1;
  }
  return shown;
}

TFolderDialog::TFolderDialog(QWidget* parent, const QString& caption, const std::string& preselected,
                             const std::string& start)
    : QDialog(parent) {
  setWindowTitle(caption);
  setModal(true);
  resize(380, 460);

  auto* layout = new QVBoxLayout(this);
  auto* choiceLabel = new QLabel(QStringLiteral("Pasta &escolhida:"), this);
  ChoiceBox = new QLineEdit(this);
  ChoiceBox->setToolTip(QStringLiteral("Digite ou cole o caminho de uma pasta"));
  // The filter sends Enter in the path box to OpenTyped; FolderList gets the same filter for Enter
  // and Backspace.
  ChoiceBox->installEventFilter(this);
  choiceLabel->setBuddy(ChoiceBox);
  m_completions = new QStringListModel(this);
  // Refilled as the user types (textEdited comes before the completer looks).
  connect(ChoiceBox, &QLineEdit::textEdited, this, &TFolderDialog::Complete);
  auto* completer = new QCompleter(m_completions, this);
  // Matching ignores case, so typing "mus" offers "Music"; the model holds only names of the
  // folder named so far.
  completer->setCaseSensitivity(Qt::CaseInsensitive);
  ChoiceBox->setCompleter(completer);
  FolderList = new QListWidget(this);
  FolderList->setSelectionMode(QAbstractItemView::SingleSelection);
  FolderList->installEventFilter(this);
  HiddenBox = new QCheckBox(QStringLiteral("Mostrar pastas &ocultas"), this);
  Message = new QLabel(this);
  Message->setWordWrap(true);
  Message->hide();
  auto* hint = new QLabel(QStringLiteral("Clique duas vezes numa pasta para abri-la; \"..\" sobe uma pasta. "
                                         "Um caminho digitado abre com Enter."),
                          this);
  hint->setWordWrap(true);

  HomeButton = new QPushButton(QStringLiteral("Pasta pessoal"), this);
  NewFolderButton = new QPushButton(QStringLiteral("Nova pasta"), this);
  ChooseButton = new QPushButton(QStringLiteral("Selecionar"), this);
  CancelButton = new QPushButton(QStringLiteral("Cancelar"), this);
  // Only Selecionar is the default button; without these lines a focused Home or Nova pasta button
  // would take Enter instead.
  HomeButton->setAutoDefault(false);
  NewFolderButton->setAutoDefault(false);
  CancelButton->setAutoDefault(false);
  ChooseButton->setDefault(true);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(HomeButton);
  buttons->addWidget(NewFolderButton);
  buttons->addStretch(1);
  buttons->addWidget(ChooseButton);
  buttons->addWidget(CancelButton);

  layout->addWidget(choiceLabel);
  layout->addWidget(ChoiceBox);
  layout->addWidget(FolderList, 1);
  layout->addWidget(HiddenBox);
  layout->addWidget(Message);
  layout->addWidget(hint);
  layout->addLayout(buttons);

  connect(FolderList, &QListWidget::doubleClicked, this,
          [this](const QModelIndex& index) { OpenRow(index.row()); });
  connect(FolderList, &QListWidget::itemSelectionChanged, this, &TFolderDialog::ShowChoice);
  // Relisting keeps the selected name selected when it is still shown, or inserts it at the top
  // when it has become hidden.
  connect(HiddenBox, &QCheckBox::toggled, this, [this] {
    const QListWidgetItem* item = FolderList->currentItem();
    ShowFolder(m_folder,
               item != nullptr && item->isSelected() ? RowName(FolderList->row(item)) : std::string());
  });
  connect(HomeButton, &QPushButton::clicked, this, [this] { ShowFolder(HomeFolder()); });
  connect(NewFolderButton, &QPushButton::clicked, this, &TFolderDialog::AskNewFolder);
  connect(ChooseButton, &QPushButton::clicked, this, &TFolderDialog::accept);
  connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);

  // A preselected folder opens its parent with it selected; the root has no parent, so it is
  // opened itself with nothing selected.
  if (!preselected.empty() && IsFolder(preselected)) {
    const std::string folder = Normalised(preselected);
    if (folder == "/") {
      ShowFolder(folder);
    } else {
      ShowFolder(ParentOf(folder), NameOf(folder));
    }
  } else {
    ShowFolder(Normalised(start.empty() || !IsFolder(start) ? std::string("/") : start));
  }
  // Focus starts on the list so its Enter and Backspace handling in eventFilter applies at once.
  FolderList->setFocus();
}

void TFolderDialog::ShowFolder(const std::string& folder, const std::string& select) {
  // m_folder changes before listing, so a folder that cannot be read still becomes the listed one.
  m_folder = folder;
  std::vector<std::string> names = ListSubfolders(folder, HiddenBox->isChecked());
  // A folder that may be entered but not listed still shows the one that was asked for.
  if (!select.empty() && select != kUp && std::find(names.begin(), names.end(), select) == names.end()) {
    names.insert(names.begin(), select);
  }
  FolderList->clear();
  if (folder != "/") {
    auto* up = new QListWidgetItem(style()->standardIcon(QStyle::SP_FileDialogToParent),
                                   QString::fromStdString(kUp));
    up->setData(Qt::UserRole, Bytes(kUp));
    up->setToolTip(QStringLiteral("Pasta acima"));
    FolderList->addItem(up);
    if (select == kUp) {
      FolderList->setCurrentItem(up);
    }
  }
  const QIcon folderIcon = style()->standardIcon(QStyle::SP_DirIcon);
  for (const std::string& name : names) {
    auto* item = new QListWidgetItem(folderIcon, QString::fromStdString(DecodeName(name)));
    // The shown text is decoded, but the row keeps the raw bytes, which RowName and every path
    // built from the row use.
    item->setData(Qt::UserRole, Bytes(name));
    FolderList->addItem(item);
    if (name == select) {
      FolderList->setCurrentItem(item);
    }
  }
  // With no selection there is no current row, so SelectedChoice falls back to the listed folder
  // itself.
  if (select.empty()) {
    FolderList->setCurrentRow(-1);
    FolderList->clearSelection();
  }
  ShowChoice();
}

std::string TFolderDialog::RowName(int row) const {
  // A row out of range (such as -1) gives an empty name, which OpenRow treats as nothing to open.
  const QListWidgetItem* item = FolderList->item(row);
  if (item == nullptr) {
    return std::string();
  }
  const QByteArray bytes = item->data(Qt::UserRole).toByteArray();
  return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

void TFolderDialog::OpenRow(int row) {
  const std::string name = RowName(row);
  if (name.empty()) {
    return;
  }
  if (name == kUp) {
    GoUp();
  } else {
    ShowFolder(JoinPath(m_folder, name));
  }
}

void TFolderDialog::GoUp() {
  // At the root nothing happens; from "/a/b" the list shows "/a" with "b" selected.
  if (m_folder != "/") {
    const std::string left = NameOf(m_folder);
    ShowFolder(ParentOf(m_folder), left);
  }
}

std::string TFolderDialog::SelectedChoice() const {
  const QListWidgetItem* item = FolderList->currentItem();
  // A current item alone is not enough: it must also be selected, otherwise the choice is the
  // listed folder.
  if (item != nullptr && item->isSelected()) {
    const std::string name = RowName(FolderList->row(item));
    return name == kUp ? ParentOf(m_folder) : JoinPath(m_folder, name);
  }
  return m_folder;
}

std::string TFolderDialog::Choice() const {
  // Unchanged box text returns m_shown's exact bytes, so a decoded name is never resolved again;
  // any edit makes the text a typed path.
  return ChoiceBox->text() == DisplayPath(m_shown) ? m_shown : TypedPath(ChoiceBox->text());
}

std::string TFolderDialog::TypedPath(const QString& typed) const {
  std::string text = typed.toStdString();
  // Only "~" and "~/..." expand; "~name" stays a relative name.
  if (text == "~" || text.rfind("~/", 0) == 0) {
    text = HomeFolder() + text.substr(1);
  }
  std::string path = !text.empty() && text.front() == '/' ? std::string("/") : m_folder;
  std::size_t start = 0;
  while (start <= text.size()) {
    // Example with m_folder "/a/b" and "../c/": ".." gives "/a", "c" is resolved by EntryNamed to
    // "/a/c", and the empty last part is skipped.
    const std::size_t slash = std::min(text.find('/', start), text.size());
    const std::string part = text.substr(start, slash - start);
    if (part == "..") {
      path = ParentOf(path);
    } else if (!part.empty() && part != ".") {
      path = JoinPath(path, EntryNamed(path, part));
    }
    start = slash + 1;
  }
  return path;
}

void TFolderDialog::ShowChoice() {
  m_shown = SelectedChoice();
  ChoiceBox->setText(DisplayPath(m_shown));
  ShowMessage(QString());
}

void TFolderDialog::ShowMessage(const QString& text) {
  Message->setText(text);
  Message->setVisible(!text.isEmpty());
}

void TFolderDialog::Complete(const QString& typed) {
  // With no slash, lastIndexOf gives -1, so head is empty and completion lists m_folder; a rest
  // that begins with "." also offers hidden folders.
  const qsizetype slash = typed.lastIndexOf(QLatin1Char('/'));
  const QString head = typed.left(slash + 1);
  const QString rest = typed.mid(slash + 1);
  const std::string folder = head.isEmpty() ? m_folder : TypedPath(head);
  QStringList completions;
  for (const std::string& name :
       ListSubfolders(folder, HiddenBox->isChecked() || rest.startsWith(QLatin1Char('.')))) {
    completions << head + QString::fromStdString(DecodeName(name));
  }
  m_completions->setStringList(completions);
}

void TFolderDialog::OpenTyped() {
  const std::string typed = Choice();
  if (!IsFolder(typed)) {
    ShowMessage(QStringLiteral("Pasta não encontrada: %1").arg(DisplayPath(typed)));
    return;
  }
  // Enter on the listed folder with nothing selected (m_shown equal to m_folder) accepts, so a
  // second Enter on a path just opened chooses it.
  if (typed == m_folder && m_shown == m_folder) {
    accept();
    return;
  }
  ShowFolder(Normalised(typed));
}

bool TFolderDialog::MakeFolder(const QString& name) {
  const std::string bytes = name.toStdString();
  // The name is taken as UTF-8 bytes; empty, ".", ".." and any slash are refused before mkdir.
  if (bytes.empty() || bytes == "." || bytes == ".." || bytes.find('/') != std::string::npos) {
    ShowMessage(QStringLiteral("Nome de pasta inválido: «%1».").arg(name));
    return false;
  }
  // The 0777 mode is narrowed by the process umask, as mkdir always does.
  if (mkdir(JoinPath(m_folder, bytes).c_str(), 0777) != 0) {
    const int error = errno;
    ShowMessage(QStringLiteral("Não foi possível criar a pasta «%1»: %2.")
                    .arg(name, error == EEXIST
                                   ? QStringLiteral("já existe uma pasta ou arquivo com esse nome")
                                   : QString::fromStdString(IoErrorReason(error))));
    return false;
  }
  // Relisting with the new name selected makes Selecionar choose it directly.
  ShowFolder(m_folder, bytes);
  return true;
}

void TFolderDialog::AskNewFolder() {
  bool ok = false;
  const QString name =
      QInputDialog::getText(this, QStringLiteral("Nova pasta"),
                            QStringLiteral("Nome da nova pasta em %1:").arg(DisplayPath(m_folder)),
                            QLineEdit::Normal, QStringLiteral("Nova pasta"), &ok);
  // ok is false when the name dialog is cancelled, and nothing is made.
  if (ok) {
    MakeFolder(name);
  }
}

void TFolderDialog::accept() {
  const std::string chosen = Choice();
  // Selecionar and the default button both end here; a path that is not a folder keeps the dialog
  // open with the reason shown.
  if (!IsFolder(chosen)) {
    ShowMessage(QStringLiteral("Pasta não encontrada: %1").arg(DisplayPath(chosen)));
    return;
  }
  QDialog::accept();
}

bool TFolderDialog::eventFilter(QObject* watched, QEvent* event) {
  if (watched == ChoiceBox && event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    const bool popup = ChoiceBox->completer() != nullptr && ChoiceBox->completer()->popup()->isVisible();
    // While the completer popup is visible, Enter is left to the completer so it takes the
    // highlighted name first.
    if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && !popup) {
      OpenTyped();
      return true;
    }
  }
  if (watched == FolderList && event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    // Enter opens the folder under the cursor (it does not choose); Backspace goes up.
    if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && FolderList->currentRow() >= 0) {
      OpenRow(FolderList->currentRow());
      return true;
    }
    if (key->key() == Qt::Key_Backspace) {
      GoUp();
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

std::optional<std::string> TFolderDialog::Choose(QWidget* parent, const std::string& caption,
                                                 const std::string& preselected) {
  // The working folder is the start, with "/" when it cannot be read.
  std::unique_ptr<char, decltype(&std::free)> here(getcwd(nullptr, 0), &std::free);
  TFolderDialog dialog(parent, QString::fromStdString(caption), preselected,
                       here != nullptr ? std::string(here.get()) : std::string("/"));
  if (dialog.exec() != QDialog::Accepted) {
    return std::nullopt;
  }
  // Choice is read again after exec; it is the same path accept() has just found to be a folder.
  return dialog.Choice();
}
