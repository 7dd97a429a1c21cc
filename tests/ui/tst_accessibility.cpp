// What a screen reader gets from the windows: names, descriptions and values through
// Qt's accessibility interfaces, and the events that tell it about changes.

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QLabel>
#include <QTreeWidget>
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

#include "accessibility.h"
#include "common_dialog.h"
#include "file_chooser.h"
#include "conversions.h"
#include "form_help.h"
#include "fpage.h"
#include "message_box.h"
#include "session_end.h"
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
  void boxTextCarriesItsLanguage_data();
  void boxTextCarriesItsLanguage();
  void noControlClaimsToControlAWindow();
  void listOffTheKeyboardClaimsNoFocus();
  void listTakingTheKeyboardSaysItsCurrentEntry_data();
  void listTakingTheKeyboardSaysItsCurrentEntry();
  void listEntriesSayTheirPlace();
  void wholeEditorChangeSendsFewEvents_data();
  void wholeEditorChangeSendsFewEvents();
  void wrongValueIsSaidOnLeaving();
  void questionAnswersToAccessKeys_data();
  void questionAnswersToAccessKeys();
  void saveStartsAtTheOpenFile_data();
  void saveStartsAtTheOpenFile();
  void makeRefusesBeforeTheDialog_data();
  void makeRefusesBeforeTheDialog();
  void sidebarListsMountedMedia();
  void fileDialogListIsFollowed();
  void sessionEndAsksAsExitDoes_data();
  void sessionEndAsksAsExitDoes();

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
  // Named as the program it announces, not by its title "logo".
  QCOMPARE(splash.windowTitle(), u"logo"_s);
  QCOMPARE(splashIface->text(QAccessible::Name), u"VarekLib"_s);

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
  QTest::addColumn<QString>("language");
  QTest::newRow("ON value 255") << u"on"_s << u"255"_s << u"en"_s;
  QTest::newRow("ON value 200") << u"on"_s << u"200"_s << u"en"_s;
  QTest::newRow("ON value 0") << u"on"_s << u"0"_s << u"en"_s;
  QTest::newRow("the name box") << u"name"_s << u"SPOT575"_s << u"en"_s;
  // The file dialog is a Chinese window.
  QTest::newRow("the file dialog's name box") << u"dialog"_s << u"SPOT575"_s << u"zh-CN"_s;
}

void TestAccessibility::lineEditReadsTheWholeValue() {
  QFETCH(QString, box);
  QFETCH(QString, value);
  QFETCH(QString, language);
  Form1 w;
  w.Form_Load();
  QTemporaryDir folder;
  FileChooserOptions options;
  options.folder = folder.path();
  FileChooser dialog(&w, options);
  QLineEdit* edit = box == u"on"_s ? w.Text1[0] : box == u"name"_s ? w.Text2 : nullptr;
  if (!edit) edit = dialog.findChild<QLineEdit*>(u"nameEdit"_s);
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
    QCOMPARE(attributes, u"language:"_s + language);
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
  // Closed, the list is no child: its current entry would claim the focus beside the
  // edit field that has it.
  QCOMPARE(iface->childCount(), 1);
  QCOMPARE(iface->child(0)->object(), combo->lineEdit());
  QCOMPARE(iface->indexOfChild(iface->child(0)), 0);
  seen.clear();
  combo->showPopup();
  QAbstractItemView* list = combo->view();
  QVERIFY(QTest::qWaitForWindowExposed(list->window()));
  QCOMPARE(iface->childCount(), 2);
  QCOMPARE(iface->child(0)->object(), list);
  QCOMPARE(iface->child(1)->object(), combo->lineEdit());
  QCOMPARE(iface->indexOfChild(iface->child(1)), 1);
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
  QTRY_COMPARE(iface->childCount(), 1);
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

// The text of the warning and of the question is Chinese, and says so to a screen reader
// through its text attributes, which also give the speech engine its language.
void TestAccessibility::boxTextCarriesItsLanguage_data() {
  QTest::addColumn<bool>("question");
  QTest::newRow("warning") << false;
  QTest::newRow("question") << true;
}

void TestAccessibility::boxTextCarriesItsLanguage() {
  QFETCH(bool, question);
  SetSaveQuestionHook({});
  Form1 w;
  QString attributes;
  QString name;
  QTimer::singleShot(0, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) return;
    for (QLabel* label : box->findChildren<QLabel*>()) {
      if (!label->text().contains(u"文件"_s) && !label->text().contains(u"灯具"_s)) continue;
      QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(label);
      name = iface->text(QAccessible::Name);
      if (QAccessibleTextInterface* text = iface->textInterface()) {
        int start = -1, end = -1;
        const QString run = text->attributes(0, &start, &end);
        attributes = run + u" %1-%2"_s.arg(start).arg(end);
      }
    }
    box->reject();
  });
  if (question)
    AskSaveChanges(&w, SaveChangesQuestion(u"Spot16.set"_s));
  else
    ShowWarningMessage(&w, CannotOpenMessage());
  SetSaveQuestionHook([](QWidget*, const QString&) {
    ShowAndCloseAnotherWindow();
    return SaveChoice::Discard;
  });
  const QString text = question ? u"灯具定义 \"Spot16.set\" 已修改。\n是否保存更改？"_s
                                : u"无法打开文件\n请再试"_s;
  QCOMPARE(name, text);
  QCOMPARE(attributes, u"language:zh-CN 0-%1"_s.arg(text.size()));
}

