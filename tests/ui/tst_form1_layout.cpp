// The editor window's fixed layout, its look, its menus, its keyboard order and the
// typing limits of its boxes.

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QProxyStyle>
#include <QRadioButton>
#include <QStyleFactory>
#include <QStyleOptionComboBox>
#include <QTest>
#include <functional>
#include <memory>

#include "tst_form1_helpers.h"

using namespace Qt::StringLiterals;
using namespace form1_test;

using WidgetOf = std::function<QWidget*(Form1&)>;
// Registering the std::function type lets a QTest data column carry a lambda that picks one
// control, so the _data slots can name controls without building a window, and each row is then
// applied to the fresh Form1 its test function makes.
Q_DECLARE_METATYPE(WidgetOf)

class TestForm1Layout : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Runs before every test function and before each data row, so each Form1 starts from zero
  // channels and an empty record, whatever an earlier row left in the globals.
  void init() { ResetGlobals(); }

  void window();
  // Each _data slot fills the table for the slot named after it, which QTest then runs once per
  // row with that row's values.
  void geometry_data();
  void geometry();
  void maximisingMovesNothing();
  void pixels_data();
  void pixels();
  void captionsAndLook();
  void menus();
  void tabOrderAndNames_data();
  void tabOrderAndNames();
  void typingLimit_data();
  void typingLimit();
  void textSetByCodeArrivesWhole();
  void pasteKeepsWhatFits();
  void narrowDropDownsShowLongestEntryWhole();
  void classicButtonOnlyOnGridDropDowns();
  void dropDownsAndTheirListsUseArial_data();
  void dropDownsAndTheirListsUseArial();
  void boxTextFollowsEachPaletteInTurn();
};

// Construction alone must give the title, a 32x32 icon, the 918x630 client area and the 460x82
// logo; no Form_Load call is made here.
void TestForm1Layout::window() {
  Form1 w;
  QCOMPARE(w.windowTitle(), u" VarekLib v3.6"_s);
  QVERIFY(!w.windowIcon().isNull());
  QCOMPARE(w.windowIcon().pixmap(32, 32).size(), QSize(32, 32));
  QCOMPARE(w.centralWidget()->size(), QSize(918, 630));
  // minimumSizeHint covers the whole main window, so the menu bar's height is added to the 630 of
  // the client area before comparing.
  QVERIFY(w.minimumSizeHint().height() >= 630 + w.menuBar()->sizeHint().height());
  QVERIFY(w.minimumSizeHint().width() >= 918);
  QVERIFY(!w.Image1->pixmap().isNull());
  QCOMPARE(w.Image1->pixmap().size(), QSize(460, 82));
}

