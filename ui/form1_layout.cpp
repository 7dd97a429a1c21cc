// Form1's controls: where they stand, how they look and the state they start in.

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QStandardItemModel>
#include <QTimer>

#include "accessibility.h"
#include "editor_look.h"
#include "form1.h"
#include "pictures.h"
#include "window_placement.h"

using namespace Qt::StringLiterals;
using namespace editor_look;

namespace {

constexpr QSize kClientSize(Px(13770), Px(9450));  // 918 x 630

FilledLabel* MakeLabel(QWidget* parent, const QRect& rect, const QString& caption,
                       const QFont& font, Qt::Alignment alignment) {
  auto* label = new FilledLabel(caption, parent);
  label->setGeometry(rect);
  label->setFont(font);
  // Captions start at the top edge, as on the classic labels.
  label->setAlignment(alignment | Qt::AlignTop);
  label->setMargin(0);
  return label;
}

// A thin straight line: a filled strip of one colour.
QFrame* MakeLine(QWidget* parent, const QRect& rect, const QColor& colour) {
  auto* line = new FilledStrip(parent);
  line->setFrameShape(QFrame::NoFrame);
  line->setGeometry(rect);
  QPalette palette = line->palette();
  palette.setColor(QPalette::Window, colour);
  line->setPalette(palette);
  return line;
}

QFrame* MakeFrame(QWidget* parent, const QRect& rect) {
  auto* frame = new QFrame(parent);
  frame->setFrameStyle(QFrame::Box | QFrame::Sunken);  // etched, no caption
  frame->setGeometry(rect);
  return frame;
}

LimitedLineEdit* MakeBox(QWidget* parent, const QRect& rect, int typingLimit, bool bold) {
  auto* box = new LimitedLineEdit(typingLimit, parent);
  box->setGeometry(rect);
  box->setFont(ArialFont(bold));
  box->setTextMargins(0, 0, 0, 0);
  return box;
}

GridComboBox* MakeDropDown(QWidget* parent, const QRect& rect, const QColor& back,
                           QStandardItemModel* list) {
  auto* combo = new GridComboBox(parent);
  combo->setModel(list);
  // The text may use the whole field: the entries are as wide as the field itself.
  combo->lineEdit()->setTextMargins(-1, 0, -3, 0);
  // Typed text never becomes an entry; the lists are fixed and shared by every row.
  combo->setInsertPolicy(QComboBox::NoInsert);
  combo->setGeometry(rect);
  // Its font comes from the grid frame: a font set on a QComboBox makes it build its list
  // popup at once.
  SetBoxColour(combo, back);
  // A narrow field shows the start of a chosen entry, not its end.
  QObject::connect(combo, &QComboBox::currentIndexChanged, combo, [combo] {
    if (QLineEdit* edit = combo->lineEdit()) edit->setCursorPosition(0);
  });
  return combo;
}

// The three column groups of channel rows lie this many twips apart.
constexpr int kGroupShift = 4500;

}  // namespace

Form1::Form1(QWidget* parent) : QMainWindow(parent) {
  // Before any control exists: a control's interface is made at its first event.
  InstallAccessibilityFactory();
  // The names, states and texts set while the hidden window is built reach no screen
  // reader: it would work through some thousand events before speaking anything.
  const AccessibilityEventHold hold;
  // Start-up installs it before the splash; done here too for a window built without it.
  InstallClassicComboStyle();
  setWindowTitle(u" VarekLib v3.6"_s);
  setWindowIcon(WindowIcon());

  auto* client = new QWidget(this);
  client->setMinimumSize(kClientSize);
  setCentralWidget(client);

  BuildMenus();
  BuildFixturePanel();

  Label1 = MakeLabel(client, TwipRect(120, 960, 6315, 315), u"   Make Library File (*.R20)"_s,
                     ArialFont(), Qt::AlignLeft);
  SetLabelColours(Label1, kDarkText, kWhite);
  Label1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  Label1->setLineWidth(1);

  Image1 = new QLabel(client);
  Image1->setGeometry(TwipRect(6720, 0, 6900, 1230));
  Image1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  Image1->setPixmap(Picture(u":/logo.png"_s));

  BuildChannelGrid();
  BuildMacroPanel();

  Command3 = new ClassicPushButton(u"Reset"_s, client);
  Command3->setGeometry(TwipRect(10800, 8940, 795, 375));
  Command1 = new ClassicPushButton(u"Make Library File"_s, client);
  Command1->setGeometry(TwipRect(11820, 8940, 1815, 375));
  for (QPushButton* button : {Command3, Command1}) button->setAutoDefault(false);

  BuildTabOrder();
  DescribeForAccessibility();
  resize(minimumSizeHint());

  ConnectEditing();
  ConnectCommands();
  ConnectImport();
  ConnectUndo();
}

