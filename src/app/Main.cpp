#include "Main.h"

#include "COMConn.h"
#include "COM_API.h"
#include "Common_Globals.h"
#include "Common_GlobalsWidgets.h"
#include "DBModule.h"
#include "DBModuleINI.h"
#include "GlyphButton.h"
#include "GraphicConvert.h"
#include "LED_Commands.h"
#include "StatusBarUpdater.h"
#include "TextCodec.h"

#include "Actions.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QSpinBox>
#include <QStatusBar>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <iostream>

namespace lumeno {

TMainForm *MainForm = nullptr;

namespace {

const QColor kAqua(0x00, 0xFF, 0xFF);
const QColor kRed(0xFF, 0x00, 0x00);
const QColor kYellow(0xFF, 0xFF, 0x00);
const QColor kWhite(0xFF, 0xFF, 0xFF);
const QColor kGreen(0x00, 0x80, 0x00);
const QColor kBlue(0x00, 0x00, 0xFF);

constexpr int kTextRowHeight = 18;
constexpr int kGraphRowHeight = 20;
constexpr int kHeaderHeight = 20;

QString Plural(int n, const char *one, const char *many)
{
  return QStringLiteral("%1 %2").arg(n).arg(QLatin1String(n == 1 ? one : many));
}

// The fixed-pitch font of the text column: Courier New when the system has
// it, else the system's fixed font.
QFont TextCellFont(const QFont &base)
{
  QFont f(QStringLiteral("Courier New"));
  f.setPointSizeF(base.pointSizeF() > 0 ? base.pointSizeF() : 9.0);
  if (QFontInfo(f).family().compare(QLatin1String("Courier New"), Qt::CaseInsensitive) != 0) {
    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    if (base.pointSizeF() > 0)
      fixed.setPointSizeF(base.pointSizeF());
    return fixed;
  }
  return f;
}

// A list cell: holds the list index (edit role) and shows the entry's text.
// An index outside the list shows nothing and is kept as it is.
class TListCellDelegate : public QStyledItemDelegate {
public:
  TListCellDelegate(QStringList items, QObject *parent) : QStyledItemDelegate(parent), FItems(std::move(items)) {}

  QString displayText(const QVariant &value, const QLocale &) const override
  {
    const int i = value.toInt();
    return (i >= 0 && i < FItems.size()) ? FItems[i] : QString();
  }
  QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &) const override
  {
    auto *cb = new QComboBox(parent);
    cb->addItems(FItems);
    cb->setFrame(false);
    // A choice is taken at once, without leaving the cell.
    connect(cb, QOverload<int>::of(&QComboBox::activated), this, [this, cb](int) {
      auto *self = const_cast<TListCellDelegate *>(this);
      emit self->commitData(cb);
    });
    return cb;
  }
  void setEditorData(QWidget *editor, const QModelIndex &index) const override
  {
    auto *cb = static_cast<QComboBox *>(editor);
    const int i = index.data(Qt::EditRole).toInt();
    cb->setCurrentIndex(i >= 0 && i < cb->count() ? i : -1);
  }
  void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override
  {
    auto *cb = static_cast<QComboBox *>(editor);
    if (cb->currentIndex() >= 0)
      model->setData(index, cb->currentIndex(), Qt::EditRole);
  }
  void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option, const QModelIndex &) const override
  {
    editor->setGeometry(option.rect);
  }

private:
  QStringList FItems;
};

// Show time: a number 0 to 255 shown with " sec.".
class TNumberCellDelegate : public QStyledItemDelegate {
public:
  using QStyledItemDelegate::QStyledItemDelegate;
  QString displayText(const QVariant &value, const QLocale &) const override
  {
    return QStringLiteral("%1 sec.").arg(value.toInt());
  }
  QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &) const override
  {
    auto *sb = new QSpinBox(parent);
    sb->setRange(0, 255);
    sb->setSingleStep(1);
    sb->setSuffix(QStringLiteral(" sec."));
    sb->setFrame(false);
    return sb;
  }
  void setEditorData(QWidget *editor, const QModelIndex &index) const override
  {
    static_cast<QSpinBox *>(editor)->setValue(index.data(Qt::EditRole).toInt());
  }
  void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override
  {
    auto *sb = static_cast<QSpinBox *>(editor);
    sb->interpretText();
    model->setData(index, sb->value(), Qt::EditRole);
  }
  void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option, const QModelIndex &) const override
  {
    editor->setGeometry(option.rect);
  }
};

// Free text of at most 250 characters in a fixed-pitch font.
class TTextCellDelegate : public QStyledItemDelegate {
public:
  TTextCellDelegate(QFont font, QObject *parent) : QStyledItemDelegate(parent), FFont(std::move(font)) {}
  QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &) const override
  {
    auto *ed = new QLineEdit(parent);
    ed->setMaxLength(static_cast<int>(LED_MAX_TEXT_LEN));
    ed->setFont(FFont);
    ed->setFrame(false);
    return ed;
  }
  void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option, const QModelIndex &) const override
  {
    editor->setGeometry(option.rect);
  }

protected:
  void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override
  {
    QStyledItemDelegate::initStyleOption(option, index);
    option->font = FFont;
  }

private:
  QFont FFont;
};

// The picture cell: paints the row's 384 x 16 bitmap, lit pixels white on black.
class TPictureCellDelegate : public QStyledItemDelegate {
public:
  TPictureCellDelegate(std::function<QImage(int)> bitmap, QObject *parent)
      : QStyledItemDelegate(parent), FBitmap(std::move(bitmap)) {}
  void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
  {
    painter->save();
    painter->fillRect(option.rect, Qt::black);
    const QImage bmp = FBitmap(index.row());
    if (!bmp.isNull()) {
      const int y = option.rect.top() + (option.rect.height() - bmp.height()) / 2;
      painter->drawImage(QPoint(option.rect.left(), y), bmp);
    }
    painter->restore();
  }

private:
  std::function<QImage(int)> FBitmap;
};

