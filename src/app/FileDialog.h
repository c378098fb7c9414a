#pragma once
// The window's file dialogs for pictures, with a seam for tests. Window
// thread only.

#include <QString>
#include <functional>

class QWidget;

namespace lumeno {

// An open or save dialog for files. Filters are written as pairs
// "Description|pattern|Description|pattern"; FilterIndex counts from 1.
// OnExecute replaces the real dialog (tests script it): it gets the dialog
// (filter, default extension, filter index) and returns whether a file was
// chosen, with FileName and FilterIndex set.
struct TFileDialog {
    enum TKind { fdOpen, fdSave };
    TKind Kind = fdOpen;
    QString Title;
    QString Filter;
    QString DefaultExt; // "*.bmp" style
    QString FileName;
    int FilterIndex = 1;
    std::function<bool(TFileDialog &dialog, QWidget *parent)> OnExecute;

    // Shows the dialog (or calls OnExecute). True when a file was chosen.
    bool Execute(QWidget *parent);
    // The filter in Qt's "Description (*.a *.b);;..." form.
    QString QtFilter() const;
    // Extension ("bmp") of the pattern of filter entry `index` (from 1), or of
    // DefaultExt when the entry has none.
    QString FilterExtension(int index) const;
};

} // namespace lumeno