Form1::~Form1() {
  // Take the controls down while this is still a whole Form1: QWidget's destructor
  // would delete them only after this part of the object is gone, and focus moves and
  // event filters that run meanwhile would reach into it.
  closing_ = true;
  delete centralWidget();
  // The undo stack says it is no longer clean as it goes; nothing of the window may
  // answer then.
  delete undoStack_;
  undoStack_ = nullptr;
}

void Form1::BuildMenus() {
  // Captions carry no '&': no access letters, and no shortcut keys are set.
  file = menuBar()->addMenu(u"FILE"_s);
  open = file->addAction(u"Open"_s);
  save = file->addAction(u"Save"_s);
  importFixture = file->addAction(u"Import Fixture..."_s);
  bar = file->addSeparator();
  make = file->addAction(u"Make  (Library File)"_s);
  bar2 = file->addSeparator();
  exit = file->addAction(u"Exit"_s);
  help = menuBar()->addAction(u"HELP"_s);
  gszy = menuBar()->addAction(u"HOME PAGE"_s);
}

void Form1::BuildFixturePanel() {
  QWidget* client = centralWidget();
  // The panel's top edge lies above the client area, clipped by it.
  Frame2 = MakeFrame(client, TwipRect(120, -60, 6315, 915));

  const struct {
    int index, left, width;
    QString caption;
  } captions[] = {{1, 60, 2055, u"Name (1~8 character)"_s},
                  {2, 2160, 2415, u"DMX channels used (1~42)"_s},
                  {0, 4620, 1635, u"MOVE / LED fixture"_s}};
  for (const auto& c : captions) {
    Label3[c.index] = MakeLabel(Frame2, TwipRect(c.left, 180, c.width, 315), c.caption, ArialFont(),
                                Qt::AlignHCenter);
    SetLabelColours(Label3[c.index], kPeach, kDarkText);
  }

  Text2 = MakeBox(Frame2, TwipRect(300, 480, 1695, 315), 8, true);
  SetBoxColour(Text2, kWhite);
  SetBoxTextColour(Text2, kOrange);
  Text2->setAccessibleName(u"Fixture name"_s);

  Command2[0] = new ClassicPushButton(u"-"_s, Frame2);
  Command2[0]->setGeometry(TwipRect(2700, 480, 375, 315));
  Command2[0]->setAccessibleName(u"One channel fewer"_s);

  Label2 =
      MakeLabel(Frame2, TwipRect(3180, 480, 435, 315), u"0"_s, ArialFont(true), Qt::AlignHCenter);
  SetLabelColours(Label2, kRed, kWhite);
  Label2->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  Label2->setLineWidth(1);

  Command2[1] = new ClassicPushButton(u"+"_s, Frame2);
  Command2[1]->setGeometry(TwipRect(3720, 480, 375, 315));
  Command2[1]->setAccessibleName(u"One channel more"_s);
  for (QPushButton* button : Command2) button->setAutoDefault(false);

  // Only as wide as their marks: the caption above names them.
  Option1 = new QRadioButton(Frame2);
  Option1->setGeometry(TwipRect(4980, 540, 255, 195));
  Option1->setAccessibleName(u"MOVE fixture"_s);
  Option2 = new QRadioButton(Frame2);
  Option2->setGeometry(TwipRect(5640, 540, 255, 195));
  Option2->setAccessibleName(u"LED fixture"_s);
  Option1->setChecked(true);
}

