// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/ToolsWindow.h"

#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QScreen>
#include <QShowEvent>
#include <QToolButton>

#include "core/Journal.h"
#include "core/Undo.h"
#include "fsys/IoError.h"
#include "gui/FolderDialog.h"
#include "gui/Look.h"
#include "gui/MainWindow.h"
#include "gui/UndoShortcut.h"
#include "text/NameText.h"

namespace {

// The failure box names this many files at most, then counts the rest.
constexpr std::size_t kFailuresShown = 10;

// One row of the button tables. `button` points to a TFm3uExtras member, so a single loop can
// create each button and store it in its field through this->*.
struct TActionButton {
  QToolButton* TFm3uExtras::*button;
  const char* caption;
  const char* hint;
  QRect place;
  const char* picture;
};

// The same member-pointer pattern for the option check boxes, with caption, hint and place.
struct TCheckBoxLayout {
  QCheckBox* TFm3uExtras::*box;
  const char* caption;
  const char* hint;
  QRect place;
};

struct TWordBoxLayout {
  QLineEdit* TFm3uExtras::*box;
  const char* hint;
  QRect place;
};

// The count-down panel's place when the window has its design size; it stays centred.
constexpr QRect CountdownPlace{90, 184, 140, 50};

// ContagemP: a black face inside a lowered bevel (shadow on top and left, highlight on bottom and
// right), drawn the same whatever the widget style makes of a black palette.
class TCountdownPanel : public QFrame {
 public:
  using QFrame::QFrame;

 protected:
  // Paints by hand instead of through QFrame: a black fill, grey (128,128,128) top and left edges,
  // and white bottom and right edges, each one pixel wide.
  void paintEvent(QPaintEvent* event) override {
    static_cast<void>(event);
    QPainter painter(this);
    const int right = width() - 1;
    const int bottom = height() - 1;
    painter.fillRect(rect(), Qt::black);
    painter.setPen(QColor(128, 128, 128));
    painter.drawLine(0, 0, right, 0);
    painter.drawLine(0, 0, 0, bottom);
    painter.setPen(Qt::white);
    painter.drawLine(0, bottom, right, bottom);
    painter.drawLine(right, 0, right, bottom);
  }
};

}  // namespace

// Takes the count from report.Failures() but lists only the files whose kind is Failed, and only
// the first ten; for example, 13 failures give ten "NOME: motivo" lines and "e mais 3".
std::string FailuresText(const TRunReport& report) {
  const std::size_t failed = static_cast<std::size_t>(report.Failures());
  std::string text = FilesCount(failed) + " com erro:";
  std::size_t shown = 0;
  for (const TFileOutcome& file : report.files) {
    if (file.kind == TFileOutcome::TKind::Failed && shown < kFailuresShown) {
      // The reasons are the command line's, word for word.
      text += "\n" + DecodeName(file.entry) + ": " + file.reason;
      ++shown;
    }
  }
  // Nothing is added when every failure was listed.
  if (failed > shown) {
    text += "\ne mais " + std::to_string(failed - shown);
  }
  return text;
}

// Order matters: the frame and the controls exist before the handlers are connected. With no main
// window, the window is still built, but it is not registered and has no undo shortcut.
TFm3uExtras::TFm3uExtras(TFm3u* mainWindow) : m_main(mainWindow) {
  MakeToolWindowFrame(this, QStringLiteral("egg"));
  m_frame = new TOuterFrame(this);
  CreateControls();
  ConnectHandlers();
  if (m_main != nullptr) {
    InstallUndoShortcut(this, m_main);
    m_main->AttachToolsWindow(this);
  }
}

// Detaches only while the main window still points to this window, so a different tools window
// registered later stays attached.
TFm3uExtras::~TFm3uExtras() {
  if (m_main != nullptr && m_main->ToolsWindow() == this) {
    m_main->AttachToolsWindow(nullptr);
  }
}