// Qt names every receiver of a control's signals as something the control controls: the
// window handling the change of every box and button would be "controlled" by each.
void TestAccessibility::noControlClaimsToControlAWindow() {
  Form1 w;
  w.Form_Load();
  QVERIFY(ShowAndActivate(w));
  // Every channel row made, as a count of 42 makes them, so that their controls count too.
  for (int row = 0; row < kEditorChannels; ++row) QVERIFY(w.Combo_att[row] != nullptr);
  QList<QWidget*> controls = w.findChildren<QWidget*>();
  controls.append(&w);
  QStringList claims;
  int checked = 0;
  for (QWidget* control : controls) {
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(control);
    if (!iface) continue;
    ++checked;
    for (const auto& [other, relation] : iface->relations(QAccessible::Controlled)) {
      auto* target = qobject_cast<QWidget*>(other->object());
      if (target && target->isWindow())
        claims << u"%1 controls %2"_s.arg(
            iface->text(QAccessible::Name),
            QString::fromLatin1(target->metaObject()->className()));
    }
  }
  QVERIFY(checked > 200);
  QVERIFY2(claims.isEmpty(), qPrintable(claims.mid(0, 5).join(u"; "_s)));
  // The MOVE and LED buttons and the macro check boxes keep what a screen reader reads.
  QAccessibleInterface* led = QAccessible::queryAccessibleInterface(w.Option2);
  QCOMPARE(led->role(), QAccessible::RadioButton);
  QCOMPARE(led->text(QAccessible::Name), u"LED fixture"_s);
  QTest::mouseClick(w.Option2, Qt::LeftButton);
  QVERIFY(led->state().checked);
  QAccessibleInterface* lamp = QAccessible::queryAccessibleInterface(w.Check2[0]);
  QCOMPARE(lamp->role(), QAccessible::CheckBox);
  QCOMPARE(lamp->text(QAccessible::Name), u"Lamp On"_s);
  QVERIFY(!lamp->state().checked);
  lamp->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
  QCOMPARE(w.CheckValue(0), 1);
  QVERIFY(lamp->state().checked);
}