void Form1::BuildChannelGrid() {
  QWidget* client = centralWidget();
  Frame1 = MakeFrame(client, TwipRect(120, 1260, 13515, 7515));
  // The drop-downs inherit this font. Set before any control is in the frame, so that it
  // reaches no other: the captions, numbers and boxes set fonts of their own.
  Frame1->setFont(ArialFont());

  // Header bars: per column group g the labels {attribute, type, ON value}.
  constexpr int kHeaderIndex[3][3] = {{0, 1, 2}, {10, 11, 9}, {13, 14, 12}};
  for (int g = 0; g < 3; ++g) {
    const int shift = g * kGroupShift;
    const struct {
      int index, left, width;
      QString caption;
      Qt::Alignment alignment;
    } headers[] = {
        {kHeaderIndex[g][0], 120 + shift, 2655, u"Channel          Attribute"_s, Qt::AlignLeft},
        {kHeaderIndex[g][1], 2760 + shift, 735, u"Type"_s, Qt::AlignHCenter},
        {kHeaderIndex[g][2], 3480 + shift, 915, u"ON value (0~255)"_s, Qt::AlignRight},
    };
    for (const auto& h : headers) {
      FilledLabel* label = MakeLabel(Frame1, TwipRect(h.left, 240, h.width, 435), h.caption,
                                     ArialFont(), h.alignment);
      SetLabelColours(label, kGrey, kPaleGrey);
      label->setWordWrap(true);
      Label4[h.index] = label;
    }
  }

  // Channel rows: 14 per column group, top to bottom, then the next group.
  constexpr int kLabelLeft[3] = {300, 4740, 9240};
  const QColor face = ButtonFace();
  for (int i = 0; i < kEditorChannels; ++i) {
    const int g = i / 14;
    const int r = i % 14;
    Label_ch[i] = MakeLabel(Frame1, TwipRect(kLabelLeft[g], 840 + 480 * r, 315, 255),
                            ChannelNumberText(i), SongFont(true), Qt::AlignLeft);
    SetFaceLabelColours(Label_ch[i], kDarkRed);
  }
  // Owned by the window, so that they outlive the drop-downs.
  attributeList_ = new QStandardItemModel(0, 1, this);
  typeList_ = new QStandardItemModel(0, 1, this);
  // The rows' drop-downs and ON boxes are made when first reached (MadeRow).

  // Lines are drawn over the header bars.
  constexpr int kDividerLeft[6] = {660, 2700, 5160, 7200, 9660, 11700};
  for (int k = 0; k < 6; ++k)
    Line5[k] = MakeLine(Frame1, QRect(Px(kDividerLeft[k]), Px(480), 3, Px(660 - 480)), face);
  const int dividerTop = Px(420);
  const int dividerHeight = Px(7320 - 420);
  Line1 = MakeLine(Frame1, QRect(Px(4440), dividerTop, 1, dividerHeight), kGrey);
  Line2 = MakeLine(Frame1, QRect(Px(4560), dividerTop, 1, dividerHeight), kWhite);
  Line7 = MakeLine(Frame1, QRect(Px(8940), dividerTop, 1, dividerHeight), kGrey);
  Line6 = MakeLine(Frame1, QRect(Px(9060), dividerTop, 1, dividerHeight), kWhite);
}