// Array controls are sampled at first, last and column-boundary indices. For example, Label_ch
// rows step 32 px, so Label_ch(13), the last of the first column, sits at 56 + 13 * 32 = 472, and
// Label_ch(14) opens the second column at x 316, y 56.
void TestForm1Layout::geometry_data() {
  QTest::addColumn<WidgetOf>("widget");
  QTest::addColumn<QRect>("rect");
  // Pixels = twips / 15, relative to the client area or the frame that holds the control.
  auto row = [](const char* name, WidgetOf widget, QRect rect) {
    // The lambda literal is converted to WidgetOf by the parameter type, so the stream stores the
    // std::function that the column declares.
    QTest::newRow(name) << widget << rect;
  };
  // The negative top is expected as given: the frame begins above the client area's top edge.
  row("Frame2", [](Form1& w) { return w.Frame2; }, {8, -4, 421, 61});
  row("Label3(1) name caption", [](Form1& w) { return w.Label3[1]; }, {4, 12, 137, 21});
  row("Label3(2) count caption", [](Form1& w) { return w.Label3[2]; }, {144, 12, 161, 21});
  row("Label3(0) kind caption", [](Form1& w) { return w.Label3[0]; }, {308, 12, 109, 21});
  row("Text2", [](Form1& w) { return w.Text2; }, {20, 32, 113, 21});
  row("Command2(0)", [](Form1& w) { return w.Command2[0]; }, {180, 32, 25, 21});
  row("Label2", [](Form1& w) { return w.Label2; }, {212, 32, 29, 21});
  row("Command2(1)", [](Form1& w) { return w.Command2[1]; }, {248, 32, 25, 21});
  row("Option1", [](Form1& w) { return w.Option1; }, {332, 36, 17, 13});
  row("Option2", [](Form1& w) { return w.Option2; }, {376, 36, 17, 13});
  row("Label1", [](Form1& w) { return w.Label1; }, {8, 64, 421, 21});
  row("Image1", [](Form1& w) { return w.Image1; }, {448, 0, 460, 82});
  row("Frame1", [](Form1& w) { return w.Frame1; }, {8, 84, 901, 501});
  row("Label_ch(0)", [](Form1& w) { return w.Label_ch[0]; }, {20, 56, 21, 17});
  row("Label_ch(13)", [](Form1& w) { return w.Label_ch[13]; }, {20, 472, 21, 17});
  row("Label_ch(14)", [](Form1& w) { return w.Label_ch[14]; }, {316, 56, 21, 17});
  row("Label_ch(41)", [](Form1& w) { return w.Label_ch[41]; }, {616, 472, 21, 17});
  row("Combo_att(0)", [](Form1& w) { return w.Combo_att[0]; }, {44, 52, 137, 23});
  // Index 20 is the seventh row of the second column (14 to 27): 52 + 6 * 32 = 244.
  row("Combo_att(20)", [](Form1& w) { return w.Combo_att[20]; }, {344, 244, 137, 23});
  row("Combo_att(41)", [](Form1& w) { return w.Combo_att[41]; }, {644, 468, 137, 23});
  row("Combo_type(0)", [](Form1& w) { return w.Combo_type[0]; }, {184, 52, 69, 23});
  row("Combo_type(27)", [](Form1& w) { return w.Combo_type[27]; }, {484, 468, 69, 23});
  // Index 29 is the second row of the third column, one 32 px step below the first: 52 + 32 = 84.
  row("Combo_type(29)", [](Form1& w) { return w.Combo_type[29]; }, {784, 84, 69, 23});
  row("Text1(0)", [](Form1& w) { return w.Text1[0]; }, {256, 52, 33, 18});
  row("Text1(15)", [](Form1& w) { return w.Text1[15]; }, {556, 84, 33, 18});
  row("Text1(41)", [](Form1& w) { return w.Text1[41]; }, {856, 468, 33, 18});
  row("Label4(0) header", [](Form1& w) { return w.Label4[0]; }, {8, 16, 177, 29});
  row("Label4(1) header", [](Form1& w) { return w.Label4[1]; }, {184, 16, 49, 29});
  row("Label4(2) header", [](Form1& w) { return w.Label4[2]; }, {232, 16, 61, 29});
  row("Label4(10) header", [](Form1& w) { return w.Label4[10]; }, {308, 16, 177, 29});
  row("Label4(11) header", [](Form1& w) { return w.Label4[11]; }, {484, 16, 49, 29});
  row("Label4(9) header", [](Form1& w) { return w.Label4[9]; }, {532, 16, 61, 29});
  row("Label4(13) header", [](Form1& w) { return w.Label4[13]; }, {608, 16, 177, 29});
  row("Label4(14) header", [](Form1& w) { return w.Label4[14]; }, {784, 16, 49, 29});
  row("Label4(12) header", [](Form1& w) { return w.Label4[12]; }, {832, 16, 61, 29});
  row("Line5(0)", [](Form1& w) { return w.Line5[0]; }, {44, 32, 3, 12});
  row("Line5(3)", [](Form1& w) { return w.Line5[3]; }, {480, 32, 3, 12});
  row("Line5(5)", [](Form1& w) { return w.Line5[5]; }, {780, 32, 3, 12});
  row("Line1", [](Form1& w) { return w.Line1; }, {296, 28, 1, 460});
  row("Line2", [](Form1& w) { return w.Line2; }, {304, 28, 1, 460});
  row("Line7", [](Form1& w) { return w.Line7; }, {596, 28, 1, 460});
  row("Line6", [](Form1& w) { return w.Line6; }, {604, 28, 1, 460});
  // The three macro groups repeat every 236 px across the bottom: tiles at x 8, 244 and 480.
  row("Label4(4) M1 tile", [](Form1& w) { return w.Label4[4]; }, {8, 588, 85, 37});
  row("Label4(3) M1 fields", [](Form1& w) { return w.Label4[3]; }, {92, 588, 145, 37});
  row("Label4(6) M2 tile", [](Form1& w) { return w.Label4[6]; }, {244, 588, 85, 37});
  row("Label4(5) M2 fields", [](Form1& w) { return w.Label4[5]; }, {328, 588, 145, 37});
  row("Label4(7) M3 tile", [](Form1& w) { return w.Label4[7]; }, {480, 588, 85, 37});
  row("Label4(8) M3 fields", [](Form1& w) { return w.Label4[8]; }, {564, 588, 145, 37});
  row("Check2(0)", [](Form1& w) { return w.Check2[0]; }, {68, 604, 13, 13});
  row("Check2(1)", [](Form1& w) { return w.Check2[1]; }, {304, 604, 13, 13});
  row("Check2(2)", [](Form1& w) { return w.Check2[2]; }, {540, 604, 13, 13});
  row("Label5(0)", [](Form1& w) { return w.Label5[0]; }, {8, 612, 45, 13});
  row("Label5(1)", [](Form1& w) { return w.Label5[1]; }, {244, 612, 45, 13});
  row("Label5(2)", [](Form1& w) { return w.Label5[2]; }, {480, 612, 45, 13});
  row("Text3(0)", [](Form1& w) { return w.Text3[0]; }, {104, 600, 33, 18});
  row("Text3(1)", [](Form1& w) { return w.Text3[1]; }, {340, 600, 33, 18});
  row("Text3(2)", [](Form1& w) { return w.Text3[2]; }, {576, 600, 33, 18});
  row("Text4(0)", [](Form1& w) { return w.Text4[0]; }, {172, 600, 33, 18});
  row("Text4(1)", [](Form1& w) { return w.Text4[1]; }, {408, 600, 33, 18});
  row("Text4(2)", [](Form1& w) { return w.Text4[2]; }, {644, 600, 33, 18});
  row("Command3 Reset", [](Form1& w) { return w.Command3; }, {720, 596, 53, 25});
  row("Command1 Make Library File", [](Form1& w) { return w.Command1; }, {788, 596, 121, 25});
}