// An icon cell: paints the glyph whose number the cell holds (user role).
class TIconCellDelegate : public QStyledItemDelegate {
public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
  {
    QStyleOptionViewItem opt(option);
    opt.state &= ~QStyle::State_HasFocus;
    opt.state &= ~QStyle::State_Selected;
    QStyledItemDelegate::paint(painter, opt, index);
    const TImageList *list = ButtonGlyphList();
    if (!list)
      return;
    bool ok = false;
    int glyph = index.data(Qt::UserRole).toInt(&ok);
    if (!ok || glyph < 0)
      return;
    // A disabled grid shows the glyph's disabled look (the next cell).
    if (!(option.state & QStyle::State_Enabled))
      glyph += 1;
    const QPixmap pm = list->Pixmap(glyph);
    if (pm.isNull())
      return;
    const QPoint at(option.rect.left() + (option.rect.width() - pm.width()) / 2,
                    option.rect.top() + (option.rect.height() - pm.height()) / 2);
    painter->drawPixmap(at, pm);
  }
};

QTableWidgetItem *NewItem(Qt::ItemFlags flags)
{
  auto *it = new QTableWidgetItem();
  it->setFlags(flags);
  return it;
}

} // namespace

// ---------------------------------------------------------------------------
// TFileDialog

QString TFileDialog::QtFilter() const
{
  const QStringList parts = Filter.split(QLatin1Char('|'));
  QStringList out;
  for (int i = 0; i + 1 < parts.size(); i += 2) {
    QString patterns = parts[i + 1];
    patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
    QString desc = parts[i];
    // "All (*.png;*.bmp)" already names its patterns; Qt reads the last
    // parenthesis, so give it the space-separated form.
    const int paren = desc.indexOf(QLatin1Char('('));
    if (paren >= 0)
      desc = desc.left(paren).trimmed();
    out << QStringLiteral("%1 (%2)").arg(desc, patterns);
  }
  return out.join(QStringLiteral(";;"));
}

QString TFileDialog::FilterExtension(int index) const
{
  const QStringList parts = Filter.split(QLatin1Char('|'));
  const int at = 2 * (index - 1) + 1;
  QString pattern = (at > 0 && at < parts.size()) ? parts[at] : DefaultExt;
  if (pattern.contains(QLatin1Char(';')))
    pattern = DefaultExt;
  pattern.remove(QLatin1String("*."));
  return pattern;
}

bool TFileDialog::Execute(QWidget *parent)
{
  if (OnExecute)
    return OnExecute(*this, parent);
  const QString qtFilter = QtFilter();
  const QStringList filters = qtFilter.split(QStringLiteral(";;"));
  QString selected = (FilterIndex >= 1 && FilterIndex <= filters.size()) ? filters[FilterIndex - 1] : QString();
  QString name;
  if (Kind == fdOpen) {
    name = QFileDialog::getOpenFileName(parent, Title, FileName, qtFilter, &selected, QFileDialog::ReadOnly);
  } else {
    name = QFileDialog::getSaveFileName(parent, Title, FileName, qtFilter, &selected);
  }
  if (name.isEmpty())
    return false;
  FilterIndex = std::max(1, static_cast<int>(filters.indexOf(selected)) + 1);
  if (Kind == fdSave && QFileInfo(name).suffix().isEmpty())
    name += QLatin1Char('.') + FilterExtension(FilterIndex);
  FileName = name;
  return true;
}

// ---------------------------------------------------------------------------
// Lists

QStringList TMainForm::DisplayModeTexts()
{
  QStringList l;
  for (const char *t : LED_DisplayModes)
    l << QString::fromLatin1(t);
  return l;
}

QStringList TMainForm::SpeedTexts()
{
  QStringList l;
  for (const char *t : LED_Speeds)
    l << QString::fromLatin1(t);
  return l;
}

QStringList TMainForm::BrightnessTexts()
{
  QStringList l;
  for (const char *t : LED_BrightnessTexts)
    l << QString::fromLatin1(t);
  return l;
}

QStringList TMainForm::EffectTexts()
{
  QStringList l;
  for (const char *t : LED_Effects)
    l << QString::fromLatin1(t);
  return l;
}

const std::array<int32_t, 16> &TMainForm::BaudRateTable()
{
  static const std::array<int32_t, 16> table = {0,     110,   300,   600,   1200,  2400,  4800,   9600,
                                                14400, 19200, 38400, 56000, 57600, 115200, 128000, 256000};
  return table;
}

// ---------------------------------------------------------------------------
// Construction

TMainForm::TMainForm(QWidget *owner) : TBaseFormMain(owner), AppConfig(DefaultConfigData())
{
  MainForm = this;
  OPD.Kind = TFileDialog::fdOpen;
  OPD.Filter = QStringLiteral(
      "All (*.png;*.bmp)|*.png;*.bmp|Portable Network Graphics (*.png)|*.png|Bitmaps (*.bmp)|*.bmp");
  OPD.DefaultExt = QStringLiteral("*.bmp");
  SPD.Kind = TFileDialog::fdSave;
  SPD.DefaultExt = QStringLiteral("*.bmp");
  ClockTimer.setInterval(1000);
  ClockTimer.setSingleShot(false);
  connect(&ClockTimer, &QTimer::timeout, this, [this]() { ClockTimerTimer(); });
  BuildControls();
}

TMainForm::~TMainForm()
{
  RunCleanUp();
  if (MainForm == this)
    MainForm = nullptr;
  if (DBM == FDBM.get())
    DBM = nullptr;
  // The action bar and the grids draw glyphs from the data module's list:
  // they go first, and the global list must not outlive the module.
  delete FActionsForm;
  FActionsForm = nullptr;
  if (FDBM && ButtonGlyphList() == &FDBM->ilGlyphs)
    SetButtonGlyphList(nullptr);
  FDBM.reset();
}