void Form1::BuildChannelRow(int row, const ChannelRowShown& shown) {
  // Its names, states and texts reach no screen reader: the row is hidden until shown.
  const AccessibilityEventHold hold;
  const int shift = row / 14 * kGroupShift;
  const int top = 780 + 480 * (row % 14);
  const bool listed = attributeList_->rowCount() > 0;

  GridComboBox* attribute =
      MakeDropDown(Frame1, TwipRect(660 + shift, top, 2055, 345), kPaleYellow, attributeList_);
  if (listed)
    attribute->setCurrentIndex(shown.attribute);
  else
    attribute->setEditText(u"-"_s);  // the start text, before the lists are filled
  attribute->hide();

  GridComboBox* type =
      MakeDropDown(Frame1, TwipRect(2760 + shift, top, 1035, 345), kLightGreen, typeList_);
  if (typeList_->rowCount() > 0)
    type->setCurrentIndex(shown.type);
  else if (row == 0)
    type->setEditText(u"LTP-inst"_s);
  type->setEnabled(shown.typeEnabled);
  if (!shown.typeColoured) SetBoxColour(type, ButtonFace());
  type->hide();

  LimitedLineEdit* on = MakeBox(Frame1, TwipRect(3840 + shift, top, 495, 270), 3, true);
  SetBoxColour(on, shown.onWhite ? kWhite : ButtonFace());
  on->setText(shown.onText);
  on->setEnabled(shown.onEnabled);
  on->hide();

  // Under the divider lines, as if made with the rest of the grid.
  for (QWidget* control : {static_cast<QWidget*>(attribute), static_cast<QWidget*>(type),
                           static_cast<QWidget*>(on)})
    control->stackUnder(Line5[0]);
  rows_[row] = {attribute, type, on};

  // In the tab order between the made rows around it, in channel order.
  QWidget* before = Option2;
  for (int i = row - 1; i >= 0 && before == Option2; --i)
    if (rows_[i].on) before = rows_[i].on;
  QWidget* after = Check2[0];
  for (int i = row + 1; i < kEditorChannels && after == Check2[0]; ++i)
    if (rows_[i].attribute) after = rows_[i].attribute;
  setTabOrder(before, attribute);
  setTabOrder(attribute, type);
  setTabOrder(type, on);
  setTabOrder(on, after);

  ConnectRow(row);
  ConnectRowFaultMark(row);
  ConnectRowChangeTracking(row);
  DescribeRowForAccessibility(row);
}

const Form1::RowControls& Form1::MadeRow(int row) {
  if (!rows_[row].attribute) BuildChannelRow(row, unmadeRow_);
  return rows_[row];
}

void Form1::WarmUpRowControls() {
  if (closing_) return;
  // Nothing here reaches a screen reader, and the scratch controls sit in no window.
  const AccessibilityEventHold hold;
  QWidget scratch;
  scratch.setFont(Frame1->font());
  scratch.setPalette(Frame1->palette());
  GridComboBox* attribute =
      MakeDropDown(&scratch, TwipRect(0, 0, 2055, 345), kPaleYellow, attributeList_);
  attribute->setCurrentIndex(attributeList_->rowCount() > 0 ? 0 : -1);
  GridComboBox* type = MakeDropDown(&scratch, TwipRect(0, 0, 1035, 345), kLightGreen, typeList_);
  type->setCurrentIndex(typeList_->rowCount() > 0 ? 0 : -1);
  LimitedLineEdit* on = MakeBox(&scratch, TwipRect(0, 0, 495, 270), 3, true);
  on->setText(u"255"_s);
  for (QWidget* control : {static_cast<QWidget*>(attribute), static_cast<QWidget*>(type),
                           static_cast<QWidget*>(on)}) {
    QImage frame(control->size(), QImage::Format_ARGB32_Premultiplied);
    control->render(&frame);
  }
}

bool Form1::RowMade(int row) const {
  return row >= 0 && row < kEditorChannels && rows_[row].attribute != nullptr;
}