// The window is shown and all 42 rows are added with the user's "+" button before any geometry is
// read, so rows that appear only once used are laid out too.
void TestForm1Layout::geometry() {
  QFETCH(WidgetOf, widget);
  QFETCH(QRect, rect);
  Form1 w;
  w.Form_Load();
  QVERIFY(ShowAndActivate(w));
  PressPlus(w, 42);  // every row in place
  QCOMPARE(widget(w)->geometry(), rect);
}

// The window-relative positions of the last button and the last grid row must be the same before
// and after maximising, and the button keeps its 121x25 size. The layout is thus not stretched to
// the new size.
void TestForm1Layout::maximisingMovesNothing() {
  Form1 w;
  w.Form_Load();
  QVERIFY(ShowAndActivate(w));
  const QSize before = w.size();
  const QPoint button = w.Command1->mapTo(&w, QPoint(0, 0));
  const QPoint row = w.Combo_att[41]->mapTo(&w, QPoint(0, 0));
  w.showMaximized();
  // Maximising is carried out by the window system, so QTRY_VERIFY polls until the size changes
  // instead of checking once.
  QTRY_VERIFY(w.size() != before);
  QCOMPARE(w.Command1->mapTo(&w, QPoint(0, 0)), button);
  QCOMPARE(w.Combo_att[41]->mapTo(&w, QPoint(0, 0)), row);
  QCOMPARE(w.Command1->size(), QSize(121, 25));
  // Never smaller than the layout.
  w.showNormal();
  // A resize far below the layout's size must still leave the central widget at least 918x630.
  w.resize(300, 200);
  QVERIFY(w.centralWidget()->width() >= 918);
  QVERIFY(w.centralWidget()->height() >= 630);
}

// Points are in client-area coordinates. For example, Combo_type(0) lies at frame (184, 52);
// adding Frame1's (8, 84) gives (192, 136), and the +40/+17 offset falls inside its 69x23 field.
// Row 1's ON box is one 32 px step lower, at 168.
void TestForm1Layout::pixels_data() {
  QTest::addColumn<QPoint>("point");
  QTest::addColumn<QColor>("colour");
  // Points in the client area, clear of captions.
  QTest::newRow("red channel-count box") << QPoint(222, 46) << QColor(0xFF, 0x00, 0x00);
  QTest::newRow("dark help line") << QPoint(420, 80) << QColor(0x40, 0x40, 0x40);
  QTest::newRow("orange M1 tile") << QPoint(88, 621) << QColor(0xFF, 0x80, 0x00);
  QTest::newRow("orange M3 tile") << QPoint(560, 592) << QColor(0xFF, 0x80, 0x00);
  QTest::newRow("grey header bar") << QPoint(120, 126) << QColor(0x80, 0x80, 0x80);
  QTest::newRow("grey macro fields tile") << QPoint(230, 620) << QColor(0x80, 0x80, 0x80);
  QTest::newRow("peach caption") << QPoint(14, 26) << QColor(0xFF, 0xC0, 0x80);
  QTest::newRow("light-green enabled type drop-down")
      << QPoint(192 + 40, 136 + 17) << QColor(0xC0, 0xFF, 0xC0);
  QTest::newRow("white enabled ON box") << QPoint(264 + 28, 136 + 14) << QColor(0xFF, 0xFF, 0xFF);
  // The button face comes from the running system, so it is read at run time and not fixed here.
  QTest::newRow("button-face disabled ON box") << QPoint(264 + 28, 168 + 14) << ButtonFace();
  QTest::newRow("pale yellow attribute drop-down")
      << QPoint(52 + 100, 136 + 17) << QColor(0xFF, 0xFF, 0xC0);
  // Line2 at frame x 304 plus Frame1's x 8 gives client x 312, where white is expected. Line1 at
  // 296 + 8 = 304 is the grey line below.
  QTest::newRow("white divider line") << QPoint(312, 400) << QColor(0xFF, 0xFF, 0xFF);
  QTest::newRow("grey divider line") << QPoint(304, 400) << QColor(0x80, 0x80, 0x80);
}

