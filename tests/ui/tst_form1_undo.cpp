// Taking changes back through Form1 as the user does it: Ctrl+Z, Ctrl+Shift+Z and Ctrl+Y,
// one step per change as the user sees it, the controls, the record as Save would store
// it and the title with its mark after each; and the channel rows that are made only when
// first reached, keeping their values.

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QRadioButton>
#include <QCheckBox>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUndoStack>
#include <deque>

#include "catalogue_mapping.h"
#include "common_dialog.h"
#include "conversions.h"
#include "definition_file.h"
#include "message_box.h"
#include "test_support.h"
#include "tst_form1_helpers.h"

using namespace Qt::StringLiterals;
using namespace form1_test;

namespace {

constexpr int kShutter = 4;  // type and ON value free: type LTP-fade... ON 255
constexpr int kPan = 5;      // type fixed, ON value fixed at 128

// What the user sees of one channel row.
struct RowSeen {
  QString attribute;
  QString type;
  bool typeEnabled = false;
  QColor typeBack;
  QString on;
  bool onEnabled = false;
  QColor onBack;
  bool visible = false;
  bool operator==(const RowSeen&) const = default;
};

// What the user sees of the whole editor, read from the controls, the record Save would
// write now, and the title with its mark.
struct Seen {
  QString name;
  QString count;
  bool move = false;
  bool led = false;
  std::array<RowSeen, kEditorChannels> rows;
  std::array<QString, kEditorMacros * 3> macros;
  std::array<bool, kEditorMacros> macroEnabled{};
  std::optional<FixtureDefinition> saved;
  QString title;
  bool modified = false;
  bool operator==(const Seen&) const = default;
};

Seen Look(Form1& form) {
  QCoreApplication::processEvents();  // the mark is worked out once the events are handled
  Seen seen;
  seen.name = form.Text2->text();
  seen.count = form.Label2->text();
  seen.move = form.Option1->isChecked();
  seen.led = form.Option2->isChecked();
  for (int i = 0; i < kEditorChannels; ++i) {
    RowSeen& row = seen.rows[i];
    row.attribute = form.Combo_att[i]->currentText();
    row.type = form.Combo_type[i]->currentText();
    row.typeEnabled = form.Combo_type[i]->isEnabled();
    row.typeBack = BoxColour(form.Combo_type[i]);
    row.on = form.Text1[i]->text();
    row.onEnabled = form.Text1[i]->isEnabled();
    row.onBack = BoxColour(form.Text1[i]);
    row.visible = form.Combo_att[i]->isVisible();
  }
  for (int j = 0; j < kEditorMacros; ++j) {
    seen.macros[3 * j] = QString::number(form.CheckValue(j));
    seen.macros[3 * j + 1] = form.Text3[j]->text();
    seen.macros[3 * j + 2] = form.Text4[j]->text();
    seen.macroEnabled[j] = form.Text3[j]->isEnabled() && form.Text4[j]->isEnabled();
  }
  FixtureDefinition record = FixtureRecord;
  if (!StoreSnapshotToRecord(form.Snapshot(), record)) seen.saved = record;
  seen.title = form.windowTitle();
  seen.modified = form.isWindowModified();
  return seen;
}

// The first field where two looks differ, for the failure message.
QByteArray Difference(const Seen& a, const Seen& b) {
  if (a.name != b.name) return "name " + a.name.toUtf8() + " / " + b.name.toUtf8();
  if (a.count != b.count) return "count " + a.count.toUtf8() + " / " + b.count.toUtf8();
  if (a.move != b.move || a.led != b.led) return "MOVE/LED";
  for (int i = 0; i < kEditorChannels; ++i)
    if (!(a.rows[i] == b.rows[i]))
      return "row " + QByteArray::number(i + 1) + ": " + a.rows[i].attribute.toUtf8() + "," +
             a.rows[i].type.toUtf8() + "," + a.rows[i].on.toUtf8() + " / " +
             b.rows[i].attribute.toUtf8() + "," + b.rows[i].type.toUtf8() + "," +
             b.rows[i].on.toUtf8();
  if (a.macros != b.macros || a.macroEnabled != b.macroEnabled) return "macros";
  if (a.saved != b.saved) return "record as saved";
  if (a.title != b.title) return "title " + a.title.toUtf8() + " / " + b.title.toUtf8();
  if (a.modified != b.modified) return "mark";
  return {};
}

#define COMPARE_SEEN(actual, expected)                                                 \
  do {                                                                                 \
    const Seen seenNow = (actual);                                                     \
    const Seen seenWanted = (expected);                                                \
    QVERIFY2(seenNow == seenWanted, Difference(seenNow, seenWanted).constData());      \
  } while (false)

void Keys(Form1& form, QKeyCombination keys) {
  QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : &form;
  QTest::keyClick(target, keys.key(), keys.keyboardModifiers());
}
void Undo(Form1& form) { Keys(form, Qt::CTRL | Qt::Key_Z); }
void RedoShiftZ(Form1& form) { Keys(form, Qt::CTRL | Qt::SHIFT | Qt::Key_Z); }
void RedoY(Form1& form) { Keys(form, Qt::CTRL | Qt::Key_Y); }

// What the screen reader was last told.
QString Spoken(Form1& form) {
  auto* notice = form.Frame2->findChild<QWidget*>(u"countNotice"_s);
  return notice ? notice->accessibleName() : QString();
}

// Types text into box, replacing what it held, and ends with Enter.
void TypeAndEnter(QLineEdit* box, const QString& text) {
  box->setFocus(Qt::TabFocusReason);
  box->selectAll();
  QTest::keyClicks(box, text);
  QTest::keyClick(box, Qt::Key_Return);
}

QString Wash7File() { return QFINDTESTDATA("../data/commands_wash7.set"); }

}  // namespace

