// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The history's keys in either window: Ctrl+Z takes back the last batch still in effect on the
// list's folder, Ctrl+Shift+Z and Ctrl+Y do again the batch taken back last. Each asks first
// ("Desfazer …?", "Refazer …?"), runs with the count-down, reads the list again and says what
// became of the files.

class QWidget;
class TFm3u;

// The keys over `window`, which belongs to the program of `main`.
void InstallUndoShortcut(QWidget* window, TFm3u* main);

// What Ctrl+Z does; `parent` owns the boxes.
void UndoLastBatchOfList(TFm3u& main, QWidget* parent);
// What Ctrl+Shift+Z and Ctrl+Y do.
void RedoLastBatchOfList(TFm3u& main, QWidget* parent);