// Both picks go through the real popup lists, so any code that runs on a user's choice has run
// before the pixel is read.
void TestForm1Layout::pixels() {
  QFETCH(QPoint, point);
  QFETCH(QColor, colour);
  Form1 w;
  w.Form_Load();
  QVERIFY(ShowAndActivate(w));
  PressPlus(w, 2);
  // Row 0 Shutter: type and ON box enabled; row 1 Pan: both disabled.
  QVERIFY(PickFromList(w.Combo_att[0], 4));
  QVERIFY(PickFromList(w.Combo_att[1], 5));
  // Comparing name() strings ignores alpha and prints both colours as hex on failure.
  QCOMPARE(PixelAt(w, point).name(), colour.name());
}

// Captions, fonts, palettes and alignments are checked on a freshly constructed window. The
// spacing inside captions is compared exactly.
void TestForm1Layout::captionsAndLook() {
  Form1 w;
  QCOMPARE(w.Label3[0]->text(), u"MOVE / LED fixture"_s);
  QCOMPARE(w.Label3[1]->text(), u"Name (1~8 character)"_s);
  QCOMPARE(w.Label3[2]->text(), u"DMX channels used (1~42)"_s);
  QCOMPARE(w.Label4[0]->text(), u"Channel          Attribute"_s);
  QCOMPARE(w.Label4[13]->text(), u"Channel          Attribute"_s);
  QCOMPARE(w.Label4[11]->text(), u"Type"_s);
  QCOMPARE(w.Label4[12]->text(), u"ON value (0~255)"_s);
  QCOMPARE(w.Label4[4]->text(), u" M1:(Lamp On)"_s);
  QCOMPARE(w.Label4[6]->text(), u" M2:(Lamp Off)"_s);
  QCOMPARE(w.Label4[7]->text(), u"  M3: (Reset)"_s);
  QCOMPARE(w.Label4[8]->text(), u"  Channel / value(0~255)"_s);
  QCOMPARE(w.Label5[2]->text(), u"MACRO"_s);
  QCOMPARE(w.Label_ch[0]->text(), u"01"_s);
  QCOMPARE(w.Label_ch[41]->text(), u"42"_s);
  QCOMPARE(w.Command2[0]->text(), u"-"_s);
  QCOMPARE(w.Command2[1]->text(), u"+"_s);
  QCOMPARE(w.Command3->text(), u"Reset"_s);
  QCOMPARE(w.Command1->text(), u"Make Library File"_s);
  QVERIFY(w.Option1->text().isEmpty());
  QVERIFY(w.Check2[0]->text().isEmpty());

  // Fonts resolve to Arial or its metric twin, 9 points.
  const QFontInfo arial(w.Text2->font());
  QVERIFY2(arial.family() == u"Arial"_s || arial.family() == u"Liberation Sans"_s,
           qPrintable(arial.family()));
  QCOMPARE(w.Text2->font().pointSize(), 9);
  QVERIFY(w.Text2->font().bold());
  QVERIFY(w.Label_ch[5]->font().bold());
  QVERIFY(!w.Label4[0]->font().bold());
  QCOMPARE(w.Label_ch[5]->palette().color(QPalette::WindowText), QColor(0xC0, 0x00, 0x00));
  QCOMPARE(w.Text2->palette().color(QPalette::Active, QPalette::Text), QColor(0xFF, 0x80, 0x00));
  QCOMPARE(w.Text3[0]->palette().color(QPalette::Active, QPalette::Text),
           QColor(0xFF, 0x80, 0x00));
  QCOMPARE(w.Label4[0]->palette().color(QPalette::WindowText), QColor(0xE0, 0xE0, 0xE0));
  QVERIFY(w.Label4[2]->alignment() & Qt::AlignRight);
  QVERIFY(w.Label4[1]->alignment() & Qt::AlignHCenter);
  QVERIFY(w.Label2->alignment() & Qt::AlignHCenter);
  QVERIFY(w.Label1->alignment() & Qt::AlignLeft);
  QVERIFY(w.Label1->frameShape() != QFrame::NoFrame);
  QVERIFY(w.Label2->frameShape() != QFrame::NoFrame);
  // The drop-downs accept typing, but with NoInsert typed text never becomes a new list entry.
  for (QComboBox* combo : {w.Combo_att[3], w.Combo_type[3]}) {
    QVERIFY(combo->isEditable());
    QCOMPARE(combo->insertPolicy(), QComboBox::NoInsert);
  }
}