void TFm3uExtras::CreateControls() {
  Panel1 = MakeLoweredPanel(this);

  // Frame buttons first, so the option controls they frame lie above them.
  const TActionButton frames[] = {
      {&TFm3uExtras::SpeedButton15, "", "", {160, 10, 150, 50}, ""},
      {&TFm3uExtras::SpeedButton14, "", "", {160, 110, 150, 50}, ""},
      {&TFm3uExtras::SpeedButton12, "", "", {10, 210, 50, 50}, "tag"},
      {&TFm3uExtras::SpeedButton13, "", "", {10, 260, 150, 50}, "pencil"},
      {&TFm3uExtras::SpeedButton18, "", "", {160, 360, 50, 50}, "equal"},
  };
  const TActionButton actions[] = {
      {&TFm3uExtras::SpeedButton1,
       "MAIÚSCULAS",
       "Coloca todas as letras maiúsculas.",
       {10, 10, 150, 50},
       "upper"},
      {&TFm3uExtras::SpeedButton2,
       "minúsculas",
       "Coloca todas as letras minúsculas.",
       {10, 60, 150, 50},
       "lower"},
      {&TFm3uExtras::SpeedButton3,
       "Maiúsculas e Minúsculas",
       "Coloca a inicial maiúscula e as outras minúsculas",
       {10, 110, 150, 50},
       "capitalize"},
      {&TFm3uExtras::SpeedButton4,
       "Substituir",
       "Substitui a palavra anterior pela nova.",
       {160, 60, 150, 50},
       "replace"},
      {&TFm3uExtras::SpeedButton5,
       "Acrescentar antes",
       "Acrescenta uma palavra antes do nome.",
       {160, 160, 150, 50},
       "prepend"},
      {&TFm3uExtras::SpeedButton6,
       "Remover Acentos",
       "Remove todos os acentos, cedilhas, etc.",
       {10, 160, 150, 50},
       "accents"},
      {&TFm3uExtras::SpeedButton8,
       "Gerar 0000 antes",
       "ATENÇÃO! Gerar número aleatório sem repetição de 0001 à 9999.",
       {10, 310, 150, 50},
       "numbers"},
      {&TFm3uExtras::SpeedButton9,
       "Apagar 0000 antes",
       "ATENÇÃO! Apaga os números aleatório gerados.",
       {160, 310, 150, 50},
       "numbers-off"},
      {&TFm3uExtras::SpeedButton11,
       "Salvar Tag",
       "Salva as tags na música com o CANTOR - ALBUM - TÍTULO - NR MÚSICA, de acordo com o nome das músicas.",
       {60, 210, 100, 50},
       "save-tag"},
      {&TFm3uExtras::SpeedButton10,
       "Ver Tag",
       "Salva as tags em um arquivo tag.txt.",
       {160, 210, 150, 50},
       "view-tag"},
      {&TFm3uExtras::SpeedButton7,
       "Renomear",
       "Renomeia arquivo com nome da tag.",
       {160, 260, 150, 50},
       "rename"},
      {&TFm3uExtras::SpeedButton16,
       "Criar diretórios e mover",
       "Criar diretórios por artista e mover, pelo nome do arquivo.",
       {10, 360, 150, 50},
       "folders"},
      {&TFm3uExtras::SpeedButton17,
       "Comparar Tags",
       "Comparar Tags duplicadas dos arquivos.",
       {210, 360, 100, 50},
       "compare"},
  };
  for (const TActionButton& b : frames) {
    // Frame buttons have no caption or hint and a 16-pixel picture; the action buttons below use
    // 24.
    this->*b.button = MakeFlatButton(Panel1, QString(), QString(), b.place, QString::fromUtf8(b.picture), 16);
  }
  for (const TActionButton& b : actions) {
    this->*b.button = MakeFlatButton(Panel1, QString::fromUtf8(b.caption), QString::fromUtf8(b.hint), b.place,
                                     QString::fromUtf8(b.picture), 24);
  }

  // Each box lies on a frame button: v1/v2 on button 12, the three fields on button 13, and the
  // duplicate v1/v2 on button 18.
  const TCheckBoxLayout boxes[] = {
      {&TFm3uExtras::CheckBox1, "v1", "Salva a tag versão 1 - rodapé", {15, 212, 37, 17}},
      {&TFm3uExtras::CheckBox2, "v2", "Salva a tag versão 2 - cabeçalho", {15, 240, 37, 17}},
      {&TFm3uExtras::CheckBox3, "Artista", "", {15, 262, 61, 17}},
      {&TFm3uExtras::CheckBox4, "Álbum", "", {15, 278, 61, 13}},
      {&TFm3uExtras::CheckBox5, "Título", "", {15, 291, 61, 17}},
      {&TFm3uExtras::CheckBox6, "v1", "Salva a tag versão 1 - rodapé", {165, 362, 37, 17}},
      {&TFm3uExtras::CheckBox7, "v2", "Salva a tag versão 2 - cabeçalho", {165, 390, 37, 17}},
  };
  for (const TCheckBoxLayout& b : boxes) {
    auto* box = new QCheckBox(QString::fromUtf8(b.caption), Panel1);
    box->setToolTip(QString::fromUtf8(b.hint));
    box->setGeometry(b.place);
    // Every box starts checked, so "Salvar Tag" writes both versions and "Renomear" uses all three
    // fields until the user clears some.
    box->setChecked(true);
    MakeBoldBlue(box);
    this->*b.box = box;
  }

  // The word boxes lie on frame buttons 15 (Edit1, Edit2) and 14 (Edit3).
  const TWordBoxLayout words[] = {
      {&TFm3uExtras::Edit1, "Palavra anterior, sensível a maiúsculas e minúsculas", {170, 13, 130, 21}},
      {&TFm3uExtras::Edit2, "Palavra nova", {170, 34, 130, 21}},
      {&TFm3uExtras::Edit3, "Palavra a acrescentar", {170, 125, 130, 21}},
  };
  for (const TWordBoxLayout& w : words) {
    auto* edit = new QLineEdit(Panel1);
    edit->setToolTip(QString::fromUtf8(w.hint));
    edit->setGeometry(w.place);
    this->*w.box = edit;
  }
  // Tab moves from the old word to the new word, then to the prefix word.
  setTabOrder(Edit1, Edit2);
  setTabOrder(Edit2, Edit3);

  // The panel's look comes from TCountdownPanel::paintEvent, which replaces the bevel that the
  // frame style set below would draw.
  ContagemP = new TCountdownPanel(Panel1);
  ContagemP->setObjectName(QStringLiteral("ContagemP"));
  ContagemP->setGeometry(CountdownPlace);
  ContagemP->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  // The yellow WindowText colours the number; the black Window colour is painted again by
  // paintEvent.
  QPalette black = ContagemP->palette();
  black.setColor(QPalette::Window, Qt::black);
  black.setColor(QPalette::WindowText, Qt::yellow);
  ContagemP->setPalette(black);
  ContagemT = new QLabel(QStringLiteral("Aguarde"), ContagemP);
  ContagemT->setObjectName(QStringLiteral("ContagemT"));
  ContagemT->setGeometry(7, 10, 126, 30);
  ContagemT->setAlignment(Qt::AlignCenter);
  // The families are tried in the order listed, with any serif face as the last fallback.
  QFont countFont;
  countFont.setFamilies(
      {QStringLiteral("ClearlyRoman"), QStringLiteral("DejaVu Serif"), QStringLiteral("serif")});
  countFont.setStyleHint(QFont::Serif);
  countFont.setPixelSize(24);
  countFont.setBold(true);
  ContagemT->setFont(countFont);
  // The panel stays hidden until ShowRemaining gets 2 or more; it is raised so that it lies above
  // the buttons and boxes created before it.
  ContagemP->hide();
  ContagemP->raise();
}

