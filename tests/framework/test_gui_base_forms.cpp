// Base windows (hooks, ShowUp, message box) and the hint window.
#include "Base_Form1.h"
#include "Base_FormMain.h"
#include "HintWindow.h"

#include <QApplication>
#include <QDialog>
#include <QHelpEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <gtest/gtest.h>

#include <vector>

using namespace lumeno;

namespace {

std::vector<std::string> gHookLog;

class LoggingForm : public TBaseForm {
public:
    void Init() override { gHookLog.push_back("Init"); }
    void PostInit() override { gHookLog.push_back("PostInit"); }
    void CleanUp() override { gHookLog.push_back("CleanUp"); }
};

} // namespace

TEST(BaseForm, DestroyRunsTheDerivedCleanUpOnce)
{
    gHookLog.clear();
    auto *form = new LoggingForm;
    form->Init();
    form->PostInit();
    form->RunCleanUp();
    form->Destroy();
    EXPECT_EQ(gHookLog, (std::vector<std::string>{"Init", "PostInit", "CleanUp"}));
}

TEST(BaseForm, ShowUpDoesNothingWhileAModalWindowIsOpen)
{
    TBaseForm form;
    QDialog dialog;
    dialog.setModal(true);
    dialog.show();
    ASSERT_NE(QApplication::activeModalWidget(), nullptr);
    form.ShowUp();
    EXPECT_FALSE(form.isVisible());
    dialog.hide();
    ASSERT_EQ(QApplication::activeModalWidget(), nullptr);
    form.ShowUp();
    EXPECT_TRUE(form.isVisible());
}

TEST(BaseForm, MessageBoxHandlerReceivesTheCallAndGivesTheAnswer)
{
    QString seenText;
    TMsgDlgType seenType = mtCustom;
    TMsgDlgButtons seenButtons = 0;
    TBaseForm::SetMessageBoxHandler([&](const QString &text, TMsgDlgType type, TMsgDlgButtons buttons) {
        seenText = text;
        seenType = type;
        seenButtons = buttons;
        return static_cast<int>(mrYes);
    });
    EXPECT_EQ(TBaseForm::ShowMessage("Overwrite?", mtConfirmation, mbYesNo, 0), 6);
    EXPECT_EQ(seenText, "Overwrite?");
    EXPECT_EQ(seenType, mtConfirmation);
    EXPECT_EQ(seenButtons, mbYesNo);
    TBaseForm::SetMessageBoxHandler(nullptr);
}

TEST(BaseForm, RealMessageBoxReturnsTheIdentifierOfThePressedButton)
{
    struct Case {
        TMsgDlgType type;
        TMsgDlgButtons buttons;
        const char *press;
        int expected;
        const char *title;
    };
    const Case cases[] = {
        {mtConfirmation, mbYesNo, "No", mrNo, "Confirm"},
        {mtConfirmation, mbYesNoCancel, "Yes", mrYes, "Confirm"},
        {mtWarning, mbOKCancel, "Cancel", mrCancel, "Warning"},
        {mtError, mbOK, "OK", mrOk, "Error"},
        {mtInformation, mbOK, "OK", mrOk, "Information"},
    };
    for (const Case &c : cases) {
        QString title;
        QStringList captions;
        QTimer::singleShot(0, [&]() {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            title = box->windowTitle();
            for (QAbstractButton *b : box->buttons())
                captions << b->text();
            for (QAbstractButton *b : box->buttons())
                if (b->text() == c.press)
                    b->click();
        });
        EXPECT_EQ(TBaseForm::ShowMessage("text", c.type, c.buttons), c.expected) << c.press;
        EXPECT_EQ(title, c.title);
        EXPECT_TRUE(captions.contains(c.press));
    }
}

// ---------------------------------------------------------------------------
// Hint window

