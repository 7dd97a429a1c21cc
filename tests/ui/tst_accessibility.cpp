// What a screen reader gets from the windows: names, descriptions and values through
// Qt's accessibility interfaces, and the events that tell it about changes.

#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTest>
#include <vector>
// Qt activates accessibility only through the platform; its own accessibility tests
// do the same.
#include <QtGui/private/qguiapplication_p.h>
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>

#include "conversions.h"
#include "form_help.h"
#include "fpage.h"
#include "tst_form1_helpers.h"

using namespace Qt::StringLiterals;
using namespace form1_test;

namespace {

QString Read(QObject* object, QAccessible::Text what) {
  QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(object);
  return iface ? iface->text(what) : u"<no interface>"_s;
}

// One accessibility event as the update handler saw it.
struct SeenEvent {
  QAccessible::Event type;
  QPointer<QObject> object;
  QString value;  // the new value or the inserted text, where the event carries one
  QAccessible::Role role = QAccessible::NoRole;  // of an object that appears
};
std::vector<SeenEvent> seen;

void RecordEvent(QAccessibleEvent* event) {
  SeenEvent e{event->type(), event->object(), {}};
  if (event->type() == QAccessible::ValueChanged)
    e.value = static_cast<QAccessibleValueChangeEvent*>(event)->value().toString();
  else if (event->type() == QAccessible::TextUpdated)
    e.value = static_cast<QAccessibleTextUpdateEvent*>(event)->textInserted();
  else if (event->type() == QAccessible::TextInserted)
    e.value = static_cast<QAccessibleTextInsertEvent*>(event)->textInserted();
  else if (event->type() == QAccessible::ObjectShow) {
    // A screen reader reads an appearing object's name at once.
    if (QAccessibleInterface* iface = event->accessibleInterface()) {
      e.value = iface->text(QAccessible::Name);
      e.role = iface->role();
    }
  }
  seen.push_back(e);
}

int CountSeen(QAccessible::Event type, const QObject* object, const QString& value = {}) {
  int n = 0;
  for (const SeenEvent& e : seen)
    if (e.type == type && e.object == object && (value.isNull() || e.value == value)) ++n;
  return n;
}

enum class RowControl { Attribute, AttributeEdit, Type, TypeEdit, OnValue };

}  // namespace

class TestAccessibility : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase() {
    // Events reach an update handler only while the platform's accessibility is
    // active; QAccessible::setActive alone does not switch it on.
    QAccessible::installUpdateHandler(RecordEvent);
    QPlatformAccessibility* platform = QGuiApplicationPrivate::platformIntegration()->accessibility();
    if (!platform) QSKIP("This platform has no accessibility");
    platform->setActive(true);
    QVERIFY(QAccessible::isActive());
  }
  void init() {
    ResetGlobals();
    seen.clear();
  }

  void rowControlsSayChannelAndColumn_data();
  void rowControlsSayChannelAndColumn();
  void countIsReadWithItsMeaning();
  void macrosSayTheirPurpose_data();
  void macrosSayTheirPurpose();
  void helpTextTakesACaretAndStaysReadOnly();
  void splashAndHelpAreWindows();
  void countButtonsRaiseTheCountEvents_data();
  void countButtonsRaiseTheCountEvents();
  void loadingARecordRaisesValueEvents();
};

void TestAccessibility::rowControlsSayChannelAndColumn_data() {
  QTest::addColumn<RowControl>("control");
  QTest::addColumn<int>("row");
  QTest::addColumn<QString>("name");         // empty: the name is the value
  QTest::addColumn<QString>("description");  // empty: none asked for
  QTest::addColumn<QString>("value");

  const QString dimmer = u"Dimmer             "_s;
  QTest::newRow("attribute drop-down of channel 03")
      << RowControl::Attribute << 2 << QString() << u"Channel 03 attribute"_s << dimmer;
  QTest::newRow("edit field of channel 03's attribute")
      << RowControl::AttributeEdit << 2 << u"Channel 03 attribute"_s << QString() << dimmer;
  QTest::newRow("type drop-down of channel 30")
      << RowControl::Type << 29 << QString() << u"Channel 30 type"_s << u"LTP-inst"_s;
  QTest::newRow("edit field of channel 30's type")
      << RowControl::TypeEdit << 29 << u"Channel 30 type"_s << QString() << u"LTP-inst"_s;
  QTest::newRow("ON value box of channel 42")
      << RowControl::OnValue << 41 << u"Channel 42 ON value"_s << QString() << u"0"_s;
}