class TestForm1Undo : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void init();
  void cleanup();

  void eachChangeIsOneStep_data();
  void eachChangeIsOneStep();
  void startMakesNoRow();
  void rowsKeepTheirValuesAcrossTheCount();
  void firstPaintMakesNoRow_data();
  void firstPaintMakesNoRow();
  void heldPlusIsOneStep();
  void boxTakesBackItsTypingFirst();
  void undoAfterSaveMarksAndRedoClears();
  void openIsAStep();
  void openUndoneSavesWithoutAskingAboutTheFile();
  void resetUndoneGivesBackFileAndSpareBytes();
  void importUndone();
  void ctrlZAfterResetWithDiscardInTheRealBox();

 private:
  // Name "Wash", 2 channels, row 1 Shutter: a definition with something in it.
  void Prepare(Form1& form);

  std::deque<std::optional<QString>> answers_;
  SaveChoice choice_ = SaveChoice::Discard;
  QTemporaryDir dir_;
};

void TestForm1Undo::init() {
  ResetGlobals();
  answers_.clear();
  choice_ = SaveChoice::Discard;
  CommonDialog::SetHook([this](const CommonDialog::Request&) -> std::optional<QString> {
    if (answers_.empty()) return std::nullopt;
    std::optional<QString> answer = answers_.front();
    answers_.pop_front();
    return answer;
  });
  SetWarningMessageHook([](QWidget*, const QString& text) { QFAIL(qPrintable(text)); });
  SetSaveQuestionHook([this](QWidget*, const QString&) { return choice_; });
}

void TestForm1Undo::cleanup() {
  CommonDialog::SetHook({});
  CommonDialog::ForgetLastFolder();
  SetWarningMessageHook({});
  SetSaveQuestionHook({});
}

void TestForm1Undo::Prepare(Form1& form) {
  form.Form_Load();
  QVERIFY(ShowAndActivate(form));
  TypeAndEnter(form.Text2, u"Wash"_s);
  PressPlus(form, 2);
  QVERIFY(PickFromList(form.Combo_att[0], kShutter));
  QTest::mouseClick(form.Check2[0], Qt::LeftButton);
  QCOMPARE(form.UndoStack()->count(), 5);  // each "+" clicked is a step of its own
}

