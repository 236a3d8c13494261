// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/Look.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QFrame>
#include <QIcon>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>

#include "text/Blank.h"

void LoadPictures() {
  static const bool loaded = [] {
    Q_INIT_RESOURCE(quarn_m3u);
    return true;
  }();
  static_cast<void>(loaded);
}

void MakeToolWindowFrame(QWidget* window, const QString& caption) {
  LoadPictures();
  window->setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
  window->setWindowTitle(caption);
  // Hints show over either window, the active one or not.
  window->setAttribute(Qt::WA_AlwaysShowToolTips);
  QFont font = window->font();
  font.setPixelSize(WindowFontPixels);
  window->setFont(font);
  QIcon icon;
  icon.addFile(QStringLiteral(":/quarn/pictures/quarn-m3u.png"));
  icon.addFile(QStringLiteral(":/quarn/pictures/quarn-m3u-32.png"));
  window->setWindowIcon(icon);
  window->resize(OuterWindowSize);
}

QRect OuterGeometry(const QWidget* window) {
  const QWindow* handle = window->windowHandle();
  if (handle == nullptr || !window->isVisible()) {
    return window->frameGeometry();
  }
  // The widget's own idea of its frame can lag behind a move made by another program; the
  // native window's geometry and margins are read afresh.
  return handle->geometry().marginsAdded(handle->frameMargins());
}

TOuterFrame::TOuterFrame(QWidget* window) : QObject(window), m_window(window) {
  window->installEventFilter(this);
}

void TOuterFrame::PlaceAt(const QPoint& place) {
  m_place = place;
  m_placePending = true;
  m_awaitingMove = false;
  m_corrections = 0;
  m_window->move(place);
}

bool TOuterFrame::eventFilter(QObject* watched, QEvent* event) {
  QWindow* handle = m_window->windowHandle();
  if (watched == handle && event->type() == QEvent::Expose && handle->isExposed()) {
    // On screen: the window manager has framed and placed the window.
    if (m_sizePending || m_placePending) {
      Settle(!m_awaitingMove);
    }
    return false;
  }
  if (watched != m_window || (!m_sizePending && !m_placePending)) {
    return false;
  }
  switch (event->type()) {
    case QEvent::Show:
      if (handle != nullptr && handle != m_watchedHandle) {
        handle->installEventFilter(this);
        m_watchedHandle = handle;
      }
      Settle(false);
      break;
    case QEvent::Move:
      // Only a move the window system reports tells where the window stands now.
      Settle(event->spontaneous());
      break;
    case QEvent::Paint:
    case QEvent::WindowActivate:
      Settle(!m_awaitingMove);
      break;
    default:
      break;
  }
  return false;
}

void TOuterFrame::Settle(bool placeKnown) {
  QWindow* handle = m_window->windowHandle();
  if (handle == nullptr || !m_window->isVisible()) {
    return;
  }
  const QMargins frame = handle->frameMargins();
  if (frame.left() <= 0 && frame.top() <= 0) {
    return;  // no frame (yet), or one the window manager is still putting up
  }
  if (m_sizePending) {
    m_sizePending = false;
    m_window->resize(OuterWindowSize.width() - frame.left() - frame.right(),
                     OuterWindowSize.height() - frame.top() - frame.bottom());
  }
  if (!m_placePending || !placeKnown) {
    return;
  }
  m_awaitingMove = false;
  // A window shown for the first time can land off by its frame (Qt places it before the frame
  // exists): where the frame stands decides. A window manager that keeps it elsewhere wins.
  if (OuterGeometry(m_window).topLeft() == m_place || m_corrections >= 3) {
    m_placePending = false;
    return;
  }
  ++m_corrections;
  m_awaitingMove = true;
  // The client's place from the margins just read: no conversion of Qt's own to go wrong.
  handle->setGeometry(QRect(m_place + QPoint(frame.left(), frame.top()), handle->geometry().size()));
}

QPoint PlaceBeside(const QRect& beside, const QSize& size, const QRect& screen) {
  const int right = beside.x() + beside.width();
  const int left = beside.x() - size.width();
  const int screenEnd = screen.x() + screen.width();
  int x = right;
  if (right + size.width() > screenEnd && left >= screen.x()) {
    x = left;
  }
  x = std::max(screen.x(), std::min(x, screenEnd - size.width()));
  const int y = std::max(screen.y(), std::min(beside.y(), screen.y() + screen.height() - size.height()));
  return {x, y};
}

void RepaintExposed() { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); }

QFrame* MakeLoweredPanel(QWidget* window) {
  auto* layout = new QVBoxLayout(window);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* panel = new QFrame(window);
  panel->setObjectName(QStringLiteral("Panel1"));
  panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  panel->setLineWidth(1);
  layout->addWidget(panel);
  return panel;
}

void MakeBoldBlue(QWidget* widget) {
  QFont font = widget->font();
  font.setBold(true);
  widget->setFont(font);
  QPalette palette = widget->palette();
  palette.setColor(QPalette::ButtonText, Qt::blue);
  palette.setColor(QPalette::WindowText, Qt::blue);
  palette.setColor(QPalette::Text, Qt::blue);
  widget->setPalette(palette);
}

QToolButton* MakeFlatButton(QWidget* parent, const QString& caption, const QString& hint, const QRect& place,
                            const QString& picture, int pictureSize) {
  auto* button = new QToolButton(parent);
  button->setAutoRaise(true);
  button->setFocusPolicy(Qt::NoFocus);
  button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  button->setText(caption);
  button->setToolTip(hint);
  button->setGeometry(place);
  if (!picture.isEmpty()) {
    button->setIcon(QIcon(QStringLiteral(":/quarn/pictures/%1.png").arg(picture)));
    button->setIconSize(QSize(pictureSize, pictureSize));
  }
  if (caption.isEmpty()) {
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
  }
  MakeBoldBlue(button);
  // A caption wider than its button gets a smaller type rather than an ellipsis.
  QFont font = button->font();
  while (font.pixelSize() > 8 && QFontMetrics(font).horizontalAdvance(caption) > place.width() - 6) {
    font.setPixelSize(font.pixelSize() - 1);
  }
  button->setFont(font);
  return button;
}

QValidator::State TUpperCaseValidator::validate(QString& input, int& pos) const {
  static_cast<void>(pos);
  for (QChar& c : input) {
    c = c.toUpper();  // one UTF-16 unit to one: the length never changes
  }
  return Acceptable;
}

bool IsBlankText(const QString& text) {
  // A UTF-16 unit above 32 becomes UTF-8 bytes above 32, and one of 32 or less the same byte.
  return IsBlankText(std::string_view(text.toStdString()));
}
