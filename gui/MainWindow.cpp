// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/MainWindow.h"

#include <unistd.h>

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFocusEvent>
#include <QFrame>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QStyledItemDelegate>
#include <QTextDocument>
#include <QToolButton>
#include <algorithm>
#include <filesystem>

#include "core/MakerAddress.h"
#include "core/Playlists.h"
#include "core/Recovery.h"
#include "fsys/IoError.h"
#include "gui/FolderDialog.h"
#include "gui/Language.h"
#include "gui/Look.h"
#include "gui/MakeOptions.h"
#include "gui/ToolsWindow.h"
#include "gui/UndoShortcut.h"
#include "text/NameText.h"

namespace {

// Rows of the file list are 13 pixels high, and all as wide as the widest: the list has uniform
// rows (it may hold thousands), whose size the view asks of one row only, its last.
class TRowDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  // The row whose text is the widest; -1 for none.
  void SetWidestRow(int row) { m_widest = row; }
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const QModelIndex widest = m_widest >= 0 ? index.siblingAtRow(m_widest) : QModelIndex();
    QSize size = QStyledItemDelegate::sizeHint(option, widest.isValid() ? widest : index);
    size.setHeight(13);
    return size;
  }

 private:
  int m_widest = -1;
};

QString HelpText() {
  return QStringLiteral(
             "Este programa gera automaticamente listas m3u \n"
             "para mp3. Para isto, basta colocar este no mesmo \n"
             "diretório de suas músicas ou selecionar um e clicar \n"
             "em criar.\n"
             "\n"
             "Caso o arquivos possuam o formato abaixo, serão \n"
             "criados arquivos individuais para  cada  intérprete.\n"
             "\n"
             "                   Intérprete - Música.mp3\n"
             "\n"
             "Obs.: O símbolo '-' pode ser substituído e a \n"
             "máscara podem ser substituídos.\n"
             "\n"
             "by ") +
         QString::fromUtf8(MakerAddressText);
}

// The largest type of the window's family, at most the window's size, in which the widest line
// of the help text fits its box at the layout's size (a small font, as help boxes use).
QFont HelpFont(const QPlainTextEdit& box, const QStringList& lines) {
  const int margins = 2 * box.frameWidth() + 2 * static_cast<int>(box.document()->documentMargin()) + 2;
  const int room = 250 - margins;
  QFont font = box.font();
  for (int pixels = WindowFontPixels; pixels >= 7; --pixels) {
    font.setPixelSize(pixels);
    const QFontMetrics metrics(font);
    int widest = 0;
    for (const QString& line : lines) {
      widest = std::max(widest, metrics.horizontalAdvance(line));
    }
    if (widest <= room) {
      break;
    }
  }
  return font;
}

std::string ToStd(const QString& text) { return text.toStdString(); }

// Nothing else shows that the button has a menu of options.
const QString MakeHint = QStringLiteral("Grava as listas m3u (botão direito: opções das listas)");

bool IsFolder(const std::string& path) {
  std::error_code ec;
  return !path.empty() && std::filesystem::is_directory(path, ec);
}

// Right-anchored controls keep their distance to the window's right edge.
int FromRight(int width, int designLeft) { return width - (DesignClientSize.width() - designLeft); }

}  // namespace

TFm3u::TFm3u(std::string startFolder, std::unique_ptr<TM3uDialogs> dialogs)
    : m_dialogs(std::move(dialogs)), m_fileList(std::move(startFolder), "*.mp3") {
  // Qt's own texts (box buttons, edit menus) in Brazilian Portuguese before anything shows them.
  LoadPortugueseTexts();
  MakeToolWindowFrame(this, QStringLiteral("m3u"));
  m_frame = new TOuterFrame(this);
  CreateControls();
  InstallUndoShortcut(this, this);
  // FormCreate
  m_sourceDir.clear();
  m_targetDir.clear();
}

TFm3u::~TFm3u() { Edit2->removeEventFilter(this); }

