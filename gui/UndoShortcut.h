#pragma once
// Ctrl+Z in either window: the last batch that changed the list's folder is taken back, after a
// question box, with the count-down; the list is read again.

class QWidget;
class TFm3u;

// Ctrl+Z (the platform's undo keys) over `window`, which belongs to the program of `main`.
void InstallUndoShortcut(QWidget* window, TFm3u* main);

// What Ctrl+Z does; `parent` owns the boxes.
void UndoLastBatchOfList(TFm3u& main, QWidget* parent);