void TFm3uExtras::ConnectHandlers() {
  const std::pair<QToolButton*, void (TFm3uExtras::*)()> handlers[] = {
      {SpeedButton1, &TFm3uExtras::SpeedButton1Click},   {SpeedButton2, &TFm3uExtras::SpeedButton2Click},
      {SpeedButton3, &TFm3uExtras::SpeedButton3Click},   {SpeedButton4, &TFm3uExtras::SpeedButton4Click},
      {SpeedButton5, &TFm3uExtras::SpeedButton5Click},   {SpeedButton6, &TFm3uExtras::SpeedButton6Click},
      {SpeedButton8, &TFm3uExtras::SpeedButton8Click},   {SpeedButton9, &TFm3uExtras::SpeedButton9Click},
      {SpeedButton16, &TFm3uExtras::SpeedButton16Click}, {SpeedButton11, &TFm3uExtras::SpeedButton11Click},
      {SpeedButton10, &TFm3uExtras::SpeedButton10Click}, {SpeedButton7, &TFm3uExtras::SpeedButton7Click},
      {SpeedButton17, &TFm3uExtras::SpeedButton17Click},
  };
  for (const auto& [button, handler] : handlers) {
    // Only the thirteen action buttons get a slot; frame buttons 12 to 15 and 18 do nothing when
    // clicked.
    connect(button, &QToolButton::clicked, this, handler);
  }
  // The right-click menu of "Comparar Tags": the same recording found by its sound.
  auto* audio = new QMenu(SpeedButton17);
  // The menu is a child of the button, so it is deleted with the button; the lambda maps the click
  // point to the screen.
  audio->setObjectName(QStringLiteral("SomMenu"));
  QAction* sound = audio->addAction(QStringLiteral("Comparar o som (mesma gravação)"));
  sound->setObjectName(QStringLiteral("CompararSom"));
  connect(sound, &QAction::triggered, this, &TFm3uExtras::CompareAudio);
  SpeedButton17->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(SpeedButton17, &QWidget::customContextMenuRequested, this,
          [this, audio](const QPoint& place) { audio->popup(SpeedButton17->mapToGlobal(place)); });
  // The right-click menu of "Remover Acentos": repairs instead of removals.
  auto* accents = new QMenu(SpeedButton6);
  // A second right-click menu, built the same way, holds the two repairs.
  accents->setObjectName(QStringLiteral("AcentosMenu"));
  QAction* names = accents->addAction(QStringLiteral("Consertar acentos nos nomes"));
  names->setObjectName(QStringLiteral("ConsertarNomes"));
  connect(names, &QAction::triggered, this, &TFm3uExtras::RepairAccentNames);
  QAction* tags = accents->addAction(QStringLiteral("Consertar acentos nas tags"));
  tags->setObjectName(QStringLiteral("ConsertarTags"));
  connect(tags, &QAction::triggered, this, &TFm3uExtras::RepairAccentTags);
  SpeedButton6->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(SpeedButton6, &QWidget::customContextMenuRequested, this,
          [this, accents](const QPoint& place) { accents->popup(SpeedButton6->mapToGlobal(place)); });
}