void TestForm1Undo::eachChangeIsOneStep_data() {
  QTest::addColumn<QString>("change");
  QTest::addColumn<QString>("step");  // what the screen reader hears undone
  QTest::newRow("attribute picked, with the type and ON value it fills in")
      << u"attribute Shutter"_s << u"Channel 02 attribute"_s;
  QTest::newRow("attribute picked that fixes the type and ON box")
      << u"attribute Pan"_s << u"Channel 01 attribute"_s;
  QTest::newRow("type picked") << u"type"_s << u"Channel 01 type"_s;
  QTest::newRow("ON value ended by Enter") << u"on enter"_s << u"Channel 01 ON value"_s;
  QTest::newRow("ON value ended by leaving the box") << u"on tab"_s << u"Channel 01 ON value"_s;
  QTest::newRow("ON value without a byte form") << u"on 999"_s << u"Channel 01 ON value"_s;
  QTest::newRow("count raised") << u"plus"_s << u"DMX channels"_s;
  QTest::newRow("count lowered") << u"minus"_s << u"DMX channels"_s;
  QTest::newRow("name committed") << u"name"_s << u"Fixture name"_s;
  QTest::newRow("LED chosen") << u"led"_s << u"LED fixture"_s;
  QTest::newRow("macro switched on") << u"macro on"_s << u"Lamp Off macro"_s;
  QTest::newRow("macro switched off") << u"macro off"_s << u"Lamp On macro"_s;
  QTest::newRow("macro channel committed") << u"macro channel"_s << u"Lamp On channel"_s;
  QTest::newRow("macro value committed") << u"macro value"_s << u"Lamp On value"_s;
  QTest::newRow("Reset answered Discard") << u"reset"_s << u"Reset"_s;
}

void TestForm1Undo::eachChangeIsOneStep() {
  QFETCH(QString, change);
  QFETCH(QString, step);
  const Seen empty = [] {
    Form1 fresh;
    fresh.Form_Load();
    return Look(fresh);
  }();
  Form1 form;
  Prepare(form);
  const Seen before = Look(form);
  const int steps = form.UndoStack()->count();

  if (change == u"attribute Shutter"_s) {
    QVERIFY(PickFromList(form.Combo_att[1], kShutter));
  } else if (change == u"attribute Pan"_s) {
    QVERIFY(PickFromList(form.Combo_att[0], kPan));
    QVERIFY(!form.Combo_type[0]->isEnabled());
    QVERIFY(!form.Text1[0]->isEnabled());
  } else if (change == u"type"_s) {
    QVERIFY(PickFromList(form.Combo_type[0], 2));
  } else if (change == u"on enter"_s) {
    TypeAndEnter(form.Text1[0], u"77"_s);
  } else if (change == u"on tab"_s) {
    form.Text1[0]->setFocus(Qt::TabFocusReason);
    form.Text1[0]->selectAll();
    QTest::keyClicks(form.Text1[0], u"12"_s);
    QTest::keyClick(form.Text1[0], Qt::Key_Tab);
  } else if (change == u"on 999"_s) {
    form.Text1[0]->setFocus(Qt::TabFocusReason);
    form.Text1[0]->selectAll();
    QTest::keyClicks(form.Text1[0], u"999"_s);
    QTest::keyClick(form.Text1[0], Qt::Key_Tab);
  } else if (change == u"plus"_s) {
    PressPlus(form, 1);
  } else if (change == u"minus"_s) {
    QTest::mouseClick(form.Command2[0], Qt::LeftButton);
  } else if (change == u"name"_s) {
    TypeAndEnter(form.Text2, u"Spot"_s);
  } else if (change == u"led"_s) {
    QTest::mouseClick(form.Option2, Qt::LeftButton, {}, QPoint(5, 5));
  } else if (change == u"macro on"_s) {
    QTest::mouseClick(form.Check2[1], Qt::LeftButton);
  } else if (change == u"macro off"_s) {
    QTest::mouseClick(form.Check2[0], Qt::LeftButton);
  } else if (change == u"macro channel"_s) {
    TypeAndEnter(form.Text3[0], u"2"_s);
  } else if (change == u"macro value"_s) {
    TypeAndEnter(form.Text4[0], u"200"_s);
  } else if (change == u"reset"_s) {
    QTest::mouseClick(form.Command3, Qt::LeftButton);
  }
  const Seen after = Look(form);
  QVERIFY2(!(after == before), "the change changed nothing");
  QCOMPARE(form.UndoStack()->count(), steps + 1);
  QCOMPARE(form.UndoStack()->undoText(), step);

  // Out of any text box, whose own typing would be taken back first.
  form.Command1->setFocus();
  Undo(form);
  COMPARE_SEEN(Look(form), before);
  QCOMPARE(Spoken(form), u"Undone: "_s + step);
  RedoShiftZ(form);
  COMPARE_SEEN(Look(form), after);
  QCOMPARE(Spoken(form), u"Redone: "_s + step);
  Undo(form);
  COMPARE_SEEN(Look(form), before);
  RedoY(form);
  COMPARE_SEEN(Look(form), after);
  // Every step back to the empty editor, then all of them again.
  for (int k = 0; k < steps + 1; ++k) Undo(form);
  COMPARE_SEEN(Look(form), empty);
  for (int k = 0; k < steps + 1; ++k) RedoY(form);
  COMPARE_SEEN(Look(form), after);
}

