// The editor's behaviour: list filling, the attribute choice, the help line, the
// channel count buttons and the macro check boxes, driven through the real widgets.

#include <QCheckBox>
#include <QCompleter>
#include <QLabel>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>
#include <functional>

#include "message_box.h"
#include "tst_form1_helpers.h"

using namespace Qt::StringLiterals;
using namespace form1_test;

namespace {
using editor_look::kLightGreen;
using editor_look::kWhite;
const QString kNullHelp = u"  Make Library File (*.R20)"_s;
const QString kDimmerHelp = u"  Dimmer   : Control by [ A-Wheel ] of [ Attribute Key1 ]"_s;
const QString kShutterHelp = u"  Shutter  : Control by [ B-Wheel ] of [ Attribute Key2 ]"_s;
const QString kPanHelp = u"  Pan      : Control by [ A-Wheel ] of [ Attribute Key3 ]"_s;
const QString kFxSpeedText = u"FX  Speed          "_s;  // entry 18, 19 characters
const QString kDimmerText = u"Dimmer             "_s;   // entry 1

using ComboOf = std::function<QComboBox*(Form1&)>;
using ButtonOf = std::function<QPushButton*(Form1&)>;

// One notch of the mouse wheel over the middle of `over`, delivered as the window system
// delivers it: to the widget under the pointer, as a spontaneous event that the
// application passes on to the parents while it is ignored.
QWidget* TurnWheel(QWidget* window, QWidget* over, int angle) {
  const QPoint inWindow = over->mapTo(window, over->rect().center());
  QWidget* target = window->childAt(inWindow);
  if (!target) target = window;
  const QPointF local = target->mapFrom(window, inWindow);
  QWheelEvent wheel(local, target->mapToGlobal(local), QPoint(), QPoint(0, angle), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  QSpontaneKeyEvent::setSpontaneous(&wheel);
  qApp->notify(target, &wheel);
  return target;
}

bool HasFocus(const QComboBox* combo) {
  return combo->hasFocus() || (combo->lineEdit() && combo->lineEdit()->hasFocus());
}

// Row 0 as the user left it: Shutter chosen from the list (type and ON value
// editable), then the type set to LTP-fade and the ON value to 77 by hand.
bool PrepareEditedRow(Form1& w) {
  w.Form_Load();
  if (!ShowAndActivate(w)) return false;
  PressPlus(w, 2);
  if (!PickFromList(w.Combo_att[0], 4)) return false;
  w.Combo_type[0]->setCurrentIndex(1);
  w.Text1[0]->setText(u"77"_s);
  return w.SelectedAttribute(0) == 4 && w.SelectedType(0) == 1 && w.Combo_type[0]->isEnabled();
}
}  // namespace
Q_DECLARE_METATYPE(ComboOf)
Q_DECLARE_METATYPE(ButtonOf)

class TestForm1Editing : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Reset after edits asks first; these tests are about what follows, so they discard.
  void initTestCase() {
    SetSaveQuestionHook([](QWidget*, const QString&) { return SaveChoice::Discard; });
  }
  void init() { ResetGlobals(); }

  void startStateBeforeAndAfterLoad();
  void attributeChoice_data();
  void attributeChoice();
  void switchingKindChangesNoRow();
  void focusChangesOnlyTheHelpLine();
  void noEntrySelectedOnlyRecolours();
  void typedTextMatchingNoEntryReadsMinusOne();
  void rowFirstUsedAfterLoadLooksLoaded();
  void countButtons_data();
  void countButtons();
  void macroBoxesFollowTheirCheckBox();
  void greyCheckBoxIsReachedOnlyByCode();
  void wheelTurnsOnlyAFocusedDropDown_data();
  void wheelTurnsOnlyAFocusedDropDown();
  void typedNames_data();
  void typedNames();
  void listPicksRunTheChoice_data();
  void listPicksRunTheChoice();
  void openingTheListAfterTypingPicksNothing_data();
  void openingTheListAfterTypingPicksNothing();
  void enterPressesAFocusedButton_data();
  void enterPressesAFocusedButton();
  void gridDropDownsHaveNoCompleter();
  void typingInOneRowLeavesTheOtherRowsLists_data();
  void typingInOneRowLeavesTheOtherRowsLists();
};

void TestForm1Editing::startStateBeforeAndAfterLoad() {
  Form1 w;
  // Before the load handler: lists empty, the design texts.
  QCOMPARE(w.Label1->text(), u"   Make Library File (*.R20)"_s);
  QCOMPARE(w.Label2->text(), u"0"_s);
  QCOMPARE(w.Combo_att[0]->count(), 0);
  QCOMPARE(w.Combo_att[0]->currentText(), u"-"_s);
  QCOMPARE(w.Combo_type[0]->currentText(), u"LTP-inst"_s);
  QCOMPARE(w.Combo_type[1]->currentText(), QString());
  QVERIFY(w.Option1->isChecked());
  QVERIFY(!w.Option2->isChecked());
  for (int i = 0; i < kEditorChannels; ++i) {
    QVERIFY(w.Combo_att[i]->isHidden());
    QVERIFY(w.Combo_type[i]->isHidden());
    QVERIFY(w.Text1[i]->isHidden());
    QVERIFY(w.Combo_att[i]->isEnabled());
    QVERIFY(!w.Combo_type[i]->isEnabled());
    QVERIFY(!w.Text1[i]->isEnabled());
    QCOMPARE(w.Text1[i]->text(), QString());
    QCOMPARE(BoxColour(w.Text1[i]), ButtonFace());
  }
  for (int j = 0; j < kEditorMacros; ++j) {
    QCOMPARE(w.CheckValue(j), 0);
    QVERIFY(!w.Text3[j]->isEnabled());
    QVERIFY(!w.Text4[j]->isEnabled());
    QCOMPARE(w.Text3[j]->text(), u"0"_s);
    QCOMPARE(BoxColour(w.Text4[j]), ButtonFace());
  }

  w.Form_Load();
  QCOMPARE(w.Label1->text(), kNullHelp);
  QCOMPARE(w.Label2->text(), u"0"_s);
  QCOMPARE(ChannelCount, int16_t{0});
  for (int i = 0; i < kEditorChannels; ++i) {
    QVERIFY(!w.Label_ch[i]->isHidden());
    QVERIFY(w.Combo_att[i]->isHidden());
    QVERIFY(w.Combo_type[i]->isHidden());
    QVERIFY(w.Text1[i]->isHidden());
    QCOMPARE(w.Combo_att[i]->count(), 43);
    QCOMPARE(w.Combo_type[i]->count(), 3);
    QCOMPARE(w.SelectedAttribute(i), 0);
    QCOMPARE(w.SelectedType(i), 0);
    QCOMPARE(w.Combo_type[i]->currentText(), u"LTP-inst"_s);
    QCOMPARE(w.Text1[i]->text(), u"0"_s);
    QVERIFY(!w.Combo_type[i]->isEnabled());
    QVERIFY(!w.Text1[i]->isEnabled());
    QCOMPARE(BoxColour(w.Combo_type[i]), ButtonFace());
    QCOMPARE(BoxColour(w.Text1[i]), ButtonFace());
  }
  QCOMPARE(w.Combo_att[0]->itemText(18), u"FX  Speed          "_s);
  QCOMPARE(w.Combo_type[0]->itemText(2), u"HTP     "_s);
  for (int j = 0; j < kEditorMacros; ++j) {
    QCOMPARE(w.CheckValue(j), 0);
    QVERIFY(!w.Text3[j]->isEnabled());
    QCOMPARE(w.Text3[j]->text(), u"0"_s);
    QCOMPARE(w.Text4[j]->text(), u"0"_s);
  }
}