void TFm3u::CreateControls() {
  Panel1 = MakeLoweredPanel(this);

  FileListBox1 = new QListWidget(Panel1);
  FileListBox1->setObjectName(QStringLiteral("FileListBox1"));
  FileListBox1->setGeometry(10, 10, 250, 400);
  FileListBox1->setSelectionMode(QAbstractItemView::SingleSelection);
  FileListBox1->setUniformItemSizes(true);
  FileListBox1->setItemDelegate(new TRowDelegate(FileListBox1));
  QFont listFont = FileListBox1->font();
  listFont.setPixelSize(11);
  FileListBox1->setFont(listFont);

  Memo1 = new QPlainTextEdit(Panel1);
  Memo1->setObjectName(QStringLiteral("Memo1"));
  Memo1->setGeometry(10, 10, 250, 400);
  Memo1->setPlainText(HelpText());
  Memo1->setReadOnly(true);
  // Fourteen lines as written: none is broken, each fits the box in the type chosen below.
  Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
  Memo1->setFont(HelpFont(*Memo1, Memo1->toPlainText().split(QLatin1Char('\n'))));
  Memo1->hide();

  Edit2 = new QLineEdit(QStringLiteral("*.MP3"), Panel1);
  Edit2->setObjectName(QStringLiteral("Edit2"));
  Edit2->setGeometry(271, 27, 40, 21);
  Edit2->setToolTip(QStringLiteral("Máscara"));
  Edit2->setValidator(new TUpperCaseValidator(Edit2));
  Edit2->installEventFilter(this);

  SpeedButton3 = MakeFlatButton(Panel1, QStringLiteral("Path"), QStringLiteral("Total de arquivos: 0"),
                                QRect(271, 79, 40, 40), QStringLiteral("path"), 20);
  SpeedButton1 = MakeFlatButton(Panel1, QStringLiteral("Make"), MakeHint, QRect(271, 153, 40, 40),
                                QStringLiteral("make"), 20);
  new TMakeOptions(SpeedButton1);  // the right-click menu of "Make"
  SpeedButton4 = MakeFlatButton(Panel1, QStringLiteral("Egg"), QString(), QRect(271, 226, 40, 40),
                                QStringLiteral("egg"), 20);
  SpeedButton2 =
      MakeFlatButton(Panel1, QStringLiteral("?"), QString(), QRect(271, 300, 40, 40), QString(), 0);
  SpeedButton2->setToolButtonStyle(Qt::ToolButtonTextOnly);

  Edit1 = new QLineEdit(QStringLiteral("-"), Panel1);
  Edit1->setObjectName(QStringLiteral("Edit1"));
  Edit1->setGeometry(271, 372, 40, 21);
  Edit1->setToolTip(QStringLiteral("Separador"));
  Edit1->setMaxLength(1);
  Edit1->setValidator(new TUpperCaseValidator(Edit1));
  QFont separatorFont = Edit1->font();
  separatorFont.setBold(true);
  separatorFont.setPixelSize(13);
  Edit1->setFont(separatorFont);

  // Tab order: the list, the separator, the help text, the mask.
  setTabOrder(FileListBox1, Edit1);
  setTabOrder(Edit1, Memo1);
  setTabOrder(Memo1, Edit2);
  FileListBox1->setFocus();

  connect(SpeedButton1, &QToolButton::clicked, this, &TFm3u::SpeedButton1Click);
  connect(SpeedButton2, &QToolButton::clicked, this, &TFm3u::SpeedButton2Click);
  connect(SpeedButton3, &QToolButton::clicked, this, &TFm3u::SpeedButton3Click);
  // The right-click menu of "Path".
  auto* pathMenu = new QMenu(SpeedButton3);
  pathMenu->setObjectName(QStringLiteral("PathMenu"));
  QAction* subfolders = pathMenu->addAction(QStringLiteral("Incluir subpastas"));
  subfolders->setObjectName(QStringLiteral("IncluirSubpastas"));
  subfolders->setCheckable(true);
  connect(subfolders, &QAction::toggled, this, &TFm3u::IncludeSubfolders);
  SpeedButton3->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(SpeedButton3, &QWidget::customContextMenuRequested, this,
          [this, pathMenu](const QPoint& place) { pathMenu->popup(SpeedButton3->mapToGlobal(place)); });
  connect(SpeedButton4, &QToolButton::clicked, this, &TFm3u::SpeedButton4Click);
}