void TestAccessibility::rowControlsSayChannelAndColumn() {
  QFETCH(RowControl, control);
  QFETCH(int, row);
  QFETCH(QString, name);
  QFETCH(QString, description);
  QFETCH(QString, value);

  Form1 w;
  w.Form_Load();
  w.Combo_att[2]->setCurrentIndex(1);  // Dimmer
  QObject* object = nullptr;
  switch (control) {
    case RowControl::Attribute: object = w.Combo_att[row]; break;
    case RowControl::AttributeEdit: object = w.Combo_att[row]->lineEdit(); break;
    case RowControl::Type: object = w.Combo_type[row]; break;
    case RowControl::TypeEdit: object = w.Combo_type[row]->lineEdit(); break;
    case RowControl::OnValue: object = w.Text1[row]; break;
  }
  QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(object);
  QVERIFY(iface);
  if (!description.isEmpty()) {
    // The drop-down's own name is its entry on Linux; the description says what it is.
    QCOMPARE(iface->role(), QAccessible::ComboBox);
    QCOMPARE(iface->text(QAccessible::Description), description);
    QCOMPARE(iface->text(QAccessible::Value), value);
  } else {
    QCOMPARE(iface->role(), QAccessible::EditableText);
    QCOMPARE(iface->text(QAccessible::Name), name);
    QAccessibleTextInterface* text = iface->textInterface();
    QVERIFY(text);
    QCOMPARE(text->text(0, text->characterCount()), value);
  }
}

void TestAccessibility::countIsReadWithItsMeaning() {
  Form1 w;
  w.Form_Load();
  QCOMPARE(Read(w.Label2, QAccessible::Name), u"DMX channels used: 0"_s);
  PressPlus(w, 3);
  QCOMPARE(w.Label2->text(), u" 3"_s);  // the caption itself stays as it is
  QCOMPARE(Read(w.Label2, QAccessible::Name), u"DMX channels used: 3"_s);
  QCOMPARE(Read(w.Command2[1], QAccessible::Description), u"DMX channels used: 3"_s);
  QTest::mouseClick(w.Command2[0], Qt::LeftButton);
  QCOMPARE(Read(w.Command2[0], QAccessible::Description), u"DMX channels used: 2"_s);
  QCOMPARE(Read(w.Command2[0], QAccessible::Name), u"One channel fewer"_s);
}

void TestAccessibility::macrosSayTheirPurpose_data() {
  QTest::addColumn<int>("macro");
  QTest::addColumn<QString>("purpose");
  QTest::newRow("M1") << 0 << u"Lamp On"_s;
  QTest::newRow("M2") << 1 << u"Lamp Off"_s;
  QTest::newRow("M3") << 2 << u"Reset"_s;
}

void TestAccessibility::macrosSayTheirPurpose() {
  QFETCH(int, macro);
  QFETCH(QString, purpose);
  Form1 w;
  QCOMPARE(QAccessible::queryAccessibleInterface(w.Check2[macro])->role(),
           QAccessible::CheckBox);
  QCOMPARE(Read(w.Check2[macro], QAccessible::Name), purpose);
  QCOMPARE(Read(w.Text3[macro], QAccessible::Name), purpose + u" channel"_s);
  QCOMPARE(Read(w.Text4[macro], QAccessible::Name), purpose + u" value"_s);
}

void TestAccessibility::helpTextTakesACaretAndStaysReadOnly() {
  Form_help help;
  help.show();
  QVERIFY(QTest::qWaitForWindowExposed(&help));
  help.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&help));
  QPlainTextEdit* text = help.Text1;
  text->setFocus();
  QTRY_VERIFY(text->hasFocus());

  for (int k = 0; k < 3; ++k) QTest::keyClick(text, Qt::Key_Down);
  QCOMPARE(text->textCursor().blockNumber(), 3);
  QAccessibleTextInterface* reader =
      QAccessible::queryAccessibleInterface(text)->textInterface();
  QVERIFY(reader);
  QCOMPARE(reader->cursorPosition(), text->textCursor().position());
  QVERIFY(reader->cursorPosition() > 0);

  QTest::keyClick(text, Qt::Key_Down, Qt::ShiftModifier);
  QCOMPARE(text->textCursor().selectedText(), u"       Open the library Data-File (*.SET)."_s +
                                                  QChar(QChar::ParagraphSeparator));
  QCOMPARE(reader->selectionCount(), 1);

  QTest::keyClick(text, Qt::Key_End, Qt::ControlModifier);
  QCOMPARE(text->textCursor().position(), text->document()->characterCount() - 1);

  const QString before = text->toPlainText();
  QTest::keyClicks(text, u"x"_s);
  QTest::keyClick(text, Qt::Key_Backspace);
  QVERIFY(text->isReadOnly());
  QCOMPARE(text->toPlainText(), before);
}

