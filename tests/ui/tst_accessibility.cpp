// What a screen reader gets from the windows: names, descriptions and values through
// Qt's accessibility interfaces, and the events that tell it about changes.

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>
#include <optional>
#include <vector>
// Qt activates accessibility only through the platform; its own accessibility tests
// do the same.
#include <QtGui/private/qguiapplication_p.h>
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>

#include "common_dialog.h"
#include "conversions.h"
#include "form_help.h"
#include "fpage.h"
#include "message_box.h"
#include "test_support.h"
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
  int child = -1;                                // the child the event is about
};
std::vector<SeenEvent> seen;

void RecordEvent(QAccessibleEvent* event) {
  SeenEvent e{event->type(), event->object(), {}};
  e.child = event->child();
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

// What a file dialog or a message box does to the editor: another window of the
// program becomes active for a moment and closes again.
void ShowAndCloseAnotherWindow() {
  QWidget other;
  other.resize(200, 100);
  other.show();
  other.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&other));
}

// The last thing the notification said, or nothing when it did not appear.
std::optional<QString> LastNotice(const QWidget* notice) {
  std::optional<QString> said;
  for (const SeenEvent& e : seen)
    if (e.type == QAccessible::ObjectShow && e.object == notice) said = e.value;
  return said;
}

using RelationList = QList<QPair<QObject*, QAccessible::Relation>>;
RelationList RelationsOf(QObject* object) {
  RelationList found;
  QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(object);
  for (const auto& [other, relation] : iface->relations())
    found.append({other->object(), relation});
  return found;
}

}  // namespace

class TestAccessibility : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase() {
    // Events reach an update handler only while the platform's accessibility is
    // active; QAccessible::setActive alone does not switch it on.
    QAccessible::installUpdateHandler(RecordEvent);
    QPlatformAccessibility* platform =
        QGuiApplicationPrivate::platformIntegration()->accessibility();
    if (!platform) QSKIP("This platform has no accessibility");
    platform->setActive(true);
    QVERIFY(QAccessible::isActive());
    // Reset and Open after edits ask first: answered Discard through a window that
    // opens and closes, as the real question box does.
    SetSaveQuestionHook([](QWidget*, const QString&) {
      ShowAndCloseAnotherWindow();
      return SaveChoice::Discard;
    });
  }
  void cleanupTestCase() { SetSaveQuestionHook({}); }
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

  void focusStaysUsableAfterCommands_data();
  void focusStaysUsableAfterCommands();
  void lineEditReadsTheWholeValue_data();
  void lineEditReadsTheWholeValue();
  void listEntriesAreTrimmedWithTheirPosition();
  void openingAListFocusesItsCurrentEntry();
  void relationsAreTheTrueOnes_data();
  void relationsAreTheTrueOnes();
  void attributeDescriptionFollowsTheRow_data();
  void attributeDescriptionFollowsTheRow();
  void attributeDescriptionFollowsTheUsersChanges();
  void fillingTheEditorRaisesNoEvents();
  void commandResultsAreSpoken_data();
  void commandResultsAreSpoken();
  void errorBoxIsMarkedChinese();

 private:
  QTemporaryDir dir_;
};

