// Window routines: control walking, placement, version text, button glyphs,
// and placement through an INI interface.
#include "Common_GlobalsWidgets.h"
#include "FormParameters.h"
#include "GlyphButton.h"
#include "ImageList.h"
#include "IniAccess.h"

#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <gtest/gtest.h>

#include <map>
#include <vector>

using namespace lumeno;

namespace {

// A container with: button1, group { edit, combo }, button2.
struct ControlTree {
    QWidget root;
    QPushButton *button1;
    QGroupBox *group;
    QLineEdit *edit;
    QComboBox *combo;
    QPushButton *button2;

    ControlTree()
    {
        root.setObjectName("root");
        button1 = new QPushButton("one", &root);
        button1->setObjectName("button1");
        group = new QGroupBox("group", &root);
        group->setObjectName("group");
        edit = new QLineEdit(group);
        edit->setObjectName("edit");
        combo = new QComboBox(group);
        combo->setObjectName("combo");
        // The editable combo owns an inner line edit, used below to show that the walk does not go
        // inside a combo.
        combo->setEditable(true); // has an inner line edit of its own
        button2 = new QPushButton("two", &root);
        button2->setObjectName("button2");
    }
    // The root first, then its descendants in the order they were created.
    std::vector<QWidget *> Tracked() { return {&root, button1, group, edit, combo, button2}; }
};

// Records the order in which tracked widgets change their enabled state.
class EnabledRecorder : public QObject {
public:
    explicit EnabledRecorder(const std::vector<QWidget *> &widgets)
    {
        for (QWidget *w : widgets)
            w->installEventFilter(this);
    }
    std::vector<QString> order;

protected:
    // Records each EnabledChange under the widget's object name and returns false, so every event
    // still reaches its widget.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::EnabledChange)
            order.push_back(watched->objectName());
        return false;
    }
};

// Object names of the widgets, so visit orders compare as readable lists.
std::vector<QString> Names(const std::vector<QWidget *> &widgets)
{
    std::vector<QString> out;
    for (QWidget *w : widgets)
        out.push_back(w->objectName());
    return out;
}

} // namespace

// With the last argument false the root itself stays enabled while everything inside it is
// switched.
TEST(SetControlsEnabled, DisablesEveryControlInsideDepthFirstAndKeepsTheContainer)
{
    ControlTree t;
    EnabledRecorder recorder(t.Tracked());
    SetControlsEnabled(&t.root, false, false);
    EXPECT_TRUE(t.root.isEnabled());
    // WA_ForceDisabled is set only on a widget disabled by its own setEnabled call, so this shows
    // each one was switched directly and not merely through its parent.
    for (QWidget *w :
         {static_cast<QWidget *>(t.button1), static_cast<QWidget *>(t.group), static_cast<QWidget *>(t.edit),
          static_cast<QWidget *>(t.combo), static_cast<QWidget *>(t.button2)})
        EXPECT_TRUE(w->testAttribute(Qt::WA_ForceDisabled)) << w->objectName().toStdString();
    // The children come before their group, and each widget appears exactly once.
    EXPECT_EQ(recorder.order, (std::vector<QString>{"button1", "edit", "combo", "group", "button2"}));
    // A combo box is one control: its own inner parts are not switched one by one,
    // so enabling the combo alone brings them all back.
    ASSERT_NE(t.combo->lineEdit(), nullptr);
    EXPECT_FALSE(t.combo->lineEdit()->testAttribute(Qt::WA_ForceDisabled));
}

// Disabling with the container included also disables the root; enabling the same way brings back
// every widget, including the combo's inner line edit, which was never switched by itself.
TEST(SetControlsEnabled, IncludeContainerSwitchesItLastAndReEnablesEverything)
{
    ControlTree t;
    SetControlsEnabled(&t.root, false, true);
    EXPECT_FALSE(t.root.isEnabled());
    SetControlsEnabled(&t.root, true, true);
    for (QWidget *w : t.Tracked())
        EXPECT_TRUE(w->isEnabled()) << w->objectName().toStdString();
    EXPECT_TRUE(t.combo->lineEdit()->isEnabled());
}

TEST(ForEachControl, VisitsChildrenDepthFirstThenTheContainer)
{
    ControlTree t;
    std::vector<QWidget *> seen;
    // The root ends the list, so the container is reached after all its contents.
    ForEachControl(&t.root, [&seen](QWidget *w) { seen.push_back(w); });
    // The nested group is walked (ending with itself) and then visited again as
    // a child of the root.
    EXPECT_EQ(Names(seen), (std::vector<QString>{"button1", "edit", "combo", "group", "group", "button2", "root"}));
}