TEST(HintPlacement, StaysCompletelyOnItsMonitor)
{
    const QRect monitor(1920, 0, 1280, 1024); // a second monitor right of the first
    struct Case {
        QRect in;
        QRect out;
    };
    const Case cases[] = {
        {QRect(2000, 100, 200, 24), QRect(2000, 100, 200, 24)},   // fits
        {QRect(3100, 100, 200, 24), QRect(3000, 100, 200, 24)},   // past the right edge
        {QRect(2000, 1010, 200, 24), QRect(2000, 1000, 200, 24)}, // past the bottom edge
        {QRect(1900, 100, 200, 24), QRect(1920, 100, 200, 24)},   // left of the monitor
        {QRect(2000, -50, 200, 24), QRect(2000, 0, 200, 24)},     // bottom above the top
        {QRect(2500, 100, 1500, 24), QRect(1920, 100, 1280, 24)}, // wider than the monitor
        {QRect(2000, 900, 100, 2000), QRect(2000, 0, 100, 1024)}, // taller than the monitor
    };
    for (const Case &c : cases)
        EXPECT_EQ(TMyHintWindow::PlaceHintRect(c.in, monitor), c.out) << c.in.x() << "," << c.in.y();
}

TEST(HintAnimation, GapTextLengthAndSettingsDecide)
{
    struct Case {
        uint32_t last, now;
        int length;
        bool animate, fade;
        int cursorY, top;
        THintAnimation expected;
    };
    const Case cases[] = {
        {1000, 1250, 10, true, false, 50, 10, haNone},     // exactly 250 ms: too soon
        {1000, 1251, 10, true, false, 50, 10, haSlideUp},  // cursor below the top
        {1000, 1251, 10, true, false, 5, 10, haSlideDown}, // cursor above the top
        {1000, 1251, 99, true, true, 5, 10, haFade},
        {1000, 1251, 100, true, true, 5, 10, haNone},              // long text
        {1000, 5000, 10, false, true, 5, 10, haNone},              // animation off
        {0xFFFFFF00u, 0x00000100u, 10, true, true, 5, 10, haFade}, // tick count wrapped
        {0xFFFFFFF0u, 0x00000010u, 10, true, true, 5, 10, haNone},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TMyHintWindow::ChooseAnimation(c.last, c.now, c.length, c.animate, c.fade, c.cursorY, c.top),
                  c.expected)
            << c.last << " " << c.now << " " << c.length;
}

TEST(HintWindow, SecondHintSoonAfterIsNotAnimatedAndNeverTakesTheFocus)
{
    QApplication::setEffectEnabled(Qt::UI_General, true);
    QApplication::setEffectEnabled(Qt::UI_AnimateTooltip, true);
    QApplication::setEffectEnabled(Qt::UI_FadeTooltip, true);
    TMyHintWindow hint;
    EXPECT_TRUE(hint.testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_TRUE(hint.windowFlags() & Qt::WindowDoesNotAcceptFocus);
    EXPECT_EQ(hint.parentWidget(), nullptr);

    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    hint.ActivateHint(QRect(10, 10, 80, 20), "Connect");
    EXPECT_EQ(hint.LastAnimation(), haFade);
    EXPECT_TRUE(hint.isVisible());
    EXPECT_FALSE(hint.Activating());
    hint.ActivateHint(QRect(screen.right() - 20, 10, 80, 20), "Disconnect");
    EXPECT_EQ(hint.LastAnimation(), haNone);
    // Four pixels taller, kept on the screen.
    EXPECT_EQ(hint.geometry(), QRect(screen.right() + 1 - 80, 10, 80, 24));
    EXPECT_EQ(hint.Hint(), "Disconnect");
    EXPECT_NE(QApplication::activeWindow(), &hint);
    hint.ReleaseHint();
    EXPECT_FALSE(hint.isVisible());
}

TEST(BaseFormMain, InstallsTheHintPauseAndShowsHintsInTheOwnWindow)
{
    TBaseFormMain form;
    EXPECT_EQ(TBaseFormMain::HintPause(), 250);
    auto *button = new QPushButton("Connect", &form);
    button->setToolTip("Connect");
    form.resize(200, 100);
    form.PostInit(); // shows the window
    EXPECT_TRUE(form.isVisible());

    THintManager *manager = THintManager::Instance();
    ASSERT_NE(manager, nullptr);
    const QPoint local(5, 5);
    QHelpEvent help(QEvent::ToolTip, local, button->mapToGlobal(local));
    QApplication::sendEvent(button, &help);
    ASSERT_TRUE(manager->HintWindow()->isVisible());
    EXPECT_EQ(manager->HintWindow()->Hint(), "Connect");
    // A second main window does not install a second handler.
    TBaseFormMain other;
    EXPECT_EQ(THintManager::Instance(), manager);
    manager->HideHint();
    EXPECT_FALSE(manager->HintWindow()->isVisible());
}
