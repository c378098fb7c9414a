// The issues dialog and its presenter: which button may go on, the confirm
// questions, the description shown, Escape and the close box, and the
// presenter's answer to the model.

#include <gtest/gtest.h>

#include "ScriptedBoxes.h"

#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeWidget>

#include <string>
#include <vector>

#include "DataValidator.h"
#include "Preflight_Form.h"

using namespace lumeno;

namespace {

// Alerts are numbered from 1 in list order, so the third type gets "Issue 3" and "Description 3",
// the texts the tests look for.
TAlertArray Issues(std::initializer_list<TAlertType> types)
{
    TAlertArray a;
    int n = 0;
    for (TAlertType t : types) {
        ++n;
        AddAlert(a, t, "Issue " + std::to_string(n), "Description " + std::to_string(n));
    }
    return a;
}

// Runs the dialog modally; `script` acts once it is on screen.
int RunModal(TPreflightForm &form, std::function<void(TPreflightForm &)> script)
{
    // The script is installed before the modal loop starts, so it runs while ShowModal is still
    // blocking and its button clicks decide the returned result.
    form.OnShow = std::move(script);
    return form.ShowModal();
}

// (8, 8) is the middle of a 16 x 16 icon.
QColor CentrePixel(const QImage &image)
{
    return image.pixelColor(8, 8);
}

// Same picture, allowing the rounding of premultiplied alpha.
bool SamePicture(const QImage &a, const QImage &b)
{
    if (a.size() != b.size())
        return false;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QColor p = a.pixelColor(x, y), q = b.pixelColor(x, y);
            // Alpha may differ by up to 3; colour is compared only where alpha exceeds 64, because
            // premultiplied rounding makes the colour of faint pixels drift, e.g. a pixel with
            // alpha 10 may differ in colour freely.
            if (std::abs(p.alpha() - q.alpha()) > 3)
                return false;
            if (p.alpha() > 64 && (std::abs(p.red() - q.red()) > 8 || std::abs(p.green() - q.green()) > 8 ||
                                   std::abs(p.blue() - q.blue()) > 8))
                return false;
        }
    return true;
}

} // namespace

TEST(PreflightForm, LayoutAndIconsAreTheDialogsOwn)
{
    TPreflightForm form;
    // The buttons end at x 288 + 75 = 363, the same right edge as the list and the description at
    // 8 + 355.
    EXPECT_EQ(form.width(), 371);
    EXPECT_EQ(form.height(), 300);
    EXPECT_EQ(form.lvAlerts()->geometry(), QRect(8, 27, 355, 97));
    EXPECT_EQ(form.memDescr()->geometry(), QRect(8, 149, 355, 112));
    EXPECT_EQ(form.btnSave()->geometry(), QRect(207, 267, 75, 25));
    EXPECT_EQ(form.btnCancel()->geometry(), QRect(288, 267, 75, 25));
    EXPECT_EQ(form.btnSave()->text(), "Save");
    EXPECT_EQ(form.btnCancel()->text(), "Cancel");
    EXPECT_FALSE(form.btnSave()->isEnabled()) << "disabled until Load";
    EXPECT_TRUE(form.memDescr()->isReadOnly());
    EXPECT_TRUE(form.lvAlerts()->isHeaderHidden());
    EXPECT_EQ(form.lvAlerts()->columnWidth(0), 22);
    EXPECT_EQ(form.lvAlerts()->columnWidth(1), 300);

    // Three 16 x 16 icons: yellow warning, red cancel, blue question, with a
    // transparent corner.
    ASSERT_EQ(form.imgAlerts().Count(), 3);
    // Every icon must be 16 x 16 with a fully transparent top-left corner.
    for (int i = 0; i < 3; ++i) {
        const QImage img = form.imgAlerts().Image(i);
        EXPECT_EQ(img.size(), QSize(16, 16));
        EXPECT_EQ(img.pixelColor(0, 0).alpha(), 0) << i;
    }
    // Single pixels sampled inside each shape: yellow has high red and green with little blue, the
    // cancel ring is red, the question mark is blue.
    const QColor warn = form.imgAlerts().Image(0).pixelColor(4, 12);
    EXPECT_GT(warn.red(), 200);
    EXPECT_GT(warn.green(), 150);
    EXPECT_LT(warn.blue(), 80);
    const QColor cancelRing = form.imgAlerts().Image(1).pixelColor(8, 2);
    EXPECT_GT(cancelRing.red(), 180);
    EXPECT_LT(cancelRing.blue(), 80);
    EXPECT_EQ(CentrePixel(form.imgAlerts().Image(1)), QColor(Qt::white)) << "white cross";
    const QColor question = form.imgAlerts().Image(2).pixelColor(3, 8);
    EXPECT_GT(question.blue(), 180);
    EXPECT_LT(question.red(), 80);
}