// The bar must hold exactly FILE with its submenu, and two plain actions, HELP and HOME PAGE, with
// no submenu. FILE lists its seven entries in a fixed order, two of them separators.
void TestForm1Layout::menus() {
  Form1 w;
  const QList<QAction*> bar = w.menuBar()->actions();
  QCOMPARE(bar.size(), 3);
  QCOMPARE(bar[0]->text(), u"FILE"_s);
  QCOMPARE(bar[0]->menu(), w.file);
  QCOMPARE(bar[1], w.help);
  QCOMPARE(bar[1]->text(), u"HELP"_s);
  QVERIFY(!bar[1]->menu());
  QCOMPARE(bar[2], w.gszy);
  QCOMPARE(bar[2]->text(), u"HOME PAGE"_s);
  QVERIFY(!bar[2]->menu());

  const QList<QAction*> items = w.file->actions();
  const QList<QAction*> expected = {w.open, w.save, w.importFixture, w.bar, w.make, w.bar2, w.exit};
  QCOMPARE(items, expected);
  QCOMPARE(w.open->text(), u"Open"_s);
  QCOMPARE(w.save->text(), u"Save"_s);
  QCOMPARE(w.importFixture->text(), u"Import Fixture..."_s);
  QVERIFY(w.bar->isSeparator());
  QCOMPARE(w.make->text(), u"Make  (Library File)"_s);
  QVERIFY(w.bar2->isSeparator());
  QCOMPARE(w.exit->text(), u"Exit"_s);
  // findChildren reaches every QAction owned by the window, including separators and bar actions.
  // None may have a shortcut, and none may have an '&' mnemonic in its text.
  for (QAction* action : w.findChildren<QAction*>()) {
    QVERIFY2(action->shortcut().isEmpty(), qPrintable(action->text()));
    QVERIFY2(!action->text().contains(u'&'), qPrintable(action->text()));
  }
}

// Three first-use orders are tried: ascending, descending and a shuffled subset of seven rows. All
// three must give the same focus chain.
void TestForm1Layout::tabOrderAndNames_data() {
  // Channel rows are built when first used; the order of first use must not matter.
  QTest::addColumn<QList<int>>("firstUse");
  QList<int> forwards, backwards;
  for (int i = 0; i < kEditorChannels; ++i) {
    forwards << i;
    backwards.prepend(i);
  }
  QTest::newRow("rows used in channel order") << forwards;
  QTest::newRow("rows used last to first") << backwards;
  QTest::newRow("rows used out of order") << QList<int>{30, 2, 41, 0, 17, 16, 1};
}

void TestForm1Layout::tabOrderAndNames() {
  QFETCH(QList<int>, firstUse);
  Form1 w;
  w.Form_Load();
  // Each listed row's ON box is reached in the row's order. This access is the only thing that
  // differs between the data rows.
  for (int row : firstUse) w.Text1[row]->setObjectName(u"used"_s);
  // The expected order is the header controls, then attribute, type and ON value for each channel
  // in turn, then the three macro controls per macro, then Reset and Make Library File.
  QList<QWidget*> expected = {w.Text2, w.Command2[0], w.Command2[1], w.Option1, w.Option2};
  for (int i = 0; i < kEditorChannels; ++i)
    expected << w.Combo_att[i] << w.Combo_type[i] << w.Text1[i];
  for (int j = 0; j < kEditorMacros; ++j) expected << w.Check2[j] << w.Text3[j] << w.Text4[j];
  expected << w.Command3 << w.Command1;

  // The focus chain, reduced to the controls above.
  QList<QWidget*> chain;
  // The focus chain is circular, so the walk stops on returning to Text2. Only listed controls are
  // kept, each at its first appearance, and labels and other children are skipped.
  QWidget* at = w.Text2;
  do {
    if (expected.contains(at) && !chain.contains(at)) chain << at;
    at = at->nextInFocusChain();
  } while (at != w.Text2);
  // The lists are compared by order, so a row placed in the chain out of channel order fails here.
  QCOMPARE(chain, expected);

  QCOMPARE(w.Text2->accessibleName(), u"Fixture name"_s);
  QCOMPARE(w.Option1->accessibleName(), u"MOVE fixture"_s);
  QCOMPARE(w.Option2->accessibleName(), u"LED fixture"_s);
  QCOMPARE(w.Command2[0]->accessibleName(), u"One channel fewer"_s);
  QCOMPARE(w.Command2[1]->accessibleName(), u"One channel more"_s);
  // Channel numbers in accessible names are two digits, matching the Label_ch captions: index 6
  // reads "07".
  QCOMPARE(w.Combo_att[6]->accessibleName(), u"Channel 07 attribute"_s);
  QCOMPARE(w.Combo_type[6]->accessibleName(), u"Channel 07 type"_s);
  QCOMPARE(w.Text1[6]->accessibleName(), u"Channel 07 ON value"_s);
  QCOMPARE(w.Text1[41]->accessibleName(), u"Channel 42 ON value"_s);
  QCOMPARE(w.Check2[1]->accessibleName(), u"Lamp Off"_s);
  QCOMPARE(w.Text3[1]->accessibleName(), u"Lamp Off channel"_s);
  QCOMPARE(w.Text4[1]->accessibleName(), u"Lamp Off value"_s);
}