TEST(ForEachControl, ASingleControlGetsTheProcedureOnce)
{
    ControlTree t;
    std::vector<QWidget *> seen;
    ForEachControl(t.combo, [&seen](QWidget *w) { seen.push_back(w); });
    EXPECT_EQ(Names(seen), (std::vector<QString>{"combo"}));
    // A combo box counts as a single control and a group box as a container.
    EXPECT_FALSE(IsContainerControl(t.combo));
    EXPECT_TRUE(IsContainerControl(t.group));
}

// ---------------------------------------------------------------------------
// Placement

class Placement : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The minimum size is what an unset width and height fall back to.
        window.setMinimumSize(201, 101);
        window.resize(301, 151); // odd sizes: centring truncates
        window.move(10, 20);
        // Screen geometry for the centring checks.
        screen = window.screen()->geometry();
    }
    QWidget window;
    QRect screen;
};

TEST_F(Placement, CaptureOfANormalWindowGivesItsGeometry)
{
    // A window that is not maximised reports the position and size set in SetUp, with Maximized 0.
    const TFormParameters p = CaptureFormParameters(&window);
    EXPECT_EQ(p.X, 10);
    EXPECT_EQ(p.Y, 20);
    EXPECT_EQ(p.Width, 301);
    EXPECT_EQ(p.Height, 151);
    EXPECT_EQ(p.Maximized, 0);
}

TEST_F(Placement, UnsetPositionCentresOnTheScreen)
{
    // A default-constructed record counts as having no position, and only fpPosition is given.
    TFormParameters p;
    ApplyFormParameters(&window, p, fpPosition);
    const QSize outer = window.frameGeometry().size();
    // Centring uses the frame size and integer division drops the half pixel: a 303-wide frame on
    // a 1920-wide screen lands at (1920 - 303) / 2 = 808.
    EXPECT_EQ(window.x(), (screen.width() - outer.width()) / 2);
    EXPECT_EQ(window.y(), (screen.height() - outer.height()) / 2);
    EXPECT_EQ(window.size(), QSize(301, 151)); // size flag not given
}

TEST_F(Placement, PositionAndSizeAreApplied)
{
    // The fields are X, Y, Width, Height and Maximized, in that order.
    TFormParameters p{33, 44, 250, 120, 0};
    ApplyFormParameters(&window, p, fpPosition | fpSize | fpState);
    EXPECT_EQ(window.pos(), QPoint(33, 44));
    EXPECT_EQ(window.size(), QSize(250, 120));
    EXPECT_FALSE(window.isMaximized());
    // Capturing right after applying gives the same record back.
    EXPECT_EQ(CaptureFormParameters(&window), p);
}

TEST_F(Placement, UnsetSizeTakesTheMinimumSize)
{
    // -1 for width and height means no size, so fpSize falls back to the minimum 201 by 101.
    TFormParameters p{0, 0, -1, -1, 0};
    ApplyFormParameters(&window, p, fpSize);
    EXPECT_EQ(window.size(), QSize(201, 101));
}

TEST_F(Placement, MaximisedRoundTripCentresAndMaximises)
{
    window.setWindowState(Qt::WindowMaximized);
    // A maximised window reports -1 for every coordinate, so only the state is kept.
    const TFormParameters captured = CaptureFormParameters(&window);
    EXPECT_EQ(captured, (TFormParameters{-1, -1, -1, -1, 1}));

    QWidget next;
    next.resize(301, 151);
    // Applying that record to a fresh window centres it and maximises it.
    ApplyFormParameters(&next, captured, fpState | fpPosition);
    EXPECT_TRUE(next.isMaximized());
    // Centred with its frame, whatever frame the platform gives it.
    const QSize outer = next.frameGeometry().size();
    EXPECT_EQ(next.x(), (next.screen()->geometry().width() - outer.width()) / 2);
    EXPECT_EQ(next.y(), (next.screen()->geometry().height() - outer.height()) / 2);
}

TEST_F(Placement, MaximisedParametersDropTheSize)
{
    // With Maximized set, the record's width and height are ignored and the size stays 301 by 151.
    TFormParameters p{5, 5, 400, 300, 1};
    ApplyFormParameters(&window, p, fpState | fpSize);
    EXPECT_TRUE(window.isMaximized());
    EXPECT_EQ(window.size(), QSize(301, 151));
}