// A list whose current entry moves while another control has the keyboard (the modes
// of the fixture chosen beside them) does not tell a screen reader that it took focus.
void TestAccessibility::listOffTheKeyboardClaimsNoFocus() {
  InstallAccessibilityFactory();
  QWidget window;
  auto* keyboard = new QListWidget(&window);
  auto* other = new QListWidget(&window);
  for (QListWidget* list : {keyboard, other}) list->addItems({u"A"_s, u"B"_s, u"C"_s});
  other->move(0, 150);
  window.show();
  QVERIFY(QTest::qWaitForWindowActive(&window));
  keyboard->setFocus();
  QTRY_VERIFY(keyboard->hasFocus());
  seen.clear();
  other->setCurrentRow(2);
  keyboard->setCurrentRow(1);
  QCOMPARE(CountSeen(QAccessible::Focus, other), 0);
  QCOMPARE(CountSeen(QAccessible::Focus, keyboard), 1);
}

// A list that takes the keyboard says which entry the keys are on: the last focus a
// screen reader is told of is that entry (a screen reader follows the last one), told
// once; a list without entries is focused itself.
void TestAccessibility::listTakingTheKeyboardSaysItsCurrentEntry_data() {
  QTest::addColumn<int>("rows");
  QTest::addColumn<int>("currentBefore");  // -1: none, Qt makes the first current
  QTest::addColumn<bool>("entriesInSight");
  QTest::addColumn<int>("expectedChild");   // -1: the list itself
  QTest::newRow("no entry current yet: the first, as Down from a search box")
      << 4 << -1 << false << 0;
  QTest::newRow("an entry current already: it, as Tab into the modes") << 4 << 2 << false << 2;
  QTest::newRow("a long list showing the entries in sight, no entry current")
      << 200 << -1 << true << 0;
  QTest::newRow("a long list showing the entries in sight, entry 3 current")
      << 200 << 3 << true << 3;
  QTest::newRow("an empty list: the list") << 0 << -1 << false << -1;
}

void TestAccessibility::listTakingTheKeyboardSaysItsCurrentEntry() {
  QFETCH(int, rows);
  QFETCH(int, currentBefore);
  QFETCH(bool, entriesInSight);
  QFETCH(int, expectedChild);
  InstallAccessibilityFactory();
  QWidget window;
  auto* search = new QLineEdit(&window);
  auto* list = new QListWidget(&window);
  if (entriesInSight) ShowEntriesInSightOnly(list);
  for (int r = 0; r < rows; ++r) list->addItem(u"Entry %1"_s.arg(r));
  if (currentBefore >= 0) list->setCurrentRow(currentBefore);
  list->setGeometry(0, 30, 200, 150);
  window.resize(200, 200);
  window.show();
  QVERIFY(QTest::qWaitForWindowActive(&window));
  search->setFocus();
  QTRY_VERIFY(search->hasFocus());
  QTest::qWait(10);  // the focus events of the search box have gone out
  seen.clear();
  list->setFocus(Qt::TabFocusReason);
  QTRY_VERIFY(list->hasFocus());
  std::vector<SeenEvent> focus;
  for (const SeenEvent& e : seen)
    if (e.type == QAccessible::Focus) focus.push_back(e);
  QVERIFY(!focus.empty());
  QCOMPARE(focus.back().object.data(), list);
  QCOMPARE(focus.back().child, expectedChild);
  QCOMPARE(int(focus.size()), 1);
  if (expectedChild < 0) return;
  // The entry the event names is the one the keys are on.
  QAccessibleInterface* entry = QAccessible::queryAccessibleInterface(list)->child(expectedChild);
  QVERIFY(entry);
  QCOMPARE(entry->text(QAccessible::Name), list->currentItem()->text());
  QVERIFY(entry->state().focused);
}

void TestAccessibility::listEntriesSayTheirPlace() {
  QCOMPARE(SpokenListEntry(u"Martin MAC 250 Wash"_s, 1, 4), u"Martin MAC 250 Wash, 2 of 4"_s);
  QCOMPARE(SpokenListEntry(u"Martin MAC 250 Krypton"_s, 3, 4),
           u"Martin MAC 250 Krypton, 4 of 4"_s);
}