void TestAccessibility::rowControlsSayChannelAndColumn_data() {
  QTest::addColumn<RowControl>("control");
  QTest::addColumn<int>("row");
  QTest::addColumn<QString>("name");         // empty: the name is the value
  QTest::addColumn<QString>("description");  // empty: none asked for
  QTest::addColumn<QString>("value");

  const QString dimmer = u"Dimmer             "_s;
  QTest::newRow("attribute drop-down of channel 03")
      << RowControl::Attribute << 2 << QString()
      << u"Channel 03 attribute; type HTP, fixed; ON value 255"_s << dimmer;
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
  w.Combo_att_Click(2);
  QObject* object = nullptr;
  switch (control) {
    case RowControl::Attribute:
      object = w.Combo_att[row];
      break;
    case RowControl::AttributeEdit:
      object = w.Combo_att[row]->lineEdit();
      break;
    case RowControl::Type:
      object = w.Combo_type[row];
      break;
    case RowControl::TypeEdit:
      object = w.Combo_type[row]->lineEdit();
      break;
    case RowControl::OnValue:
      object = w.Text1[row];
      break;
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
  QCOMPARE(QAccessible::queryAccessibleInterface(w.Check2[macro])->role(), QAccessible::CheckBox);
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
  QAccessibleTextInterface* reader = QAccessible::queryAccessibleInterface(text)->textInterface();
  QVERIFY(reader);
  QCOMPARE(reader->cursorPosition(), text->textCursor().position());
  QVERIFY(reader->cursorPosition() > 0);

  QTest::keyClick(text, Qt::Key_Down, Qt::ShiftModifier);
  QCOMPARE(text->textCursor().selectedText(),
           u"       Open the library Data-File (*.SET)."_s + QChar(QChar::ParagraphSeparator));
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
  QCOMPARE(CountSeen(QAccessible::ValueChanged, w.Combo_type[2], w.Combo_type[2]->itemText(2)), 1);
  QCOMPARE(CountSeen(QAccessible::TextInserted, w.Text2, u"WASH"_s), 1);  // was empty
  QCOMPARE(CountSeen(QAccessible::TextUpdated, w.Text1[2], u"200"_s), 1);
  QCOMPARE(CountSeen(QAccessible::NameChanged, w.Label2), 1);
  QCOMPARE(Read(w.Label2, QAccessible::Name), u"DMX channels used: 3"_s);
  // A screen reader that asks afterwards gets the shown values.
  QCOMPARE(Read(w.Combo_att[0], QAccessible::Value), null);
  QCOMPARE(Read(w.Combo_att[2], QAccessible::Value), dimmer);
}

// After each command the window is active and the focus is on a visible, enabled
// control: the one that started the command, else the name box.
enum class Command { Reset, Open, Save, Make, Minus, OpenInvalid };
using CommandList = QList<Command>;
Q_DECLARE_METATYPE(CommandList)

void TestAccessibility::focusStaysUsableAfterCommands_data() {
  QTest::addColumn<int>("channels");
  QTest::addColumn<QString>("starter");  // the control focused when the commands start
  QTest::addColumn<CommandList>("commands");
  QTest::addColumn<QString>("focused");  // where the focus ends
  QTest::newRow("Reset from its button")
      << 3 << u"reset"_s << CommandList{Command::Reset} << u"reset"_s;
  QTest::newRow("Reset then Open from the Reset button")
      << 3 << u"reset"_s << CommandList{Command::Reset, Command::Open} << u"reset"_s;
  QTest::newRow("Open that hides the focused row: the name box")
      << 5 << u"on4"_s << CommandList{Command::Open} << u"name"_s;
  QTest::newRow("Open with the focus in a row that stays")
      << 5 << u"on1"_s << CommandList{Command::Open} << u"on1"_s;
  QTest::newRow("Save from an ON value") << 3 << u"on1"_s << CommandList{Command::Save} << u"on1"_s;
  QTest::newRow("Make from its button")
      << 3 << u"make"_s << CommandList{Command::Make} << u"make"_s;
  QTest::newRow("count to 0 with the '-' button")
      << 1 << u"minus"_s << CommandList{Command::Minus} << u"minus"_s;
  QTest::newRow("a message box closed after Open")
      << 3 << u"on2"_s << CommandList{Command::OpenInvalid} << u"on2"_s;
}

void TestAccessibility::focusStaysUsableAfterCommands() {
  QFETCH(int, channels);
  QFETCH(QString, starter);
  QFETCH(CommandList, commands);
  QFETCH(QString, focused);
  QVERIFY(dir_.isValid());
  const QString twoChannels = dir_.filePath(u"two.set"_s);
  const QString invalid = dir_.filePath(u"short.set"_s);
  QVERIFY(testsupport::WriteAll(invalid, "too short"));

  Form1 w;
  w.Form_Load();
  QString answer;
  int messages = 0;
  CommonDialog::SetHook([&](const CommonDialog::Request&) -> std::optional<QString> {
    ShowAndCloseAnotherWindow();
    return answer;
  });
  SetWarningMessageHook([&](QWidget*, const QString&) {
    ++messages;
    ShowAndCloseAnotherWindow();
  });
  for (int i = 0; i < 5; ++i) {
    w.Combo_att[i]->setCurrentIndex(1);  // Dimmer: its ON value takes the focus
    w.Combo_att_Click(i);
  }
  // A definition of two channels to open.
  ChannelCount = 2;
  w.ApplyChannelCount();
  answer = twoChannels;
  w.save_Click();
  QVERIFY(QFileInfo::exists(twoChannels));

  ChannelCount = static_cast<int16_t>(channels);
  w.ApplyChannelCount();
  QVERIFY(ShowAndActivate(w));
  const std::function<QWidget*(const QString&)> control = [&](const QString& name) -> QWidget* {
    if (name == u"reset"_s) return w.Command3;
    if (name == u"make"_s) return w.Command1;
    if (name == u"minus"_s) return w.Command2[0];
    if (name == u"name"_s) return w.Text2;
    return w.Text1[name.mid(2).toInt()];
  };
  control(starter)->setFocus();
  QTRY_VERIFY(control(starter)->hasFocus());

  for (Command command : commands) {
    switch (command) {
      case Command::Reset:
        QTest::keyClick(w.Command3, Qt::Key_Space);
        break;
      case Command::Open:
        answer = twoChannels;
        w.open->trigger();
        break;
      case Command::Save:
        answer = dir_.filePath(u"saved.set"_s);
        w.save->trigger();
        break;
      case Command::Make:
        answer = dir_.filePath(u"made.r20"_s);
        QTest::keyClick(w.Command1, Qt::Key_Space);
        break;
      case Command::Minus:
        QTest::keyClick(w.Command2[0], Qt::Key_Space);
        break;
      case Command::OpenInvalid:
        answer = invalid;
        w.open->trigger();
        break;
    }
  }
  CommonDialog::SetHook({});
  SetWarningMessageHook({});
  QCOMPARE(messages, commands.contains(Command::OpenInvalid) ? 1 : 0);
  QTRY_VERIFY(w.isActiveWindow());
  QWidget* now = QApplication::focusWidget();
  QVERIFY(now);
  QVERIFY(now->isVisible());
  QVERIFY(now->isEnabled());
  QCOMPARE(now, control(focused));
}

// A line edit holding a value, fully selected as Tab leaves it: its text interface
// gives the whole value for the line, the selection and the one attribute run.
void TestAccessibility::lineEditReadsTheWholeValue_data() {
  QTest::addColumn<QString>("box");
  QTest::addColumn<QString>("value");
  QTest::newRow("ON value 255") << u"on"_s << u"255"_s;
  QTest::newRow("ON value 200") << u"on"_s << u"200"_s;
  QTest::newRow("ON value 0") << u"on"_s << u"0"_s;
  QTest::newRow("the name box") << u"name"_s << u"SPOT575"_s;
  QTest::newRow("the file dialog's name box") << u"dialog"_s << u"SPOT575"_s;
}

void TestAccessibility::lineEditReadsTheWholeValue() {
  QFETCH(QString, box);
  QFETCH(QString, value);
  Form1 w;
  w.Form_Load();
  QFileDialog dialog(&w);
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  QLineEdit* edit = box == u"on"_s ? w.Text1[0] : box == u"name"_s ? w.Text2 : nullptr;
  if (!edit) edit = dialog.findChild<QLineEdit*>(u"fileNameEdit"_s);
  QVERIFY(edit);
  edit->setText(value);
  edit->selectAll();

  QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(edit);
  QCOMPARE(iface->role(), QAccessible::EditableText);
  QAccessibleTextInterface* text = iface->textInterface();
  QVERIFY(text);
  const int length = int(value.size());
  QCOMPARE(text->characterCount(), length);
  QCOMPARE(text->text(0, length), value);
  int start = -1;
  int end = -1;
  QCOMPARE(text->textAtOffset(text->cursorPosition(), QAccessible::LineBoundary, &start, &end),
           value);
  QCOMPARE(text->selectionCount(), 1);
  text->selection(0, &start, &end);
  QCOMPARE(text->text(start, end), value);
  // Every offset, the end included, lies in one run over the whole text.
  for (int offset = 0; offset <= length; ++offset) {
    const QString attributes = text->attributes(offset, &start, &end);
    QCOMPARE(start, 0);
    QCOMPARE(end, length);
    QCOMPARE(attributes, u"language:en"_s);
  }
  QVERIFY(iface->state().editable);
  QVERIFY(iface->state().selectableText);
}

void TestAccessibility::listEntriesAreTrimmedWithTheirPosition() {
  Form1 w;
  w.Form_Load();
  QAccessibleInterface* list = QAccessible::queryAccessibleInterface(w.Combo_att[5]->view());
  QVERIFY(list);
  QCOMPARE(list->childCount(), 43);
  QCOMPARE(list->child(0)->text(QAccessible::Name), u"(Null) 1 of 43"_s);
  QCOMPARE(list->child(1)->text(QAccessible::Name), u"Dimmer 2 of 43"_s);
  QCOMPARE(list->child(42)->text(QAccessible::Name),
           w.Combo_att[5]->itemText(42).trimmed() + u" 43 of 43"_s);
  QAccessibleInterface* types = QAccessible::queryAccessibleInterface(w.Combo_type[5]->view());
  QCOMPARE(types->child(2)->text(QAccessible::Name), u"HTP 3 of 3"_s);
  // Seen on screen as before.
  QCOMPARE(w.Combo_att[5]->itemText(1), u"Dimmer             "_s);
}

// Opening, the list's current entry is focused once the list's window is up; the
// drop-down never claims to be "collapsed", since its expanded state cannot reach AT-SPI.
void TestAccessibility::openingAListFocusesItsCurrentEntry() {
  Form1 w;
  w.Form_Load();
  PressPlus(w, 1);
  QVERIFY(ShowAndActivate(w));
  GridComboBox* combo = w.Combo_att[0];
  combo->setCurrentIndex(1);
  QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(combo);
  QCOMPARE(iface->role(), QAccessible::ComboBox);
  QVERIFY(!iface->state().expandable);
  QVERIFY(!iface->state().collapsed);
  QCOMPARE(iface->childCount(), 2);
  QCOMPARE(iface->child(1)->object(), combo->lineEdit());
  seen.clear();
  combo->showPopup();
  QAbstractItemView* list = combo->view();
  QVERIFY(QTest::qWaitForWindowExposed(list->window()));
  // Qt's own focus events come before the window is up, when a screen reader is still
  // busy with the window; the entry must be focused after that.
  const size_t up = seen.size();
  const auto entryFocused = [&] {
    for (size_t k = up; k < seen.size(); ++k)
      if (seen[k].type == QAccessible::Focus && seen[k].object == list && seen[k].child == 1)
        return true;
    return false;
  };
  QTRY_VERIFY(entryFocused());
  QCOMPARE(iface->child(0)->child(1)->text(QAccessible::Name), u"Dimmer 2 of 43"_s);
  QVERIFY(!iface->state().collapsed);
  combo->hidePopup();
}

void TestAccessibility::relationsAreTheTrueOnes_data() {
  QTest::addColumn<QString>("control");
  QTest::newRow("name box") << u"name"_s;
  QTest::newRow("attribute edit field") << u"attribute edit"_s;
  QTest::newRow("type edit field") << u"type edit"_s;
  QTest::newRow("ON value box") << u"on"_s;
  QTest::newRow("one channel fewer") << u"minus"_s;
  QTest::newRow("one channel more") << u"plus"_s;
  QTest::newRow("Reset") << u"reset"_s;
  QTest::newRow("Make Library File") << u"make"_s;
}

void TestAccessibility::relationsAreTheTrueOnes() {
  QFETCH(QString, control);
  Form1 w;
  w.Form_Load();
  QObject* object = nullptr;
  RelationList expected;
  if (control == u"name"_s) {
    object = w.Text2;
    expected = {{w.Label3[1], QAccessible::Label}};
  } else if (control == u"attribute edit"_s) {
    object = w.Combo_att[2]->lineEdit();
    expected = {{w.Combo_att[2], QAccessible::Controlled}};
  } else if (control == u"type edit"_s) {
    object = w.Combo_type[2]->lineEdit();
    expected = {{w.Combo_type[2], QAccessible::Controlled}};
  } else if (control == u"on"_s) {
    object = w.Text1[2];
  } else if (control == u"minus"_s || control == u"plus"_s) {
    object = w.Command2[control == u"plus"_s ? 1 : 0];
    expected = {{w.Label2, QAccessible::Controlled}};
  } else {
    object = control == u"reset"_s ? w.Command3 : w.Command1;
  }
  QCOMPARE(RelationsOf(object), expected);
}

void TestAccessibility::attributeDescriptionFollowsTheRow_data() {
  QTest::addColumn<bool>("move");
  QTest::addColumn<int>("attribute");
  QTest::addColumn<QString>("description");
  QTest::newRow("Dimmer: type fixed, ON value free")
      << true << 1 << u"Channel 03 attribute; type HTP, fixed; ON value 255"_s;
  QTest::newRow("Pan-fine: both fixed")
      << true << 6 << u"Channel 03 attribute; type LTP-fade, fixed; ON value 128, fixed"_s;
  QTest::newRow("Iris: both free")
      << true << 3 << u"Channel 03 attribute; type LTP-fade; ON value 0"_s;
  QTest::newRow("Shutter on an LED fixture")
      << false << 4 << u"Channel 03 attribute; type HTP; ON value 0"_s;
  QTest::newRow("(Null)") << true << 0
                          << u"Channel 03 attribute; type LTP-inst, fixed; ON value 0, fixed"_s;
}

void TestAccessibility::attributeDescriptionFollowsTheRow() {
  QFETCH(bool, move);
  QFETCH(int, attribute);
  QFETCH(QString, description);
  Form1 w;
  w.Form_Load();
  (move ? w.Option1 : w.Option2)->setChecked(true);
  PressPlus(w, 3);
  QVERIFY(PickFromList(w.Combo_att[2], attribute));
  QCOMPARE(Read(w.Combo_att[2], QAccessible::Description), description);
}

void TestAccessibility::attributeDescriptionFollowsTheUsersChanges() {
  Form1 w;
  w.Form_Load();
  PressPlus(w, 3);
  QVERIFY(PickFromList(w.Combo_att[2], 3));  // Iris: type and ON value free
  seen.clear();
  QVERIFY(PickFromList(w.Combo_type[2], 2));
  QCOMPARE(Read(w.Combo_att[2], QAccessible::Description),
           u"Channel 03 attribute; type HTP; ON value 0"_s);
  QVERIFY(CountSeen(QAccessible::DescriptionChanged, w.Combo_att[2]) >= 1);
  w.Text1[2]->selectAll();
  QTest::keyClicks(w.Text1[2], u"77"_s);
  QCOMPARE(Read(w.Combo_att[2], QAccessible::Description),
           u"Channel 03 attribute; type HTP; ON value 77"_s);
  // An open file fixes what the attribute choice left free.
  FixtureRecord = FixtureDefinition{};
  FixtureRecord.Channels = 3;
  FixtureRecord.MoveFixture = -1;
  FixtureRecord.Attribute[2] = 3;
  FixtureRecord.TypeEnabled[2] = 0;
  FixtureRecord.ChannelType[2] = 0;
  FixtureRecord.OnValue[2] = 9;
  w.LoadRecordToForm();
  QCOMPARE(Read(w.Combo_att[2], QAccessible::Description),
           u"Channel 03 attribute; type LTP-inst, fixed; ON value 9"_s);
}

// Filling the hidden editor's 84 drop-downs sends a screen reader nothing to work
// through; what a user changes later still is.
void TestAccessibility::fillingTheEditorRaisesNoEvents() {
  Form1 w;
  seen.clear();
  w.Form_Load();
  QCOMPARE(int(seen.size()), 0);
  QCOMPARE(w.Combo_att[41]->count(), 43);
  QCOMPARE(Read(w.Combo_att[0], QAccessible::Value), w.Combo_att[0]->itemText(0));
  QVERIFY(ShowAndActivate(w));
  PressPlus(w, 1);
  QVERIFY(CountSeen(QAccessible::NameChanged, w.Label2) >= 1);
}

void TestAccessibility::commandResultsAreSpoken_data() {
  QTest::addColumn<QString>("command");
  QTest::addColumn<QString>("fileName");
  QTest::addColumn<QString>("spoken");
  QTest::newRow("Save") << u"save"_s << u"Spot16.set"_s << u"Saved Spot16.set"_s;
  QTest::newRow("Make Library File")
      << u"make"_s << u"Spot16.r20"_s << u"Library file Spot16.r20 made"_s;
  QTest::newRow("Open") << u"open"_s << u"Spot16.set"_s << u"Opened Spot16.set"_s;
  QTest::newRow("Reset") << u"reset"_s << QString() << u"Editor cleared"_s;
  QTest::newRow("Save cancelled: nothing") << u"save"_s << QString() << QString();
  QTest::newRow("Open of a short file: nothing") << u"open"_s << u"short.set"_s << QString();
}

void TestAccessibility::commandResultsAreSpoken() {
  QFETCH(QString, command);
  QFETCH(QString, fileName);
  QFETCH(QString, spoken);
  QVERIFY(dir_.isValid());
  QVERIFY(testsupport::WriteAll(dir_.filePath(u"short.set"_s), "too short"));
  Form1 w;
  w.Form_Load();
  PressPlus(w, 2);
  w.Text2->setText(u"Spot16"_s);
  CommonDialog::SetHook([&](const CommonDialog::Request&) -> std::optional<QString> {
    if (fileName.isEmpty()) return std::nullopt;
    return dir_.filePath(fileName);
  });
  SetWarningMessageHook([](QWidget*, const QString&) {});
  if (command == u"open"_s && fileName == u"Spot16.set"_s) w.save_Click();
  QVERIFY(ShowAndActivate(w));
  auto* notice = w.findChild<QWidget*>(u"countNotice"_s);
  seen.clear();
  if (command == u"save"_s) w.save->trigger();
  if (command == u"make"_s) w.make->trigger();
  if (command == u"open"_s) w.open->trigger();
  if (command == u"reset"_s) QTest::mouseClick(w.Command3, Qt::LeftButton);
  CommonDialog::SetHook({});
  SetWarningMessageHook({});
  // Said once the command's own events have passed.
  if (spoken.isEmpty())
    QVERIFY(!QTest::qWaitFor([&] { return LastNotice(notice).has_value(); }, 1000));
  else
    QTRY_COMPARE(LastNotice(notice), spoken);
  // Nothing new on screen.
  QCOMPARE(notice->size(), QSize(0, 0));
}

// The error box is Chinese text; its locale tells a screen reader so.
void TestAccessibility::errorBoxIsMarkedChinese() {
  Form1 w;
  QLocale seenLocale;
  QString seenText;
  QTimer::singleShot(0, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) box = w.findChild<QMessageBox*>();
    if (!box) return;
    seenLocale = box->locale();
    seenText = box->text();
    box->accept();
  });
  ShowWarningMessage(&w, CannotOpenMessage());
  QCOMPARE(seenText, u"无法打开文件\n请再试"_s);
  QCOMPARE(seenLocale.language(), QLocale::Chinese);
  QCOMPARE(seenLocale.territory(), QLocale::China);
}

QTEST_MAIN(TestAccessibility)
#include "tst_accessibility.moc"