TEST_F(Placement, PositionIsLeftAloneWhileMaximised)
{
    window.setWindowState(Qt::WindowMaximized);
    const QPoint before = window.pos();
    // fpPosition has no effect on a maximised window.
    ApplyFormParameters(&window, TFormParameters{123, 77, -1, -1, 0}, fpPosition);
    EXPECT_EQ(window.pos(), before);
    // The state flag with a normal record restores the window.
    ApplyFormParameters(&window, TFormParameters{123, 77, -1, -1, 0}, fpState);
    EXPECT_FALSE(window.isMaximized());
}

// ---------------------------------------------------------------------------
// Version text

TEST(GetFileVersionText, FormatsTheFourVersionParts)
{
    // Four %d places give the whole four-part version the tests are built with.
    EXPECT_EQ(GetFileVersionText("%d.%d.%d.%d"), QString(LUMENO_TEST_PROJECT_VERSION));
    const QStringList parts = QString(LUMENO_TEST_PROJECT_VERSION).split('.');
    ASSERT_EQ(parts.size(), 4);
    // Fewer places take the leading parts in order.
    EXPECT_EQ(GetFileVersionText("v%d-%d"), "v" + parts[0] + "-" + parts[1]);
    // Extra or foreign places are kept as text, never read as arguments.
    EXPECT_EQ(GetFileVersionText("%d %s %d%% %d %d %d"),
              parts[0] + " %s " + parts[1] + "% " + parts[2] + " " + parts[3] + " %d");
    // A lone % with nothing after it stays as it is.
    EXPECT_EQ(GetFileVersionText("%"), "%");
}

// ---------------------------------------------------------------------------
// Button glyphs

namespace {

// An image list whose cell i is a solid colour made from i.
TImageList SolidList(int count)
{
    // A list of 16 by 16 cells, filled from one strip cut into count cells.
    TImageList list(16, 16);
    QImage strip(16 * count, 16, QImage::Format_RGB32);
    for (int i = 0; i < count; ++i)
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                strip.setPixel(i * 16 + x, y, qRgb(10 + i * 20, 200 - i * 15, 60));
    list.AddMasked(strip, QColor(255, 0, 255));
    return list;
}

struct GlyphListScope {
    // Installs the list as the global glyph list for the scope and clears it on exit, so later
    // tests start without one.
    explicit GlyphListScope(TImageList *list) { SetButtonGlyphList(list); }
    ~GlyphListScope() { SetButtonGlyphList(nullptr); }
};

} // namespace

TEST(SetupButtonGlyphs, StateGlyphsFollowTheImageIndex)
{
    TImageList list = SolidList(8);
    GlyphListScope scope(&list);
    // 108 lies far past the 8 cells, so the state indices are derived without being checked
    // against the list.
    const int cases[] = {0, 4, 108};
    for (int index : cases) {
        TGlyphButton button;
        button.SetImageIndex(index);
        SetupButtonGlyphs(&button);
        EXPECT_EQ(button.Images(), &list);
        // The state glyphs sit in the cells after the image index: disabled +1, hot +2, pressed
        // and selected both +3; for index 4 that is 5, 6 and 7.
        EXPECT_EQ(button.DisabledImageIndex(), index + 1);
        EXPECT_EQ(button.HotImageIndex(), index + 2);
        EXPECT_EQ(button.PressedImageIndex(), index + 3);
        EXPECT_EQ(button.SelectedImageIndex(), index + 3);
        EXPECT_EQ(button.ImageMargins(), QMargins(2, 1, 5, 0));
    }
}

TEST(SetupButtonGlyphs, ButtonsWithoutAGlyphAndOtherControlsAreLeftAlone)
{
    TImageList list = SolidList(4);
    GlyphListScope scope(&list);
    // A TGlyphButton with no image index set gets neither a list nor state indices.
    TGlyphButton noGlyph;
    SetupButtonGlyphs(&noGlyph);
    EXPECT_EQ(noGlyph.Images(), nullptr);
    EXPECT_EQ(noGlyph.DisabledImageIndex(), -1);
    QPushButton plain;
    SetupButtonGlyphs(&plain); // must not crash or change anything
    // A null widget is accepted too.
    SetupButtonGlyphs(nullptr);
}

TEST(SetupButtonGlyphs, WithoutAGlobalListTheButtonKeepsItsOwnList)
{
    TImageList own = SolidList(4);
    TGlyphButton button;
    // With no global list the button keeps its own list, yet the state indices are still derived
    // from image index 0.
    button.SetImages(&own);
    button.SetImageIndex(0);
    SetupButtonGlyphs(&button);
    EXPECT_EQ(button.Images(), &own);
    EXPECT_EQ(button.DisabledImageIndex(), 1);
}

