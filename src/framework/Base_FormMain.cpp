#include "Base_FormMain.h"

#include "HintWindow.h"

#include <QApplication>
#include <QProxyStyle>
#include <QStyleFactory>

namespace lumeno {

namespace {

// The application's style with the hint pause changed; everything else is
// the style the application had.
class THintPauseStyle : public QProxyStyle {
public:
    explicit THintPauseStyle(QStyle *base) : QProxyStyle(base) {}
    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *returnData) const override
    {
        if (hint == SH_ToolTip_WakeUpDelay)
            return THintManager::kHintPause;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

void InstallHintPause()
{
    QStyle *current = QApplication::style();
    if (dynamic_cast<THintPauseStyle *>(current))
        return;
    // setStyle() deletes the old style, so the proxy wraps a fresh copy of it.
    QStyle *base = QStyleFactory::create(current->name());
    QApplication::setStyle(new THintPauseStyle(base));
}

} // namespace

TBaseFormMain::TBaseFormMain(QWidget *owner, Qt::WindowFlags flags) : TBaseForm(owner, flags)
{
    if (qobject_cast<QApplication *>(QCoreApplication::instance())) {
        InstallHintPause();
        THintManager::Install();
    }
}

void TBaseFormMain::PostInit()
{
    TBaseForm::PostInit();
    ShowUp();
}

int TBaseFormMain::HintPause()
{
    return QApplication::style()->styleHint(QStyle::SH_ToolTip_WakeUpDelay);
}

} // namespace lumeno