void TMainForm::BuildControls()
{
  setObjectName(QStringLiteral("MainForm"));
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  pnMain = new QWidget(this);
  pnMain->setObjectName(QStringLiteral("pnMain"));
  pnMain->setAutoFillBackground(true);
  QPalette pal = pnMain->palette();
  pal.setColor(QPalette::Window, Qt::white);
  pnMain->setPalette(pal);
  // The fixed column widths are made for a small dialog font.
  QFont small = pnMain->font();
  small.setPointSizeF(8.0);
  pnMain->setFont(small);
  layout->addWidget(pnMain, 1);

  // Global display settings.
  gbSettings = new QGroupBox(QStringLiteral("Global Display Settings"), pnMain);
  gbSettings->setObjectName(QStringLiteral("gbSettings"));
  gbSettings->setGeometry(8, 2, 500, 66);
  const struct {
    const char *label;
    QComboBox **box;
    int x, w;
    const char *name;
  } lists[] = {
      {"Display Mode", &cbSetMode, 10, 160, "cbSetMode"},
      {"Default Scroll Speed", &cbSetSpeed, 182, 150, "cbSetSpeed"},
      {"Default Brightness", &cbSetBrightness, 344, 146, "cbSetBrightness"},
  };
  for (const auto &l : lists) {
    auto *lb = new QLabel(QString::fromLatin1(l.label), gbSettings);
    lb->setGeometry(l.x, 18, l.w, 16);
    *l.box = new QComboBox(gbSettings);
    (*l.box)->setObjectName(QString::fromLatin1(l.name));
    (*l.box)->setGeometry(l.x, 36, l.w, 22);
    lb->setBuddy(*l.box);
  }

  // Clock.
  gbClock = new QGroupBox(QStringLiteral("Clock"), pnMain);
  gbClock->setObjectName(QStringLiteral("gbClock"));
  gbClock->setGeometry(516, 2, 290, 66);
  lbClock = new QLabel(gbClock);
  lbClock->setObjectName(QStringLiteral("lbClock"));
  lbClock->setGeometry(10, 18, 150, 16);
  QFont clockFont = lbClock->font();
  clockFont.setBold(true);
  lbClock->setFont(clockFont);
  cbUpdateClock = new QCheckBox(QStringLiteral("Auto Refresh"), gbClock);
  cbUpdateClock->setObjectName(QStringLiteral("cbUpdateClock"));
  cbUpdateClock->setGeometry(168, 17, 116, 18);
  btnReadClock = new TGlyphButton(QStringLiteral("Read Clock"), gbClock);
  btnReadClock->setObjectName(QStringLiteral("btnReadClock"));
  btnReadClock->setToolTip(QStringLiteral("Read Clock"));
  btnReadClock->setGeometry(8, 36, 110, 24);
  btnAdjustClock = new TGlyphButton(QStringLiteral("Set from Computer"), gbClock);
  btnAdjustClock->setObjectName(QStringLiteral("btnAdjustClock"));
  btnAdjustClock->setToolTip(QStringLiteral("Set Clock from Computer"));
  btnAdjustClock->setGeometry(124, 36, 158, 24);
  connect(btnReadClock, &QPushButton::clicked, this, [this]() { btnResetClick(btnReadClock); });
  connect(btnAdjustClock, &QPushButton::clicked, this, [this]() { btnResetClick(btnAdjustClock); });
  connect(cbUpdateClock, &QCheckBox::clicked, this, [this]() { cbUpdateClockClick(); });

  // Grids.
  ngTexts = new QTableWidget(pnMain);
  ngTexts->setObjectName(QStringLiteral("ngTexts"));
  BuildGrid(ngTexts, 10, false);
  ngTexts->setGeometry(11, 74, 792, kHeaderHeight + 10 * kTextRowHeight + 2);
  ngGraphs = new QTableWidget(pnMain);
  ngGraphs->setObjectName(QStringLiteral("ngGraphs"));
  BuildGrid(ngGraphs, 4, true);
  ngGraphs->setGeometry(11, 74 + ngTexts->height() + 6, 792, kHeaderHeight + 4 * kGraphRowHeight + 2);
  connect(ngGraphs, &QTableWidget::cellClicked, this, [this](int row, int col) { ngGraphsCellClick(col, row); });

  // The page control that takes no part (kept hidden).
  _pcMain = new QTabWidget(this);
  _pcMain->setObjectName(QStringLiteral("_pcMain"));
  _pcMain->hide();


  MainStatusBar = new QStatusBar(this);
  MainStatusBar->setObjectName(QStringLiteral("MainStatusBar"));
  MainStatusBar->setSizeGripEnabled(false);
  layout->addWidget(MainStatusBar);
}

void TMainForm::BuildGrid(QTableWidget *grid, int rows, bool pictures)
{
  const QStringList headers =
      pictures ? QStringList{QStringLiteral("No"),      QStringLiteral("In List"),   QStringLiteral("Speed"),
                             QStringLiteral("Brightness"), QStringLiteral("Effect"), QStringLiteral("Show Time"),
                             QStringLiteral("Graphic"), QString(),                   QString(),
                             QString()}
               : QStringList{QStringLiteral("No"),        QStringLiteral("In List"), QStringLiteral("Speed"),
                             QStringLiteral("Brightness"), QStringLiteral("Effect"),  QStringLiteral("Show Time"),
                             QStringLiteral("Text")};
  const std::array<int, 10> widths = {25, 40, 70, 60, 75, 60, pictures ? 384 : 460, 25, 25, 25};
  grid->setColumnCount(static_cast<int>(headers.size()));
  grid->setHorizontalHeaderLabels(headers);
  QHeaderView *hh = grid->horizontalHeader();
  hh->setSectionsMovable(false);
  hh->setSectionResizeMode(QHeaderView::Fixed);
  hh->setMinimumSectionSize(10);
  hh->setFixedHeight(kHeaderHeight);
  hh->setHighlightSections(false);
  for (int c = 0; c < grid->columnCount(); ++c)
    grid->setColumnWidth(c, widths[static_cast<size_t>(c)]);
  QHeaderView *vh = grid->verticalHeader();
  vh->hide();
  vh->setSectionResizeMode(QHeaderView::Fixed);
  vh->setMinimumSectionSize(10);
  vh->setDefaultSectionSize(pictures ? kGraphRowHeight : kTextRowHeight);
  grid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  grid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  grid->setSelectionMode(QAbstractItemView::SingleSelection);
  grid->setSelectionBehavior(QAbstractItemView::SelectItems);
  grid->setEditTriggers(QAbstractItemView::CurrentChanged | QAbstractItemView::SelectedClicked |
                        QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                        QAbstractItemView::AnyKeyPressed);
  grid->setWordWrap(false);
  grid->setFrameShape(QFrame::Box);
  grid->setLineWidth(1);
  grid->setRowCount(rows);
  SetupGridEditors(grid, pictures);
}