TEST(SetupButtonGlyphs, TheButtonDrawsTheGlyphOfItsState)
{
    TImageList list = SolidList(8);
    GlyphListScope scope(&list);
    QWidget host;
    auto *button = new TGlyphButton(&host); // no caption: glyph centred
    button->setGeometry(0, 0, 25, 25);
    button->SetImageIndex(4);
    // SetupButtonGlyphs also runs for the host, which is no glyph button and is left alone.
    ForEachControl(&host, SetupButtonGlyphs);
    host.resize(25, 25);
    // The cells are solid colours, so the button's centre pixel must equal any pixel of the cell
    // in use, here (8, 8).
    const QPoint centre(12, 12);
    EXPECT_EQ(button->grab().toImage().pixel(centre), list.Image(4).pixel(8, 8));
    // Disabling switches the drawn glyph to cell 5, the image index 4 plus one.
    button->setEnabled(false);
    EXPECT_EQ(button->CurrentImageIndex(), 5);
    EXPECT_EQ(button->grab().toImage().pixel(centre), list.Image(5).pixel(8, 8));
}

// ---------------------------------------------------------------------------
// Placement in an INI file

namespace {

class MemoryIni : public IIniAccess {
public:
    std::map<std::string, std::string> values; // "section/key" -> text
    std::vector<std::string> writes;           // keys in write order

    std::string ReadString(const std::string &s, const std::string &k, const std::string &d) override
    {
        // Keys are looked up as section, slash, key, so the same key in another section is a
        // different entry.
        auto it = values.find(s + "/" + k);
        return it == values.end() ? d : it->second;
    }
    int32_t ReadInteger(const std::string &s, const std::string &k, int32_t d) override
    {
        auto it = values.find(s + "/" + k);
        if (it == values.end())
            return d;
        try {
            size_t used = 0;
            // std::stol must consume the whole text: "abc" throws and "12x" stops after 2 of 3
            // characters, and both give the default.
            const long v = std::stol(it->second, &used);
            return used == it->second.size() ? static_cast<int32_t>(v) : d;
        } catch (...) {
            return d;
        }
    }
    bool ReadBool(const std::string &s, const std::string &k, bool d) override
    {
        // Bools are stored as integers, so any nonzero number reads as true and missing or bad
        // text gives the default.
        return ReadInteger(s, k, d ? 1 : 0) != 0;
    }
    void WriteString(const std::string &s, const std::string &k, const std::string &v) override
    {
        values[s + "/" + k] = v;
        writes.push_back(k);
    }
    void WriteInteger(const std::string &s, const std::string &k, int32_t v) override
    {
        // Integers and bools pass through WriteString, so each write is recorded exactly once.
        WriteString(s, k, std::to_string(v));
    }
    void WriteBool(const std::string &s, const std::string &k, bool v) override { WriteString(s, k, v ? "1" : "0"); }
};

} // namespace

TEST(FormParametersIni, WritesFiveKeysInOrderAndReadsThemBack)
{
    MemoryIni ini;
    // An X of -1 checks that a negative value survives the round trip as "-1".
    const TFormParameters p{-1, 250, 830, 540, 1};
    WriteFormParameters(ini, "Application", p);
    // The keys X, Y, W, H and M are written in this order, each once.
    EXPECT_EQ(ini.writes, (std::vector<std::string>{"X", "Y", "W", "H", "M"}));
    EXPECT_EQ(ini.values["Application/X"], "-1");
    EXPECT_EQ(ini.values["Application/W"], "830");
    EXPECT_EQ(ini.values["Application/M"], "1");
    // Reading back with an empty default yields every written field.
    EXPECT_EQ(ReadFormParameters(ini, "Application", TFormParameters{}), p);
}

TEST(FormParametersIni, MissingOrBadKeysFallBackToTheDefaultsOneByOne)
{
    MemoryIni ini;
    ini.values["Application/Y"] = "70";
    ini.values["Application/W"] = "abc";
    ini.values["Other/X"] = "5";
    const TFormParameters defaults{1, 2, 3, 4, 1};
    // Each field falls back on its own: Y reads 70, the "abc" in W gives 3, and the X in section
    // Other is not seen, so X stays 1.
    const TFormParameters read = ReadFormParameters(ini, "Application", defaults);
    EXPECT_EQ(read, (TFormParameters{1, 70, 3, 4, 1}));
    // A stored 0 for M overrides the default of 1.
    ini.values["Application/M"] = "0";
    EXPECT_EQ(ReadFormParameters(ini, "Application", defaults).Maximized, 0);
}