TEST(PreflightForm, LoadListsEveryIssueWithItsIconAndSelectsTheFirst)
{
    TPreflightForm form;
    form.Load(Issues({altConfirm, altInfo, altCancel}));
    ASSERT_EQ(form.lvAlerts()->topLevelItemCount(), 3);
    const TAlertType types[] = {altConfirm, altInfo, altCancel};
    for (int i = 0; i < 3; ++i) {
        QTreeWidgetItem *row = form.lvAlerts()->topLevelItem(i);
        // The first column carries only the icon; the issue name is in the second column and the
        // row's index in the alerts is kept as user data.
        EXPECT_EQ(row->text(0), "");
        EXPECT_EQ(row->text(1), QString("Issue %1").arg(i + 1));
        EXPECT_EQ(row->data(0, Qt::UserRole).toInt(), i);
        // The icon is rendered back to ARGB32 so it can be compared pixel by pixel with the list's
        // image, which is expected at index type - 1.
        const QImage shown = row->icon(0).pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32);
        const QImage expected = form.imgAlerts().Image(types[i] - 1);
        EXPECT_TRUE(SamePicture(shown, expected)) << "row " << i;
        for (int other = 0; other < 3; ++other) {
            if (other != types[i] - 1) {
                // Each row's icon must also differ from the other two images, so a row showing the
                // wrong kind fails even if the pictures are similar.
                EXPECT_FALSE(SamePicture(shown, form.imgAlerts().Image(other))) << "row " << i;
            }
        }
    }
    EXPECT_TRUE(form.lvAlerts()->topLevelItem(0)->isSelected());
    EXPECT_EQ(form.memDescr()->toPlainText(), "Description 1");
    // One altCancel issue anywhere in the list is enough to keep Save disabled.
    EXPECT_FALSE(form.btnSave()->isEnabled()) << "an altCancel issue disables Save";

    // Another row replaces the text, it never accumulates; and back again.
    form.lvAlerts()->setCurrentItem(form.lvAlerts()->topLevelItem(2));
    EXPECT_EQ(form.memDescr()->toPlainText(), "Description 3");
    form.lvAlerts()->setCurrentItem(form.lvAlerts()->topLevelItem(0));
    EXPECT_EQ(form.memDescr()->toPlainText(), "Description 1");

    // Look at it.
    form.grab().save(QDir::tempPath() + "/lumeno-preflight-three.png");

    // A second Load starts from scratch.
    form.Load(Issues({altInfo}));
    // The old rows are gone, Save is enabled again because no altCancel remains, and the
    // description is the new first row's.
    EXPECT_EQ(form.lvAlerts()->topLevelItemCount(), 1);
    EXPECT_TRUE(form.btnSave()->isEnabled());
    EXPECT_EQ(form.memDescr()->toPlainText(), "Description 1");
}