// Each row types one character more than its box takes, and the last character must be dropped.
void TestForm1Layout::typingLimit_data() {
  QTest::addColumn<WidgetOf>("box");
  QTest::addColumn<QString>("typed");
  QTest::addColumn<QString>("kept");
  QTest::newRow("name takes 8 characters")
      << WidgetOf([](Form1& w) { return w.Text2; }) << u"ABCDEFGHI"_s << u"ABCDEFGH"_s;
  QTest::newRow("ON value takes 3") << WidgetOf([](Form1& w) { return w.Text1[0]; })
                                    << u"1234"_s << u"123"_s;
  QTest::newRow("macro channel takes 2")
      << WidgetOf([](Form1& w) { return w.Text3[0]; }) << u"123"_s << u"12"_s;
  QTest::newRow("macro value takes 3") << WidgetOf([](Form1& w) { return w.Text4[2]; })
                                       << u"2555"_s << u"255"_s;
}

// Typed keys only reach enabled boxes, so row 0 is set to Shutter and every macro is switched on
// first. The isEnabled check confirms this before typing.
void TestForm1Layout::typingLimit() {
  QFETCH(WidgetOf, box);
  QFETCH(QString, typed);
  QFETCH(QString, kept);
  Form1 w;
  w.Form_Load();
  QVERIFY(ShowAndActivate(w));
  PressPlus(w, 1);
  QVERIFY(PickFromList(w.Combo_att[0], 4));  // Shutter: ON box enabled
  for (int j = 0; j < kEditorMacros; ++j) w.SetCheckValue(j, 1);

  auto* edit = qobject_cast<QLineEdit*>(box(w));
  QVERIFY(edit);
  QVERIFY(edit->isEnabled());
  edit->setFocus(Qt::TabFocusReason);
  edit->selectAll();
  // The box is cleared by keyboard so that everything in it afterwards came from typing under the
  // limit.
  QTest::keyClick(edit, Qt::Key_Delete);
  QTest::keyClicks(edit, typed);
  QCOMPARE(edit->text(), kept);
  // Deleting and typing again stays within the limit too.
  QTest::keyClick(edit, Qt::Key_Backspace);
  QTest::keyClicks(edit, u"99"_s);
  // For the ON box, "123" becomes "12" after Backspace; of "99" only one 9 fits, giving "129" =
  // kept.chopped(1) + "9".
  QCOMPARE(edit->text(), kept.chopped(1) + u"9"_s);
}

// The limit applies to typing only: text set by code, 30 characters here, arrives whole, and the
// user may remove characters but not add while over the limit.
void TestForm1Layout::textSetByCodeArrivesWhole() {
  Form1 w;
  w.Form_Load();
  QVERIFY(ShowAndActivate(w));
  const QString longName = u"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123"_s;
  w.Text2->setText(longName);
  QCOMPARE(w.Text2->text(), longName);
  w.Text3[0]->setText(u"123"_s);
  QCOMPARE(w.Text3[0]->text(), u"123"_s);

  // The user can shorten it, but not lengthen it.
  w.Text2->setFocus(Qt::TabFocusReason);
  // end(false) moves the cursor to the end without selecting, so Backspace removes one character
  // instead of a selection.
  w.Text2->end(false);
  QTest::keyClick(w.Text2, Qt::Key_Backspace);
  QCOMPARE(w.Text2->text(), longName.chopped(1));
  QTest::keyClick(w.Text2, Qt::Key_X);
  QCOMPARE(w.Text2->text(), longName.chopped(1));
  // 29 characters less 25 Backspaces leaves "ABCD". Of "efghij" only the first four fit the 8
  // allowed, giving "ABCDefgh".
  for (int k = 0; k < 25; ++k) QTest::keyClick(w.Text2, Qt::Key_Backspace);
  QCOMPARE(w.Text2->text(), u"ABCD"_s);
  QTest::keyClicks(w.Text2, u"efghij"_s);
  QCOMPARE(w.Text2->text(), u"ABCDefgh"_s);
  // Undo may bring back what the user had; code may set anything again.
  w.Text2->setText(longName + longName);
  QCOMPARE(w.Text2->text().size(), 60);
}