void TestAccessibility::splashAndHelpAreWindows() {
  fpage splash(nullptr, 60'000);
  QAccessibleInterface* splashIface = QAccessible::queryAccessibleInterface(&splash);
  QVERIFY(splashIface);
  QCOMPARE(splashIface->role(), QAccessible::Window);
  QCOMPARE(splashIface->text(QAccessible::Name), u"logo"_s);

  Form_help help;
  QAccessibleInterface* helpIface = QAccessible::queryAccessibleInterface(&help);
  QVERIFY(helpIface);
  QCOMPARE(helpIface->role(), QAccessible::Window);
  QCOMPARE(helpIface->text(QAccessible::Name), u"帮助"_s);
  // Still the help window's children: the text is reached through the window.
  QCOMPARE(helpIface->childCount(), 1);
  QCOMPARE(helpIface->child(0)->object(), help.Text1);
}

void TestAccessibility::countButtonsRaiseTheCountEvents_data() {
  QTest::addColumn<int>("startCount");
  QTest::addColumn<int>("button");
  QTest::addColumn<QString>("spoken");
  QTest::newRow("+ from 2") << 2 << 1 << u"DMX channels used: 3"_s;
  QTest::newRow("- from 2") << 2 << 0 << u"DMX channels used: 1"_s;
  QTest::newRow("+ at the upper limit 42") << 42 << 1 << u"DMX channels used: 42"_s;
  QTest::newRow("- at the lower limit 0") << 0 << 0 << u"DMX channels used: 0"_s;
}

void TestAccessibility::countButtonsRaiseTheCountEvents() {
  QFETCH(int, startCount);
  QFETCH(int, button);
  QFETCH(QString, spoken);
  Form1 w;
  w.Form_Load();
  ChannelCount = static_cast<int16_t>(startCount);
  w.ApplyChannelCount();
  // Filling the window and opening it announce nothing.
  w.show();
  QVERIFY(QTest::qWaitForWindowExposed(&w));
  auto* notice = w.findChild<QWidget*>(u"countNotice"_s);
  QVERIFY(notice);
  QCOMPARE(QAccessible::queryAccessibleInterface(notice)->role(), QAccessible::Notification);
  QVERIFY(!notice->isVisible());
  QCOMPARE(CountSeen(QAccessible::ObjectShow, notice), 0);
  seen.clear();

  QTest::mouseClick(w.Command2[button], Qt::LeftButton);
  // Orca speaks a notification as it appears, named with the count; Qt 6.4 gives it
  // no new text with a name or description change. Also when the count stays.
  int shown = 0;
  for (const SeenEvent& e : seen) {
    if (e.type != QAccessible::ObjectShow || e.object != notice) continue;
    ++shown;
    QCOMPARE(e.role, QAccessible::Notification);
    QCOMPARE(e.value, spoken);
  }
  QCOMPARE(shown, 1);
  QVERIFY(notice->isVisible());
  QCOMPARE(notice->size(), QSize(0, 0));  // nothing on screen
  // The focused button's description carries the count, changed or not: the
  // button says it when it takes the focus.
  QCOMPARE(CountSeen(QAccessible::DescriptionChanged, w.Command2[button]), 1);
  QCOMPARE(Read(w.Command2[button], QAccessible::Description), spoken);
  QVERIFY(CountSeen(QAccessible::NameChanged, w.Label2) >= 1);
  QCOMPARE(Read(w.Label2, QAccessible::Name), spoken);

  // The notice is still shown from the first press; the next press shows it anew.
  QTest::mouseClick(w.Command2[button], Qt::LeftButton);
  QCOMPARE(CountSeen(QAccessible::ObjectShow, notice), 2);
  QCOMPARE(seen.back().type, QAccessible::ObjectShow);
  QCOMPARE(seen.back().value, Read(w.Label2, QAccessible::Name));
}

void TestAccessibility::loadingARecordRaisesValueEvents() {
  Form1 w;
  w.Form_Load();
  // Typed text that matches no entry, over the entry the record will select again.
  w.Combo_att[0]->lineEdit()->setText(u"Dim"_s);
  seen.clear();

  FixtureRecord.Name = NameToField(u"WASH");
  FixtureRecord.Channels = 3;
  FixtureRecord.MoveFixture = -1;
  FixtureRecord.Attribute[0] = 0;  // (Null), the entry the list already had
  FixtureRecord.Attribute[2] = 1;  // Dimmer, a new entry
  FixtureRecord.ChannelType[2] = 2;
  FixtureRecord.OnValue[2] = 200;
  w.LoadRecordToForm();

  const QString null = w.Combo_att[0]->itemText(0);
  const QString dimmer = w.Combo_att[2]->itemText(1);
  QCOMPARE(w.Combo_att[0]->currentText(), null);
  QCOMPARE(CountSeen(QAccessible::ValueChanged, w.Combo_att[0], null), 1);
  QCOMPARE(CountSeen(QAccessible::ValueChanged, w.Combo_att[2], dimmer), 1);
  QCOMPARE(CountSeen(QAccessible::ValueChanged, w.Combo_type[2], w.Combo_type[2]->itemText(2)),
           1);
  QCOMPARE(CountSeen(QAccessible::TextInserted, w.Text2, u"WASH"_s), 1);  // was empty
  QCOMPARE(CountSeen(QAccessible::TextUpdated, w.Text1[2], u"200"_s), 1);
  QCOMPARE(CountSeen(QAccessible::NameChanged, w.Label2), 1);
  QCOMPARE(Read(w.Label2, QAccessible::Name), u"DMX channels used: 3"_s);
  // A screen reader that asks afterwards gets the shown values.
  QCOMPARE(Read(w.Combo_att[0], QAccessible::Value), null);
  QCOMPARE(Read(w.Combo_att[2], QAccessible::Value), dimmer);
}

QTEST_MAIN(TestAccessibility)
#include "tst_accessibility.moc"