void TestForm1Editing::attributeChoice_data() {
  QTest::addColumn<bool>("led");
  QTest::addColumn<int>("attribute");
  QTest::addColumn<int>("type");
  QTest::addColumn<QString>("onText");
  QTest::addColumn<bool>("typeEnabled");
  QTest::addColumn<bool>("onEnabled");
  QTest::addColumn<QString>("help");

  QTest::newRow("Dimmer on MOVE: HTP fixed, ON 255 editable")
      << false << 1 << 2 << u"255"_s << false << true << kDimmerHelp;
  QTest::newRow("Dimmer on LED: the same")
      << true << 1 << 2 << u"255"_s << false << true << kDimmerHelp;
  QTest::newRow("Shutter on MOVE: LTP-inst, ON 255")
      << false << 4 << 0 << u"255"_s << true << true << kShutterHelp;
  QTest::newRow("Shutter on LED: HTP, ON 0")
      << true << 4 << 2 << u"0"_s << true << true << kShutterHelp;
  QTest::newRow("Pan on MOVE: LTP-fade, ON 128, both fixed")
      << false << 5 << 1 << u"128"_s << false << false << kPanHelp;
  QTest::newRow("Pan on LED: the same") << true << 5 << 1 << u"128"_s << false << false << kPanHelp;
  QTest::newRow("Yellow / Green on MOVE: ON 0")
      << false << 20 << 1 << u"0"_s << true << true
      << u"  Yellow  : Control by [ B-Wheel ] of [ Attribute Key9 ]"_s;
  QTest::newRow("Yellow / Green on LED: ON 255")
      << true << 20 << 1 << u"255"_s << true << true
      << u"  Yellow  : Control by [ B-Wheel ] of [ Attribute Key9 ]"_s;
}

void TestForm1Editing::attributeChoice() {
  QFETCH(bool, led);
  QFETCH(int, attribute);
  QFETCH(int, type);
  QFETCH(QString, onText);
  QFETCH(bool, typeEnabled);
  QFETCH(bool, onEnabled);
  QFETCH(QString, help);

  Form1 w;
  w.Form_Load();
  QVERIFY(ShowAndActivate(w));
  PressPlus(w, 3);
  if (led) QTest::mouseClick(w.Option2, Qt::LeftButton);
  QCOMPARE(w.Option2->isChecked(), led);

  // Row 2 sits in the middle of the first column; its neighbours must stay as they are.
  QVERIFY(PickFromList(w.Combo_att[2], attribute));
  QCOMPARE(w.SelectedAttribute(2), attribute);
  QCOMPARE(w.Label1->text(), help);
  QCOMPARE(w.SelectedType(2), type);
  QCOMPARE(w.Text1[2]->text(), onText);
  QCOMPARE(w.Combo_type[2]->isEnabled(), typeEnabled);
  QCOMPARE(w.Text1[2]->isEnabled(), onEnabled);
  QCOMPARE(BoxColour(w.Combo_type[2]), typeEnabled ? kLightGreen : ButtonFace());
  QCOMPARE(BoxColour(w.Text1[2]), onEnabled ? kWhite : ButtonFace());
  for (int other : {1, 3}) {
    QCOMPARE(w.SelectedAttribute(other), 0);
    QCOMPARE(w.Text1[other]->text(), u"0"_s);
    QVERIFY(!w.Combo_type[other]->isEnabled());
  }
}

void TestForm1Editing::switchingKindChangesNoRow() {
  Form1 w;
  w.Form_Load();
  QVERIFY(ShowAndActivate(w));
  PressPlus(w, 2);
  QVERIFY(PickFromList(w.Combo_att[0], 4));  // Shutter on MOVE
  QCOMPARE(w.SelectedType(0), 0);
  QCOMPARE(w.Text1[0]->text(), u"255"_s);

  QTest::mouseClick(w.Option2, Qt::LeftButton);
  QVERIFY(w.Option2->isChecked());
  QVERIFY(!w.Option1->isChecked());
  QCOMPARE(w.SelectedType(0), 0);
  QCOMPARE(w.Text1[0]->text(), u"255"_s);
  QCOMPARE(w.Label1->text(), kShutterHelp);

  // Only a choice made afterwards takes the LED defaults.
  QVERIFY(PickFromList(w.Combo_att[1], 4));
  QCOMPARE(w.SelectedType(1), 2);
  QCOMPARE(w.Text1[1]->text(), u"0"_s);
  QCOMPARE(w.SelectedType(0), 0);
  QCOMPARE(w.Text1[0]->text(), u"255"_s);
}