void TestForm1Undo::startMakesNoRow() {
  Form1 form;
  form.Form_Load();
  for (int i = 0; i < kEditorChannels; ++i) QVERIFY(!form.RowMade(i));
  QVERIFY(ShowAndActivate(form));
  PressPlus(form, 3);
  for (int i = 0; i < kEditorChannels; ++i) QCOMPARE(form.RowMade(i), i < 3);
  // Reset and a record like the empty editor make none either.
  QTest::mouseClick(form.Command3, Qt::LeftButton);
  for (int i = 3; i < kEditorChannels; ++i) QVERIFY(!form.RowMade(i));
}

void TestForm1Undo::firstPaintMakesNoRow_data() {
  QTest::addColumn<int>("count");
  QTest::newRow("empty editor") << 0;
  QTest::newRow("three channels") << 3;
  QTest::newRow("all channels") << kEditorChannels;
}

// What the editor does once it has first been painted (readying the rows' controls for
// the first "+") makes no row and changes nothing; "+" then makes the row it shows, with
// the values it would have had, and only that row.
void TestForm1Undo::firstPaintMakesNoRow() {
  QFETCH(int, count);
  Form1 form;
  form.Form_Load();
  for (int k = 0; k < count; ++k) form.Command2_Click(1);
  QCoreApplication::processEvents();
  std::array<ChannelRowShown, kEditorChannels> before;
  for (int i = 0; i < kEditorChannels; ++i) {
    before[i] = form.ShownRow(i);
    QCOMPARE(form.RowMade(i), i < count);
  }
  const QString caption = form.Label2->text();
  const bool modified = form.isWindowModified();
  const int steps = form.UndoStack()->count();
  const int children = form.Frame1->findChildren<QWidget*>().size();

  QVERIFY(ShowAndActivate(form));
  QTest::qWait(100);
  for (int i = 0; i < kEditorChannels; ++i) {
    QCOMPARE(form.RowMade(i), i < count);
    QVERIFY2(form.ShownRow(i) == before[i], qPrintable(u"row %1"_s.arg(i + 1)));
  }
  QCOMPARE(form.Frame1->findChildren<QWidget*>().size(), children);
  QCOMPARE(ChannelCount, count);
  QCOMPARE(form.Label2->text(), caption);
  QCOMPARE(form.isWindowModified(), modified);
  QCOMPARE(form.UndoStack()->count(), steps);
  if (count == kEditorChannels) return;

  PressPlus(form, 1);
  QCOMPARE(ChannelCount, count + 1);
  for (int i = 0; i < kEditorChannels; ++i) QCOMPARE(form.RowMade(i), i <= count);
  QVERIFY(form.Combo_att[count]->isVisible());
  QVERIFY(form.Text1[count]->isVisible());
  QVERIFY(form.ShownRow(count) == before[count]);
  QCOMPARE(form.UndoStack()->count(), steps + 1);
}