void TMainForm::SetupGridEditors(QTableWidget *grid, bool pictures)
{
  auto speeds = SpeedTexts();
  speeds << QStringLiteral("Default");
  auto levels = BrightnessTexts();
  levels << QStringLiteral("Default");
  grid->setItemDelegateForColumn(colSpeed, new TListCellDelegate(speeds, grid));
  grid->setItemDelegateForColumn(colBrightness, new TListCellDelegate(levels, grid));
  grid->setItemDelegateForColumn(colEffect, new TListCellDelegate(EffectTexts(), grid));
  grid->setItemDelegateForColumn(colShowTime, new TNumberCellDelegate(grid));
  if (pictures) {
    grid->setItemDelegateForColumn(colGraphic,
                                   new TPictureCellDelegate([this](int row) { return GraphBitmap(row); }, grid));
    auto *icons = new TIconCellDelegate(grid);
    for (int c : {colLoad, colInvert, colSave})
      grid->setItemDelegateForColumn(c, icons);
  } else {
    grid->setItemDelegateForColumn(colText, new TTextCellDelegate(TextCellFont(grid->font()), grid));
  }
}

// Fresh rows in both grids, every cell empty; the picture rows get their icons.
void TMainForm::ResetRows()
{
  const Qt::ItemFlags editable = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable;
  for (QTableWidget *grid : {ngTexts, ngGraphs}) {
    const bool pictures = grid == ngGraphs;
    grid->clearContents();
    grid->setRowCount(0);
    grid->setRowCount(pictures ? LED_GRAPH_COUNT : LED_TEXT_COUNT);
    for (int r = 0; r < grid->rowCount(); ++r) {
      auto *no = NewItem(Qt::ItemIsEnabled);
      no->setText(QString::number(r + 1));
      no->setTextAlignment(Qt::AlignCenter);
      grid->setItem(r, colNo, no);
      grid->setItem(r, colInList, NewItem(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable));
      for (int c : {colSpeed, colBrightness, colEffect, colShowTime})
        grid->setItem(r, c, NewItem(editable));
      if (pictures) {
        grid->setItem(r, colGraphic, NewItem(Qt::ItemIsEnabled));
        const std::array<int, 3> glyphs = {GlyphLoad, GlyphInvert, GlyphSave};
        for (int i = 0; i < 3; ++i) {
          auto *icon = NewItem(Qt::ItemIsEnabled);
          icon->setData(Qt::UserRole, glyphs[static_cast<size_t>(i)]);
          grid->setItem(r, colLoad + i, icon);
        }
      } else {
        grid->setItem(r, colText, NewItem(editable));
      }
      EmptyRow(grid, r);
    }
  }
  for (auto &slot : FGraphs)
    slot = TGraphSlot{};
}

void TMainForm::FillLists()
{
  cbSetMode->clear();
  cbSetMode->addItems(DisplayModeTexts());
  cbSetMode->setCurrentIndex(0);
  cbSetSpeed->clear();
  cbSetSpeed->addItems(SpeedTexts());
  cbSetSpeed->setCurrentIndex(0);
  cbSetBrightness->clear();
  cbSetBrightness->addItems(BrightnessTexts());
  cbSetBrightness->setCurrentIndex(0);
}

// ---------------------------------------------------------------------------
// Life cycle

void TMainForm::Init()
{
  TBaseFormMain::Init();
  setWindowTitle(QStringLiteral("Lumeno"));
  setFixedSize(ClientWidth, ClientHeight);
  const QString title = windowTitle() + QStringLiteral(" - ") + QStringLiteral("Orlix Ltd.");
  setWindowTitle(title);
  QGuiApplication::setApplicationDisplayName(title);

  // Settings, through a data module of our own.
  {
    std::unique_ptr<ICustomDataBaseModule> module = std::make_unique<TDBMINI>(SettingsFile);
    FDBM = std::make_unique<TDBM>(nullptr, std::move(module), QString::fromLatin1(TDBM::kGlyphResource));
    DBM = FDBM.get();
    TDBConfig dbc(0);
    FDBM->ReadConfig(dbc);
    if (dbc.FBlob.size() == ConfigDataSize)
      std::memcpy(&AppConfig, dbc.FBlob.constData(), sizeof AppConfig);
    else
      AppConfig = DefaultConfigData();
  }
  ApplyFormParameters(this, AppConfig.FRM_MAIN, fpState | fpPosition);

  FCOM = std::make_unique<TCOMConn>();
  FCOM->SetBaudrate(br57600);
  FCOM->AddWindowListener(this, AllMsgKinds(), {REQ_ALL_PACKETS});

  // Probe every port once (opens and closes each); the result is not used.
  (void)ListSerialPorts(true);

  // The action bar at the bottom edge, above the status bar.
  FActionsForm = new TActionsForm(this, this);
  if (auto *vl = qobject_cast<QVBoxLayout *>(layout()))
    vl->insertWidget(vl->indexOf(MainStatusBar), FActionsForm);
  FActionsForm->show();

  SetControlsEnabled(pnMain, false, false);

  SBU = std::make_unique<TStatusBarUpdater>(MainStatusBar);
  SBU->AddPanel(1);
  SBU->AddPanel(2);
  SBU->UpdatePanel(1, QStringLiteral("FW: ??"));
  SBU->UpdatePanel(2, QStringLiteral("SW: ") + GetFileVersionText(QStringLiteral("%d.%d.%d.%d")));
  ShowStatus(QStringLiteral("Idle"), TStatusStyle::Idle);

  ResetRows();
  FillLists();

  SetButtonGlyphList(&FDBM->ilGlyphs);
  ForEachControl(this, SetupButtonGlyphs);

  FHWDV = std::make_unique<THWDataValidator>(
      TDVAlertEvent{}, [this](TDataValidator &v, int id) { OnDVPopulate(v, id); },
      [this](TDataValidator &v, int id) { OnDVCollect(v, id); });
  FHWDV->Clear();
  FController = std::make_unique<TSignController>(FCOM.get(), FHWDV.get());
  connect(FController.get(), &TSignController::ReadStarted, this, [this](int) { ReadStart(); });
  connect(FController.get(), &TSignController::WriteStarted, this, [this](int) { SaveStart(); });
  connect(FController.get(), &TSignController::Finished, this,
          [this](const TSignResult &r) { OnControllerFinished(r); });
}

void TMainForm::PostInit()
{
  TBaseFormMain::PostInit();
  PopulateSettings();
}