// Reset and Open change every control; a screen reader hears the result after a few
// events, and what it keeps about each control is brought up to date afterwards.
void TestAccessibility::wholeEditorChangeSendsFewEvents_data() {
  QTest::addColumn<QString>("command");
  QTest::addColumn<QString>("spoken");
  QTest::newRow("Reset of 42 Dimmer channels") << u"reset"_s << u"Editor cleared"_s;
  QTest::newRow("Open of 42 Dimmer channels over an empty editor")
      << u"open"_s << u"Opened full.set"_s;
}

void TestAccessibility::wholeEditorChangeSendsFewEvents() {
  QFETCH(QString, command);
  QFETCH(QString, spoken);
  QVERIFY(dir_.isValid());
  const QString full = dir_.filePath(u"full.set"_s);
  Form1 w;
  w.Form_Load();
  QVERIFY(ShowAndActivate(w));
  PressPlus(w, 42);
  for (int i = 0; i < 42; ++i) {
    w.Combo_att[i]->setCurrentIndex(1);
    w.Combo_att_Click(i);
  }
  CommonDialog::SetHook([&](const CommonDialog::Request&) -> std::optional<QString> {
    return full;
  });
  w.save_Click();
  QVERIFY(QFileInfo::exists(full));
  if (command == u"open"_s) w.Command3_Click();
  QTest::qWait(2500);  // what the earlier commands kept back has gone out
  auto* notice = w.findChild<QWidget*>(u"countNotice"_s);
  seen.clear();
  if (command == u"reset"_s) w.Command3_Click();
  else w.open_Click();
  CommonDialog::SetHook({});
  QTRY_COMPARE(LastNotice(notice), spoken);
  qsizetype before = 0;
  while (before < qsizetype(seen.size()) && !(seen[before].type == QAccessible::ObjectShow &&
                                               seen[before].object == notice))
    ++before;
  QVERIFY2(before < 100, qPrintable(u"%1 events before the result"_s.arg(before)));
  // Brought up to date later: the count, and the rows that appeared or went.
  QTRY_VERIFY_WITH_TIMEOUT(CountSeen(QAccessible::NameChanged, w.Label2) >= 1, 5000);
  const QAccessible::Event rows =
      command == u"reset"_s ? QAccessible::ObjectHide : QAccessible::ObjectShow;
  QTRY_VERIFY_WITH_TIMEOUT(CountSeen(rows, w.Combo_att[41]) == 1, 5000);
  QCOMPARE(CountSeen(rows, w.Text1[0]), 1);
  if (command == u"open"_s) {
    QTRY_COMPARE_WITH_TIMEOUT(CountSeen(QAccessible::ValueChanged, w.Combo_att[41],
                                        w.Combo_att[41]->itemText(1)), 1, 5000);
    QCOMPARE(Read(w.Combo_att[41], QAccessible::Description),
             u"Channel 42 attribute; type HTP, fixed; ON value 255"_s);
  }
}