void TestForm1Undo::rowsKeepTheirValuesAcrossTheCount() {
  Form1 form;
  form.Form_Load();
  QVERIFY(ShowAndActivate(form));
  PressPlus(form, kEditorChannels);
  QCOMPARE(ChannelCount, kEditorChannels);
  // Every row something of its own: an attribute, and an ON value where it may be typed.
  QList<QString> attributes, types, ons;
  QList<bool> typeEnabled, onEnabled;
  for (int i = 0; i < kEditorChannels; ++i) {
    form.Combo_att[i]->setCurrentIndex(i % kAttributeRows);
    form.Combo_att_Click(i);
    if (form.Text1[i]->isEnabled()) form.Text1[i]->setText(QString::number(i + 100));
    attributes << form.Combo_att[i]->currentText();
    types << form.Combo_type[i]->currentText();
    typeEnabled << form.Combo_type[i]->isEnabled();
    ons << form.Text1[i]->text();
    onEnabled << form.Text1[i]->isEnabled();
  }
  for (int k = 0; k < kEditorChannels; ++k)
    QTest::mouseClick(form.Command2[0], Qt::LeftButton);
  QCOMPARE(ChannelCount, 0);
  for (int i = 0; i < kEditorChannels; ++i) QVERIFY(!form.Combo_att[i]->isVisible());
  PressPlus(form, kEditorChannels);
  for (int i = 0; i < kEditorChannels; ++i) {
    QVERIFY(form.Combo_att[i]->isVisible());
    QCOMPARE(form.Combo_att[i]->currentText(), attributes[i]);
    QCOMPARE(form.Combo_type[i]->currentText(), types[i]);
    QCOMPARE(form.Combo_type[i]->isEnabled(), typeEnabled[i]);
    QCOMPARE(form.Text1[i]->text(), ons[i]);
    QCOMPARE(form.Text1[i]->isEnabled(), onEnabled[i]);
  }
}

void TestForm1Undo::heldPlusIsOneStep() {
  Form1 form;
  form.Form_Load();
  QVERIFY(ShowAndActivate(form));
  const Seen start = Look(form);
  QTest::mousePress(form.Command2[1], Qt::LeftButton);
  QTRY_VERIFY_WITH_TIMEOUT(ChannelCount >= 4, 5000);
  QTest::mouseRelease(form.Command2[1], Qt::LeftButton);
  QTRY_COMPARE(form.UndoStack()->count(), 1);
  const int16_t reached = ChannelCount;
  QVERIFY(reached >= 4);
  // One more press is a step of its own.
  PressPlus(form, 1);
  QCOMPARE(form.UndoStack()->count(), 2);
  Undo(form);
  QCOMPARE(ChannelCount, reached);
  Undo(form);
  QCOMPARE(ChannelCount, 0);
  COMPARE_SEEN(Look(form), start);
}