void TMainForm::CleanUp()
{
  TBaseFormMain::CleanUp();
  if (FActionsForm)
    FActionsForm->AbortWait();
  ClockTimer.stop();
  FController.reset();
  if (FCOM) {
    FCOM->Terminate();
    FCOM->WaitFor();
    FCOM.reset();
  }
  for (auto &slot : FGraphs)
    slot = TGraphSlot{};
  CollectSettings();
  if (FDBM) {
    TDBConfig dbc(0);
    dbc.FBlob = QByteArray(reinterpret_cast<const char *>(&AppConfig), sizeof AppConfig);
    try {
      FDBM->WriteConfig(dbc);
    } catch (const std::exception &e) {
      std::cerr << "lumeno: the settings could not be written: " << e.what() << '\n';
    }
  }
  FHWDV.reset();
  SBU.reset();
}

// ---------------------------------------------------------------------------
// Settings and ports

void TMainForm::PopulateSettings()
{
  // Filling and selecting in the lists writes the record back through the
  // bar's change handlers, so the stored values are taken first.
  const QString port = AppConfig.ComPort();
  const int32_t speed = AppConfig.CONN_COM_SPEED;
  RefreshCOM();
  if (!FActionsForm)
    return;
  QComboBox *ports = FActionsForm->cbCOMS();
  const int i = ports->findText(port, Qt::MatchFixedString);
  if (i >= 0)
    ports->setCurrentIndex(i);
  else
    ports->setEditText(port);
  const auto &table = BaudRateTable();
  for (int n = 0; n < static_cast<int>(table.size()); ++n)
    if (table[static_cast<size_t>(n)] == speed)
      FActionsForm->cbCOMSpeed()->setCurrentIndex(n);
}

void TMainForm::CollectSettings()
{
  AppConfig.FRM_MAIN = CaptureFormParameters(this);
}

void TMainForm::RefreshCOM()
{
  const QList<TSerialPortEntry> ports = ListSerialPortEntries(false);
  // The bar keeps the shown text, lists "N/A" and the ports, and selects
  // the kept text again.
  if (FActionsForm)
    FActionsForm->SetPorts(ports);
}

// ---------------------------------------------------------------------------
// Reading and writing

void TMainForm::RenewValidator()
{
  if (FController)
    FController->Read();
}

void TMainForm::ExecuteCommand(const TDVCommandList *list)
{
  if (list && FController)
    FController->Write(*list);
}

// ---------------------------------------------------------------------------
// Status

void TMainForm::ShowStatus(const QString &text, TStatusStyle style)
{
  if (SBU) {
    switch (style) {
    case TStatusStyle::Idle: SBU->UpdateStatus(text, Qt::black, kAqua, false); break;
    case TStatusStyle::Alarm: SBU->UpdateStatus(text, kRed, kYellow, true); break;
    case TStatusStyle::Good: SBU->UpdateStatus(text, kWhite, kGreen, false); break;
    case TStatusStyle::Busy: SBU->UpdateStatus(text, kWhite, kBlue, false); break;
    }
  }
  if (OnStatusShown)
    OnStatusShown(text, style);
}

void TMainForm::ShowError(const QString &text)
{
  TBaseForm::ShowMessage(text, mtError, mbOK, 0);
}

// ---------------------------------------------------------------------------
// Listener messages

void TMainForm::closeEvent(QCloseEvent *e)
{
  // A backup waiting for the sign stops waiting when the window closes.
  if (FActionsForm)
    FActionsForm->AbortWait();
  TBaseFormMain::closeEvent(e);
}

bool TMainForm::event(QEvent *e)
{
  const int t = static_cast<int>(e->type());
  if (t == WM_COM_STAT || t == WM_COM_PACKET || t == WM_COM_INFO || t == WM_COM_SYSTEM || t == WM_COM_DATA ||
      t == WM_COM_DEBUG) {
    auto *msg = static_cast<TCOMEvent *>(e);
    if (!FCOM)
      return true; // being torn down: the record is left alone
    switch (t) {
    case WM_COM_STAT: OnCOMStat(*msg); break;
    case WM_COM_PACKET: OnCOMPacket(*msg); break;
    case WM_COM_SYSTEM: OnCOMSystem(*msg); break;
    case WM_COM_INFO: OnCOMInfo(*msg); break;
    default: msg->Release(); break;
    }
    return true;
  }
  return TBaseFormMain::event(e);
}

void TMainForm::OnCOMStat(TCOMEvent &msg)
{
  if (!FCOM)
    return;
  const TCOMMessage *rec = msg.Record();
  const int status = (rec && rec->Data && rec->DataSize > 0) ? rec->Data[0] : -1;
  const int32_t value = rec ? rec->Value : 0;
  msg.Release();
  // The controller ends what the lost line interrupted before the window
  // shows the new state.
  if (FController)
    FController->HandleStatus(status, value);

  switch (status) {
  case stConnecting:
    SBU->UpdateProgress(0, FCOM->ConnectAttempts());
    SBU->IncProgress(1);
    ShowStatus(QString::fromLatin1(ConnStatusText[stConnecting]), TStatusStyle::Alarm);
    break;
  case stConnected:
    FSaveFailuresToReport = 0;
    FLastReadComplete = false;
    FHWDV->Clear();
    RenewValidator();
    SBU->UpdateStatusB(QString());
    ShowStatus(QString::fromLatin1(ConnStatusText[stConnected]), TStatusStyle::Good);
    break;
  case stDisconnected:
    ClockTimer.stop();
    FLastReadComplete = false;
    SetControlsEnabled(pnMain, false, false);
    SBU->UpdateProgress(0, 0, 0);
    ShowStatus(QString::fromLatin1(ConnStatusText[stDisconnected]), TStatusStyle::Alarm);
    break;
  case stUnableToConnect:
    if (value == EACCES || value == EPERM) {
      // The port is there but the user may not open it: say why (the action
      // bar also explains the remedy in a message box).
      SBU->UpdateStatusB(QStringLiteral("Access denied (not in the \"dialout\" group)"));
    } else {
      SBU->UpdateStatusB(QString::fromLatin1(ConnStatusText[stUnableToConnect]));
    }
    break;
  case stAlreadyConnected:
  case stConnectTimeout:
  case stDisconnectedFromDevice:
  case stInvalidConnectionParams:
    SBU->UpdateStatusB(QString::fromLatin1(ConnStatusText[static_cast<size_t>(status)]));
    break;
  default:
    break;
  }
}