// A value Make cannot use is said when the user leaves its box, once per wrong value.
void TestAccessibility::wrongValueIsSaidOnLeaving() {
  Form1 w;
  w.Form_Load();
  QVERIFY(ShowAndActivate(w));
  PressPlus(w, 2);
  QVERIFY(PickFromList(w.Combo_att[0], 1));  // Dimmer: the ON value is free
  auto* notice = w.findChild<QWidget*>(u"countNotice"_s);
  w.Text1[0]->setFocus();
  QTRY_VERIFY(w.Text1[0]->hasFocus());
  w.Text1[0]->selectAll();
  QTest::keyClicks(w.Text1[0], u"300"_s);
  seen.clear();
  QTest::keyClick(w.Text1[0], Qt::Key_Tab);
  QVERIFY(!w.Text1[0]->hasFocus());
  const QString message = u"通道 01 的 ON 值 \"300\" 超出 0~255 范围\n请修改后再试"_s;
  QTRY_COMPARE(LastNotice(notice), message);
  // Said after the control the focus went to, which would cut it off.
  qsizetype focus = -1, said = -1;
  for (qsizetype k = 0; k < qsizetype(seen.size()); ++k) {
    if (seen[k].type == QAccessible::Focus && focus < 0) focus = k;
    if (seen[k].type == QAccessible::ObjectShow && seen[k].object == notice) said = k;
  }
  QVERIFY(focus >= 0 && said > focus);
  // Passing through the red box again says nothing new; a value put right, then wrong
  // again, is said again.
  seen.clear();
  w.Text1[0]->setFocus();
  QTRY_VERIFY(w.Text1[0]->hasFocus());
  QTest::keyClick(w.Text1[0], Qt::Key_Tab);
  QVERIFY(!QTest::qWaitFor([&] { return LastNotice(notice).has_value(); }, 500));
  w.Text1[0]->setFocus();
  QTRY_VERIFY(w.Text1[0]->hasFocus());
  w.Text1[0]->selectAll();
  QTest::keyClicks(w.Text1[0], u"12"_s);
  QTest::keyClick(w.Text1[0], Qt::Key_Tab);
  w.Text1[0]->setFocus();
  QTRY_VERIFY(w.Text1[0]->hasFocus());
  w.Text1[0]->selectAll();
  QTest::keyClicks(w.Text1[0], u"300"_s);
  QTest::keyClick(w.Text1[0], Qt::Key_Tab);
  QTRY_COMPARE(LastNotice(notice), message);
}

void TestAccessibility::questionAnswersToAccessKeys_data() {
  QTest::addColumn<int>("key");
  QTest::addColumn<int>("answer");
  QTest::newRow("Alt+S saves") << int(Qt::Key_S) << int(SaveChoice::Save);
  QTest::newRow("Alt+D discards") << int(Qt::Key_D) << int(SaveChoice::Discard);
  QTest::newRow("Alt+C cancels") << int(Qt::Key_C) << int(SaveChoice::Cancel);
}

void TestAccessibility::questionAnswersToAccessKeys() {
  QFETCH(int, key);
  QFETCH(int, answer);
  SetSaveQuestionHook({});
  Form1 w;
  QVERIFY(ShowAndActivate(w));
  QStringList captions;
  bool pressed = false;
  QTimer::singleShot(0, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) return;
    box->activateWindow();
    if (!QTest::qWaitForWindowActive(box)) return;
    for (QAbstractButton* button : box->buttons()) captions << button->text();
    // Through the window, as the platform delivers keys: shortcuts are matched there.
    QTest::keyClick(box->windowHandle(), Qt::Key(key), Qt::AltModifier);
    pressed = true;
    // A key that answered nothing: end the question all the same.
    QTimer::singleShot(500, box, [box] { box->done(-1); });
  });
  const SaveChoice choice = AskSaveChanges(&w, SaveChangesQuestion(QString()));
  SetSaveQuestionHook([](QWidget*, const QString&) {
    ShowAndCloseAnotherWindow();
    return SaveChoice::Discard;
  });
  QVERIFY(pressed);
  QCOMPARE(captions.size(), 3);
  for (const QString& caption : captions) QVERIFY2(caption.contains(u'&'), qPrintable(caption));
  QCOMPARE(int(choice), answer);
}

// Save offers the file the definition came from or went to; only a definition no file
// holds is offered under its fixture name, in the start folder.
void TestAccessibility::saveStartsAtTheOpenFile_data() {
  QTest::addColumn<QString>("before");  // what happened to the definition before Save
  QTest::addColumn<QString>("offered");
  QTest::addColumn<bool>("inItsFolder");
  QTest::newRow("never saved: the fixture name") << u"new"_s << u"LEDPAR6"_s << false;
  QTest::newRow("opened: the opened file") << u"open"_s << u"mypar-v2.set"_s << true;
  QTest::newRow("opened and renamed in the editor: still the file")
      << u"open rename"_s << u"mypar-v2.set"_s << true;
  QTest::newRow("saved: the saved file") << u"save"_s << u"mypar-v2.set"_s << true;
  QTest::newRow("reset after Open: the fixture name") << u"open reset"_s << u"User"_s << false;
}