void TestForm1Undo::boxTakesBackItsTypingFirst() {
  Form1 form;
  form.Form_Load();
  QVERIFY(ShowAndActivate(form));
  PressPlus(form, 1);
  form.Text2->setFocus(Qt::TabFocusReason);
  QTest::keyClicks(form.Text2, u"AB"_s);
  // The box's own typing goes first, and no step of the window is taken.
  QTest::keyClick(form.Text2, Qt::Key_Z, Qt::ControlModifier);
  QCOMPARE(form.Text2->text(), QString());
  QCOMPARE(ChannelCount, 1);
  QCOMPARE(form.UndoStack()->index(), 1);
  // With nothing of its own left to take back, the key reaches the window.
  QTest::keyClick(form.Text2, Qt::Key_Z, Qt::ControlModifier);
  QCOMPARE(ChannelCount, 0);
  QTest::keyClick(form.Text2, Qt::Key_Y, Qt::ControlModifier);
  QCOMPARE(ChannelCount, 1);
}

void TestForm1Undo::undoAfterSaveMarksAndRedoClears() {
  Form1 form;
  Prepare(form);
  const QString path = dir_.filePath(u"Wash.set"_s);
  answers_.push_back(path);
  form.save->trigger();
  QVERIFY(!form.isWindowModified());
  QVERIFY(form.UndoStack()->isClean());
  const QString title = form.windowTitle();
  QVERIFY2(title.contains(u"Wash.set"_s), qPrintable(title));

  form.Command1->setFocus();
  Undo(form);
  QVERIFY(form.isWindowModified());
  QCOMPARE(form.windowTitle(), title);  // still the file just saved
  RedoShiftZ(form);
  QVERIFY(!form.isWindowModified());
  // An edit and its undo come back to the saved state: no mark.
  PressPlus(form, 1);
  QVERIFY(form.isWindowModified());
  Undo(form);
  QVERIFY(!form.isWindowModified());
}

void TestForm1Undo::openIsAStep() {
  Form1 form;
  Prepare(form);
  const Seen before = Look(form);
  answers_.push_back(Wash7File());
  form.open->trigger();  // asked, answered Discard
  QCOMPARE(form.Text2->text(), u"Wash7"_s);
  QCOMPARE(form.UndoStack()->undoText(), u"Open"_s);
  const Seen opened = Look(form);
  QVERIFY(!opened.modified);
  QVERIFY(opened.title.contains(u"commands_wash7.set"_s));

  form.Command1->setFocus();
  Undo(form);
  COMPARE_SEEN(Look(form), before);
  RedoY(form);
  COMPARE_SEEN(Look(form), opened);
}

// Undoing an Open gives back the earlier file together with what it was like when saved
// here, so saving it again is not taken for a file changed by another program.
void TestForm1Undo::openUndoneSavesWithoutAskingAboutTheFile() {
  Form1 form;
  Prepare(form);
  const QString first = dir_.filePath(u"First.set"_s);
  const QString second = dir_.filePath(u"Second.set"_s);
  QFile::remove(first);
  QFile::remove(second);
  QVERIFY(QFile::copy(Wash7File(), second));
  answers_.push_back(first);
  form.save->trigger();
  QVERIFY(!form.isWindowModified());
  answers_.push_back(second);
  form.open->trigger();
  QVERIFY(form.windowTitle().contains(u"Second.set"_s));

  form.Command1->setFocus();
  Undo(form);
  QVERIFY2(form.windowTitle().contains(u"First.set"_s), qPrintable(form.windowTitle()));
  int asked = 0;
  SetChangedFileHook([&asked](QWidget*, const QString&) {
    ++asked;
    return ChangedFileChoice::Cancel;
  });
  answers_.push_back(first);
  form.save->trigger();
  SetChangedFileHook({});
  QCOMPARE(asked, 0);
  QVERIFY(!form.isWindowModified());
}