template <class Control, int Column>
Control* ChannelColumn<Control, Column>::operator[](int row) const {
  if (row < 0 || row >= kEditorChannels) return nullptr;
  const Form1::RowControls& controls = form_->MadeRow(row);
  if constexpr (Column == 0)
    return controls.attribute;
  else if constexpr (Column == 1)
    return controls.type;
  else
    return controls.on;
}
template class ChannelColumn<GridComboBox, 0>;
template class ChannelColumn<GridComboBox, 1>;
template class ChannelColumn<LimitedLineEdit, 2>;

void Form1::BuildMacroPanel() {
  QWidget* client = centralWidget();
  const QColor face = ButtonFace();
  const struct {
    int tileIndex, tileLeft, fieldIndex, fieldLeft, checkLeft, channelLeft, valueLeft;
    QString caption;
  } macros[kEditorMacros] = {
      {4, 120, 3, 1380, 1020, 1560, 2580, u" M1:(Lamp On)"_s},
      {6, 3660, 5, 4920, 4560, 5100, 6120, u" M2:(Lamp Off)"_s},
      {7, 7200, 8, 8460, 8100, 8640, 9660, u"  M3: (Reset)"_s},
  };
  for (int j = 0; j < kEditorMacros; ++j) {
    const auto& m = macros[j];

    // Tiles first, so that the check box, the word and the boxes lie on top of them.
    FilledLabel* tile = MakeLabel(client, TwipRect(m.tileLeft, 8820, 1275, 555), m.caption,
                                  ArialFont(), Qt::AlignLeft);
    SetLabelColours(tile, kOrange, kWhite);
    Label4[m.tileIndex] = tile;
    FilledLabel* fields = MakeLabel(client, TwipRect(m.fieldLeft, 8820, 2175, 555),
                                    u"  Channel / value(0~255)"_s, ArialFont(), Qt::AlignLeft);
    SetLabelColours(fields, kGrey, kPaleGrey);
    Label4[m.fieldIndex] = fields;

    Label5[j] = MakeLabel(client, TwipRect(m.tileLeft, 9180, 675, 195), u"MACRO"_s, ArialFont(true),
                          Qt::AlignLeft);
    SetFaceLabelColours(Label5[j]);

    Check2[j] = new TwoStateCheckBox(client);
    Check2[j]->setGeometry(TwipRect(m.checkLeft, 9060, 195, 195));

    Text3[j] = MakeBox(client, TwipRect(m.channelLeft, 9000, 495, 270), 2, true);
    SetBoxTextColour(Text3[j], kOrange);
    Text4[j] = MakeBox(client, TwipRect(m.valueLeft, 9000, 495, 270), 3, true);
    for (LimitedLineEdit* box : {Text3[j], Text4[j]}) {
      box->setText(u"0"_s);
      box->setEnabled(false);
      SetBoxColour(box, face);
    }
  }
}

void Form1::BuildTabOrder() {
  // Fixture panel, then the channels in channel order, then macros, then the buttons.
  // Each channel row joins the chain when it is made (BuildChannelRow).
  QList<QWidget*> chain = {Text2, Command2[0], Command2[1], Option1, Option2};
  for (int j = 0; j < kEditorMacros; ++j) chain << Check2[j] << Text3[j] << Text4[j];
  chain << Command3 << Command1;
  for (qsizetype k = 1; k < chain.size(); ++k) setTabOrder(chain[k - 1], chain[k]);
}

void Form1::paintEvent(QPaintEvent* event) {
  QMainWindow::paintEvent(event);
  if (warmUpPlanned_) return;
  warmUpPlanned_ = true;
  // After this paint has ended and its frame has gone to the screen.
  QTimer::singleShot(0, this, [this] { WarmUpRowControls(); });
}

void Form1::showEvent(QShowEvent* event) {
  if (!centred_ && !event->spontaneous()) {
    centred_ = true;
    CentreOnScreen(this, screen());
  }
  QMainWindow::showEvent(event);
}