void TestForm1Editing::focusChangesOnlyTheHelpLine() {
  Form1 w;
  w.Form_Load();
  QVERIFY(ShowAndActivate(w));
  PressPlus(w, 2);
  QVERIFY(PickFromList(w.Combo_att[0], 1));  // Dimmer
  QVERIFY(PickFromList(w.Combo_att[1], 5));  // Pan
  QCOMPARE(w.Label1->text(), kPanHelp);
  // The user edits row 0 after the choice; focusing it must not undo that.
  w.Text1[0]->setText(u"77"_s);
  QCOMPARE(w.SelectedAttribute(0), 1);

  // By mouse, into the drop-down's edit field.
  QTest::mouseClick(w.Combo_att[0]->lineEdit(), Qt::LeftButton);
  QVERIFY(w.Combo_att[0]->hasFocus() || w.Combo_att[0]->lineEdit()->hasFocus());
  QCOMPARE(w.Label1->text(), kDimmerHelp);
  QCOMPARE(w.Text1[0]->text(), u"77"_s);
  QCOMPARE(w.SelectedType(0), 2);
  QVERIFY(!w.Combo_type[0]->isEnabled());
  QVERIFY(w.Text1[0]->isEnabled());
  QCOMPARE(BoxColour(w.Combo_type[0]), ButtonFace());
  QCOMPARE(BoxColour(w.Text1[0]), kWhite);

  // By keyboard: Tab from row 0's ON box lands on row 1's attribute.
  w.Text1[0]->setFocus(Qt::OtherFocusReason);
  QCOMPARE(w.Label1->text(), kDimmerHelp);
  QTest::keyClick(w.Text1[0], Qt::Key_Tab);
  QVERIFY(w.Combo_att[1]->hasFocus() || w.Combo_att[1]->lineEdit()->hasFocus());
  QCOMPARE(w.Label1->text(), kPanHelp);
  QCOMPARE(w.Text1[1]->text(), u"128"_s);
}

void TestForm1Editing::noEntrySelectedOnlyRecolours() {
  Form1 w;
  w.Form_Load();
  QVERIFY(ShowAndActivate(w));
  PressPlus(w, 1);
  QVERIFY(PickFromList(w.Combo_att[0], 1));  // Dimmer: type fixed, ON editable
  w.Text1[0]->setText(u"12"_s);
  // Enabled states changed behind the colours' back.
  w.Combo_type[0]->setEnabled(true);
  w.Text1[0]->setEnabled(false);
  QCOMPARE(BoxColour(w.Combo_type[0]), ButtonFace());
  QCOMPARE(BoxColour(w.Text1[0]), kWhite);

  w.Combo_att[0]->lineEdit()->setText(u"nothing"_s);
  QCOMPARE(w.SelectedAttribute(0), -1);
  w.Label1->setText(u"unchanged"_s);
  w.Combo_att_Click(0);

  QCOMPARE(w.Label1->text(), u"unchanged"_s);
  QCOMPARE(w.SelectedType(0), 2);
  QCOMPARE(w.Text1[0]->text(), u"12"_s);
  QVERIFY(w.Combo_type[0]->isEnabled());
  QVERIFY(!w.Text1[0]->isEnabled());
  QCOMPARE(BoxColour(w.Combo_type[0]), kLightGreen);
  QCOMPARE(BoxColour(w.Text1[0]), ButtonFace());

  // The help line for no entry: rejected, caption kept.
  QVERIFY(!w.ShowAttributeHelp(-1));
  QVERIFY(!w.ShowAttributeHelp(44));
  QCOMPARE(w.Label1->text(), u"unchanged"_s);
  QVERIFY(w.ShowAttributeHelp(43));  // the empty slot
  QCOMPARE(w.Label1->text(), QString());
}

void TestForm1Editing::typedTextMatchingNoEntryReadsMinusOne() {
  Form1 w;
  w.Form_Load();
  QVERIFY(ShowAndActivate(w));
  PressPlus(w, 1);
  QVERIFY(PickFromList(w.Combo_att[0], 3));  // Iris
  QComboBox* combo = w.Combo_att[0];
  combo->lineEdit()->selectAll();
  QTest::keyClicks(combo->lineEdit(), u"Xyz"_s);
  QCOMPARE(combo->currentText(), u"Xyz"_s);
  QCOMPARE(w.SelectedAttribute(0), -1);
  QSignalSpy picks(combo, &QComboBox::activated);
  QTest::keyClick(combo->lineEdit(), Qt::Key_Return);
  // Not added to the list, and no choice ran.
  QCOMPARE(combo->count(), 43);
  QCOMPARE(picks.count(), 0);
  QCOMPARE(w.SelectedAttribute(0), -1);
  QCOMPARE(w.Snapshot().rows[0].attribute, int16_t{-1});

  // The start of an entry is not completed into the entry: "Pa" stays "Pa".
  combo->lineEdit()->selectAll();
  QTest::keyClicks(combo->lineEdit(), u"Pa"_s);
  QCOMPARE(combo->currentText(), u"Pa"_s);
  QCOMPARE(w.SelectedAttribute(0), -1);
}

void TestForm1Editing::rowFirstUsedAfterLoadLooksLoaded() {
  Form1 w;
  w.Form_Load();
  // Rows are built at their first use; one first used long after the load, with LED
  // set and another help line showing, looks as if the load had filled it.
  w.Option2->setChecked(true);
  w.Label1->setText(u"another row's help"_s);
  QComboBox* attribute = w.Combo_att[20];
  QCOMPARE(attribute->count(), 43);
  QCOMPARE(w.SelectedAttribute(20), 0);
  QCOMPARE(attribute->currentText(), u"(Null)             "_s);
  QCOMPARE(w.Combo_type[20]->count(), 3);
  QCOMPARE(w.SelectedType(20), 0);
  QVERIFY(!w.Combo_type[20]->isEnabled());
  QCOMPARE(w.Text1[20]->text(), u"0"_s);
  QVERIFY(!w.Text1[20]->isEnabled());
  QCOMPARE(BoxColour(w.Combo_type[20]), ButtonFace());
  QCOMPARE(BoxColour(w.Text1[20]), ButtonFace());
  QVERIFY(attribute->isHidden());
  QCOMPARE(w.Label1->text(), u"another row's help"_s);
  // And it takes part like any other: shown by the count, chosen by the user.
  ChannelCount = 21;
  w.ApplyChannelCount();
  QVERIFY(!attribute->isHidden());
  QVERIFY(PickFromList(attribute, 4));  // Shutter on an LED fixture
  QCOMPARE(w.SelectedType(20), 2);
  QCOMPARE(w.Text1[20]->text(), u"0"_s);
}

