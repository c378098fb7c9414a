#pragma once
// Base of the main window: installs the application-wide hint behaviour (a
// 250 ms hint pause and the tool's own hint window) and shows the window
// after PostInit. Window thread only.

#include "Base_Form1.h"

namespace lumeno {

class TBaseFormMain : public TBaseForm {
    Q_OBJECT
public:
    explicit TBaseFormMain(QWidget *owner = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());

    void PostInit() override;

    // The application's hint pause in milliseconds (how long the cursor rests
    // on a control before its hint shows).
    static int HintPause();
};

} // namespace lumeno