// Without a main window the input stays empty, and the tools that check for empty entries then do
// nothing.
TToolInput TFm3uExtras::ListInput() const {
  TToolInput input;
  if (m_main != nullptr) {
    // This runs before the list is read, so the folder and entries reflect what the recovery
    // finished.
    m_main->RecoverBeforeBatch();
    input.folder = m_main->FileList().Folder();
    input.entries = m_main->FileList().Entries();
  }
  return input;
}

void TFm3uExtras::ShowRemaining(int n) {
  // Values of 1, 0 and below all hide the panel; for example, 5 shows "5".
  if (n < 2) {
    ContagemP->hide();
  } else {
    ContagemT->setText(QString::number(n));
    ContagemP->show();
    ContagemP->raise();
  }
  // Tools do not return to the event loop while they run: the count-down is painted at once,
  // and so is what the window system asks painted again (where a box closed before the run).
  repaint();
  RepaintExposed();
}

void TFm3uExtras::RereadList() {
  if (m_main != nullptr) {
    m_main->RereadList();
  }
}

// Without a main window the separator is "-".
std::string TFm3uExtras::SeparatorText() const {
  return m_main != nullptr ? m_main->Edit1->text().toStdString() : std::string("-");
}

std::string TFm3uExtras::SourceDir() const { return m_main != nullptr ? m_main->SourceDir() : std::string(); }

// Shows at most one box, in this priority: a history failure, then a run stopped by an error, then
// failed files.
void TFm3uExtras::ShowRunEnd(const TRunReport& report) {
  if (m_main == nullptr) {
    return;
  }
  if (report.journalError != 0) {
    m_main->ShowError(JournalFailureText(report.journalError));
  } else if (report.stoppedByError) {
    m_main->ShowError(ErrorBoxText(report.errorCode, DisplayPath(report.errorPath).toStdString()));
  } else if (report.Failures() > 0) {
    m_main->ShowError(FailuresText(report));
  }
}

void TFm3uExtras::PlaceBesideMain() {
  if (m_main == nullptr) {
    return;
  }
  const QScreen* screen = m_main->screen();
  const QRect area = screen != nullptr ? screen->availableGeometry() : QRect();
  const QRect mainOuter = OuterGeometry(m_main);
  // With no screen or an empty available area, the window goes to the main window's outer right
  // edge, top-aligned; otherwise PlaceBeside fits OuterWindowSize inside the area.
  m_frame->PlaceAt(area.isEmpty() ? QPoint(mainOuter.x() + mainOuter.width(), mainOuter.y())
                                  : PlaceBeside(mainOuter, OuterWindowSize, area));
}

void TFm3uExtras::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // FormShow (not on a restore).
  if (!event->spontaneous()) {
    // Spontaneous shows come from the window system, as on a restore; only a show that the program
    // asks for moves the window.
    PlaceBesideMain();
  }
}

void TFm3uExtras::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Not anchored: the count-down keeps its centre where it is relative to the window.
  const QPoint designCentre = CountdownPlace.center();
  // Scales the design centre by the current size over DesignClientSize. At the design size the
  // centre is (159, 208), and the move gives back (90, 184); the +1 makes up for QRect::center
  // using the inclusive right and bottom edges.
  const int x = designCentre.x() * width() / DesignClientSize.width();
  const int y = designCentre.y() * height() / DesignClientSize.height();
  ContagemP->move(x - CountdownPlace.width() / 2 + 1, y - CountdownPlace.height() / 2 + 1);
}