void TestForm1Editing::countButtons_data() {
  QTest::addColumn<int>("plus");
  QTest::addColumn<int>("minus");
  QTest::addColumn<int>("count");
  QTest::addColumn<QString>("caption");

  QTest::newRow("one plus shows row 0") << 1 << 0 << 1 << u" 1"_s;
  QTest::newRow("minus at 0 stays at 0") << 0 << 1 << 0 << u" 0"_s;
  QTest::newRow("43 plus stop at 42") << 43 << 0 << 42 << u" 42"_s;
  QTest::newRow("43 plus then minus") << 43 << 1 << 41 << u" 41"_s;
  QTest::newRow("up 5, down 7 stops at 0") << 5 << 7 << 0 << u" 0"_s;
}

void TestForm1Editing::countButtons() {
  QFETCH(int, plus);
  QFETCH(int, minus);
  QFETCH(int, count);
  QFETCH(QString, caption);

  Form1 w;
  w.Form_Load();
  QVERIFY(ShowAndActivate(w));
  PressPlus(w, plus);
  for (int k = 0; k < minus; ++k) QTest::mouseClick(w.Command2[0], Qt::LeftButton);

  QCOMPARE(ChannelCount, int16_t(count));
  QCOMPARE(w.Label2->text(), caption);
  for (int i = 0; i < kEditorChannels; ++i) {
    const bool shown = i < count;
    QCOMPARE(w.Combo_att[i]->isHidden(), !shown);
    QCOMPARE(w.Combo_type[i]->isHidden(), !shown);
    QCOMPARE(w.Text1[i]->isHidden(), !shown);
    QVERIFY(!w.Label_ch[i]->isHidden());
  }
}

void TestForm1Editing::macroBoxesFollowTheirCheckBox() {
  Form1 w;
  w.Form_Load();
  QVERIFY(ShowAndActivate(w));

  QTest::mouseClick(w.Check2[0], Qt::LeftButton);
  QCOMPARE(w.CheckValue(0), 1);
  for (QLineEdit* box :
       {static_cast<QLineEdit*>(w.Text3[0]), static_cast<QLineEdit*>(w.Text4[0])}) {
    QVERIFY(box->isEnabled());
    QCOMPARE(BoxColour(box), kWhite);
  }
  QVERIFY(!w.Text3[1]->isEnabled());  // the other macros stay off

  w.Text3[0]->setText(u"5"_s);
  w.Text4[0]->setText(u"200"_s);
  QTest::mouseClick(w.Check2[0], Qt::LeftButton);
  QCOMPARE(w.CheckValue(0), 0);
  QVERIFY(!w.Text3[0]->isEnabled());
  QVERIFY(!w.Text4[0]->isEnabled());
  QCOMPARE(BoxColour(w.Text3[0]), ButtonFace());
  QCOMPARE(BoxColour(w.Text4[0]), ButtonFace());
  QCOMPARE(w.Text3[0]->text(), u"5"_s);
  QCOMPARE(w.Text4[0]->text(), u"200"_s);

  // Switched on again, the former channel and value are there.
  QTest::keyClick(w.Check2[0], Qt::Key_Space);
  QCOMPARE(w.CheckValue(0), 1);
  QVERIFY(w.Text3[0]->isEnabled());
  QCOMPARE(w.Text3[0]->text(), u"5"_s);
}

void TestForm1Editing::greyCheckBoxIsReachedOnlyByCode() {
  Form1 w;
  w.Form_Load();
  QVERIFY(ShowAndActivate(w));

  w.SetCheckValue(1, 1);
  QVERIFY(w.Text3[1]->isEnabled());
  // Grey by code runs the handler: grey counts as off.
  w.SetCheckValue(1, 2);
  QCOMPARE(w.CheckValue(1), 2);
  QVERIFY(!w.Text3[1]->isEnabled());
  QCOMPARE(BoxColour(w.Text4[1]), ButtonFace());

  QTest::mouseClick(w.Check2[1], Qt::LeftButton);
  QCOMPARE(w.CheckValue(1), 1);
  QVERIFY(w.Text3[1]->isEnabled());
  QTest::mouseClick(w.Check2[1], Qt::LeftButton);
  QCOMPARE(w.CheckValue(1), 0);
  QTest::mouseClick(w.Check2[1], Qt::LeftButton);
  QCOMPARE(w.CheckValue(1), 1);  // never grey by a click
}

void TestForm1Editing::wheelTurnsOnlyAFocusedDropDown_data() {
  QTest::addColumn<ComboOf>("combo");
  QTest::addColumn<int>("angle");  // eighths of a degree; negative turns towards the user
  QTest::addColumn<bool>("focused");
  QTest::addColumn<int>("attribute");
  QTest::addColumn<int>("type");
  QTest::addColumn<QString>("onText");
  QTest::addColumn<QString>("help");

  const ComboOf attribute = [](Form1& w) { return w.Combo_att[0]; };
  const ComboOf type = [](Form1& w) { return w.Combo_type[0]; };
  QTest::newRow("unfocused attribute, turned down: row unchanged")
      << attribute << -120 << false << 4 << 1 << u"77"_s << kShutterHelp;
  QTest::newRow("unfocused attribute, turned up: row unchanged")
      << attribute << 120 << false << 4 << 1 << u"77"_s << kShutterHelp;
  QTest::newRow("unfocused type, turned down: type unchanged")
      << type << -120 << false << 4 << 1 << u"77"_s << kShutterHelp;
  QTest::newRow("focused attribute, turned down: Pan chosen, its defaults applied")
      << attribute << -120 << true << 5 << 1 << u"128"_s << kPanHelp;
  QTest::newRow("focused type, turned down: HTP, nothing else")
      << type << -120 << true << 4 << 2 << u"77"_s << kShutterHelp;
}