void TestForm1Undo::resetUndoneGivesBackFileAndSpareBytes() {
  // A definition file whose spare slots and Reserved hold bytes of their own.
  std::variant<FixtureDefinition, FieldError, FileError> read = ReadDefinitionFile(Wash7File());
  QVERIFY(std::holds_alternative<FixtureDefinition>(read));
  FixtureDefinition spare = std::get<FixtureDefinition>(read);
  spare.Attribute[42] = 7;
  spare.OnValue[43] = 99;
  spare.MacroValue[5] = 42;
  spare.Reserved.fill(0x5A);
  const QString path = dir_.filePath(u"Spare.set"_s);
  QVERIFY(!WriteDefinitionFile(path, spare));

  Form1 form;
  form.Form_Load();
  QVERIFY(ShowAndActivate(form));
  answers_.push_back(path);
  form.open->trigger();
  PressPlus(form, 1);  // a change, so that Reset asks and is answered Discard
  const Seen before = Look(form);
  QVERIFY(before.title.contains(u"Spare.set"_s));
  QVERIFY(before.modified);

  QTest::mouseClick(form.Command3, Qt::LeftButton);
  QCOMPARE(form.Text2->text(), QString());
  QVERIFY(!form.windowTitle().contains(u"Spare.set"_s));

  form.Command1->setFocus();
  Undo(form);
  COMPARE_SEEN(Look(form), before);
  QCOMPARE(FixtureRecord.Attribute[42], 7);
  QCOMPARE(FixtureRecord.OnValue[43], 99);
  QCOMPARE(FixtureRecord.MacroValue[5], 42);
  QCOMPARE(FixtureRecord.Reserved, spare.Reserved);
  // Saved again, the spare bytes are the file's.
  const QString again = dir_.filePath(u"Again.set"_s);
  answers_.push_back(again);
  form.save->trigger();
  read = ReadDefinitionFile(again);
  QVERIFY(std::holds_alternative<FixtureDefinition>(read));
  QCOMPARE(std::get<FixtureDefinition>(read).Reserved, spare.Reserved);
  QCOMPARE(std::get<FixtureDefinition>(read).Attribute[42], 7);
}

void TestForm1Undo::importUndone() {
  Form1 form;
  Prepare(form);
  const Seen before = Look(form);
  MappedFixture imported;
  imported.proposedName = u"MAC250"_s;
  imported.move = true;
  for (int k = 0; k < 3; ++k) {
    MappedChannel channel;
    channel.dmx = k + 1;
    channel.attribute = static_cast<int16_t>(kPan + k);
    channel.type = 1;
    channel.onValue = 128;
    imported.channels.push_back(channel);
  }
  form.ApplyImportedRecord(imported);
  QCOMPARE(form.Text2->text(), u"MAC250"_s);
  QCOMPARE(ChannelCount, 3);
  QCOMPARE(form.UndoStack()->undoText(), u"Import"_s);
  const Seen after = Look(form);

  form.Command1->setFocus();
  Undo(form);
  COMPARE_SEEN(Look(form), before);
  RedoShiftZ(form);
  COMPARE_SEEN(Look(form), after);
}

void TestForm1Undo::ctrlZAfterResetWithDiscardInTheRealBox() {
  SetSaveQuestionHook({});  // the real question box
  Form1 form;
  Prepare(form);
  const Seen before = Look(form);
  QVERIFY(before.modified);
  bool answered = false;
  QTimer::singleShot(0, &form, [&answered] {
    // The box is up once its modal loop runs.
    QTRY_VERIFY(qobject_cast<QMessageBox*>(QApplication::activeModalWidget()));
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    QAbstractButton* discard = box->button(QMessageBox::Discard);
    QVERIFY(discard);
    QTest::mouseClick(discard, Qt::LeftButton);
    answered = true;
  });
  QTest::mouseClick(form.Command3, Qt::LeftButton);
  QVERIFY(answered);
  QCOMPARE(form.Text2->text(), QString());
  QCOMPARE(ChannelCount, 0);
  // The keys go to the window, as the user presses them.
  QTRY_VERIFY(form.isActiveWindow());
  QTest::keyClick(&form, Qt::Key_Z, Qt::ControlModifier);
  COMPARE_SEEN(Look(form), before);
}

QTEST_MAIN(TestForm1Undo)
#include "tst_form1_undo.moc"