void TMainForm::OnCOMPacket(TCOMEvent &msg)
{
  if (!FCOM)
    return;
  const TCOMMessage *rec = msg.Record();
  if (rec && rec->Data && rec->DataSize > 0 && FController) {
    const TAppliedAnswer a = FController->HandlePacket(rec->Data, static_cast<size_t>(rec->DataSize));
    if (a.Kind == TAnswerKind::Firmware) {
      FDeviceFW = a.FirmwareRaw;
      SBU->UpdatePanel(1, QStringLiteral("FW: ") + a.FirmwareText);
    }
    if (a.ClockArrived && cbUpdateClock->isChecked() && !ClockTimer.isActive())
      ClockTimer.start();
  }
  SBU->DecProgress(static_cast<int32_t>(FCOM->CommandCount()));
  msg.Release();
}

void TMainForm::OnCOMInfo(TCOMEvent &msg)
{
  if (!FCOM)
    return;
  msg.Release();
}

void TMainForm::OnCOMSystem(TCOMEvent &msg)
{
  if (!FCOM)
    return;
  const TCOMMessage *rec = msg.Record();
  const int32_t value = rec ? rec->Value : 0;
  const uint32_t tag = rec ? rec->Tag : 0;
  const std::vector<uint8_t> data =
      (rec && rec->Data && rec->DataSize > 0) ? std::vector<uint8_t>(rec->Data, rec->Data + rec->DataSize)
                                              : std::vector<uint8_t>();
  msg.Release();
  // The controller follows markers and notices and calls back ReadStart,
  // SaveStart and, through its result, ReadEnd, SaveEnd and RestoreEnd.
  if (FController)
    FController->HandleSystem(value, tag, data.data(), data.size());
}

void TMainForm::ReadStart()
{
  FLastReadComplete = false;
  SBU->UpdateStatusB(FSaveFailuresToReport > 0 ? QStringLiteral("Save failed") : QString());
  ShowStatus(QStringLiteral("Reading Device"), TStatusStyle::Busy);
  SBU->UpdateProgress(0, static_cast<int32_t>(FCOM->CommandCount()), 0);
}

void TMainForm::SaveStart()
{
  ClockTimer.stop();
  SetControlsEnabled(pnMain, false, false);
  SBU->UpdateStatusB(QString());
  ShowStatus(QStringLiteral("Save Changes"), TStatusStyle::Busy);
  SBU->UpdateProgress(0, static_cast<int32_t>(FCOM->CommandCount()), 0);
}

void TMainForm::OnControllerFinished(const TSignResult &result)
{
  switch (result.Kind) {
  case TSignOpKind::Read:
    ReadEnd(result);
    break;
  case TSignOpKind::Write:
    SaveEnd(result);
    break;
  default:
    break; // clock reads and sets report through their answers
  }
}

void TMainForm::ReadEnd(const TSignResult &result)
{
  const int failed = result.Complete() ? 0 : std::max(result.FailedSteps, 1);
  FLastReadFailures = failed;
  FLastReadComplete = result.Complete();
  // A lost line shows itself through the connection's statuses.
  if (result.LineLost)
    return;
  SBU->UpdateProgress(0, 0, 0);
  if (result.Silent) {
    // Nothing ever came back: keep editing off (there is nothing to edit)
    // and say where to look.
    FSaveFailuresToReport = 0;
    ShowStatus(QStringLiteral("No answer from the sign"), TStatusStyle::Alarm);
    SBU->UpdateStatusB(QStringLiteral("check port, speed and cable, or use Find Sign"));
    return;
  }
  if (cbUpdateClock->isChecked() && !ClockTimer.isActive())
    ClockTimer.start();
  SetControlsEnabled(pnMain, true, false);
  FHWDV->PopulateSetValues();
  FHWDV->SetReady(true);
  SBU->UpdateStatusB(QString());
  if (result.Restore) {
    FSaveFailuresToReport = 0;
    RestoreEnd(result);
    return;
  }
  if (FSaveFailuresToReport > 0) {
    const int saveFailed = FSaveFailuresToReport;
    FSaveFailuresToReport = 0;
    if (failed > 0)
      SBU->UpdateStatusB(QStringLiteral("Read incomplete: ") + Plural(failed, "command failed", "commands failed"));
    ShowStatus(QStringLiteral("Save failed: ") + Plural(saveFailed, "command failed", "commands failed"),
               TStatusStyle::Alarm);
  } else if (failed > 0) {
    ShowStatus(QStringLiteral("Read incomplete: ") + Plural(failed, "command failed", "commands failed"),
               TStatusStyle::Alarm);
  } else {
    ShowStatus(QStringLiteral("Ready"), TStatusStyle::Good);
  }
}

// The end of a restore's read-back: the sign holds the backup, or the
// operator learns which items it does not hold and why.
void TMainForm::RestoreEnd(const TSignResult &result)
{
  // What counts is what the sign holds afterwards.
  if (result.Verified()) {
    ShowStatus(QStringLiteral("Restore verified"), TStatusStyle::Good);
    return;
  }
  QString status;
  QString details;
  if (result.Checked) {
    const QString names = QString::fromStdString(ItemNames(result.Differing));
    status = QStringLiteral("Restore not verified: ") + names + QStringLiteral(" differ");
    details = QStringLiteral("After the restore the sign does not hold the backup's values of: ") + names + '.';
  } else {
    status = QStringLiteral("Restore not verified: read-back incomplete");
    details = QStringLiteral("The sign could not be read back completely after the restore: ") +
              QString::fromStdString(result.FailureText());
  }
  if (!result.WriteFailures.empty()) {
    TSignResult write;
    write.Failures = result.WriteFailures;
    write.FailedSteps = static_cast<int>(result.WriteFailures.size());
    details += QStringLiteral("\nWriting failed: ") + QString::fromStdString(write.FailureText());
  }
  ShowStatus(status, TStatusStyle::Alarm);
  ShowError(details);
}