void TestForm1Editing::wheelTurnsOnlyAFocusedDropDown() {
  QFETCH(ComboOf, combo);
  QFETCH(int, angle);
  QFETCH(bool, focused);
  QFETCH(int, attribute);
  QFETCH(int, type);
  QFETCH(QString, onText);
  QFETCH(QString, help);

  Form1 w;
  QVERIFY(PrepareEditedRow(w));
  QComboBox* turned = combo(w);
  QWidget* focus = focused ? static_cast<QWidget*>(turned) : w.Text2;
  focus->setFocus(Qt::TabFocusReason);
  QVERIFY(focused ? HasFocus(turned) : w.Text2->hasFocus());
  QCOMPARE(w.Label1->text(), kShutterHelp);

  QWidget* target = TurnWheel(&w, turned, angle);
  QVERIFY(target == turned || target->parentWidget() == turned);

  QCOMPARE(w.SelectedAttribute(0), attribute);
  QCOMPARE(w.SelectedType(0), type);
  QCOMPARE(w.Text1[0]->text(), onText);
  QCOMPARE(w.Label1->text(), help);
  QCOMPARE(HasFocus(turned), focused);  // the wheel never takes the focus
  QCOMPARE(w.SelectedAttribute(1), 0);  // the row below stays as it was
}

void TestForm1Editing::typedNames_data() {
  QTest::addColumn<QString>("typed");
  QTest::addColumn<QString>("ending");  // what the user does after typing
  QTest::addColumn<int>("attribute");   // the row's attribute afterwards
  QTest::addColumn<QString>("shown");   // the box's text afterwards
  QTest::addColumn<int>("type");
  QTest::addColumn<QString>("onText");
  QTest::addColumn<bool>("typeEnabled");
  QTest::addColumn<QString>("help");

  // Row 0 holds Shutter with the type LTP-fade and the ON value 77 set by hand.
  const QString shutter = u"Shutter            "_s;
  const QString pan = u"Pan                "_s;
  struct Typed {
    const char* name;
    QString text;
    int entry;  // the entry it names, -1 for none
  };
  const Typed typings[] = {
      {"Pan exactly as listed", pan, 5},
      {"pan in another case", u"pan"_s, 5},
      {"Pan without the entry's blanks", u"Pan"_s, 5},
      {"FX Speed in capitals without blanks", u"FX  SPEED"_s, 18},
      {"the row's own Shutter again", u"shutter"_s, 4},
      {"Yellow / Green with single blanks", u"Yellow / Green"_s, 20},
      {"cyan / blue in lower case", u"cyan / blue"_s, 21},
      {"red, the second half of Magenta / Red", u"red"_s, 22},
      {"YELLOW, the first half of Yellow / Green", u"YELLOW"_s, 20},
      {"FXSpeed without any blank", u"FXSpeed"_s, 18},
      {"P, a part of P/T Speed, which has no halves", u"P"_s, -1},
      {"a partial name", u"Pa"_s, -1},
      {"an unknown name", u"Spin"_s, -1},
      {"nothing", QString(), -1},
  };
  const QString endings[] = {u"Return"_s,          u"keypad Enter"_s, u"Tab"_s,
                             u"click elsewhere"_s, u"Escape"_s,       u"list closed"_s};
  for (const Typed& t : typings) {
    for (const QString& ending : endings) {
      // The list opened and closed is no leaving; the click elsewhere after it is.
      const bool leaves =
          ending == u"Tab"_s || ending == u"click elsewhere"_s || ending == u"list closed"_s;
      const bool enter = ending == u"Return"_s || ending == u"keypad Enter"_s;
      const QByteArray row = QByteArray(t.name) + ", then " + ending.toUtf8();
      if (t.entry >= 0 && (enter || leaves)) {
        // A pick, exactly as from the list: the entry's defaults replace the row's.
        struct Defaults {
          QString text;
          int type;
          QString on;
          bool typeEnabled;
          QString help;
        };
        // The colour wheels on a MOVE fixture: LTP-fade, ON 0, the type free.
        const auto colour = [](const char* entry, const char* help) {
          return Defaults{QString::fromLatin1(entry), 1, u"0"_s, true, QString::fromLatin1(help)};
        };
        const Defaults d =
            t.entry == 5   ? Defaults{pan, 1, u"128"_s, false, kPanHelp}
            : t.entry == 4 ? Defaults{shutter, 0, u"255"_s, true, kShutterHelp}
            : t.entry == 20
                ? colour("Yellow  / Green    ",
                         "  Yellow  : Control by [ B-Wheel ] of [ Attribute Key9 ]")
            : t.entry == 21
                ? colour("Cyan    / Blue     ",
                         "  Cyan    : Control by [ A-Wheel ] of [ Attribute Key10 ]")
            : t.entry == 22
                ? colour("Magenta / Red      ",
                         "  Magenta : Control by [ B-Wheel ] of [ Attribute Key10 ]")
                : Defaults{kFxSpeedText, 0, u"0"_s, true,
                           u"  FX  Speed : Control by [ B-Wheel ] of [ Attribute Key8 ]"_s};
        // Tab goes on to the next enabled control: with Pan that is the next row's
        // attribute, whose focus shows its help.
        const bool nextRow = ending == u"Tab"_s && t.entry == 5;
        QTest::newRow(row.constData()) << t.text << ending << t.entry << d.text << d.type << d.on
                                       << d.typeEnabled << (nextRow ? kNullHelp : d.help);
      } else if (enter) {
        // Enter on a name of no entry: the box keeps the text to be corrected, and the
        // row reads no attribute, so Save and Make refuse it rather than guess.
        QTest::newRow(row.constData())
            << t.text << ending << -1 << t.text << 1 << u"77"_s << true << kShutterHelp;
      } else {
        // Leaving, Escape or the list: the box shows the row's entry; nothing else moved.
        QTest::newRow(row.constData())
            << t.text << ending << 4 << shutter << 1 << u"77"_s << true << kShutterHelp;
      }
    }
  }
}