void TestAccessibility::saveStartsAtTheOpenFile() {
  QFETCH(QString, before);
  QFETCH(QString, offered);
  QFETCH(bool, inItsFolder);
  QVERIFY(dir_.isValid());
  const QString folder = dir_.filePath(u"show-files"_s);
  QVERIFY(QDir().mkpath(folder));
  const QString file = folder + u"/mypar-v2.set"_s;
  CommonDialog::ForgetLastFolder();
  Form1 w;
  w.Form_Load();
  w.Text2->setText(u"LEDPAR6"_s);
  PressPlus(w, 2);
  std::vector<CommonDialog::Request> requests;
  CommonDialog::SetHook([&](const CommonDialog::Request& request) -> std::optional<QString> {
    requests.push_back(request);
    return file;
  });
  if (before != u"new"_s) w.save_Click();  // the file, under another fixture name
  if (before.startsWith(u"open"_s)) w.open_Click();
  if (before.endsWith(u"rename"_s)) w.Text2->setText(u"RENAMED"_s);
  if (before.endsWith(u"reset"_s)) w.Command3_Click();
  CommonDialog::ForgetLastFolder();
  const QString startFolder = CommonDialog::StartFolder();
  requests.clear();
  w.save_Click();
  CommonDialog::SetHook({});
  QCOMPARE(int(requests.size()), 1);
  QCOMPARE(requests[0].fileName, offered);
  QCOMPARE(requests[0].folder, inItsFolder ? folder : startFolder);
}

// Make reports a value it cannot use before it asks for a file name.
void TestAccessibility::makeRefusesBeforeTheDialog_data() {
  QTest::addColumn<QString>("box");
  QTest::addColumn<QString>("text");
  QTest::addColumn<QString>("message");  // empty: Make goes on to the dialog
  QTest::newRow("ON value 300") << u"on"_s << u"300"_s
                                << u"通道 01 的 ON 值 \"300\" 超出 0~255 范围\r\n请修改后再试"_s;
  QTest::newRow("macro value 256")
      << u"macro value"_s << u"256"_s << u"宏 M1 的值 \"256\" 超出 0~255 范围\r\n请修改后再试"_s;
  QTest::newRow("macro channel abc -> 0 is fine") << u"macro channel"_s << u"abc"_s << QString();
  QTest::newRow("ON value 255 is fine") << u"on"_s << u"255"_s << QString();
}

void TestAccessibility::makeRefusesBeforeTheDialog() {
  QFETCH(QString, box);
  QFETCH(QString, text);
  QFETCH(QString, message);
  QVERIFY(dir_.isValid());
  const QString target = dir_.filePath(u"made.r20"_s);
  QFile::remove(target);
  Form1 w;
  w.Form_Load();
  PressPlus(w, 1);
  w.Combo_att[0]->setCurrentIndex(1);  // Dimmer: the ON value is free
  w.Combo_att_Click(0);
  w.SetCheckValue(0, 1);
  if (box == u"on"_s) w.Text1[0]->setText(text);
  if (box == u"macro value"_s) w.Text4[0]->setText(text);
  if (box == u"macro channel"_s) w.Text3[0]->setText(text);
  int dialogs = 0;
  QStringList messages;
  CommonDialog::SetHook([&](const CommonDialog::Request&) -> std::optional<QString> {
    ++dialogs;
    return target;
  });
  SetWarningMessageHook([&](QWidget*, const QString& shown) { messages << shown; });
  w.make_Click();
  CommonDialog::SetHook({});
  SetWarningMessageHook({});
  if (message.isEmpty()) {
    QCOMPARE(dialogs, 1);
    QCOMPARE(messages, QStringList());
    QVERIFY(QFileInfo::exists(target));
  } else {
    QCOMPARE(dialogs, 0);
    QCOMPARE(messages, QStringList{message});
    QVERIFY(!QFileInfo::exists(target));
  }
}