void TFm3u::KeepWorkingFolder() const {
  // The tag library may be handed bare names; the windows keep the working folder on the list's.
  if (chdir(m_fileList.Folder().c_str()) != 0) {
    return;  // the list stays where it is; nothing relies on the working folder
  }
}

void TFm3u::ShowEntries() {
  QStringList rows;
  rows.reserve(m_fileList.Count());
  const QFontMetrics metrics(FileListBox1->font());
  int widest = -1;
  int widestWidth = -1;
  for (const std::string& entry : m_fileList.Entries()) {
    rows << QString::fromStdString(DecodeName(entry));
    if (const int width = metrics.horizontalAdvance(rows.back()); width > widestWidth) {
      widestWidth = width;
      widest = static_cast<int>(rows.size()) - 1;
    }
  }
  // Told before the rows go in: the view takes the rows' size once per listing.
  static_cast<TRowDelegate*>(FileListBox1->itemDelegate())->SetWidestRow(widest);
  FileListBox1->clear();
  FileListBox1->addItems(rows);
  // The hint counts what the list shows, from the first listing on.
  SpeedButton3->setToolTip(QStringLiteral("Total de arquivos: %1").arg(m_fileList.Count()));
}

void TFm3u::RereadList() {
  m_listed = true;  // the first show lists the folder only when nothing has yet
  KeepWorkingFolder();
  m_fileList.Reread();
  ShowEntries();
}

TRecoveryReport TFm3u::RecoverBeforeBatch() {
  TRecoveryReport report = RecoverInterruptedWork();
  if (!report.files.empty() || !report.undos.empty()) {
    RereadList();
  }
  return report;
}

void TFm3u::ShowError(const std::string& text) { m_dialogs->ShowError(this, text); }

void TFm3u::ChooseInto(std::string& dir, const std::string& caption) {
  if (!IsFolder(dir)) {
    dir.clear();
  }
  if (std::optional<std::string> chosen = m_dialogs->ChooseFolder(this, caption, dir)) {
    dir = *chosen;
  }
}

void TFm3u::SpeedButton3Click() {
  ChooseInto(m_sourceDir, "Favor selecionar o diretório de origem.");
  if (m_sourceDir.empty()) {
    return;
  }
  OpenFolder(m_sourceDir);
}

void TFm3u::OpenFolder(const std::string& folder) {
  m_sourceDir = folder;
  if (!IsBlankText(Edit2->text())) {
    KeepWorkingFolder();
    m_fileList.SetMask(ToStd(Edit2->text()));
  }
  m_fileList.SetFolder(m_sourceDir);
  RereadList();
  ShowSkippedFolders();
}

void TFm3u::IncludeSubfolders(bool include) {
  m_listed = true;
  KeepWorkingFolder();
  m_fileList.SetRecursive(include);
  ShowEntries();
  ShowSkippedFolders();
}

void TFm3u::ShowSkippedFolders() {
  constexpr std::size_t kShown = 10;
  std::vector<std::string> lines;
  std::size_t unread = 0;
  for (const TSkippedFolder& folder : m_fileList.SkippedFolders()) {
    if (folder.error != 0 && ++unread <= kShown) {
      lines.push_back(DecodeName(folder.path) + ": " + folder.reason);
    }
  }
  if (unread == 0) {
    return;
  }
  std::string text =
      unread == 1 ? "1 pasta não pôde ser lida:" : std::to_string(unread) + " pastas não puderam ser lidas:";
  for (const std::string& line : lines) {
    text += "\n" + line;
  }
  if (unread > kShown) {
    text += "\ne mais " + std::to_string(unread - kShown);
  }
  ShowError(text);
}