void TestForm1Editing::typedNames() {
  QFETCH(QString, typed);
  QFETCH(QString, ending);
  QFETCH(int, attribute);
  QFETCH(QString, shown);
  QFETCH(int, type);
  QFETCH(QString, onText);
  QFETCH(bool, typeEnabled);
  QFETCH(QString, help);

  Form1 w;
  QVERIFY(PrepareEditedRow(w));
  QComboBox* combo = w.Combo_att[0];
  QTest::mouseClick(combo->lineEdit(), Qt::LeftButton);
  QVERIFY(HasFocus(combo));
  // The click selected the text, so typing replaces it.
  QCOMPARE(combo->lineEdit()->selectedText(), combo->currentText());
  QTest::keyClicks(combo->lineEdit(), typed);
  if (typed.isEmpty()) QTest::keyClick(combo->lineEdit(), Qt::Key_Delete);
  QCOMPARE(combo->currentText(), typed);
  // Typing alone picks nothing.
  QCOMPARE(w.Text1[0]->text(), u"77"_s);
  QCOMPARE(w.SelectedType(0), 1);

  if (ending == u"Return"_s) {
    QTest::keyClick(combo->lineEdit(), Qt::Key_Return);
  } else if (ending == u"keypad Enter"_s) {
    QTest::keyClick(combo->lineEdit(), Qt::Key_Enter, Qt::KeypadModifier);
  } else if (ending == u"Tab"_s) {
    QTest::keyClick(combo->lineEdit(), Qt::Key_Tab);
    QVERIFY(!HasFocus(combo));
  } else if (ending == u"click elsewhere"_s) {
    QTest::mouseClick(w.Text2, Qt::LeftButton);
    QVERIFY(w.Text2->hasFocus());
  } else if (ending == u"Escape"_s) {
    QTest::keyClick(combo->lineEdit(), Qt::Key_Escape);
    QVERIFY(HasFocus(combo));
  } else if (ending == u"list closed"_s) {
    combo->showPopup();
    QVERIFY(QTest::qWaitForWindowExposed(combo->view()->window()));
    QTest::keyClick(combo->view(), Qt::Key_Escape);
    QTRY_VERIFY(!combo->view()->isVisible());
    // Then the user leaves the box.
    QTest::mouseClick(w.Text2, Qt::LeftButton);
  } else {
    QFAIL("unknown ending");
  }

  QCOMPARE(combo->currentText(), shown);
  QCOMPARE(w.SelectedAttribute(0), attribute);
  QCOMPARE(combo->count(), 43);
  QCOMPARE(w.SelectedType(0), type);
  QCOMPARE(w.Text1[0]->text(), onText);
  QCOMPARE(w.Combo_type[0]->isEnabled(), typeEnabled);
  QCOMPARE(w.Label1->text(), help);
}

void TestForm1Editing::listPicksRunTheChoice_data() {
  QTest::addColumn<QString>("how");
  QTest::addColumn<int>("attribute");
  QTest::addColumn<int>("type");
  QTest::addColumn<QString>("onText");
  QTest::addColumn<QString>("help");

  QTest::newRow("Pan clicked in the list") << u"mouse"_s << 5 << 1 << u"128"_s << kPanHelp;
  QTest::newRow("Shutter clicked again in the list: its defaults again")
      << u"same"_s << 4 << 0 << u"255"_s << kShutterHelp;
  QTest::newRow("Down arrow on the focused field: Pan")
      << u"down"_s << 5 << 1 << u"128"_s << kPanHelp;
  QTest::newRow("Up arrow on the focused field: Iris")
      << u"up"_s << 3 << 1 << u"0"_s
      << u"  Iris     : Control by [ A-Wheel ] of [ Attribute Key2 ]"_s;
  QTest::newRow("Down and Return in the open list: Pan")
      << u"list keys"_s << 5 << 1 << u"128"_s << kPanHelp;
  QTest::newRow("Dimmer typed, then Pan clicked in the list")
      << u"typed then mouse"_s << 5 << 1 << u"128"_s << kPanHelp;
}

void TestForm1Editing::listPicksRunTheChoice() {
  QFETCH(QString, how);
  QFETCH(int, attribute);
  QFETCH(int, type);
  QFETCH(QString, onText);
  QFETCH(QString, help);

  Form1 w;
  QVERIFY(PrepareEditedRow(w));
  QComboBox* combo = w.Combo_att[0];
  if (how == u"mouse"_s) {
    QVERIFY(PickFromList(combo, 5));
  } else if (how == u"same"_s) {
    QVERIFY(PickFromList(combo, 4));
  } else if (how == u"down"_s || how == u"up"_s) {
    QTest::mouseClick(combo->lineEdit(), Qt::LeftButton);
    QVERIFY(HasFocus(combo));
    QTest::keyClick(combo, how == u"down"_s ? Qt::Key_Down : Qt::Key_Up);
  } else if (how == u"list keys"_s) {
    QTest::mouseClick(combo->lineEdit(), Qt::LeftButton);
    combo->showPopup();
    QAbstractItemView* view = combo->view();
    QVERIFY(QTest::qWaitForWindowExposed(view->window()));
    QTest::keyClick(view, Qt::Key_Down);
    QTest::keyClick(view, Qt::Key_Return);
    QTRY_VERIFY(!view->isVisible());
  } else if (how == u"typed then mouse"_s) {
    QTest::mouseClick(combo->lineEdit(), Qt::LeftButton);
    combo->lineEdit()->selectAll();
    QTest::keyClicks(combo->lineEdit(), kDimmerText);
    QVERIFY(PickFromList(combo, 5));
  } else {
    QFAIL("unknown way of picking");
  }

  QCOMPARE(w.SelectedAttribute(0), attribute);
  QCOMPARE(w.SelectedType(0), type);
  QCOMPARE(w.Text1[0]->text(), onText);
  QCOMPARE(w.Label1->text(), help);
}