TEST(PreflightForm, SingleIssueOpensSelectedWithItsDescription)
{
    TPreflightForm form;
    TAlertArray one;
    AddAlert(one, altConfirm, "Fingerprint", "The file was made by another tool.");
    form.Load(one);
    int modal = RunModal(form, [](TPreflightForm &f) {
        EXPECT_TRUE(f.isVisible());
        EXPECT_EQ(f.lvAlerts()->selectedItems().size(), 1);
        EXPECT_EQ(f.memDescr()->toPlainText(), "The file was made by another tool.");
        f.btnCancel()->click();
    });
    // Cancel ends the modal loop with mrCancel and hides the form.
    EXPECT_EQ(modal, mrCancel);
    EXPECT_FALSE(form.isVisible());
}

struct SaveCase {
    const char *Name;
    std::vector<TAlertType> Types;
    // ScriptedBoxes hands these out in order, one for each question asked; answers left over are
    // never used.
    std::vector<int> Answers; // message-box answers, in order
    int Expected;             // modal result after pressing Save (then Cancel if still open)
    size_t Texts;             // confirm questions asked
};

class PreflightSave : public ::testing::TestWithParam<SaveCase> {};

TEST_P(PreflightSave, SaveGoesOnOnlyWhenEveryConfirmIsYes)
{
    const SaveCase &c = GetParam();
    TAlertArray alerts;
    for (size_t i = 0; i < c.Types.size(); ++i)
        AddAlert(alerts, c.Types[i], "N" + std::to_string(i), "D" + std::to_string(i));
    ScriptedBoxes boxes(c.Answers);
    TPreflightForm form;
    form.Load(alerts);
    const int modal = RunModal(form, [](TPreflightForm &f) {
        f.btnSave()->click();
        // If Save did not end the dialog, Cancel does, so the modal loop always returns and the
        // case cannot hang.
        if (f.isVisible())
            f.btnCancel()->click(); // Save could not end it: only Cancel is left
    });
    EXPECT_EQ(modal, c.Expected);
    ASSERT_EQ(boxes.Texts.size(), c.Texts);
    size_t q = 0;
    // i is the alert's position, not the question's number, so the second question of
    // "ConfirmYesThenNo" must read "D2\r\nContinue?"; only as many questions as were asked are
    // checked.
    for (size_t i = 0; i < c.Types.size() && q < boxes.Texts.size(); ++i) {
        if (c.Types[i] != altConfirm)
            continue;
        EXPECT_EQ(boxes.Texts[q], QString("D%1\r\nContinue?").arg(i));
        EXPECT_EQ(boxes.Types[q], mtConfirmation);
        EXPECT_EQ(boxes.Buttons[q], mbYesNo);
        ++q;
    }
}

// Traces: in "CancelAmongOthers" Save is disabled, so no question is asked and the Yes is unused;
// in "ConfirmNoStopsAtFirst" the first No ends the run after one question; in "ClosedQuestionIsNo"
// a closed question counts as No.
INSTANTIATE_TEST_SUITE_P(
    Cases, PreflightSave,
    ::testing::Values(SaveCase{"OnlyInfo", {altInfo, altInfo}, {}, mrOk, 0},
                      SaveCase{"CancelAmongOthers", {altInfo, altCancel, altConfirm}, {mrYes}, mrCancel, 0},
                      SaveCase{"ConfirmYesThenNo", {altConfirm, altInfo, altConfirm}, {mrYes, mrNo}, mrCancel, 2},
                      SaveCase{"ConfirmNoStopsAtFirst", {altConfirm, altConfirm}, {mrNo, mrYes}, mrCancel, 1},
                      SaveCase{"AllConfirmedYes", {altConfirm, altConfirm}, {mrYes, mrYes}, mrOk, 2},
                      SaveCase{"ClosedQuestionIsNo", {altConfirm}, {mrCancel}, mrCancel, 1}),
    [](const ::testing::TestParamInfo<SaveCase> &p) { return std::string(p.param.Name); });