// A stick mounted for the user is one click away in the file dialogs; a folder that only
// looks like one is not listed.
void TestAccessibility::sidebarListsMountedMedia() {
  QString user = qEnvironmentVariable("USER");
  if (user.isEmpty()) user = QFileInfo(QDir::homePath()).fileName();
  const QString media = u"/media/%1"_s.arg(user);
  const QString tag = u"varek-test-%1"_s.arg(QCoreApplication::applicationPid());
  const QString stick = media + u'/' + tag;
  const QString plain = stick + u"-plain"_s;
  if (!QDir().mkpath(stick) || !QDir().mkpath(plain))
    QSKIP("cannot make a folder below /media (not root?)");
  struct Cleanup {
    QString a, b;
    ~Cleanup() {
      QDir().rmdir(a);
      QDir().rmdir(b);
    }
  } cleanup{stick, plain};
  QList<QUrl> places;
  {
    testsupport::FuseImageMount mount(stick, testsupport::FuseImageMount::Kind::Fat);
    if (!mount.Mounted()) QSKIP(qPrintable(mount.Reason()));
    places = CommonDialog::SidebarPlaces();
    Form1 w;
    w.Form_Load();
    std::optional<CommonDialog::Request> asked;
    CommonDialog::SetHook([&](const CommonDialog::Request& request) -> std::optional<QString> {
      asked = request;
      return std::nullopt;
    });
    w.save_Click();
    CommonDialog::SetHook({});
    QVERIFY(asked);
    QVERIFY(asked->sidebar.contains(QUrl::fromLocalFile(stick)));
  }
  QVERIFY(places.contains(QUrl::fromLocalFile(stick)));
  QVERIFY(!places.contains(QUrl::fromLocalFile(plain)));
  QVERIFY(places.contains(QUrl::fromLocalFile(QDir::homePath())));
  // Unmounted, it is gone.
  QVERIFY(!CommonDialog::SidebarPlaces().contains(QUrl::fromLocalFile(stick)));
}