void TMainForm::SaveEnd(const TSignResult &result)
{
  const int failed = result.Complete() ? 0 : std::max(result.FailedSteps, 1);
  FLastSaveFailures = failed;
  if (result.LineLost)
    return;
  SBU->UpdateProgress(0, 0, 0);
  SBU->UpdateStatusB(QString());
  if (failed > 0) {
    // The model now holds values the sign may not have: read the sign again
    // (unless a read is already queued behind the save) and keep editing off
    // until that read has ended.
    ShowStatus(QStringLiteral("Save failed: ") + Plural(failed, "command failed", "commands failed"),
               TStatusStyle::Alarm);
    FSaveFailuresToReport = failed;
    FHWDV->SetReady(false);
    FLastReadComplete = false;
    if (!FController->ReadPendingAfter(result.Id))
      RenewValidator();
    return;
  }
  if (FController->ReadPendingAfter(result.Id))
    return; // a restore's read-back follows and reports
  ShowStatus(QStringLiteral("Changes Saved"), TStatusStyle::Good);
  if (cbUpdateClock->isChecked() && !ClockTimer.isActive())
    ClockTimer.start();
  SetControlsEnabled(pnMain, true, false);
}

// ---------------------------------------------------------------------------
// Clock

void TMainForm::btnResetClick(QObject *sender)
{
  if (!FController)
    return;
  if (sender == btnReadClock) {
    FController->ReadClock();
  } else if (sender == btnAdjustClock) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    FController->SetClock(local);
  }
}

void TMainForm::cbUpdateClockClick()
{
  if (FController && cbUpdateClock->isChecked())
    FController->ReadClock();
}

void TMainForm::ClockTimerTimer()
{
  if (FController)
    FController->ReadClock();
  ClockTimer.stop();
}

void TMainForm::ShowClock(const TLED_Clock *c)
{
  if (!c) {
    lbClock->setText(QStringLiteral("??:??:??, ??.??.??"));
    return;
  }
  lbClock->setText(QString::asprintf("%.2d:%.2d:%.2d, %.2d.%.2d.%.2d", c->Hour, c->Min, c->Sec, c->Day, c->Month,
                                     c->Year));
}

// ---------------------------------------------------------------------------
// Grid cells

void TMainForm::SetCellValue(QTableWidget *grid, int row, int col, int value)
{
  if (QTableWidgetItem *it = grid->item(row, col))
    it->setData(Qt::EditRole, value);
}

int TMainForm::CellValue(const QTableWidget *grid, int row, int col) const
{
  const QTableWidgetItem *it = grid->item(row, col);
  return it ? it->data(Qt::EditRole).toInt() : 0;
}

void TMainForm::SetInList(QTableWidget *grid, int row, bool on)
{
  if (QTableWidgetItem *it = grid->item(row, colInList))
    it->setCheckState(on ? Qt::Checked : Qt::Unchecked);
}

bool TMainForm::InList(const QTableWidget *grid, int row) const
{
  const QTableWidgetItem *it = grid->item(row, colInList);
  return it && it->checkState() == Qt::Checked;
}

void TMainForm::EmptyRow(QTableWidget *grid, int row)
{
  SetInList(grid, row, false);
  for (int c : {colSpeed, colBrightness, colEffect, colShowTime})
    SetCellValue(grid, row, c, 0);
  if (grid == ngTexts) {
    if (QTableWidgetItem *it = grid->item(row, colText))
      it->setText(QString());
  } else if (row >= 0 && row < LED_GRAPH_COUNT) {
    FGraphs[static_cast<size_t>(row)] = TGraphSlot{};
  }
}

// Speed, brightness, effect and show time of a text or graphic record.
void TMainForm::PopulateItem(QTableWidget *grid, int row, const uint8_t *rec)
{
  const uint8_t speed = rec[LED_REC_SPEED];
  const uint8_t bright = rec[LED_REC_BRIGHTNESS];
  SetCellValue(grid, row, colSpeed, speed == LED_DEFAULT_VALUE ? SpeedDefaultIndex : speed);
  SetCellValue(grid, row, colBrightness,
               bright == LED_DEFAULT_VALUE ? BrightnessDefaultIndex : BrightnessToIndex(bright));
  SetCellValue(grid, row, colEffect, rec[LED_REC_EFFECT]);
  SetCellValue(grid, row, colShowTime, rec[LED_REC_SHOWTIME]);
}

void TMainForm::CollectItem(QTableWidget *grid, int row, THWDataValidator &dv) const
{
  const int speed = CellValue(grid, row, colSpeed);
  const int bright = CellValue(grid, row, colBrightness);
  const TItemRef item{grid == ngTexts ? TItemRef::Text : TItemRef::Graphic, row};
  dv.SetItemSettings(item, speed == SpeedDefaultIndex ? LED_DEFAULT_VALUE : static_cast<uint8_t>(speed),
                     bright == BrightnessDefaultIndex ? LED_DEFAULT_VALUE : IndexToBrightness(bright),
                     static_cast<uint8_t>(CellValue(grid, row, colEffect)),
                     static_cast<uint8_t>(std::clamp(CellValue(grid, row, colShowTime), 0, 255)));
  dv.SetInList(item, InList(grid, row));
}

