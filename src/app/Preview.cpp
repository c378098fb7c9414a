// The main window's side of the Sign Preview: the window itself, shown from
// the clock group's button, F5 and the grids' context menus, and fed the
// configuration as it is being edited.
#include "Main.h"

#include "DBModule.h"
#include "DBModuleINI.h"
#include "PreviewWindow.h"

#include <QTimer>

namespace lumeno {

namespace {
// The settings section that keeps the preview window's place.
const char *const kPreviewSection = "SignPreview";
} // namespace

void TMainForm::ShowPreview()
{
    if (!FPreview) {
        // A window of its own (not a child drawn inside the main window); the
        // main window deletes it at clean-up.
        FPreview = new TPreviewWindow(nullptr);
        if (FDBM)
            if (auto *ini = dynamic_cast<TDBMINI *>(FDBM->CDBM()))
                FPreview->RestorePlacement(ini->ReadWindowPlacement(kPreviewSection));
    }
    FPreview->ShowAndRaise();
    SendPreview();
}

void TMainForm::ShowPreviewItem(TItemRef::TKind kind, int slot)
{
    ShowPreview();
    FPreview->PreviewItem(kind, slot);
}

void TMainForm::UpdatePreview()
{
    if (!FPreview || !FPreview->isVisible() || !FHWDV || FPreviewPending)
        return;
    // Many cells change at once when a read is shown: one update for them all,
    // at the next turn of the event loop (well within one frame).
    FPreviewPending = true;
    QTimer::singleShot(0, this, [this]() {
        FPreviewPending = false;
        SendPreview();
    });
}

void TMainForm::SendPreview()
{
    if (!FPreview || !FPreview->isVisible() || !FHWDV)
        return;
    // What the grids and lists show, on top of the sign's values (the clock).
    THWDataValidator edited;
    edited.AssignValues(*FHWDV);
    OnDVCollect(edited, DV_ALL);
    FPreview->SetConfiguration(edited);
}

void TMainForm::ClosePreview()
{
    if (!FPreview)
        return;
    if (FDBM)
        if (auto *ini = dynamic_cast<TDBMINI *>(FDBM->CDBM()))
            ini->WriteWindowPlacement(kPreviewSection, FPreview->SavePlacement());
    delete FPreview;
    FPreview = nullptr;
}

} // namespace lumeno