TEST(PreflightForm, EscapeAndCloseBoxCancel)
{
    for (int way = 0; way < 2; ++way) {
        TPreflightForm form;
        form.Load(Issues({altInfo}));
        const int modal = RunModal(form, [way](TPreflightForm &f) {
            if (way == 0) {
                // sendEvent delivers the key at once, inside the running modal loop.
                QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
                QApplication::sendEvent(&f, &press);
            } else {
                f.close();
            }
        });
        // Both ways must give the same result as pressing Cancel.
        EXPECT_EQ(modal, mrCancel) << (way == 0 ? "Escape" : "close box");
    }
}

struct PresenterCase {
    const char *Name;
    std::vector<TAlertType> Types;
    std::vector<int> Answers;
    bool PressSave;
    bool Expected;
};

class PreflightPresenter : public ::testing::TestWithParam<PresenterCase> {};

// The presenter must report going on only when the dialog ends with OK, and must show the dialog
// exactly once whatever the outcome.
TEST_P(PreflightPresenter, GoesOnExactlyOnOK)
{
    const PresenterCase &c = GetParam();
    TAlertArray alerts;
    for (TAlertType t : c.Types)
        AddAlert(alerts, t, "N", "D");
    ScriptedBoxes boxes(c.Answers);
    TPreflightPresenter presenter;
    int shown = 0;
    presenter.OnShown = [&](TPreflightForm &f) {
        ++shown;
        // In "CancelKind" the click does nothing because Save is disabled, and the Cancel below
        // ends the dialog.
        if (c.PressSave)
            f.btnSave()->click();
        if (f.isVisible())
            f.btnCancel()->click();
    };
    EXPECT_EQ(presenter.Present(alerts), c.Expected);
    EXPECT_EQ(shown, 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, PreflightPresenter,
                         ::testing::Values(PresenterCase{"InfoSave", {altInfo}, {}, true, true},
                                           PresenterCase{"InfoCancel", {altInfo}, {}, false, false},
                                           PresenterCase{"ConfirmYes", {altConfirm}, {mrYes}, true, true},
                                           PresenterCase{"ConfirmNo", {altConfirm}, {mrNo}, true, false},
                                           PresenterCase{"CancelKind", {altCancel, altInfo}, {}, true, false}),
                         [](const ::testing::TestParamInfo<PresenterCase> &p) { return std::string(p.param.Name); });

TEST(PreflightPresenter, EmptyListShowsNothing)
{
    TPreflightPresenter presenter;
    int shown = 0;
    presenter.OnShown = [&](TPreflightForm &) { ++shown; };
    TAlertArray none;
    // An empty list needs no answer: Present returns true without showing the dialog.
    EXPECT_TRUE(presenter.Present(none));
    EXPECT_EQ(shown, 0);
}

TEST(PreflightPresenter, ModelShowsRefusedDocumentThroughIt)
{
    // Installed as the module-wide presenter, it is what a model's loading
    // shows: a document with a foreign root can only be cancelled.
    TPreflightPresenter presenter;
    // The starting values make the checks fail if the dialog is never shown: Save counts as
    // enabled and there are no rows.
    bool saveEnabled = true;
    int rows = 0;
    presenter.OnShown = [&](TPreflightForm &f) {
        saveEnabled = f.btnSave()->isEnabled();
        rows = f.lvAlerts()->topLevelItemCount();
        f.btnCancel()->click();
    };
    IAlertPresenter *previous = GetAlertPresenter();
    // The presenter is installed for the whole module only around the load, and the previous one
    // is restored before any check, so later tests see the presenter they had.
    SetAlertPresenter(&presenter);
    THWDataValidator model;
    // The root element is not one the model accepts, so the load fails and its issues reach the
    // presenter with Save disabled.
    const bool loaded = LoadBackupText("<?xml version=\"1.0\"?><Other/>", model);
    SetAlertPresenter(previous);
    EXPECT_FALSE(loaded);
    EXPECT_GE(rows, 1);
    EXPECT_FALSE(saveEnabled);
}