void TMainForm::OnDVPopulate(TDataValidator &validator, int id)
{
  if (validator.DVType() != DV_TYPE_HARDWARE || !ngTexts)
    return;
  auto &dv = static_cast<THWDataValidator &>(validator);
  switch (id) {
  case DV_DISPLAY_MODE:
    cbSetMode->setCurrentIndex(dv.DisplayMode < cbSetMode->count() ? dv.DisplayMode : -1);
    break;
  case DV_DEFAULT_SPEED:
    cbSetSpeed->setCurrentIndex(dv.DefaultSpeed < cbSetSpeed->count() ? dv.DefaultSpeed : -1);
    break;
  case DV_DEFAULT_BRIGHTNESS:
    cbSetBrightness->setCurrentIndex(BrightnessToIndex(dv.DefaultBrightness));
    break;
  case DV_LIST_MASK:
    for (int i = 0; i < LED_TEXT_COUNT; ++i)
      SetInList(ngTexts, i, HasAllBits(dv.ListMask, 1u << i));
    for (int j = 0; j < LED_GRAPH_COUNT; ++j)
      SetInList(ngGraphs, j, HasAllBits(dv.ListMask, 1u << (LED_TEXT_COUNT + j)));
    break;
  case DV_CLOCK:
    ShowClock(&dv.Clock);
    break;
  case DV_TEXT:
    for (int n = 0; n < LED_TEXT_COUNT; ++n) {
      const TTextRecord &rec = dv.Texts[static_cast<size_t>(n)];
      PopulateItem(ngTexts, n, rec.data());
      if (QTableWidgetItem *it = ngTexts->item(n, colText))
        it->setText(Cp1252ToQString(rec.data() + LED_REC_TEXT, TextLength(rec)));
    }
    break;
  case DV_GRAPH:
    ngGraphs->setUpdatesEnabled(false);
    for (int n = 0; n < LED_GRAPH_COUNT; ++n) {
      const TGraphRecord &rec = dv.Graphs[static_cast<size_t>(n)];
      PopulateItem(ngGraphs, n, rec.data());
      const size_t len = GraphLength(rec);
      TGraphSlot &slot = FGraphs[static_cast<size_t>(n)];
      slot = TGraphSlot{};
      if (len != 0) {
        slot.Bitmap = DecodeGraphic(rec.data() + LED_REC_BITMAP, static_cast<int>(len));
        // The sign's own bytes are what the cell stands for until its
        // picture changes.
        std::memcpy(slot.Held.data(), rec.data() + LED_REC_BITMAP, slot.Held.size());
        slot.HeldLength = static_cast<int>(len);
        slot.HeldValid = true;
      }
    }
    ngGraphs->setUpdatesEnabled(true);
    ngGraphs->viewport()->update();
    break;
  case DV_ALL:
    cbSetMode->setCurrentIndex(0);
    cbSetSpeed->setCurrentIndex(0);
    cbSetBrightness->setCurrentIndex(0);
    for (QTableWidget *grid : {ngTexts, ngGraphs}) {
      grid->setUpdatesEnabled(false);
      for (int r = 0; r < grid->rowCount(); ++r)
        EmptyRow(grid, r);
      grid->setUpdatesEnabled(true);
      grid->viewport()->update();
    }
    ShowClock(nullptr);
    break;
  default:
    break;
  }
}

void TMainForm::OnDVCollect(TDataValidator &validator, int id)
{
  if (validator.DVType() != DV_TYPE_HARDWARE || id != DV_ALL || !ngTexts)
    return;
  auto &dv = static_cast<THWDataValidator &>(validator);
  dv.DisplayMode = static_cast<uint8_t>(cbSetMode->currentIndex());   // no selection: 255
  dv.DefaultSpeed = static_cast<uint8_t>(cbSetSpeed->currentIndex()); // no selection: 255
  dv.DefaultBrightness = IndexToBrightness(std::max(cbSetBrightness->currentIndex(), 0));

  // The two list bits no item shows stay as the sign has them.
  dv.ListMask = FHWDV ? static_cast<uint16_t>(FHWDV->ListMask & 0xC000) : 0;
  for (int n = 0; n < LED_TEXT_COUNT; ++n) {
    CollectItem(ngTexts, n, dv);
    const QTableWidgetItem *it = ngTexts->item(n, colText);
    dv.SetText(n, it ? it->text() : QString());
  }
  for (int n = 0; n < LED_GRAPH_COUNT; ++n) {
    CollectItem(ngGraphs, n, dv);
    const TGraphSlot &slot = EncodedSlot(n);
    if (slot.Bitmap.isNull())
      dv.SetGraphicData(n, nullptr, 0);
    else
      dv.SetGraphicData(n, slot.Encoded.data(), static_cast<size_t>(slot.EncodedLength));
  }
}

// ---------------------------------------------------------------------------
// Pictures

QImage TMainForm::DecodeGraphic(const uint8_t *data, int length)
{
  return lumeno::DecodeGraphic(data, data ? static_cast<size_t>(GraphicDataSize) : 0, length);
}

int TMainForm::EncodeGraphic(const QImage &bitmap, uint8_t *data)
{
  return lumeno::EncodeGraphic(bitmap, data);
}

QImage TMainForm::GraphBitmap(int row) const
{
  if (row < 0 || row >= LED_GRAPH_COUNT)
    return QImage();
  return FGraphs[static_cast<size_t>(row)].Bitmap;
}

void TMainForm::SetGraphBitmap(int row, const QImage &bitmap)
{
  if (row < 0 || row >= LED_GRAPH_COUNT)
    return;
  TGraphSlot &slot = FGraphs[static_cast<size_t>(row)];
  // The bytes the sign sent stay with the cell: a picture that shows the
  // same pixels again (inverted twice, reloaded) is not written.
  slot.Bitmap = bitmap;
  slot.EncodedValid = false;
  if (ngGraphs)
    ngGraphs->viewport()->update();
}

// The row's picture data, encoded once per change of the bitmap: collecting
// runs on every idle update and must stay cheap.
const TMainForm::TGraphSlot &TMainForm::EncodedSlot(int row) const
{
  TGraphSlot &slot = FGraphs[static_cast<size_t>(row)];
  if (!slot.EncodedValid && !slot.Bitmap.isNull()) {
    slot.EncodedLength = GraphicDataFor(slot.Bitmap, slot.HeldValid ? slot.Held.data() : nullptr, slot.HeldLength,
                                        slot.Encoded.data());
    slot.EncodedValid = true;
  }
  return slot;
}

void TMainForm::ngGraphsCellClick(int ACol, int ARow)
{
  if (ARow < 0 || ARow >= LED_GRAPH_COUNT)
    return;
  switch (ACol) {
  case colLoad: {
    if (!OPD.Execute(this))
      return;
    QImage bmp;
    QString error;
    if (!LoadGraphicPicture(OPD.FileName, bmp, error)) {
      ShowError(error);
      return;
    }
    ngGraphs->setUpdatesEnabled(false);
    SetGraphBitmap(ARow, bmp);
    ngGraphs->setUpdatesEnabled(true);
    break;
  }
  case colInvert: {
    QImage bmp = GraphBitmap(ARow);
    if (bmp.isNull())
      return;
    InvertGraphic(bmp);
    SetGraphBitmap(ARow, bmp);
    break;
  }
  case colSave: {
    const QImage bmp = GraphBitmap(ARow);
    if (bmp.isNull())
      return;
    SPD.Filter = QStringLiteral("Bitmap Image (*.bmp)|*.bmp") + QStringLiteral("|PNG Image (*.png)|*.png");
    if (!SPD.Execute(this))
      return;
    QString error;
    const TPictureFormat format = SPD.FilterIndex == 2 ? TPictureFormat::pfPNG : TPictureFormat::pfBMP;
    if (!SaveGraphicPicture(bmp, SPD.FileName, format, error))
      ShowError(error);
    break;
  }
  default:
    break;
  }
}

} // namespace lumeno