void TFm3u::Edit2Exit() { SpeedButton3Click(); }

void TFm3u::SpeedButton2Click() {
  if (Memo1->isVisible() && focusWidget() == Memo1) {
    // Hidden with the focus, the help text would pass it on to the mask box, whose leaving runs
    // "Path"; the list it covered takes it instead. Only the user enters the mask box.
    FileListBox1->setFocus(Qt::OtherFocusReason);
  }
  Memo1->setVisible(!Memo1->isVisible());
}

void TFm3u::SpeedButton4Click() {
  if (m_tools == nullptr) {
    return;
  }
  m_tools->setWindowState(m_tools->windowState() & ~Qt::WindowMinimized);
  // Beside the main window wherever it stands now, also when already shown.
  m_tools->PlaceBesideMain();
  m_tools->show();
  m_tools->raise();
  m_tools->activateWindow();
}

void TFm3u::SpeedButton1Click() {
  if (m_fileList.Count() == 0) {
    return;
  }
  ChooseInto(m_targetDir, "Favor selecionar o diretório de destino.");
  if (m_targetDir.empty()) {
    return;
  }
  if (IsBlankText(Edit1->text())) {
    Edit1->setText(QStringLiteral("-"));
  }
  RecoverBeforeBatch();
  SpeedButton1->setEnabled(false);
  const TMakeOptions& options = TMakeOptions::Of(SpeedButton1);
  // No count-down, but the place of the folder dialog is painted again while the files are read.
  const TPlaylistResult result =
      GeneratePlaylists(m_fileList.Entries(), m_sourceDir, m_targetDir, ToStd(Edit1->text()),
                        options.Options(m_fileList.Folder()), [](int) { RepaintExposed(); });
  SpeedButton1->setEnabled(true);
  if (!result.ok) {
    ShowError(ErrorBoxText(result.errorCode, DisplayPath(result.failedPath).toStdString()));
    return;
  }
  if (!result.refusedEntries.empty()) {
    // Such a name would add lines of its own to a list: it is left out, and said so.
    std::string text = "Arquivos com quebra de linha no nome ficaram fora das listas:";
    for (const std::string& entry : result.refusedEntries) {
      QString shown = QString::fromStdString(DecodeName(entry));
      shown.replace(QLatin1Char('\r'), QStringLiteral("\\r"))
          .replace(QLatin1Char('\n'), QStringLiteral("\\n"));
      text += "\n" + shown.toStdString();
    }
    ShowError(text);
  }
  if (const std::string unresolved = options.CheckText(result); !unresolved.empty()) {
    ShowError(unresolved);
  }
}

void TFm3u::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!m_listed) {
    m_listed = true;
    RereadList();
  }
}

void TFm3u::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  const int w = width();
  const int h = height();
  const QSize listSize(w - (DesignClientSize.width() - 250), h - (DesignClientSize.height() - 400));
  FileListBox1->resize(listSize);
  Memo1->resize(listSize);
  for (QWidget* control : {static_cast<QWidget*>(Edit2), static_cast<QWidget*>(SpeedButton3),
                           static_cast<QWidget*>(SpeedButton1), static_cast<QWidget*>(SpeedButton4),
                           static_cast<QWidget*>(SpeedButton2), static_cast<QWidget*>(Edit1)}) {
    control->move(FromRight(w, 271), control->y());
  }
}

void TFm3u::closeEvent(QCloseEvent* event) {
  // Closing the main window ends the program; the tools window goes with it.
  if (m_tools != nullptr) {
    m_tools->hide();
  }
  event->accept();
  QCoreApplication::quit();  // does nothing outside the event loop (window tests)
}

bool TFm3u::eventFilter(QObject* watched, QEvent* event) {
  if (watched == Edit2 && event->type() == QEvent::FocusOut && isVisible()) {
    const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
    // Only a move of the focus to another control of this window is an exit.
    if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) {
      Edit2Exit();
    }
  }
  return QWidget::eventFilter(watched, event);
}