void TestForm1Editing::openingTheListAfterTypingPicksNothing_data() {
  QTest::addColumn<QString>("typed");
  QTest::addColumn<QString>("opening");  // how the user opens the list
  QTest::addColumn<QString>("after");    // what the user does once the list is closed again
  QTest::addColumn<int>("attribute");    // the row's attribute at the end
  QTest::addColumn<int>("type");
  QTest::addColumn<QString>("onText");
  QTest::addColumn<QString>("help");

  // Row 0 holds Shutter with the type LTP-fade and the ON value 77 set by hand.
  const struct {
    const char* name;
    QString text;
  } typings[] = {
      {"Pan exactly as listed", u"Pan                "_s},
      {"PAN in capitals with the entry's blanks", u"PAN                "_s},
      {"Pan without the entry's blanks", u"Pan"_s},
  };
  const struct {
    const char* name;
    QString opening;
  } openings[] = {
      {"Alt+Down", u"Alt+Down"_s}, {"F4", u"F4"_s}, {"a click on the arrow", u"arrow"_s}};
  for (const auto& t : typings) {
    for (const auto& o : openings) {
      const QByteArray row = QByteArray(t.name) + ", list opened by " + o.name;
      // Escape closes the list, a second Escape takes the typing back: nothing was picked.
      QTest::newRow((row + ", then Escape twice").constData())
          << t.text << o.opening << u"Escape"_s << 4 << 1 << u"77"_s << kShutterHelp;
      // The typed name still counts when the user commits it.
      QTest::newRow((row + ", then Escape and Return").constData())
          << t.text << o.opening << u"Return"_s << 5 << 1 << u"128"_s << kPanHelp;
    }
  }
}

void TestForm1Editing::openingTheListAfterTypingPicksNothing() {
  QFETCH(QString, typed);
  QFETCH(QString, opening);
  QFETCH(QString, after);
  QFETCH(int, attribute);
  QFETCH(int, type);
  QFETCH(QString, onText);
  QFETCH(QString, help);

  Form1 w;
  QVERIFY(PrepareEditedRow(w));
  QComboBox* combo = w.Combo_att[0];
  QTest::mouseClick(combo->lineEdit(), Qt::LeftButton);
  QVERIFY(HasFocus(combo));
  QTest::keyClicks(combo->lineEdit(), typed);
  QCOMPARE(combo->currentText(), typed);

  // Keys go where the window system sends them: to the focus widget.
  QWidget* focused = QApplication::focusWidget();
  QVERIFY(focused);
  if (opening == u"Alt+Down"_s) {
    QTest::keyClick(focused, Qt::Key_Down, Qt::AltModifier);
  } else if (opening == u"F4"_s) {
    QTest::keyClick(focused, Qt::Key_F4);
  } else {
    // The button at the right end of the drop-down, beside the edit field.
    const QPoint arrow(combo->width() - 5, combo->height() / 2);
    QVERIFY(!combo->lineEdit()->geometry().contains(arrow));
    QTest::mouseClick(combo, Qt::LeftButton, {}, arrow);
  }
  QAbstractItemView* view = combo->view();
  QVERIFY(QTest::qWaitForWindowExposed(view->window()));
  QVERIFY(view->isVisible());

  // The list is open and nothing is picked: the row is as the user left it.
  QCOMPARE(combo->currentText(), typed);
  QCOMPARE(combo->currentIndex(), 4);
  QCOMPARE(w.SelectedType(0), 1);
  QCOMPARE(w.Text1[0]->text(), u"77"_s);
  QVERIFY(w.Combo_type[0]->isEnabled());
  QVERIFY(w.Text1[0]->isEnabled());
  QCOMPARE(w.Label1->text(), kShutterHelp);

  QTest::keyClick(view, Qt::Key_Escape);
  QTRY_VERIFY(!view->isVisible());
  QCOMPARE(w.Text1[0]->text(), u"77"_s);
  QVERIFY(HasFocus(combo));
  if (after == u"Escape"_s)
    QTest::keyClick(combo->lineEdit(), Qt::Key_Escape);
  else
    QTest::keyClick(combo->lineEdit(), Qt::Key_Return);

  QCOMPARE(w.SelectedAttribute(0), attribute);
  QCOMPARE(combo->currentText(), combo->itemText(attribute));
  QCOMPARE(w.SelectedType(0), type);
  QCOMPARE(w.Text1[0]->text(), onText);
  QCOMPARE(w.Combo_type[0]->isEnabled(), attribute == 4);
  QCOMPARE(w.Label1->text(), help);
}

void TestForm1Editing::enterPressesAFocusedButton_data() {
  QTest::addColumn<ButtonOf>("button");
  QTest::addColumn<int>("key");
  QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
  QTest::addColumn<int>("count");
  QTest::addColumn<QString>("name");
  QTest::addColumn<int>("dialogs");

  const ButtonOf plus = [](Form1& w) { return w.Command2[1]; };
  const ButtonOf minus = [](Form1& w) { return w.Command2[0]; };
  const ButtonOf reset = [](Form1& w) { return w.Command3; };
  const ButtonOf make = [](Form1& w) { return w.Command1; };
  const int ret = Qt::Key_Return;
  const int enter = Qt::Key_Enter;
  const Qt::KeyboardModifiers none{};
  const Qt::KeyboardModifiers keypad{Qt::KeypadModifier};
  QTest::newRow("+ by Space, as before")
      << plus << int(Qt::Key_Space) << none << 3 << u"ABC"_s << 0;
  QTest::newRow("+ by Return") << plus << ret << none << 3 << u"ABC"_s << 0;
  QTest::newRow("+ by keypad Enter") << plus << enter << keypad << 3 << u"ABC"_s << 0;
  QTest::newRow("- by Return") << minus << ret << none << 1 << u"ABC"_s << 0;
  QTest::newRow("Reset by Return: cleared") << reset << ret << none << 0 << QString() << 0;
  QTest::newRow("Make Library File by Return: save dialog")
      << make << ret << none << 2 << u"ABC"_s << 1;
  QTest::newRow("Make Library File by keypad Enter: save dialog")
      << make << enter << keypad << 2 << u"ABC"_s << 1;
}

