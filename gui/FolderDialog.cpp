// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/FolderDialog.h"

#include <dirent.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdlib>
#include <memory>

#include "fsys/Rename.h"
#include "text/NameText.h"

namespace {

const std::string kUp = "..";

// The folder path without trailing "/" (the root stays "/"), made absolute from the working folder.
std::string Normalised(std::string path) {
  if (path.empty() || path.front() != '/') {
    std::unique_ptr<char, decltype(&std::free)> here(getcwd(nullptr, 0), &std::free);
    path = JoinPath(here != nullptr ? here.get() : "/", path);
  }
  while (path.size() > 1 && path.back() == '/') {
    path.pop_back();
  }
  return path;
}

std::string ParentOf(const std::string& folder) {
  const std::size_t slash = folder.rfind('/');
  return slash == 0 || slash == std::string::npos ? std::string("/") : folder.substr(0, slash);
}

std::string NameOf(const std::string& folder) {
  const std::size_t slash = folder.rfind('/');
  return slash == std::string::npos ? folder : folder.substr(slash + 1);
}

std::string HomeFolder() {
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home == '\0') {
    const passwd* user = getpwuid(getuid());
    home = user != nullptr ? user->pw_dir : nullptr;
  }
  return home != nullptr && IsFolder(home) ? Normalised(home) : std::string("/");
}

QByteArray Bytes(const std::string& text) {
  return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

std::vector<std::string> ListSubfolders(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) {
    return names;
  }
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") {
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

QString DisplayPath(const std::string& path) {
  QString shown;
  std::size_t start = 0;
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
  resize(380, 440);

  auto* layout = new QVBoxLayout(this);
  auto* choiceLabel = new QLabel(QStringLiteral("Pasta escolhida:"), this);
  ChoiceBox = new QLineEdit(this);
  ChoiceBox->setReadOnly(true);
  choiceLabel->setBuddy(ChoiceBox);
  FolderList = new QListWidget(this);
  FolderList->setSelectionMode(QAbstractItemView::SingleSelection);
  FolderList->installEventFilter(this);
  auto* hint =
      new QLabel(QStringLiteral("Clique duas vezes numa pasta para abri-la; \"..\" sobe uma pasta."), this);
  hint->setWordWrap(true);

  HomeButton = new QPushButton(QStringLiteral("Pasta pessoal"), this);
  ChooseButton = new QPushButton(QStringLiteral("Selecionar"), this);
  CancelButton = new QPushButton(QStringLiteral("Cancelar"), this);
  HomeButton->setAutoDefault(false);
  CancelButton->setAutoDefault(false);
  ChooseButton->setDefault(true);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(HomeButton);
  buttons->addStretch(1);
  buttons->addWidget(ChooseButton);
  buttons->addWidget(CancelButton);

  layout->addWidget(choiceLabel);
  layout->addWidget(ChoiceBox);
  layout->addWidget(FolderList, 1);
  layout->addWidget(hint);
  layout->addLayout(buttons);

  connect(FolderList, &QListWidget::doubleClicked, this,
          [this](const QModelIndex& index) { OpenRow(index.row()); });
  connect(FolderList, &QListWidget::itemSelectionChanged, this, &TFolderDialog::ShowChoice);
  connect(HomeButton, &QPushButton::clicked, this, [this] { ShowFolder(HomeFolder()); });
  connect(ChooseButton, &QPushButton::clicked, this, &QDialog::accept);
  connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);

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
  FolderList->setFocus();
}

void TFolderDialog::ShowFolder(const std::string& folder, const std::string& select) {
  m_folder = folder;
  std::vector<std::string> names = ListSubfolders(folder);
  // A folder that may be entered but not listed still shows the one that was asked for.
  if (!select.empty() && std::find(names.begin(), names.end(), select) == names.end()) {
    names.insert(names.begin(), select);
  }
  FolderList->clear();
  if (folder != "/") {
    auto* up = new QListWidgetItem(style()->standardIcon(QStyle::SP_FileDialogToParent),
                                   QString::fromStdString(kUp));
    up->setData(Qt::UserRole, Bytes(kUp));
    up->setToolTip(QStringLiteral("Pasta acima"));
    FolderList->addItem(up);
  }
  const QIcon folderIcon = style()->standardIcon(QStyle::SP_DirIcon);
  for (const std::string& name : names) {
    auto* item = new QListWidgetItem(folderIcon, QString::fromStdString(DecodeName(name)));
    item->setData(Qt::UserRole, Bytes(name));
    FolderList->addItem(item);
    if (name == select) {
      FolderList->setCurrentItem(item);
    }
  }
  if (select.empty()) {
    FolderList->setCurrentRow(-1);
    FolderList->clearSelection();
  }
  ShowChoice();
}

std::string TFolderDialog::RowName(int row) const {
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
  if (m_folder != "/") {
    const std::string left = NameOf(m_folder);
    ShowFolder(ParentOf(m_folder), left);
  }
}

std::string TFolderDialog::Choice() const {
  const QListWidgetItem* item = FolderList->currentItem();
  if (item != nullptr && item->isSelected()) {
    const std::string name = RowName(FolderList->row(item));
    if (name != kUp) {
      return JoinPath(m_folder, name);
    }
  }
  return m_folder;
}

void TFolderDialog::ShowChoice() { ChoiceBox->setText(DisplayPath(Choice())); }

bool TFolderDialog::eventFilter(QObject* watched, QEvent* event) {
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
  std::unique_ptr<char, decltype(&std::free)> here(getcwd(nullptr, 0), &std::free);
  TFolderDialog dialog(parent, QString::fromStdString(caption), preselected,
                       here != nullptr ? std::string(here.get()) : std::string("/"));
  if (dialog.exec() != QDialog::Accepted) {
    return std::nullopt;
  }
  return dialog.Choice();
}
