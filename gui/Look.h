// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What both windows share in look and feel: flat buttons with a picture over a bold blue
// caption, the lowered panel that fills a window, upper-case typing, the outer window size.

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QString>
#include <QValidator>
#include <QWindow>

class QFrame;
class QToolButton;
class QWidget;

// Both windows are laid out for a client area of this size (outer 328 x 446 with the frame).
inline constexpr QSize DesignClientSize{320, 412};
inline constexpr QSize OuterWindowSize{328, 446};
// The windows' type size in pixels (their controls inherit it).
inline constexpr int WindowFontPixels = 11;

// Loads the pictures of the program's resource file (once).
void LoadPictures();

// A top-level window with title, system menu, minimise and close buttons, no maximise button.
void MakeToolWindowFrame(QWidget* window, const QString& caption);
// The outer rectangle of a top-level window, frame included, as the window system has it now
// (whoever moved the window last); without a frame, the window's own rectangle.
QRect OuterGeometry(const QWidget* window);

// Gives a top-level window the outer size 328 x 446, and the outer position asked by PlaceAt, as
// soon as the window system has told the frame's size (a window shown the first time is placed
// before its frame exists). Without a frame the client size stands for the outer size.
class TOuterFrame : public QObject {
 public:
  explicit TOuterFrame(QWidget* window);
  // Moves the window's outer top-left corner to `place`, now and, once the window is on screen
  // with its frame, again until the frame stands there.
  void PlaceAt(const QPoint& place);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // `placeKnown`: the window system has just told where the window stands.
  void Settle(bool placeKnown);

  QWidget* m_window;
  QPointer<QWindow> m_watchedHandle;
  bool m_sizePending = true;
  bool m_placePending = false;
  bool m_awaitingMove = false;  // a correction asked for, not yet carried out
  int m_corrections = 0;
  QPoint m_place;
};

// Where a window of outer size `size` stands beside the window whose outer rectangle is `beside`:
// flush against its right side, tops aligned; flush against its left side when the screen area
// `screen` has no room on the right; and always wholly on `screen`, moved in as little as needed.
QPoint PlaceBeside(const QRect& beside, const QSize& size, const QRect& screen);

// For a run, which does not return to the event loop: paints at once what the window system
// asks painted again (the place of a box or dialog just closed, in any window), taking no input.
void RepaintExposed();

// A panel with a lowered inner bevel that fills `window` (kept filling it by a layout).
QFrame* MakeLoweredPanel(QWidget* window);

// A flat button: no focus, picture above a bold blue caption, `hint` as its tool tip.
// `picture` is a name in gui/resources/pictures (empty for none).
QToolButton* MakeFlatButton(QWidget* parent, const QString& caption, const QString& hint, const QRect& place,
                            const QString& picture, int pictureSize);

// Bold blue text (captions of buttons and check boxes).
void MakeBoldBlue(QWidget* widget);

// Letters typed are turned to upper case, one character at a time.
class TUpperCaseValidator : public QValidator {
 public:
  using QValidator::QValidator;
  State validate(QString& input, int& pos) const override;
};

// Bytes 0 to 32 removed from both ends are what is left empty?
bool IsBlankText(const QString& text);