// With "AB" already in the box, only 6 of the clipboard's 11 characters fit under the 8-character
// limit, so the paste keeps "LONGNA".
void TestForm1Layout::pasteKeepsWhatFits() {
  Form1 w;
  w.Form_Load();
  QVERIFY(ShowAndActivate(w));
  QGuiApplication::clipboard()->setText(u"LONGNAME123"_s);
  w.Text2->setFocus(Qt::TabFocusReason);
  w.Text2->setText(u"AB"_s);
  w.Text2->end(false);
  QTest::keyClick(w.Text2, Qt::Key_V, Qt::ControlModifier);
  QCOMPARE(w.Text2->text(), u"ABLONGNA"_s);
  // Full: a further paste adds nothing.
  QTest::keyClick(w.Text2, Qt::Key_V, Qt::ControlModifier);
  QCOMPARE(w.Text2->text(), u"ABLONGNA"_s);
}

// The channel count is set directly and applied, and Combo_att_Click is called by hand because
// setCurrentIndex from code is not a user pick.
void TestForm1Layout::narrowDropDownsShowLongestEntryWhole() {
  Form1 w;
  w.Form_Load();
  ChannelCount = 1;
  w.ApplyChannelCount();
  QVERIFY(ShowAndActivate(w));
  w.Combo_att[0]->setCurrentIndex(15);  // Rota-A: LTP-fade, selectable
  w.Combo_att_Click(0);
  QLineEdit* edit = w.Combo_type[0]->lineEdit();
  QCOMPARE(edit->text(), u"LTP-fade"_s);
  // Unscrolled, the end of the entry lies inside the field: the last letter is whole.
  edit->setCursorPosition(0);
  // Unscrolled, the cursor position nearest a point 2 px inside the right edge must be the text's
  // end. If the last letter were clipped, a lower position would come back.
  QCOMPARE(edit->cursorPositionAt(QPoint(edit->width() - 2, edit->height() / 2)),
           int(edit->text().size()));
}

// Grid drop-downs must have a 17 px arrow, while a plain editable combo of the same size in the
// same frame, 60 px lower, must get exactly what the desktop style itself gives.
void TestForm1Layout::classicButtonOnlyOnGridDropDowns() {
  Form1 w;
  w.Form_Load();
  QVERIFY(ShowAndActivate(w));
  PressPlus(w, 1);
  // A plain drop-down of the same size beside the grid keeps the desktop style's button.
  QComboBox plain(w.Frame1);
  plain.setEditable(true);
  plain.setGeometry(w.Combo_type[0]->geometry().translated(0, 60));
  plain.show();
  const auto arrowOf = [](QComboBox* combo) {
    QStyleOptionComboBox option;
    option.initFrom(combo);
    option.editable = combo->isEditable();
    option.subControls = QStyle::SC_All;
    return combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxArrow,
                                          combo);
  };
  QCOMPARE(arrowOf(w.Combo_type[0]).width(), 17);
  QCOMPARE(arrowOf(w.Combo_att[0]).width(), 17);
  // What the desktop style draws: the same style, made afresh and asked directly.
  auto* proxy = qobject_cast<QProxyStyle*>(QApplication::style());
  QVERIFY(proxy);
  // QStyleFactory::create returns a style the caller owns, so unique_ptr deletes it when the test
  // ends.
  std::unique_ptr<QStyle> base(QStyleFactory::create(proxy->baseStyle()->name()));
  QVERIFY(base);
  QStyleOptionComboBox option;
  option.initFrom(&plain);
  option.editable = true;
  option.subControls = QStyle::SC_All;
  const QRect expected =
      base->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxArrow, &plain);
  QCOMPARE(arrowOf(&plain), expected);
  // If the desktop style's own arrow were 17 px, the two kinds of combo could not be told apart,
  // so this case fails instead of passing unchecked.
  QVERIFY(expected.width() != 17);
}

void TestForm1Layout::dropDownsAndTheirListsUseArial_data() {
  QTest::addColumn<WidgetOf>("dropDown");
  QTest::newRow("attribute drop-down, row 1") << WidgetOf([](Form1& w) { return w.Combo_att[0]; });
  QTest::newRow("type drop-down, row 1") << WidgetOf([](Form1& w) { return w.Combo_type[0]; });
  QTest::newRow("attribute drop-down, row 42")
      << WidgetOf([](Form1& w) { return w.Combo_att[41]; });
}