void TestForm1Editing::enterPressesAFocusedButton() {
  QFETCH(ButtonOf, button);
  QFETCH(int, key);
  QFETCH(Qt::KeyboardModifiers, modifiers);
  QFETCH(int, count);
  QFETCH(QString, name);
  QFETCH(int, dialogs);

  QList<CommonDialog::Request> requests;
  CommonDialog::SetHook([&requests](const CommonDialog::Request& request) {
    requests.append(request);
    return std::optional<QString>();  // cancelled: the command ends silently
  });
  struct RestoreDialog {
    ~RestoreDialog() { CommonDialog::SetHook({}); }
  } restore;

  Form1 w;
  w.Form_Load();
  QVERIFY(ShowAndActivate(w));
  PressPlus(w, 2);
  w.Text2->setText(u"ABC"_s);
  QPushButton* pressed = button(w);
  pressed->setFocus(Qt::TabFocusReason);
  QVERIFY(pressed->hasFocus());

  QTest::keyClick(pressed, Qt::Key(key), modifiers);

  QCOMPARE(ChannelCount, int16_t(count));
  QCOMPARE(w.Text2->text(), name);
  QCOMPARE(requests.size(), dialogs);
  if (dialogs > 0) {
    QVERIFY(requests[0].save);
    QCOMPARE(requests[0].title, u"生成灯库文件"_s);
    QCOMPARE(requests[0].fileName, u"ABC"_s);
  }
}

void TestForm1Editing::gridDropDownsHaveNoCompleter() {
  Form1 w;
  w.Form_Load();
  // Typing completes nothing: Qt gives every editable drop-down a default completer, and
  // the grid's drop-downs must have none on the drop-down, its edit field or among its children.
  for (int i = 0; i < kEditorChannels; ++i) {
    for (QComboBox* combo : {w.Combo_att[i], w.Combo_type[i]}) {
      const QByteArray name = combo->accessibleName().toUtf8();
      QVERIFY2(combo->lineEdit(), name.constData());
      QVERIFY2(!combo->completer(), name.constData());
      QVERIFY2(!combo->lineEdit()->completer(), name.constData());
      QVERIFY2(combo->findChildren<QCompleter*>().isEmpty(), name.constData());
    }
  }
}

void TestForm1Editing::typingInOneRowLeavesTheOtherRowsLists_data() {
  QTest::addColumn<ComboOf>("typedInto");
  QTest::addColumn<QString>("ending");
  const ComboOf attribute = [](Form1& w) { return w.Combo_att[0]; };
  const ComboOf type = [](Form1& w) { return w.Combo_type[0]; };
  QTest::newRow("unknown attribute, then Return") << attribute << u"Return"_s;
  QTest::newRow("unknown attribute, then keypad Enter") << attribute << u"keypad Enter"_s;
  QTest::newRow("unknown attribute, then Tab") << attribute << u"Tab"_s;
  QTest::newRow("unknown type, then Return") << type << u"Return"_s;
  QTest::newRow("unknown type, then Tab") << type << u"Tab"_s;
}

void TestForm1Editing::typingInOneRowLeavesTheOtherRowsLists() {
  QFETCH(ComboOf, typedInto);
  QFETCH(QString, ending);

  Form1 w;
  QVERIFY(PrepareEditedRow(w));  // row 0: Shutter, its type editable
  // Rows 1 and 41 hold choices of their own, which row 0's typing must not move.
  w.Combo_att[1]->setCurrentIndex(7);
  w.Combo_att_Click(1);
  w.Combo_type[41]->setCurrentIndex(2);
  const QString row1Text = w.Combo_att[1]->currentText();

  QComboBox* combo = typedInto(w);
  QTest::mouseClick(combo->lineEdit(), Qt::LeftButton);
  QVERIFY(HasFocus(combo));
  combo->lineEdit()->selectAll();
  QTest::keyClicks(combo->lineEdit(), u"Xyz"_s);
  if (ending == u"Return"_s) {
    QTest::keyClick(combo->lineEdit(), Qt::Key_Return);
  } else if (ending == u"keypad Enter"_s) {
    QTest::keyClick(combo->lineEdit(), Qt::Key_Enter, Qt::KeypadModifier);
  } else {
    QTest::keyClick(combo->lineEdit(), Qt::Key_Tab);
  }

  // Enter keeps the text to be corrected; leaving puts the entry back.
  QCOMPARE(combo->currentText() == u"Xyz"_s, ending != u"Tab"_s);
  QCOMPARE(combo->findText(u"Xyz"_s), -1);
  for (int row : {0, 1, 20, 41}) {
    const QByteArray name = QByteArray::number(row + 1);
    QVERIFY2(w.Combo_att[row]->count() == 43, name.constData());
    QVERIFY2(w.Combo_type[row]->count() == 3, name.constData());
    QVERIFY2(w.Combo_att[row]->findText(u"Xyz"_s) == -1, name.constData());
    QVERIFY2(w.Combo_type[row]->findText(u"Xyz"_s) == -1, name.constData());
  }
  QCOMPARE(w.Combo_att[1]->itemText(42), w.Combo_att[0]->itemText(42));
  QCOMPARE(w.SelectedAttribute(1), 7);
  QCOMPARE(w.Combo_att[1]->currentText(), row1Text);
  QCOMPARE(w.SelectedType(41), 2);
  QCOMPARE(w.SelectedAttribute(20), 0);
  QCOMPARE(w.SelectedType(20), 0);
  // The row typed into reads no entry until the entry is put back; the other drop-down
  // of row 0 keeps its own.
  const int typedInto0 = ending == u"Tab"_s ? (combo == w.Combo_att[0] ? 4 : 1) : -1;
  if (combo == w.Combo_att[0]) {
    QCOMPARE(w.SelectedAttribute(0), typedInto0);
    QCOMPARE(w.SelectedType(0), 1);
  } else {
    QCOMPARE(w.SelectedType(0), typedInto0);
    QCOMPARE(w.SelectedAttribute(0), 4);
  }
}

QTEST_MAIN(TestForm1Editing)
#include "tst_form1_editing.moc"