// In the file dialog a screen reader follows the list's current entry as the arrow keys
// move it, hears the entry's name, and hears a folder that cannot be read.
void TestAccessibility::fileDialogListIsFollowed() {
  QVERIFY(dir_.isValid());
  const QString folder = dir_.filePath(u"dialog-folder"_s);
  QVERIFY(QDir().mkpath(folder + u"/sub"_s));
  for (const QString& name : {u"a.set"_s, u"b.set"_s}) {
    QFile file(folder + u'/' + name);
    QVERIFY(file.open(QIODevice::WriteOnly));
  }
  FileChooserOptions options;
  options.title = u"打开配置文件"_s;
  options.filter = u"*.set|*.set"_s;
  options.folder = folder;
  FileChooser dialog(nullptr, options);
  dialog.show();
  QVERIFY(QTest::qWaitForWindowActive(&dialog));
  QTRY_VERIFY(dialog.Listed());
  auto* list = dialog.findChild<QTreeWidget*>(u"entryList"_s);
  QCOMPARE(list->topLevelItemCount(), 3);
  QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(list);
  QCOMPARE(iface->text(QAccessible::Name), u"文件和文件夹"_s);
  QCOMPARE(QAccessible::queryAccessibleInterface(&dialog)->text(QAccessible::Name),
           u"打开配置文件"_s);
  // The name box's label is heard as its words, not with its access key "(&N)".
  QStringList labels;
  auto* name = dialog.findChild<QLineEdit*>(u"nameEdit"_s);
  for (const auto& [label, relation] :
       QAccessible::queryAccessibleInterface(name)->relations(QAccessible::Label))
    labels << label->text(QAccessible::Name);
  QCOMPARE(labels, QStringList{u"文件名"_s});
  list->setFocus();
  QTRY_VERIFY(list->hasFocus());
  const auto focusedNames = [&](size_t from) {
    QStringList names;
    for (size_t k = from; k < seen.size(); ++k)
      if (seen[k].type == QAccessible::Focus && seen[k].object == list && seen[k].child >= 0)
        if (QAccessibleInterface* entry = iface->child(seen[k].child))
          names << entry->text(QAccessible::Name);
    return names;
  };
  list->setCurrentItem(list->topLevelItem(0));
  size_t from = seen.size();
  QTest::keyClick(list, Qt::Key_Down);
  QTRY_COMPARE(focusedNames(from).value(0), u"a.set"_s);
  from = seen.size();
  QTest::keyClick(list, Qt::Key_Down);
  QTRY_COMPARE(focusedNames(from).value(0), u"b.set"_s);
  // The entry under the keyboard is the focused one.
  QAccessibleInterface* current = iface->child(seen.back().child);
  QVERIFY(current->state().focused);

  // A folder that cannot be read is said.
  auto* notice = dialog.findChild<QWidget*>(u"spokenNotice"_s);
  QVERIFY(!notice || !LastNotice(notice));
  dialog.GoTo(folder + u"/missing"_s);
  QTRY_VERIFY(dialog.Listed());
  auto* status = dialog.findChild<QLabel*>(u"statusLabel"_s);
  QCOMPARE(status->text(), u"无法读取文件夹“%1/missing”：文件夹不存在"_s.arg(folder));
  QCOMPARE(QAccessible::queryAccessibleInterface(status)->text(QAccessible::Name), status->text());
  notice = dialog.findChild<QWidget*>(u"spokenNotice"_s);
  QVERIFY(notice);
  QCOMPARE(LastNotice(notice), std::optional(status->text()));
}

// The desktop session ending asks about unsaved changes as Exit does.
void TestAccessibility::sessionEndAsksAsExitDoes_data() {
  QTest::addColumn<bool>("changed");
  QTest::addColumn<bool>("interaction");
  QTest::addColumn<int>("answer");
  QTest::addColumn<int>("questions");
  QTest::addColumn<bool>("ends");
  QTest::newRow("unchanged: ends unasked")
      << false << true << int(SaveChoice::Cancel) << 0 << true;
  QTest::newRow("changed, Discard: ends") << true << true << int(SaveChoice::Discard) << 1 << true;
  QTest::newRow("changed, Cancel: stays") << true << true << int(SaveChoice::Cancel) << 1 << false;
  QTest::newRow("changed, Save cancelled: stays")
      << true << true << int(SaveChoice::Save) << 1 << false;
  QTest::newRow("changed, no interaction allowed: nothing asked")
      << true << false << int(SaveChoice::Cancel) << 0 << true;
}

void TestAccessibility::sessionEndAsksAsExitDoes() {
  QFETCH(bool, changed);
  QFETCH(bool, interaction);
  QFETCH(int, answer);
  QFETCH(int, questions);
  QFETCH(bool, ends);
  Form1 w;
  w.Form_Load();
  QVERIFY(ShowAndActivate(w));
  if (changed) PressPlus(w, 2);
  int asked = 0;
  SetSaveQuestionHook([&](QWidget*, const QString&) {
    ++asked;
    return SaveChoice(answer);
  });
  CommonDialog::SetHook([](const CommonDialog::Request&) -> std::optional<QString> {
    return std::nullopt;  // the save dialog cancelled
  });
  const bool mayEnd = MaySessionEnd(interaction);
  CommonDialog::SetHook({});
  SetSaveQuestionHook([](QWidget*, const QString&) {
    ShowAndCloseAnotherWindow();
    return SaveChoice::Discard;
  });
  QCOMPARE(asked, questions);
  QCOMPARE(mayEnd, ends);
  QVERIFY(w.isVisible());
}

QTEST_MAIN(TestAccessibility)
#include "tst_accessibility.moc"