// The combo is enabled so that its popup can open even where the row's state would disable it. The
// combo, its field, the popup list and the list's viewport must each resolve to Arial or its twin
// at 9 points, not bold.
void TestForm1Layout::dropDownsAndTheirListsUseArial() {
  QFETCH(WidgetOf, dropDown);
  Form1 w;
  w.Form_Load();
  QVERIFY(ShowAndActivate(w));
  PressPlus(w, 42);
  auto* combo = qobject_cast<QComboBox*>(dropDown(w));
  QVERIFY(combo);
  combo->setEnabled(true);
  combo->showPopup();
  QVERIFY(QTest::qWaitForWindowExposed(combo->view()->window()));
  const QList<QWidget*> shown = {combo, combo->lineEdit(), combo->view(),
                                 combo->view()->viewport()};
  for (QWidget* widget : shown) {
    const QFontInfo info(widget->font());
    const QByteArray what = widget->metaObject()->className();
    QVERIFY2(info.family() == u"Arial"_s || info.family() == u"Liberation Sans"_s,
             what + ": " + info.family().toUtf8());
    QCOMPARE(widget->font().pointSize(), 9);
    QVERIFY2(!widget->font().bold(), what.constData());
  }
  // The popup is closed before the remaining checks so that it does not outlive the test.
  combo->hidePopup();
  // The frame's font reached nothing that sets its own.
  QVERIFY(w.Label_ch[0]->font().bold());
  QVERIFY(w.Text1[0]->font().bold());
  QCOMPARE(w.Label_ch[0]->font().families().value(0), u"宋体"_s);
}

void TestForm1Layout::boxTextFollowsEachPaletteInTurn() {
  // Windows built one after the other under different themes whose text colours all
  // read on the boxes: each takes the text colours of the theme it was built under, not
  // those worked out for an earlier one.
  const QPalette saved = QApplication::palette();
  // A local struct restores the application palette in its destructor, because a failing QCOMPARE
  // returns from the function early.
  struct Restore {
    QPalette palette;
    ~Restore() { QApplication::setPalette(palette); }
  } restore{saved};
  // The third theme repeats the first, so a window built after the second theme must return to the
  // first theme's colours.
  const struct {
    QColor text, greyed;
  } themes[] = {{QColor(0x20, 0x20, 0x80), QColor(0x60, 0x60, 0x60)},
                {QColor(0x00, 0x50, 0x00), QColor(0x70, 0x60, 0x50)},
                {QColor(0x20, 0x20, 0x80), QColor(0x60, 0x60, 0x60)}};
  for (const auto& theme : themes) {
    QPalette palette = saved;
    // Text and ButtonText are set alike in all three colour groups, so whichever role a box's text
    // follows, it gets the theme's colour.
    for (QPalette::ColorRole role : {QPalette::Text, QPalette::ButtonText}) {
      palette.setColor(QPalette::Active, role, theme.text);
      palette.setColor(QPalette::Inactive, role, theme.text);
      palette.setColor(QPalette::Disabled, role, theme.greyed);
    }
    QApplication::setPalette(palette);
    // Each window is built only after setPalette, so it is constructed under that theme.
    Form1 w;
    w.Form_Load();
    w.Combo_att[0]->setCurrentIndex(4);  // Shutter: type and ON value enabled
    w.Combo_att_Click(0);
    const QByteArray name = theme.text.name().toUtf8();
    for (QWidget* box :
         {static_cast<QWidget*>(w.Text1[0]), static_cast<QWidget*>(w.Combo_type[0])}) {
      QVERIFY2(box->isEnabled(), name.constData());
      QCOMPARE(box->palette().color(QPalette::Active, QPalette::Text), theme.text);
      QCOMPARE(box->palette().color(QPalette::Inactive, QPalette::Text), theme.text);
    }
    // Row 1 stays disabled on the button face: the theme's greyed text, which reads there.
    QVERIFY(!w.Text1[1]->isEnabled());
    QCOMPARE(w.Text1[1]->palette().color(QPalette::Disabled, QPalette::Text), theme.greyed);
    QCOMPARE(w.Combo_type[1]->palette().color(QPalette::Disabled, QPalette::Text), theme.greyed);
  }
}

// QTEST_MAIN creates the QApplication and runs the private slots in the order they are declared.
// The moc include is needed because the Q_OBJECT class is defined in this .cpp file.
QTEST_MAIN(TestForm1Layout)
#include "tst_form1_layout.moc"
