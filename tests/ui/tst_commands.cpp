// The file commands end to end with the real editor: controls driven as the user drives
// them, the dialog answered by a script, files compared byte for byte with hand-written
// golden files, and every failure checked for its message and for untouched files.

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <atomic>
#include <chrono>
#include <deque>
#include <thread>

#include "common_dialog.h"
#include "file_chooser.h"
#include "descriptor.h"
#include "fixture_record.h"
#include "form1.h"
#include "import_service.h"
#include "message_box.h"
#include "module1.h"
#include "safe_write.h"
#include "test_support.h"

using namespace Qt::StringLiterals;
using namespace testsupport;

namespace {

constexpr int kRecordBytes = 2358;

// The editor as the user leaves it after entering a fixture, compared field by field.
bool SameEditor(const EditorSnapshot& a, const EditorSnapshot& b) {
  if (a.name != b.name || a.channelCount != b.channelCount || a.moveFixture != b.moveFixture ||
      a.ledFixture != b.ledFixture)
    return false;
  for (int i = 0; i < kEditorChannels; ++i) {
    const ChannelRowState& x = a.rows[i];
    const ChannelRowState& y = b.rows[i];
    if (x.attribute != y.attribute || x.type != y.type || x.typeEnabled != y.typeEnabled ||
        x.onText != y.onText)
      return false;
  }
  for (int j = 0; j < kEditorMacros; ++j) {
    const MacroState& x = a.macros[j];
    const MacroState& y = b.macros[j];
    if (x.checkValue != y.checkValue || x.channelText != y.channelText ||
        x.valueText != y.valueText)
      return false;
  }
  return true;
}

// What the editor shows after Wash7 went through a definition file: the macro channel
// typed above the channel count comes back limited to it.
EditorSnapshot AsReopened(EditorSnapshot snapshot) {
  snapshot.macros[2].channelText = u"7"_s;
  return snapshot;
}

}  // namespace

class TestCommands : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase();
  void init();
  void cleanup();

  void makeWritesTheGoldenLibraryFile();
  void saveResetOpenSaveGivesIdenticalFiles();
  void openThenSaveKeepsReservedBytesAndSpareSlots();
  void saveAfterResetWritesTheClearedRecord();
  void proposedFileName_data();
  void proposedFileName();
  void makeAndSaveFailures_data();
  void makeAndSaveFailures();
  void fieldErrorsChangeNoFileAndNoRecord_data();
  void fieldErrorsChangeNoFileAndNoRecord();
  void openFailures_data();
  void openFailures();
  void fileNumberIsFreshForEachOpenedFile();
  void homePageAndLogo();
  void logoCursor();

  // Faults of real file systems: the old file stays as it was, or the new content goes
  // where the user meant it to, and the window lives on.
  void writeFailsUnderFileSizeLimit_data();
  void writeFailsUnderFileSizeLimit();
  void writeFailsOnFullTmpfs_data();
  void writeFailsOnFullTmpfs();
  void crashMidWriteLeavesNoCopy_data();
  void crashMidWriteLeavesNoCopy();
  void otherUserKeepsOwnerAndMode_data();
  void otherUserKeepsOwnerAndMode();
  void readOnlyModeKept();
  void longestFileNameIsSaved_data();
  void longestFileNameIsSaved();
  void hardLinksStayLinked_data();
  void hardLinksStayLinked();
  void namedPipeIsRefusedAtOnce_data();
  void namedPipeIsRefusedAtOnce();
  void saveOverHugeFileWithLittleMemory();
  void openThenSaveKeepsNameBytes_data();
  void openThenSaveKeepsNameBytes();
  void saveAndMakeOnFatAndExfat_data();
  void saveAndMakeOnFatAndExfat();
  void changedByAnotherProgramAsksFirst_data();
  void changedByAnotherProgramAsksFirst();
  void silentDiskNeverHoldsTheWindow_data();
  void silentDiskNeverHoldsTheWindow();
  void dialogOnASilentDiskNeverHoldsTheWindow_data();
  void dialogOnASilentDiskNeverHoldsTheWindow();
  void writeCutOffIsSettledFirst_data();
  void writeCutOffIsSettledFirst();
  void nameTheStickCannotHold_data();
  void nameTheStickCannotHold();
  void injectedFailureInPlaceKeepsOldFile_data();
  void injectedFailureInPlaceKeepsOldFile();
  void headlineSaysWhatTheFileHolds_data();
  void headlineSaysWhatTheFileHolds();
  void nameThatIsNotUtf8IsRefused_data();
  void nameThatIsNotUtf8IsRefused();
  void lookAlikeInAnUnlistableFolderIsRefused();
  void openDialogLeavesTheNameToTheProgram();
  void danglingLinkIsFollowed();
  void openOfBlockingFileIsRefused();

 private:
  // Answers for the next dialogs: a path, or nothing for a cancel.
  void Answer(std::optional<QString> answer) { answers_.push_back(std::move(answer)); }
  void EnterWash7(Form1& form);
  // Loads and shows the window and enters Wash7; false when a check failed on the way.
  bool ShowWash7(Form1& form);
  void Pick(Form1& form, int row, int attribute);
  void Type(LimitedLineEdit* box, const QString& text);
  QString Golden(const QString& name);
  // Runs Save or Make in a child process for path: 0 when exactly the save message
  // appeared, 1 when no message did, 2 for any other message.
  ChildResult CommandInChild(Form1& form, bool save, const QString& path,
                             const ChildOptions& options);

  std::deque<std::optional<QString>> answers_;
  QList<CommonDialog::Request> requests_;
  QStringList messages_;
  QStringList details_;  // the detailed text of each message, in the same order
  QTemporaryDir dir_;
  std::optional<QTemporaryDir> journals_;
};

void TestCommands::initTestCase() {
  QVERIFY(dir_.isValid());
  QVERIFY(IsCharacterDevice(u"/dev/full"_s));
}

void TestCommands::init() {
  answers_.clear();
  requests_.clear();
  messages_.clear();
  details_.clear();
  FixtureRecord = FixtureDefinition{};
  ChannelCount = 0;
  CommonDialog::SetHook([this](const CommonDialog::Request& request) -> std::optional<QString> {
    requests_.append(request);
    if (answers_.empty()) return std::nullopt;
    std::optional<QString> answer = answers_.front();
    answers_.pop_front();
    return answer;
  });
  SetWarningDetailsHook([this](QWidget*, const QString& text, const QString& details) {
    messages_.append(text);
    details_.append(details);
  });
  SetWarningMessageHook([this](QWidget*, const QString& text) { messages_.append(text); });
  // Reset and Open after edits ask first; these tests are about the files, so they discard.
  SetSaveQuestionHook([](QWidget*, const QString&) { return SaveChoice::Discard; });
  // A write cut off on purpose leaves its journal behind; each test starts without one, and
  // a question about one that a test did not expect shows among the messages instead of
  // waiting for an answer in a real box.
  journals_.emplace();
  QVERIFY(journals_->isValid());
  // Commands run as nobody in a child keep their journals here too.
  QVERIFY(::chmod(QFile::encodeName(journals_->path()).constData(), 01777) == 0);
  SetJournalFolder(journals_->path());
  SetUnfinishedWriteHook([this](QWidget*, const QString& text) {
    messages_.append(text);
    return UnfinishedWriteChoice::Cancel;
  });
}

void TestCommands::cleanup() {
  CommonDialog::SetHook({});
  SetUnfinishedWriteHook({});
  SetJournalFolder({});
  SetChangedFileHook({});
  SetWarningMessageHook({});
  SetWarningDetailsHook({});
  SetSaveQuestionHook({});
  SetUrlOpener({});
  // Nothing a test wrote stays behind for the next.
  QDir(dir_.path()).removeRecursively();
  QDir().mkpath(dir_.path());
  // /dev/full must stay the device it is.
  QVERIFY(IsCharacterDevice(u"/dev/full"_s));
}

QString TestCommands::Golden(const QString& name) {
  const QString path = QFINDTESTDATA(u"../data/"_s + name);
  return path;
}

void TestCommands::Pick(Form1& form, int row, int attribute) {
  QComboBox* combo = form.Combo_att[row];
  QVERIFY(combo->isVisible());
  combo->setCurrentIndex(attribute);
  Q_EMIT combo->activated(attribute);  // the user's pick
}

void TestCommands::Type(LimitedLineEdit* box, const QString& text) {
  QVERIFY(box->isEnabled());
  box->selectAll();
  QTest::keyClicks(box, text);
  QCOMPARE(box->text(), text);
}

// Wash7: seven channels of a MOVE fixture (Dimmer, Pan, Pan-fine, Tilt, Color-A set to
// LTP-fade with ON 10, Shutter with ON 200, a Null channel) and two macros.
void TestCommands::EnterWash7(Form1& form) {
  QTest::keyClicks(form.Text2, u"Wash7"_s);
  for (int k = 0; k < 7; ++k) QTest::mouseClick(form.Command2[1], Qt::LeftButton);
  QCOMPARE(ChannelCount, int16_t(7));
  Pick(form, 0, 1);  // Dimmer
  Pick(form, 1, 5);  // Pan
  Pick(form, 2, 6);  // Pan-fine
  Pick(form, 3, 7);  // Tilt
  Pick(form, 4, 9);  // Color-A
  form.Combo_type[4]->setCurrentIndex(1);
  Q_EMIT form.Combo_type[4]->activated(1);
  Type(form.Text1[4], u"10"_s);
  Pick(form, 5, 4);  // Shutter
  Type(form.Text1[5], u"200"_s);

  QTest::mouseClick(form.Check2[0], Qt::LeftButton);
  Type(form.Text3[0], u"6"_s);
  Type(form.Text4[0], u"200"_s);
  QTest::mouseClick(form.Check2[2], Qt::LeftButton);
  Type(form.Text3[2], u"9"_s);  // above the channel count: written as 7
  Type(form.Text4[2], u"16"_s);
}

bool TestCommands::ShowWash7(Form1& form) {
  form.Form_Load();
  form.show();
  EnterWash7(form);
  return !QTest::currentTestFailed();
}

void TestCommands::makeWritesTheGoldenLibraryFile() {
  Form1 form;
  if (!ShowWash7(form)) return;

  const QString path = dir_.filePath(u"Wash7.r20"_s);
  Answer(path);
  form.make->trigger();
  QVERIFY(messages_.isEmpty());
  QCOMPARE(requests_.size(), 1);
  QVERIFY(requests_[0].save);
  QCOMPARE(requests_[0].title, u"生成灯库文件"_s);
  QCOMPARE(requests_[0].filter, u"*.r20|*.r20"_s);
  QCOMPARE(requests_[0].fileName, u"Wash7"_s);
  QVERIFY(requests_[0].cancelError);
  COMPARE_BYTES(ReadAll(path), ReadAll(Golden(u"commands_wash7.r20"_s)));
  // Making the library file does not touch the record.
  QCOMPARE(FixtureRecord, FixtureDefinition{});

  // The button does the same; an existing file is replaced whole.
  QVERIFY(WriteAll(path, QByteArray(5000, 'x')));
  Answer(path);
  QTest::mouseClick(form.Command1, Qt::LeftButton);
  QCOMPARE(requests_.size(), 2);
  COMPARE_BYTES(ReadAll(path), ReadAll(Golden(u"commands_wash7.r20"_s)));
  QVERIFY(messages_.isEmpty());
}

void TestCommands::saveResetOpenSaveGivesIdenticalFiles() {
  Form1 form;
  if (!ShowWash7(form)) return;

  const QString first = dir_.filePath(u"first.set"_s);
  Answer(first);
  form.save->trigger();
  QVERIFY(messages_.isEmpty());
  QCOMPARE(requests_.last().title, u"保存配置文件"_s);
  QCOMPARE(requests_.last().filter, u"*.set|*.set"_s);
  QCOMPARE(requests_.last().fileName, u"Wash7"_s);
  QVERIFY(requests_.last().save);
  COMPARE_BYTES(ReadAll(first), ReadAll(Golden(u"commands_wash7.set"_s)));
  const EditorSnapshot entered = form.Snapshot();

  QTest::mouseClick(form.Command3, Qt::LeftButton);  // Reset
  QCOMPARE(form.Text2->text(), QString());
  QCOMPARE(ChannelCount, int16_t(0));

  Answer(first);
  form.open->trigger();
  QVERIFY(messages_.isEmpty());
  QCOMPARE(requests_.last().title, u"打开配置文件"_s);
  QCOMPARE(requests_.last().filter, u"*.set|*.set"_s);
  QCOMPARE(requests_.last().fileName, QString());
  QVERIFY(!requests_.last().save);
  QVERIFY(SameEditor(form.Snapshot(), AsReopened(entered)));
  QVERIFY(!SameEditor(form.Snapshot(), entered));
  QCOMPARE(form.Label2->text(), u" 7"_s);

  const QString second = dir_.filePath(u"second.set"_s);
  Answer(second);
  form.save->trigger();
  QVERIFY(messages_.isEmpty());
  COMPARE_BYTES(ReadAll(second), ReadAll(first));

  // The reopened definition makes the same library file.
  const QString library = dir_.filePath(u"again.r20"_s);
  Answer(library);
  form.make->trigger();
  COMPARE_BYTES(ReadAll(library), ReadAll(Golden(u"commands_wash7.r20"_s)));
}

void TestCommands::openThenSaveKeepsReservedBytesAndSpareSlots() {
  QByteArray bytes = ReadAll(Golden(u"commands_wash7.set"_s));
  QCOMPARE(bytes.size(), kRecordBytes);
  for (int k = 368; k < kRecordBytes; ++k) bytes[k] = char((k * 7 + 3) & 0xFF);  // Reserved
  Put16(bytes, 36 + 2 * 42, 17);   // Attribute slot 42
  Put16(bytes, 36 + 2 * 43, -5);   // Attribute slot 43
  Put16(bytes, 124 + 2 * 43, 9);   // ChannelType slot 43
  Put16(bytes, 212 + 2 * 42, -1);  // TypeEnabled slot 42
  bytes[300 + 43] = char(77);      // OnValue slot 43
  bytes[344 + 3] = char(3);        // MacroChannel slot 3
  bytes[350 + 5] = char(250);      // MacroValue slot 5
  Put16(bytes, 356 + 2 * 4, 2);    // MacroEnabled slot 4
  const QString source = dir_.filePath(u"spare.set"_s);
  QVERIFY(WriteAll(source, bytes));

  Form1 form;
  form.Form_Load();
  form.show();
  Answer(source);
  form.open->trigger();
  QVERIFY(messages_.isEmpty());
  QCOMPARE(form.Text2->text(), u"Wash7"_s);

  const QString saved = dir_.filePath(u"saved.set"_s);
  Answer(saved);
  form.save->trigger();
  QVERIFY(messages_.isEmpty());
  COMPARE_BYTES(ReadAll(saved), bytes);

  // Reset clears what the editor shows and nothing else.
  QTest::mouseClick(form.Command3, Qt::LeftButton);
  Answer(saved);
  form.save->trigger();
  const QByteArray cleared = ReadAll(saved);
  QCOMPARE(cleared.mid(368), bytes.mid(368));
  QCOMPARE(cleared.mid(36 + 2 * 42, 4), bytes.mid(36 + 2 * 42, 4));
  QCOMPARE(cleared.mid(344 + 3, 3), bytes.mid(344 + 3, 3));
  QCOMPARE(cleared.mid(0, 30), QByteArray(30, ' '));
}

void TestCommands::saveAfterResetWritesTheClearedRecord() {
  Form1 form;
  form.Form_Load();
  form.show();
  QTest::mouseClick(form.Command3, Qt::LeftButton);
  const QString path = dir_.filePath(u"User.set"_s);
  Answer(path);
  form.save->trigger();
  QCOMPARE(requests_.last().fileName, u"User"_s);
  QByteArray expected(30, ' ');
  expected += QByteArray::fromHex("0000ffff");
  expected += QByteArray(2324, '\0');
  COMPARE_BYTES(ReadAll(path), expected);
}

void TestCommands::proposedFileName_data() {
  QTest::addColumn<QString>("nameBox");
  QTest::addColumn<QString>("proposed");
  QTest::newRow("empty name box proposes User") << QString() << u"User"_s;
  QTest::newRow("a short name as it is") << u"AB"_s << u"AB"_s;
  QTest::newRow("a long name loaded from a file is cut to eight")
      << u"ABCDEFGHIJ"_s << u"ABCDEFGH"_s;
  QTest::newRow("spaces only are not trimmed") << u"   "_s << u"   "_s;
}

void TestCommands::proposedFileName() {
  QFETCH(QString, nameBox);
  QFETCH(QString, proposed);
  Form1 form;
  form.Form_Load();
  form.Text2->setText(nameBox);
  form.make->trigger();  // cancelled
  form.save->trigger();  // cancelled
  QCOMPARE(requests_.size(), 2);
  QCOMPARE(requests_[0].fileName, proposed);
  QCOMPARE(requests_[1].fileName, proposed);
  QVERIFY(messages_.isEmpty());
}

void TestCommands::makeAndSaveFailures_data() {
  QTest::addColumn<bool>("save");
  QTest::addColumn<QString>("answer");  // "cancel", or a path; "@" stands for the folder
  QTest::addColumn<QString>("message");
  for (const bool save : {false, true}) {
    const char* command = save ? "save: " : "make: ";
    auto row = [&](const char* name) {
      return &QTest::newRow(qPrintable(QString::fromLatin1(command) + QString::fromLatin1(name)));
    };
    *row("cancel ends silently") << save << u"cancel"_s << QString();
    *row("an empty name ends silently") << save << QString() << QString();
    *row("a folder as the path") << save << u"@"_s << CannotSaveMessage();
    *row("a missing folder") << save << u"@/missing/x.out"_s << CannotSaveMessage();
    *row("a device that is full") << save << u"/dev/full"_s << CannotSaveMessage();
  }
}

void TestCommands::makeAndSaveFailures() {
  QFETCH(bool, save);
  QFETCH(QString, answer);
  QFETCH(QString, message);
  Form1 form;
  if (!ShowWash7(form)) return;

  const QString existing = dir_.filePath(u"Wash7.keep"_s);
  QVERIFY(WriteAll(existing, "earlier content"));
  if (answer == u"cancel"_s)
    Answer(std::nullopt);
  else
    Answer(QString(answer).replace(u"@"_s, dir_.path()));
  const int16_t fileNumber = form.FileNumber;
  (save ? form.save : form.make)->trigger();

  if (message.isEmpty())
    QVERIFY(messages_.isEmpty());
  else
    QCOMPARE(messages_, QStringList{message});
  QCOMPARE(FixtureRecord, FixtureDefinition{});
  // Nothing created or changed.
  QCOMPARE(QDir(dir_.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
           QStringList{u"Wash7.keep"_s});
  QCOMPARE(ReadAll(existing), QByteArray("earlier content"));
  QCOMPARE(form.FileNumber != fileNumber, !message.isEmpty());

  // The window goes on working: the same command now succeeds.
  messages_.clear();
  const QString good = dir_.filePath(save ? u"good.set"_s : u"good.r20"_s);
  Answer(good);
  (save ? form.save : form.make)->trigger();
  QVERIFY(messages_.isEmpty());
  COMPARE_BYTES(ReadAll(good),
                ReadAll(Golden(save ? u"commands_wash7.set"_s : u"commands_wash7.r20"_s)));
}

void TestCommands::fieldErrorsChangeNoFileAndNoRecord_data() {
  QTest::addColumn<bool>("save");
  QTest::addColumn<QString>("fault");
  QTest::addColumn<QString>("message");
  const QString onValue = u"通道 06 的 ON 值 \"300\" 超出 0~255 范围\r\n请修改后再试"_s;
  const QString macroValue = u"宏 M1 的值 \"256\" 超出 0~255 范围\r\n请修改后再试"_s;
  QTest::newRow("make: ON value 300") << false << u"on"_s << onValue;
  QTest::newRow("save: ON value 300") << true << u"on"_s << onValue;
  QTest::newRow("make: macro value 256") << false << u"macro"_s << macroValue;
  QTest::newRow("save: macro value 256") << true << u"macro"_s << macroValue;
  QTest::newRow("make: attribute typed that is no entry")
      << false << u"attribute"_s << u"通道 02 未选择属性\r\n请修改后再试"_s;
}

void TestCommands::fieldErrorsChangeNoFileAndNoRecord() {
  QFETCH(bool, save);
  QFETCH(QString, fault);
  QFETCH(QString, message);
  Form1 form;
  if (!ShowWash7(form)) return;

  // A record from an earlier open, which a failed save must leave as it was.
  FixtureRecord.Reserved.fill(0x5A);
  FixtureRecord.Name.fill('Q');
  const FixtureDefinition before = FixtureRecord;

  if (fault == u"on"_s) Type(form.Text1[5], u"300"_s);
  if (fault == u"macro"_s) Type(form.Text4[0], u"256"_s);
  if (fault == u"attribute"_s) form.Combo_att[1]->setEditText(u"Spin"_s);

  const QString path = dir_.filePath(save ? u"Wash7.set"_s : u"Wash7.r20"_s);
  QVERIFY(WriteAll(path, "earlier content"));
  Answer(path);
  (save ? form.save : form.make)->trigger();
  QCOMPARE(messages_, QStringList{message});
  QCOMPARE(ReadAll(path), QByteArray("earlier content"));
  QCOMPARE(FixtureRecord, before);
  QCOMPARE(QDir(dir_.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size(), 1);

  // Corrected, the command goes through.
  messages_.clear();
  if (fault == u"on"_s) Type(form.Text1[5], u"200"_s);
  if (fault == u"macro"_s) Type(form.Text4[0], u"200"_s);
  if (fault == u"attribute"_s) Pick(form, 1, 5);
  Answer(path);
  (save ? form.save : form.make)->trigger();
  QVERIFY(messages_.isEmpty());
  if (!save) COMPARE_BYTES(ReadAll(path), ReadAll(Golden(u"commands_wash7.r20"_s)));
}

void TestCommands::openFailures_data() {
  QTest::addColumn<QString>("answer");      // "cancel", "@" stands for the folder
  QTest::addColumn<QByteArray>("content");  // written to the answer first when not empty
  QTest::addColumn<QString>("message");
  QByteArray badAttribute = ReadAll(QFINDTESTDATA("../data/commands_wash7.set"));
  Put16(badAttribute, 36 + 2 * 6, 45);  // channel 07
  QByteArray badMacro = ReadAll(QFINDTESTDATA("../data/commands_wash7.set"));
  Put16(badMacro, 356 + 2 * 1, 3);  // M2
  QTest::newRow("cancel ends silently") << u"cancel"_s << QByteArray() << QString();
  QTest::newRow("an empty name ends silently") << QString() << QByteArray() << QString();
  QTest::newRow("a missing file is not created")
      << u"@/none.set"_s << QByteArray() << CannotOpenMessage();
  QTest::newRow("a folder") << u"@"_s << QByteArray() << CannotOpenMessage();
  QTest::newRow("a short file") << u"@/short.set"_s << QByteArray(100, '\1') << CannotOpenMessage();
  QTest::newRow("an attribute the editor cannot show")
      << u"@/bad.set"_s << badAttribute << u"无法打开文件\r\n通道 07 的属性值 45 无效"_s;
  QTest::newRow("a macro switch value the editor cannot show")
      << u"@/bad.set"_s << badMacro << u"无法打开文件\r\n宏 M2 的开关值 3 无效"_s;
}

void TestCommands::openFailures() {
  QFETCH(QString, answer);
  QFETCH(QByteArray, content);
  QFETCH(QString, message);
  Form1 form;
  if (!ShowWash7(form)) return;
  FixtureRecord.Reserved.fill(0x11);
  const FixtureDefinition before = FixtureRecord;
  const EditorSnapshot shown = form.Snapshot();

  const QString path = QString(answer).replace(u"@"_s, dir_.path());
  if (!content.isEmpty()) QVERIFY(WriteAll(path, content));
  const QStringList filesBefore = QDir(dir_.path()).entryList(QDir::NoDotAndDotDot | QDir::Files);
  if (answer == u"cancel"_s)
    Answer(std::nullopt);
  else
    Answer(path);
  form.open->trigger();

  if (message.isEmpty())
    QVERIFY(messages_.isEmpty());
  else
    QCOMPARE(messages_, QStringList{message});
  QCOMPARE(FixtureRecord, before);
  QVERIFY(SameEditor(form.Snapshot(), shown));
  QCOMPARE(QDir(dir_.path()).entryList(QDir::NoDotAndDotDot | QDir::Files), filesBefore);
  if (!content.isEmpty()) QCOMPARE(ReadAll(path), content);

  // The window goes on working: a good file opens.
  messages_.clear();
  QTest::mouseClick(form.Command3, Qt::LeftButton);
  Answer(Golden(u"commands_wash7.set"_s));
  form.open->trigger();
  QVERIFY(messages_.isEmpty());
  QVERIFY(SameEditor(form.Snapshot(), AsReopened(shown)));
}

void TestCommands::fileNumberIsFreshForEachOpenedFile() {
  Form1 form;
  form.Form_Load();
  const int16_t start = form.FileNumber;
  Answer(dir_.filePath(u"a.r20"_s));
  form.make->trigger();
  QCOMPARE(form.FileNumber, int16_t(start + 1));
  Answer(dir_.filePath(u"a.set"_s));
  form.save->trigger();
  QCOMPARE(form.FileNumber, int16_t(start + 2));
  Answer(dir_.filePath(u"a.set"_s));
  form.open->trigger();
  QCOMPARE(form.FileNumber, int16_t(start + 3));
  form.open->trigger();  // cancelled: no file opened
  QCOMPARE(form.FileNumber, int16_t(start + 3));
  QVERIFY(messages_.isEmpty());
}

void TestCommands::homePageAndLogo() {
  QList<QUrl> opened;
  SetUrlOpener([&](const QUrl& url) { opened.append(url); });
  Form1 form;
  form.Form_Load();
  form.show();
  QVERIFY(QTest::qWaitForWindowExposed(&form));
  form.gszy->trigger();
  QCOMPARE(opened, QList<QUrl>{HomePageUrl()});
  QTest::mouseClick(form.Image1, Qt::LeftButton, {}, QPoint(40, 40));
  QCOMPARE(opened, (QList<QUrl>{HomePageUrl(), HomePageIndexUrl()}));
  QVERIFY(HomePageIndexUrl().toString().endsWith(u"/gb/index.htm"_s));
  // Other buttons are no click; the editor is unchanged either way.
  QTest::mouseClick(form.Image1, Qt::RightButton, {}, QPoint(40, 40));
  QCOMPARE(opened.size(), 2);
}

void TestCommands::logoCursor() {
  Form1 form;
  form.Form_Load();
  form.show();
  QLabel* logo = form.Image1;
  QVERIFY(!logo->testAttribute(Qt::WA_SetCursor));
  auto send = [&](QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons held) {
    QMouseEvent event(type, QPointF(20, 20), logo->mapToGlobal(QPointF(20, 20)), button, held,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(logo, &event);
  };
  auto handShown = [&] {
    return logo->testAttribute(Qt::WA_SetCursor) &&
           logo->cursor().shape() == Qt::PointingHandCursor;
  };

  send(QEvent::MouseMove, Qt::NoButton, Qt::NoButton);
  QVERIFY(handShown());
  send(QEvent::MouseMove, Qt::NoButton, Qt::LeftButton);  // dragging: the usual cursor
  QVERIFY(!handShown());
  send(QEvent::MouseMove, Qt::NoButton, Qt::NoButton);  // back with the next plain move
  QVERIFY(handShown());
  send(QEvent::MouseMove, Qt::NoButton, Qt::RightButton);
  QVERIFY(!handShown());
  send(QEvent::MouseButtonPress, Qt::RightButton, Qt::RightButton);
  QVERIFY(!handShown());
  send(QEvent::MouseButtonRelease, Qt::RightButton, Qt::NoButton);
  send(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton);
  QVERIFY(handShown());
}

ChildResult TestCommands::CommandInChild(Form1& form, bool save, const QString& path,
                                         const ChildOptions& options) {
  return RunInChild(options, [&] {
    Answer(path);
    (save ? form.save : form.make)->trigger();
    if (messages_.isEmpty()) return 1;
    return messages_ == QStringList{CannotSaveMessage()} ? 0 : 2;
  });
}

namespace {

struct FileFacts {
  uid_t owner = 0;
  gid_t group = 0;
  mode_t mode = 0;
  nlink_t links = 0;
  bool operator==(const FileFacts&) const = default;
};

FileFacts Facts(const QString& path) {
  struct stat info {};
  if (::stat(QFile::encodeName(path).constData(), &info) != 0) return {};
  return FileFacts{info.st_uid, info.st_gid, info.st_mode & 07777, info.st_nlink};
}

bool SetOwner(const QString& path, uid_t owner, gid_t group, mode_t mode) {
  const QByteArray name = QFile::encodeName(path);
  return ::chown(name.constData(), owner, group) == 0 && ::chmod(name.constData(), mode) == 0;
}

// An existing file different from what either command writes.
QByteArray OldContent(bool save) {
  QByteArray bytes =
      ReadAll(QFINDTESTDATA(save ? "../data/commands_wash7.set" : "../data/commands_wash7.r20"));
  bytes[3] = 'X';
  return save ? bytes + QByteArray(5000, '\x7f') : bytes + "old tail\r\n";
}

// What the Wash7 fixture's Save or Make leaves over old: Save replaces the record and keeps
// the rest of the file; Make replaces the whole file.
QByteArray NewContent(bool save, const QByteArray& old) {
  return save ? ReadAll(QFINDTESTDATA("../data/commands_wash7.set")) + old.mid(2358)
              : ReadAll(QFINDTESTDATA("../data/commands_wash7.r20"));
}

}  // namespace

void TestCommands::writeFailsUnderFileSizeLimit_data() {
  QTest::addColumn<bool>("save");
  QTest::addColumn<qint64>("limit");
  for (const bool save : {true, false}) {
    const QByteArray command = save ? "save: " : "make: ";
    QTest::newRow(command + "no byte may be written") << save << qint64(0);
    QTest::newRow(command + "limit of 1000 bytes, far below 16 KiB") << save << qint64(1000);
    QTest::newRow(command + "one byte short of the new content")
        << save << qint64(save ? 2358 + 5000 - 1 : 4186 - 1);
  }
  QTest::newRow("save: limit inside the kept tail") << true << qint64(4000);
}

void TestCommands::writeFailsUnderFileSizeLimit() {
  QFETCH(bool, save);
  QFETCH(qint64, limit);
  Form1 form;
  if (!ShowWash7(form)) return;

  const QString path = dir_.filePath(save ? u"Wash7.set"_s : u"Wash7.r20"_s);
  const QByteArray old = OldContent(save);
  QVERIFY(WriteAll(path, old));
  ChildOptions options;
  options.fileSizeLimit = uint64_t(limit);
  const ChildResult child = CommandInChild(form, save, path, options);
  QVERIFY2(child.exited, qPrintable(child.Describe()));
  QCOMPARE(child.exitCode, 0);  // the save message, and the child still running
  COMPARE_BYTES(ReadAll(path), old);
  QCOMPARE(Entries(dir_.path()), QStringList{QFileInfo(path).fileName()});
}

void TestCommands::writeFailsOnFullTmpfs_data() {
  QTest::addColumn<bool>("save");
  QTest::newRow("save over a definition file") << true;
  QTest::newRow("make over a library file") << false;
}

void TestCommands::writeFailsOnFullTmpfs() {
  QFETCH(bool, save);
  const QString mountPoint = dir_.filePath(u"small"_s);
  QVERIFY(QDir().mkpath(mountPoint));
  TmpfsMount tmpfs(mountPoint, 64 * 1024);
  if (!tmpfs.Mounted()) QSKIP(qPrintable(tmpfs.Reason()));

  Form1 form;
  if (!ShowWash7(form)) return;
  const QString path = QDir(mountPoint).filePath(save ? u"Wash7.set"_s : u"Wash7.r20"_s);
  const QByteArray old = OldContent(save);
  QVERIFY(WriteAll(path, old));
  QVERIFY(FillFileSystem(mountPoint) > 0);

  Answer(path);
  (save ? form.save : form.make)->trigger();
  QCOMPARE(messages_, QStringList{CannotSaveMessage()});
  QCOMPARE(details_, QStringList{u"write: "_s + QString::fromLocal8Bit(strerror(ENOSPC))});
  COMPARE_BYTES(ReadAll(path), old);
  QCOMPARE(Entries(mountPoint), (QStringList{u"filler"_s, QFileInfo(path).fileName()}));

  // Space again: the same command goes through.
  messages_.clear();
  QVERIFY(QFile::remove(QDir(mountPoint).filePath(u"filler"_s)));
  Answer(path);
  (save ? form.save : form.make)->trigger();
  QVERIFY(messages_.isEmpty());
  COMPARE_BYTES(ReadAll(path), NewContent(save, old));
}

void TestCommands::crashMidWriteLeavesNoCopy_data() {
  QTest::addColumn<bool>("save");
  QTest::addColumn<bool>("exists");
  QTest::newRow("save over an existing file") << true << true;
  QTest::newRow("save as a new file") << true << false;
  QTest::newRow("make over an existing file") << false << true;
  QTest::newRow("make as a new file") << false << false;
}

// The child dies (SIGXFSZ) in the middle of the write: the target is whole or absent
// and no copy stays behind under another name.
void TestCommands::crashMidWriteLeavesNoCopy() {
  QFETCH(bool, save);
  QFETCH(bool, exists);
  Form1 form;
  if (!ShowWash7(form)) return;
  const QString path = dir_.filePath(save ? u"Wash7.set"_s : u"Wash7.r20"_s);
  const QByteArray old = OldContent(save);
  if (exists) QVERIFY(WriteAll(path, old));
  ChildOptions options;
  options.fileSizeLimit = 1000;
  options.dieAtFileSizeLimit = true;
  const ChildResult child = CommandInChild(form, save, path, options);
  QVERIFY2(!child.exited && !child.timedOut && child.failure.isEmpty(),
           qPrintable(child.Describe()));
  if (exists) {
    COMPARE_BYTES(ReadAll(path), old);
    QCOMPARE(Entries(dir_.path()), QStringList{QFileInfo(path).fileName()});
  } else {
    QCOMPARE(Entries(dir_.path()), QStringList{});
  }
}

void TestCommands::otherUserKeepsOwnerAndMode_data() {
  QTest::addColumn<bool>("save");
  QTest::addColumn<int>("folderMode");
  QTest::addColumn<int>("fileMode");
  for (const bool save : {true, false}) {
    const QByteArray command = save ? "save: " : "make: ";
    QTest::newRow(command + "group-shared file in a group folder") << save << 02775 << 0660;
    QTest::newRow(command + "writable file in a read-only folder") << save << 0755 << 0666;
    QTest::newRow(command + "writable file in a sticky folder") << save << 01777 << 0666;
  }
}

// The file belongs to root and the group nogroup; nobody, a member of the group or of
// the world, saves over it.
void TestCommands::otherUserKeepsOwnerAndMode() {
  QFETCH(bool, save);
  QFETCH(int, folderMode);
  QFETCH(int, fileMode);
  if (!RunningAsRoot()) QSKIP("a file of another owner can only be set up as root");
  Form1 form;
  if (!ShowWash7(form)) return;

  QTemporaryDir outer;  // reachable for nobody, unlike dir_
  QVERIFY(::chmod(QFile::encodeName(outer.path()).constData(), 0755) == 0);
  const QString folder = outer.filePath(u"shared"_s);
  QVERIFY(QDir().mkdir(folder));
  const QString path = QDir(folder).filePath(save ? u"Wash7.set"_s : u"Wash7.r20"_s);
  const QByteArray old = OldContent(save);
  QVERIFY(WriteAll(path, old));
  QVERIFY(SetOwner(path, 0, NogroupGid(), mode_t(fileMode)));
  QVERIFY(SetOwner(folder, 0, NogroupGid(), mode_t(folderMode)));
  const FileFacts before = Facts(path);

  ChildOptions options;
  options.asNobody = true;
  options.timeoutMs = 10000;
  const ChildResult child = CommandInChild(form, save, path, options);
  QVERIFY2(child.exited, qPrintable(child.Describe()));
  QCOMPARE(child.exitCode, 1);  // no message
  QCOMPARE(Facts(path), before);
  COMPARE_BYTES(ReadAll(path), NewContent(save, old));
  QCOMPARE(Entries(folder), QStringList{QFileInfo(path).fileName()});
}

// A read-only file: root may replace it and it stays read-only; its owner may not, and
// gets the message.
void TestCommands::readOnlyModeKept() {
  Form1 form;
  if (!ShowWash7(form)) return;
  QTemporaryDir outer;
  QVERIFY(::chmod(QFile::encodeName(outer.path()).constData(), 0777) == 0);
  const QString path = outer.filePath(u"Wash7.set"_s);
  const QByteArray old = OldContent(true);
  QVERIFY(WriteAll(path, old));
  QVERIFY(::chmod(QFile::encodeName(path).constData(), 0444) == 0);

  if (RunningAsRoot()) {
    const FileFacts before = Facts(path);
    Answer(path);
    form.save->trigger();
    QVERIFY(messages_.isEmpty());
    QCOMPARE(Facts(path), before);
    COMPARE_BYTES(ReadAll(path), NewContent(true, old));
    QVERIFY(WriteAll(path, old));
    QVERIFY(SetOwner(path, NobodyUid(), NogroupGid(), 0444));
  }
  // The file was just rewritten here, after the Save: replacing it is what is tested.
  SetChangedFileHook([](QWidget*, const QString&) { return ChangedFileChoice::Replace; });
  ChildOptions options;
  options.asNobody = RunningAsRoot();
  const ChildResult child = CommandInChild(form, true, path, options);
  QVERIFY2(child.exited, qPrintable(child.Describe()));
  QCOMPARE(child.exitCode, 0);  // the save message
  COMPARE_BYTES(ReadAll(path), old);
  QCOMPARE(Facts(path).mode, mode_t(0444));
  QCOMPARE(Entries(outer.path()), QStringList{u"Wash7.set"_s});
}

void TestCommands::longestFileNameIsSaved_data() {
  QTest::addColumn<bool>("save");
  QTest::newRow("save over a file with a 255-byte name") << true;
  QTest::newRow("make over a file with a 255-byte name") << false;
}

void TestCommands::longestFileNameIsSaved() {
  QFETCH(bool, save);
  Form1 form;
  if (!ShowWash7(form)) return;
  const QString name = QString(251, u'n') + (save ? u".set"_s : u".r20"_s);
  QCOMPARE(QFile::encodeName(name).size(), 255);
  const QString path = dir_.filePath(name);
  const QByteArray old = OldContent(save);
  QVERIFY(WriteAll(path, old));
  QVERIFY(::chmod(QFile::encodeName(path).constData(), 0640) == 0);
  Answer(path);
  (save ? form.save : form.make)->trigger();
  QVERIFY(messages_.isEmpty());
  COMPARE_BYTES(ReadAll(path), NewContent(save, old));
  QCOMPARE(Facts(path).mode, mode_t(0640));
  QCOMPARE(Entries(dir_.path()), QStringList{name});
}

void TestCommands::hardLinksStayLinked_data() {
  QTest::addColumn<bool>("save");
  QTest::newRow("save over a file with a second name") << true;
  QTest::newRow("make over a file with a second name") << false;
}

void TestCommands::hardLinksStayLinked() {
  QFETCH(bool, save);
  Form1 form;
  if (!ShowWash7(form)) return;
  const QString path = dir_.filePath(save ? u"Wash7.set"_s : u"Wash7.r20"_s);
  const QString other = dir_.filePath(u"other name"_s);
  const QByteArray old = OldContent(save);
  QVERIFY(WriteAll(path, old));
  QVERIFY(::link(QFile::encodeName(path).constData(), QFile::encodeName(other).constData()) == 0);
  Answer(path);
  (save ? form.save : form.make)->trigger();
  QVERIFY(messages_.isEmpty());
  const QByteArray expected = NewContent(save, old);
  COMPARE_BYTES(ReadAll(path), expected);
  COMPARE_BYTES(ReadAll(other), expected);  // one file under two names still
  QCOMPARE(Facts(path).links, nlink_t(2));
}

void TestCommands::namedPipeIsRefusedAtOnce_data() {
  QTest::addColumn<bool>("save");
  QTest::newRow("save to a named pipe") << true;
  QTest::newRow("make to a named pipe") << false;
}

// Opening a pipe for writing would wait for a reader for ever; a watchdog kills a child
// that hangs, so the test fails instead.
void TestCommands::namedPipeIsRefusedAtOnce() {
  QFETCH(bool, save);
  Form1 form;
  if (!ShowWash7(form)) return;
  const QString path = dir_.filePath(u"pipe"_s);
  QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0666) == 0);
  ChildOptions options;
  options.timeoutMs = 5000;
  const ChildResult child = CommandInChild(form, save, path, options);
  QVERIFY2(child.exited, qPrintable(child.Describe()));
  QCOMPARE(child.exitCode, 0);
  struct stat info {};
  QVERIFY(::stat(QFile::encodeName(path).constData(), &info) == 0 && S_ISFIFO(info.st_mode));
  QCOMPARE(Entries(dir_.path()), QStringList{u"pipe"_s});
}

// Saving over a 1 GiB file (sparse: it takes no disk) with far less memory than that:
// the save completes and the tail is kept.
void TestCommands::saveOverHugeFileWithLittleMemory() {
#if defined(__SANITIZE_ADDRESS__)
  QSKIP("AddressSanitizer reserves more address space than the limit allows");
#else
  Form1 form;
  if (!ShowWash7(form)) return;
  const QString path = dir_.filePath(u"huge.set"_s);
  constexpr qint64 kHuge = qint64(1) << 30;
  {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QVERIFY(file.write(OldContent(true)));
    QVERIFY(file.resize(kHuge - 4));
    QVERIFY(file.seek(kHuge - 4));
    QVERIFY(file.write("end!") == 4);
  }
  ChildOptions options;
  options.addressSpaceLimit = AddressSpaceInUse() + (256u << 20);
  options.timeoutMs = 60000;
  const ChildResult child = CommandInChild(form, true, path, options);
  QVERIFY2(child.exited, qPrintable(child.Describe()));
  QCOMPARE(child.exitCode, 1);  // saved, no message
  QFile file(path);
  QVERIFY(file.open(QIODevice::ReadOnly));
  QCOMPARE(file.size(), kHuge);
  COMPARE_BYTES(file.read(2358), ReadAll(Golden(u"commands_wash7.set"_s)));
  COMPARE_BYTES(file.read(5000), QByteArray(5000, '\x7f'));
  QVERIFY(file.seek(kHuge - 4));
  QCOMPARE(file.read(4), QByteArray("end!"));
#endif
}

void TestCommands::openThenSaveKeepsNameBytes_data() {
  QTest::addColumn<QByteArray>("name");  // the 30 bytes of the name field
  QTest::addColumn<QString>("shown");    // the name box after Open; null: not checked
  const QByteArray pad = QByteArray(30, ' ');
  auto field = [&](const QByteArray& bytes) { return (bytes + pad).left(30); };
  QTest::newRow("GBK name from a legacy system")
      << field(QByteArray::fromHex("c6d5cda8b5c6")) << u"普通灯"_s;
  QTest::newRow("GBK name with ASCII around it")
      << field("LED " + QByteArray::fromHex("b5c6") + " 2") << u"LED 灯 2"_s;
  QTest::newRow("0xFF bytes") << field(QByteArray::fromHex("ff41ff")) << QString();
  QTest::newRow("NUL padding") << ("Wash7" + QByteArray(25, '\0')) << u"Wash7"_s;
  QTest::newRow("double-byte character cut at byte 30")
      << (QByteArray(29, 'A') + QByteArray::fromHex("c6")) << QString();
  QTest::newRow("UTF-8 name") << field(QByteArray::fromHex("e781af") + " 7") << u"灯 7"_s;
}

// Open, then Save through the window without touching the name: the name's bytes are
// written back exactly as they were read.
void TestCommands::openThenSaveKeepsNameBytes() {
  QFETCH(QByteArray, name);
  QFETCH(QString, shown);
  QByteArray bytes = ReadAll(Golden(u"commands_wash7.set"_s));
  bytes.replace(0, 30, name);
  const QString source = dir_.filePath(u"legacy.set"_s);
  QVERIFY(WriteAll(source, bytes));

  Form1 form;
  form.Form_Load();
  form.show();
  Answer(source);
  form.open->trigger();
  QVERIFY(messages_.isEmpty());
  if (!shown.isNull()) QCOMPARE(form.Text2->text(), shown);
  const QString saved = dir_.filePath(u"saved.set"_s);
  Answer(saved);
  form.save->trigger();
  QVERIFY(messages_.isEmpty());
  COMPARE_BYTES(ReadAll(saved), bytes);
  // Saved over the file it came from, too.
  Answer(source);
  form.save->trigger();
  COMPARE_BYTES(ReadAll(source), bytes);
}

void TestCommands::saveAndMakeOnFatAndExfat_data() {
  QTest::addColumn<bool>("exfat");
  QTest::addColumn<bool>("save");
  QTest::addColumn<bool>("exists");
  for (const bool exfat : {false, true}) {
    for (const bool save : {true, false}) {
      for (const bool exists : {false, true}) {
        const QString name = (exfat ? u"exFAT: "_s : u"FAT: "_s) + (save ? u"Save"_s : u"Make"_s) +
                             (exists ? u" over an existing file"_s : u" as a new file"_s);
        QTest::newRow(qPrintable(name)) << exfat << save << exists;
      }
    }
  }
}

// A stick as technicians carry it: a FAT or exFAT image through FUSE.
void TestCommands::saveAndMakeOnFatAndExfat() {
  QFETCH(bool, exfat);
  QFETCH(bool, save);
  QFETCH(bool, exists);
  const QString stick = dir_.filePath(u"stick"_s);
  QVERIFY(QDir().mkpath(stick));
  FuseImageMount mount(stick, exfat ? FuseImageMount::Kind::Exfat : FuseImageMount::Kind::Fat);
  if (!mount.Mounted()) QSKIP(qPrintable(mount.Reason()));
  Form1 form;
  if (!ShowWash7(form)) return;
  const QString path = QDir(stick).filePath(save ? u"Wash7.set"_s : u"Wash7.r20"_s);
  const QByteArray old = OldContent(save);
  if (exists) QVERIFY(WriteAll(path, old));
  Answer(path);
  (save ? form.save : form.make)->trigger();
  QVERIFY2(messages_.isEmpty(), qPrintable(details_.join(u'\n')));
  COMPARE_BYTES(ReadAll(path),
                exists ? NewContent(save, old)
                       : ReadAll(Golden(save ? u"commands_wash7.set"_s : u"commands_wash7.r20"_s)));
  QCOMPARE(Entries(stick), QStringList{QFileInfo(path).fileName()});
}

void TestCommands::injectedFailureInPlaceKeepsOldFile_data() {
  QTest::addColumn<bool>("save");
  QTest::addColumn<int>("oldSize");      // of the hard-linked file; -1: OldContent
  QTest::addColumn<QString>("inject");   // strace's -e inject=...
  QTest::addColumn<QString>("details");  // the detailed text; its start for "damaged"
  QTest::addColumn<bool>("damaged");
  const QString noSpace = QString::fromLocal8Bit(strerror(ENOSPC));
  const QString io = QString::fromLocal8Bit(strerror(EIO));
  // The first write and the first two syncs are the journal's (its file, its folder).
  QTest::newRow("make over a shorter file: no room past its end")
      << false << 2000 << u"fallocate:error=ENOSPC:when=1"_s << u"write: "_s + noSpace << false;
  QTest::newRow("make over a shorter file: the write fails")
      << false << 2000 << u"pwrite64:error=ENOSPC:when=2"_s << u"write: "_s + noSpace << false;
  QTest::newRow("make over a longer file: the write fails")
      << false << 5400 << u"pwrite64:error=ENOSPC:when=2"_s << u"write: "_s + noSpace << false;
  QTest::newRow("make over a longer file: cutting it fails")
      << false << 5400 << u"ftruncate:error=EIO:when=1"_s << u"write: "_s + io << false;
  QTest::newRow("make over a longer file: the sync fails")
      << false << 5400 << u"fsync:error=EIO:when=3"_s << u"sync: "_s + io << false;
  QTest::newRow("save: the write fails")
      << true << -1 << u"pwrite64:error=ENOSPC:when=2"_s << u"write: "_s + noSpace << false;
  QTest::newRow("save: the sync fails")
      << true << -1 << u"fsync:error=EIO:when=3"_s << u"sync: "_s + io << false;
  QTest::newRow("make over a shorter file: every write after the journal's fails")
      << false << 2000 << u"pwrite64:error=EIO:when=2+"_s << u"write: "_s + io << true;
}

// A file with a second name is written in place. strace, attached to a child that runs
// the command, makes one system call fail: the old bytes and length are put back and
// the usual message appears; only when putting them back fails too does the message say
// the file may be damaged. The child is still running afterwards (it exits normally).
void TestCommands::injectedFailureInPlaceKeepsOldFile() {
  QFETCH(bool, save);
  QFETCH(int, oldSize);
  QFETCH(QString, inject);
  QFETCH(QString, details);
  QFETCH(bool, damaged);
  if (!RunningAsRoot()) QSKIP("attaching strace needs root here");
  if (RunProgram(u"strace"_s, {u"-V"_s}) != 0) QSKIP("strace is not installed");
  Form1 form;
  if (!ShowWash7(form)) return;
  const QString path = dir_.filePath(save ? u"Wash7.set"_s : u"Wash7.r20"_s);
  QByteArray old = OldContent(save);
  if (oldSize >= 0) {
    old = old.left(oldSize);
    while (old.size() < oldSize) old += "old line\r\n";
    old.truncate(oldSize);
  }
  QVERIFY(WriteAll(path, old));
  QVERIFY(::link(QFile::encodeName(path).constData(),
                 QFile::encodeName(dir_.filePath(u"second name"_s)).constData()) == 0);
  const QString report = dir_.filePath(u"report"_s);
  ChildOptions options;
  options.straceFilters = {u"inject="_s + inject};
  const ChildResult child = RunInChild(options, [&] {
    Answer(path);
    (save ? form.save : form.make)->trigger();
    WriteAll(report, (messages_.join(u'|') + u'\x1f' + details_.join(u'|')).toUtf8());
    return 0;
  });
  QVERIFY2(child.exited && child.failure.isEmpty(), qPrintable(child.Describe()));
  const QStringList shown = QString::fromUtf8(ReadAll(report)).split(u'\x1f');
  qInfo().noquote() << QTest::currentDataTag() << "| old" << old.size() << "bytes, now"
                    << ReadAll(path).size() << "| child exit" << child.exitCode << "|"
                    << QString(shown.value(0)).replace(u"\r\n"_s, u" / "_s) << "|"
                    << shown.value(1);
  QCOMPARE(shown.size(), 2);
  QCOMPARE(shown[0], damaged ? MayBeDamagedMessage() : CannotSaveMessage());
  if (damaged) {
    QVERIFY2(shown[1].startsWith(details) && shown[1].contains(u"may be damaged"_s),
             qPrintable(shown[1]));
  } else {
    QCOMPARE(shown[1], details);
    COMPARE_BYTES(ReadAll(path), old);  // bytes and length
  }
  QVERIFY(QFile::remove(report));
  QCOMPARE(Entries(dir_.path()), (QStringList{u"second name"_s, QFileInfo(path).fileName()}));
}

void TestCommands::changedByAnotherProgramAsksFirst_data() {
  QTest::addColumn<QString>("change");  // what the other program does after our Open
  QTest::addColumn<QString>("answer");  // "replace", "other", "cancel"; "-": not asked
  QTest::newRow("nobody changed it: saved without a question") << u"none"_s << u"-"_s;
  QTest::newRow("rewritten in place, replaced") << u"rewrite"_s << u"replace"_s;
  QTest::newRow("rewritten in place, cancelled") << u"rewrite"_s << u"cancel"_s;
  QTest::newRow("replaced by another file, saved under another name") << u"replace"_s << u"other"_s;
  QTest::newRow("removed: saved without a question") << u"remove"_s << u"-"_s;
}

// Another program (or a second VarekLib) changes the definition file after our Open: Save
// says so before replacing it and offers to replace it or to choose another name.
void TestCommands::changedByAnotherProgramAsksFirst() {
  QFETCH(QString, change);
  QFETCH(QString, answer);
  const QString path = dir_.filePath(u"Wash7.set"_s);
  const QByteArray record = ReadAll(Golden(u"commands_wash7.set"_s));
  QVERIFY(WriteAll(path, record));
  Form1 form;
  form.Form_Load();
  form.show();
  Answer(path);
  form.open->trigger();
  QCOMPARE(messages_, QStringList());
  QCOMPARE(form.DefinitionFile(), path);
  QTest::keyClicks(form.Text2, u"X"_s);  // an edit of ours

  QByteArray theirs = record;
  theirs[40] = '\x33';
  if (change == u"rewrite"_s) {
    QFile file(path);  // same file, new bytes
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.write(theirs) == theirs.size());
  }
  if (change == u"replace"_s) {
    QVERIFY(WriteAll(path + u".new"_s, theirs));
    QVERIFY(QFile::rename(path + u".new"_s, path) ||
            (QFile::remove(path) && QFile::rename(path + u".new"_s, path)));
  }
  if (change == u"remove"_s) QVERIFY(QFile::remove(path));

  QStringList asked;
  SetChangedFileHook([&](QWidget*, const QString& text) {
    asked << text;
    return answer == u"replace"_s ? ChangedFileChoice::Replace
           : answer == u"other"_s ? ChangedFileChoice::OtherName
                                  : ChangedFileChoice::Cancel;
  });
  const QString other = dir_.filePath(u"Wash7 mine.set"_s);
  Answer(path);
  if (answer == u"other"_s) Answer(other);
  form.save->trigger();
  SetChangedFileHook({});
  QCOMPARE(messages_, QStringList());
  const QStringList expected = answer == u"-"_s
                                   ? QStringList()
                                   : QStringList{
                                         u"文件“Wash7.set”在上次打开或保存后已被其他程序修改\r\n"
                                         "要覆盖它，还是另存为其他名称？"_s};
  QCOMPARE(asked, expected);
  if (answer != u"cancel"_s) {
    const QByteArray ours = ReadAll(answer == u"other"_s ? other : path);
    QCOMPARE(ours.size(), 2358);
    QVERIFY(ours.mid(0, 30).contains("Wash7X"));
  }
  if (answer == u"cancel"_s || answer == u"other"_s) COMPARE_BYTES(ReadAll(path), theirs);
  if (answer == u"other"_s) QCOMPARE(form.DefinitionFile(), other);

  // Saved here: the next Save asks nothing.
  if (answer != u"cancel"_s) {
    asked.clear();
    SetChangedFileHook([&](QWidget*, const QString& text) {
      asked << text;
      return ChangedFileChoice::Cancel;
    });
    Answer(form.DefinitionFile());
    form.save->trigger();
    SetChangedFileHook({});
    QCOMPARE(asked, QStringList());
  }
}

namespace {

// The state letter and parent of a process, from /proc/PID/stat ('?' when gone).
std::pair<char, pid_t> StateOf(pid_t pid) {
  const QByteArray stat = ReadAll(u"/proc/%1/stat"_s.arg(pid));
  const qsizetype end = stat.lastIndexOf(')');  // the name may hold blanks
  if (end < 0 || end + 4 >= stat.size()) return {'?', 0};
  const QList<QByteArray> fields = stat.mid(end + 2).split(' ');
  const QByteArray state = fields.value(0);
  return {state.isEmpty() ? '?' : state[0], pid_t(fields.value(1).toInt())};
}

// The process serving a FUSE mount of folder (its command line names the folder). fusefat
// forks into the background: while the parent has not yet ended, both name the folder,
// and stopping the parent would stop nothing. So the only living one, once the parent
// has ended.
pid_t FuseDaemonOf(const QString& folder) {
  const QByteArray name = QFile::encodeName(folder);
  QElapsedTimer waited;
  waited.start();
  QList<pid_t> found;
  do {
    if (!found.isEmpty()) QThread::msleep(20);
    found.clear();
    for (const QString& entry : QDir(u"/proc"_s).entryList(QDir::Dirs)) {
      bool number = false;
      const pid_t pid = entry.toInt(&number);
      if (!number || pid == ::getpid()) continue;
      const QList<QByteArray> arguments = ReadAll(u"/proc/%1/cmdline"_s.arg(pid)).split('\0');
      if (arguments.size() <= 1 || !arguments[0].endsWith("fusefat") || !arguments.contains(name))
        continue;
      const char state = StateOf(pid).first;
      if (state == 'Z' || state == 'X' || state == '?') continue;
      found.append(pid);
    }
    if (found.size() == 1) return found[0];
  } while (waited.elapsed() < 5000);
  return -1;
}

// Whether pid is stopped (SIGSTOP taken), within a second.
bool Stopped(pid_t pid) {
  QElapsedTimer waited;
  waited.start();
  while (StateOf(pid).first != 'T') {
    if (waited.elapsed() > 1000) return false;
    QThread::msleep(5);
  }
  return true;
}

}  // namespace

void TestCommands::silentDiskNeverHoldsTheWindow_data() {
  QTest::addColumn<QString>("command");
  QTest::addColumn<QString>("message");
  const QString save = u"磁盘没有响应\r\n请检查磁盘后再试，文件可能尚未保存"_s;
  QTest::newRow("save") << u"save"_s << save;
  QTest::newRow("make") << u"make"_s << save;
  QTest::newRow("open") << u"open"_s << u"无法打开文件\r\n磁盘没有响应，请检查磁盘后再试"_s;
}

// A FAT stick whose driver stops answering (the fusefat process stopped with SIGSTOP):
// the command tells the user after its time limit that the disk does not answer, the
// window painted all the while, and the next command on another disk works at once.
void TestCommands::silentDiskNeverHoldsTheWindow() {
  QFETCH(QString, command);
  QFETCH(QString, message);
  // A folder of its own per row: the driver of the row before may still be ending.
  const QString stick = dir_.filePath(u"stick-"_s + command);
  QVERIFY(QDir().mkpath(stick));
  FuseImageMount mount(stick, FuseImageMount::Kind::Fat);
  if (!mount.Mounted()) QSKIP(qPrintable(mount.Reason()));
  const QString path = QDir(stick).filePath(u"WASH7.SET"_s);
  QVERIFY(WriteAll(path, ReadAll(Golden(u"commands_wash7.set"_s))));
  const pid_t daemon = FuseDaemonOf(stick);
  QVERIFY(daemon > 0);
  Form1 form;
  if (!ShowWash7(form)) return;
  int ticks = 0;  // the window's event loop turning while the command waits
  QTimer tick;
  tick.setInterval(50);
  connect(&tick, &QTimer::timeout, this, [&] { ++ticks; });
  tick.start();
  QVERIFY(::kill(daemon, SIGSTOP) == 0);
  QVERIFY(Stopped(daemon));
  QElapsedTimer clock;
  clock.start();
  Answer(path);
  (command == u"save"_s ? form.save : command == u"make"_s ? form.make : form.open)->trigger();
  const qint64 waited = clock.elapsed();
  QVERIFY(::kill(daemon, SIGCONT) == 0);
  tick.stop();
  qInfo().noquote() << command << "| waited" << waited << "ms," << ticks << "ticks";
  QCOMPARE(messages_, QStringList{message});
  QVERIFY2(waited < 8000, qPrintable(QString::number(waited)));
  QVERIFY2(ticks >= 40, qPrintable(QString::number(ticks)));
  // The stuck work ends once the driver answers again; the window was never blocked.
  QTest::qWait(500);
  messages_.clear();
  const QString elsewhere = dir_.filePath(u"elsewhere.set"_s);
  Answer(elsewhere);
  form.save->trigger();
  QCOMPARE(messages_, QStringList());
  QCOMPARE(ReadAll(elsewhere).size(), 2358);
}

void TestCommands::dialogOnASilentDiskNeverHoldsTheWindow_data() {
  QTest::addColumn<QString>("command");
  QTest::addColumn<QString>("listed");  // what the stick shows under the last filter entry
  QTest::newRow("the editor's Open") << u"open"_s << u"WASH7.SET"_s;
  QTest::newRow("the import window's File..., its last filter entry: library files")
      << u"import"_s << u"MADE.R20"_s;
}

// Browsing into a FAT stick whose driver stops answering (fusefat stopped with SIGSTOP)
// inside the file dialog of the editor: going into it, typing a name and changing the
// filter never hold the window's thread (a 2 ms timer keeps ticking). The dialog says
// that the disk does not answer, naming the folder, and stays usable: up, the folder
// above listed at once. A late answer for a folder left is dropped; after SIGCONT the
// stick is listed.
void TestCommands::dialogOnASilentDiskNeverHoldsTheWindow() {
  QFETCH(QString, command);
  QFETCH(QString, listed);
  // A folder of its own per row: the driver of the row before may still be ending, under
  // the same command line if the folder were the same.
  const QString stickName = u"stick-"_s + command;
  const QString stick = dir_.filePath(stickName);
  QVERIFY(QDir().mkpath(stick));
  FuseImageMount mount(stick, FuseImageMount::Kind::Fat);
  if (!mount.Mounted()) QSKIP(qPrintable(mount.Reason()));
  QVERIFY(WriteAll(QDir(stick).filePath(u"WASH7.SET"_s), ReadAll(Golden(u"commands_wash7.set"_s))));
  QVERIFY(WriteAll(QDir(stick).filePath(u"MADE.R20"_s), "library"));
  QVERIFY(WriteAll(dir_.filePath(u"beside.set"_s), "beside"));
  const pid_t daemon = FuseDaemonOf(stick);
  QVERIFY(daemon > 0);
  // The driver answers again whatever happens: at the end, and after 15 s from a thread
  // of its own, so that a window waiting on the disk fails the test instead of hanging it.
  struct Resume {
    pid_t pid;
    std::atomic_bool done{false};
    std::thread watchdog{[this] {
      for (int k = 0; k < 150 && !done; ++k) std::this_thread::sleep_for(std::chrono::milliseconds(100));
      ::kill(pid, SIGCONT);
    }};
    ~Resume() {
      done = true;
      watchdog.join();
    }
  } resume{daemon};
  Answer(dir_.filePath(u"earlier.set"_s));
  QVERIFY(CommonDialog().ShowOpen());  // the dialog starts in dir_
  CommonDialog::SetHook({});

  Form1 form;
  if (!ShowWash7(form)) return;
  QElapsedTimer sinceTick;
  qint64 longestGap = 0;
  int ticks = 0;
  QTimer tick;
  tick.setInterval(2);
  connect(&tick, &QTimer::timeout, this, [&] {
    ++ticks;
    longestGap = std::max(longestGap, sinceTick.restart());
  });

  const QString silent = u"磁盘没有响应：文件夹“%1”无法读取\n可以选择其他位置，或者取消"_s.arg(stick);
  bool ran = false;
  const auto browse = [&](FileChooser* dialog) {
    ran = true;
    auto* list = dialog->findChild<QTreeWidget*>(u"entryList"_s);
    auto* name = dialog->findChild<QLineEdit*>(u"nameEdit"_s);
    auto* filter = dialog->findChild<QComboBox*>(u"filterBox"_s);
    auto* status = dialog->findChild<QLabel*>(u"statusLabel"_s);
    const auto shown = [&] {
      QStringList names;
      for (int k = 0; k < list->topLevelItemCount(); ++k) names << list->topLevelItem(k)->text(0);
      return names;
    };
    const auto enter = [&](const QString& entry) {
      const QList<QTreeWidgetItem*> found = list->findItems(entry, Qt::MatchExactly, 0);
      QCOMPARE(found.size(), 1);
      list->setFocus();
      list->setCurrentItem(found[0]);
      QTest::keyClick(list, Qt::Key_Return);
    };
    QTRY_VERIFY(dialog->Listed());
    QCOMPARE(dialog->Folder(), dir_.path());
    sinceTick.start();
    tick.start();
    QVERIFY(::kill(daemon, SIGSTOP) == 0);
    QVERIFY(Stopped(daemon));
  QVERIFY(Stopped(daemon));
    enter(stickName);
    QCOMPARE(dialog->Folder(), stick);
    name->setFocus();
    QTest::keyClicks(name, u"WA"_s);
    filter->setCurrentIndex(filter->count() - 1);
    QTest::keyClicks(name, u"SH7"_s);
    QCOMPARE(name->text(), u"WASH7"_s);
    QVERIFY(!dialog->Listed());
    QTRY_COMPARE_WITH_TIMEOUT(status->text(), silent, 2 * FileChooser::kSilentDiskMs);
    QVERIFY(status->isVisible());
    QVERIFY(shown().isEmpty());
    // Still usable: up, and the folder above is listed while the stick is not.
    QTest::mouseClick(dialog->findChild<QToolButton*>(u"upButton"_s), Qt::LeftButton);
    QCOMPARE(dialog->Folder(), dir_.path());
    QTRY_VERIFY(dialog->Listed());
    QVERIFY(shown().contains(stickName));
    QVERIFY(status->isHidden());
    QVERIFY(::kill(daemon, SIGCONT) == 0);
    // The stick's late answer is for a folder left: dropped.
    QTest::qWait(500);
    QCOMPARE(dialog->Folder(), dir_.path());
    QVERIFY(!shown().contains(listed));
    QVERIFY(shown().contains(stickName));
    enter(stickName);
    QTRY_COMPARE(shown(), QStringList{listed});
    tick.stop();
  };
  QTimer poll;
  poll.setInterval(10);
  connect(&poll, &QTimer::timeout, this, [&] {
    auto* dialog = qobject_cast<FileChooser*>(QApplication::activeModalWidget());
    if (dialog == nullptr) return;
    poll.stop();
    browse(dialog);
    QTest::keyClick(dialog, Qt::Key_Escape);
  });
  poll.start();
  if (command == u"open"_s) {
    form.open->trigger();
  } else {
    CommonDialog chooser(&form);
    chooser.Filter = ImportDialogFilter();
    chooser.CancelError = true;
    QVERIFY(!chooser.ShowOpen());
  }
  poll.stop();
  tick.stop();
  QVERIFY(ran);
  qInfo().noquote() << command << "| longest gap of the window's thread" << longestGap << "ms over"
                    << ticks << "ticks";
  QVERIFY2(longestGap < FileChooser::kSilentDiskMs / 4, qPrintable(QString::number(longestGap)));
  QCOMPARE(messages_, QStringList());
}

void TestCommands::writeCutOffIsSettledFirst_data() {
  QTest::addColumn<bool>("open");  // Open the file next, rather than make it again
  QTest::addColumn<QString>("answer");
  QTest::newRow("open, completing the new content") << true << u"new"_s;
  QTest::newRow("open, putting the old content back") << true << u"old"_s;
  QTest::newRow("open, cancelled") << true << u"cancel"_s;
  QTest::newRow("make, putting the old content back first") << false << u"old"_s;
}

// A Make over a longer file with a second name (written in place: the new content, then
// the cut) is killed by strace at the cut: the file holds the new content followed by the
// rest of the old. The next Open or Make of it says so and offers the old or the new.
void TestCommands::writeCutOffIsSettledFirst() {
  QFETCH(bool, open);
  QFETCH(QString, answer);
  if (!RunningAsRoot()) QSKIP("attaching strace needs root here");
  if (RunProgram(u"strace"_s, {u"-V"_s}) != 0) QSKIP("strace is not installed");
  Form1 form;
  if (!ShowWash7(form)) return;
  const QString path = dir_.filePath(u"Wash7.r20"_s);
  const QByteArray old = OldContent(false) + QByteArray(3000, '-');
  const QByteArray made = NewContent(false, old);
  QVERIFY(WriteAll(path, old));
  QVERIFY(::link(QFile::encodeName(path).constData(),
                 QFile::encodeName(dir_.filePath(u"second name"_s)).constData()) == 0);
  ChildOptions options;
  options.straceFilters = {u"inject=ftruncate:signal=SIGKILL:when=1"_s};
  const ChildResult child = RunInChild(options, [&] {
    Answer(path);
    form.make->trigger();
    return 0;
  });
  QCOMPARE(child.signal, SIGKILL);
  const QByteArray torn = ReadAll(path);
  COMPARE_BYTES(torn, made + old.mid(made.size()));  // neither the old nor the new content

  QStringList asked;
  SetUnfinishedWriteHook([&](QWidget*, const QString& text) {
    asked << text;
    return answer == u"new"_s   ? UnfinishedWriteChoice::New
           : answer == u"old"_s ? UnfinishedWriteChoice::Old
                                : UnfinishedWriteChoice::Cancel;
  });
  Answer(path);
  (open ? form.open : form.make)->trigger();
  QCOMPARE(asked,
           QStringList{u"文件“Wash7.r20”上次写入时被中断，现在一部分是原内容，一部分是新内容\r\n"
                       "要恢复原内容，还是完成新内容？"_s});
  if (!open) {
    // The old content back, then made over: the library file as a plain Make gives it.
    QCOMPARE(messages_, QStringList());
    COMPARE_BYTES(ReadAll(path), made);
  } else if (answer == u"new"_s) {
    COMPARE_BYTES(ReadAll(path), made);
  } else if (answer == u"old"_s) {
    COMPARE_BYTES(ReadAll(path), old);
  } else {
    QCOMPARE(messages_, QStringList());
    COMPARE_BYTES(ReadAll(path), torn);  // as it was; asked again next time
    QVERIFY(FindUnfinishedWrite(path).has_value());
  }
  COMPARE_BYTES(ReadAll(dir_.filePath(u"second name"_s)), ReadAll(path));
}

void TestCommands::nameTheStickCannotHold_data() {
  QTest::addColumn<bool>("exfat");
  QTest::addColumn<bool>("save");
  QTest::addColumn<QString>("name");
  QTest::addColumn<QString>("character");
  QTest::newRow("FAT: save with a colon") << false << true << u"Wash:7.set"_s << u":"_s;
  QTest::newRow("FAT (fusefat): save with a Chinese name")
      << false << true << u"灯7.set"_s << u"灯"_s;
  QTest::newRow("FAT: make with a star") << false << false << u"Wash*.r20"_s << u"*"_s;
  QTest::newRow("exFAT: save with a question mark") << true << true << u"Wash?.set"_s << u"?"_s;
  QTest::newRow("exFAT: make with a double quote")
      << true << false << u"12\" Wash.r20"_s << u"\""_s;
}

// A name the stick cannot hold is refused before anything is written, and the message
// names the character.
void TestCommands::nameTheStickCannotHold() {
  QFETCH(bool, exfat);
  QFETCH(bool, save);
  QFETCH(QString, name);
  QFETCH(QString, character);
  const QString stick = dir_.filePath(u"stick"_s);
  QVERIFY(QDir().mkpath(stick));
  FuseImageMount mount(stick, exfat ? FuseImageMount::Kind::Exfat : FuseImageMount::Kind::Fat);
  if (!mount.Mounted()) QSKIP(qPrintable(mount.Reason()));
  Form1 form;
  if (!ShowWash7(form)) return;
  Answer(QDir(stick).filePath(name));
  (save ? form.save : form.make)->trigger();
  QCOMPARE(messages_,
           QStringList{
               u"无法保存文件\r\n此磁盘上的文件名不能含有字符“%1”，请换一个名称"_s.arg(character)});
  QVERIFY2(details_.value(0).startsWith(u"name: "_s), qPrintable(details_.value(0)));
  QCOMPARE(Entries(stick), QStringList());
  if (save) QCOMPARE(form.DefinitionFile(), QString());
}

void TestCommands::headlineSaysWhatTheFileHolds_data() {
  QTest::addColumn<bool>("save");
  QTest::addColumn<QString>("kind");  // "plain", "hard link" (in place) or "new"
  QTest::addColumn<QString>("inject");
  QTest::addColumn<QString>("headline");
  QTest::addColumn<bool>("newContent");  // the file holds the new content afterwards
  const QString syncFolder = u"文件已保存\r\n但文件夹的更新可能尚未写入磁盘"_s;
  const QString lastStep = u"文件已保存\r\n但最后一步出错"_s;
  const QString closes = u"close:error=EIO:when=1+"_s;
  // The second sync of a rename is the folder's, after the rename.
  QTest::newRow("make over a file: the folder's sync fails")
      << false << u"plain"_s << u"fsync:error=EIO:when=2"_s << syncFolder << true;
  QTest::newRow("save over a file: the folder's sync fails")
      << true << u"plain"_s << u"fsync:error=EIO:when=2"_s << syncFolder << true;
  QTest::newRow("make in place: close fails after the sync")
      << false << u"hard link"_s << closes << lastStep << true;
  QTest::newRow("save in place: close fails after the sync")
      << true << u"hard link"_s << closes << lastStep << true;
  QTest::newRow("save as a new file: close fails after the link")
      << true << u"new"_s << closes << lastStep << true;
  QTest::newRow("make over a file: close fails before the rename")
      << false << u"plain"_s << closes << CannotSaveMessage() << false;
}

// strace makes one step of the write fail; the headline says what the file holds: "saved"
// when the new content is in place and synced (what failed came after it), "cannot save"
// only when the file is as it was.
void TestCommands::headlineSaysWhatTheFileHolds() {
  QFETCH(bool, save);
  QFETCH(QString, kind);
  QFETCH(QString, inject);
  QFETCH(QString, headline);
  QFETCH(bool, newContent);
  if (!RunningAsRoot()) QSKIP("attaching strace needs root here");
  if (RunProgram(u"strace"_s, {u"-V"_s}) != 0) QSKIP("strace is not installed");
  Form1 form;
  if (!ShowWash7(form)) return;
  const QString path = dir_.filePath(save ? u"Wash7.set"_s : u"Wash7.r20"_s);
  const QByteArray old = kind == u"new"_s ? QByteArray() : OldContent(save);
  if (kind != u"new"_s) QVERIFY(WriteAll(path, old));
  if (kind == u"hard link"_s)
    QVERIFY(::link(QFile::encodeName(path).constData(),
                   QFile::encodeName(dir_.filePath(u"second name"_s)).constData()) == 0);
  const QString report = dir_.filePath(u"report"_s);
  ChildOptions options;
  options.straceFilters = {u"inject="_s + inject};
  const ChildResult child = RunInChild(options, [&] {
    Answer(path);
    (save ? form.save : form.make)->trigger();
    WriteAll(
        report,
        (messages_.join(u'|') + u'\x1f' + details_.join(u'|') + u'\x1f' +
         (form.DefinitionFile().isEmpty() ? u"-"_s : QFileInfo(form.DefinitionFile()).fileName()))
            .toUtf8());
    return 0;
  });
  QVERIFY2(child.exited && child.failure.isEmpty(), qPrintable(child.Describe()));
  const QStringList shown = QString::fromUtf8(ReadAll(report)).split(u'\x1f');
  QVERIFY(QFile::remove(report));
  qInfo().noquote() << QTest::currentDataTag() << "|"
                    << QString(shown.value(0)).replace(u"\r\n"_s, u" / "_s) << "|"
                    << shown.value(1);
  QCOMPARE(shown.value(0), headline);
  const QByteArray expected = newContent ? NewContent(save, old) : old;
  COMPARE_BYTES(ReadAll(path), expected);
  if (newContent)
    QVERIFY2(shown.value(1).contains(u"the new content is in place"_s), qPrintable(shown.value(1)));
  // A saved definition has its file now; one that failed keeps none.
  if (save) QCOMPARE(shown.value(2), newContent ? QFileInfo(path).fileName() : u"-"_s);
  QStringList entries{QFileInfo(path).fileName()};
  if (kind == u"hard link"_s) entries.prepend(u"second name"_s);
  QCOMPARE(Entries(dir_.path()), entries);
}

void TestCommands::nameThatIsNotUtf8IsRefused_data() {
  QTest::addColumn<QString>("command");
  QTest::newRow("save to caf\\xe9.set") << u"save"_s;
  QTest::newRow("make to caf\\xe9.set") << u"make"_s;
  QTest::newRow("open caf\\xe9.set") << u"open"_s;
}

// The dialog hands over caf\xe9.set decoded with U+FFFD; writing that would make a new
// file caf\xef\xbf\xbd.set beside the chosen one. It is refused with the reason, and the
// message names the file as the user reads it.
void TestCommands::nameThatIsNotUtf8IsRefused() {
  QFETCH(QString, command);
  Form1 form;
  if (!ShowWash7(form)) return;
  const QByteArray raw = QFile::encodeName(dir_.path()) + "/caf\xe9.set";
  {
    Descriptor file(::open(raw.constData(), O_WRONLY | O_CREAT, 0644));
    QCOMPARE(::write(file.get(), "old", 3), ssize_t(3));
  }
  Answer(QFile::decodeName(raw));
  (command == u"save"_s ? form.save : command == u"make"_s ? form.make : form.open)->trigger();
  QCOMPARE(messages_,
           QStringList{command == u"open"_s
                           ? u"无法打开文件\r\n文件名“caf\uFFFD.set”含有无法识别的字符，请先在文件管理器中给它换一个名称"_s
                           : u"无法保存文件\r\n文件名“caf\uFFFD.set”含有无法识别的字符，请换一个名称"_s});
  QVERIFY2(details_.value(0).contains(u"not valid UTF-8"_s), qPrintable(details_.value(0)));
  // No file under the decoded name, and the folder holds only the chosen one (readdir:
  // Qt's listing cannot show a name that is not UTF-8).
  QVERIFY(!QFileInfo::exists(QFile::decodeName(raw)));
  int entries = 0;
  DIR* folder = ::opendir(QFile::encodeName(dir_.path()).constData());
  QVERIFY(folder);
  while (const dirent* entry = ::readdir(folder))
    if (entry->d_name[0] != '.') ++entries;
  ::closedir(folder);
  QCOMPARE(entries, 1);
  Descriptor fd(::open(raw.constData(), O_RDONLY));
  char buffer[8] = {};
  QCOMPARE(::read(fd.get(), buffer, sizeof buffer), ssize_t(3));
  QCOMPARE(QByteArray(buffer, 3), QByteArray("old"));
  QCOMPARE(::unlink(raw.constData()), 0);
}

// nobody saves to caf\uFFFD.set in a folder it may write and search but not list (0333),
// where caf\xe9.set lies: the look-alike cannot be looked for, so the name is refused
// rather than a second file made beside the first.
void TestCommands::lookAlikeInAnUnlistableFolderIsRefused() {
  if (!RunningAsRoot()) QSKIP("needs root to set up a folder of another owner");
  Form1 form;
  if (!ShowWash7(form)) return;
  QVERIFY(::chmod(QFile::encodeName(dir_.path()).constData(), 0755) == 0);
  const QString folder = dir_.filePath(u"drop"_s);
  QVERIFY(QDir().mkdir(folder));
  const QByteArray raw = QFile::encodeName(folder) + "/caf\xe9.set";
  {
    Descriptor file(::open(raw.constData(), O_WRONLY | O_CREAT, 0644));
    QCOMPARE(::write(file.get(), "old", 3), ssize_t(3));
  }
  QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0333) == 0);
  const QString report = dir_.filePath(u"report"_s);
  QVERIFY(WriteAll(report, ""));
  QVERIFY(::chmod(QFile::encodeName(report).constData(), 0666) == 0);
  ChildOptions options;
  options.asNobody = true;
  const ChildResult child = RunInChild(options, [&] {
    Answer(QDir(folder).filePath(u"caf\uFFFD.set"_s));
    form.save->trigger();
    WriteAll(report, (messages_.join(u'|') + u'\x1f' + details_.join(u'|')).toUtf8());
    return 0;
  });
  QVERIFY2(child.exited && child.failure.isEmpty(), qPrintable(child.Describe()));
  const QStringList shown = QString::fromUtf8(ReadAll(report)).split(u'\x1f');
  QCOMPARE(shown.value(0), u"无法保存文件\r\n文件名“caf\uFFFD.set”含有无法识别的字符，请换一个名称"_s);
  QVERIFY2(shown.value(1).contains(u"cannot be listed"_s), qPrintable(shown.value(1)));
  int entries = 0;
  DIR* listing = ::opendir(QFile::encodeName(folder).constData());
  QVERIFY(listing);
  while (const dirent* entry = ::readdir(listing))
    if (entry->d_name[0] != '.') ++entries;
  ::closedir(listing);
  QCOMPARE(entries, 1);
}

// In the real open dialog the user picks caf\xe9.set, which the dialog lists as
// caf\uFFFD.set: no "File not found" of the dialog's own, but the program's message
// naming the file.
void TestCommands::openDialogLeavesTheNameToTheProgram() {
  Form1 form;
  if (!ShowWash7(form)) return;
  const QByteArray raw = QFile::encodeName(dir_.path()) + "/caf\xe9.set";
  {
    const QByteArray record = ReadAll(Golden(u"commands_wash7.set"_s));
    Descriptor file(::open(raw.constData(), O_WRONLY | O_CREAT, 0644));
    QCOMPARE(::write(file.get(), record.constData(), record.size()), ssize_t(record.size()));
  }
  CommonDialog::SetHook({});
  QStringList boxes;  // message boxes of the dialog's own
  bool typed = false;
  QElapsedTimer sinceTyped;
  QTimer poll;
  poll.setInterval(10);
  connect(&poll, &QTimer::timeout, this, [&] {
    QWidget* modal = QApplication::activeModalWidget();
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
      boxes << box->text();
      box->done(0);
    } else if (auto* dialog = qobject_cast<FileChooser*>(modal); dialog && !typed) {
      auto* name = dialog->findChild<QLineEdit*>(u"nameEdit"_s);
      if (name == nullptr) return;
      typed = true;
      sinceTyped.start();
      name->setText(QDir(dir_.path()).filePath(u"caf\uFFFD.set"_s));
      // Pressed from a timer of its own: a box the dialog opens waits inside the key
      // press, and this timer must be free to close it.
      QTimer::singleShot(0, name, [name] { QTest::keyClick(name, Qt::Key_Return); });
    } else if (auto* dialog = qobject_cast<FileChooser*>(modal);
               dialog && typed && sinceTyped.elapsed() > FileChooser::kSilentDiskMs + 1000) {
      dialog->reject();  // still open: the dialog refused the name
    }
  });
  poll.start();
  form.open->trigger();
  poll.stop();
  QVERIFY(typed);
  QCOMPARE(boxes, QStringList());
  QCOMPARE(messages_,
           QStringList{u"无法打开文件\r\n文件名“caf\uFFFD.set”含有无法识别的字符，请先在文件管理器中给它换一个名称"_s});
  QCOMPARE(::unlink(raw.constData()), 0);
}

// Save to a link whose file does not exist yet: the file is made, the link stays.
void TestCommands::danglingLinkIsFollowed() {
  Form1 form;
  if (!ShowWash7(form)) return;
  const QString link = dir_.filePath(u"current.set"_s);
  QVERIFY(QFile::link(u"Wash7.set"_s, link));
  Answer(link);
  form.save->trigger();
  QVERIFY2(messages_.isEmpty(), qPrintable(details_.join(u'\n')));
  QVERIFY(QFileInfo(link).isSymLink());
  COMPARE_BYTES(ReadAll(dir_.filePath(u"Wash7.set"_s)), ReadAll(Golden(u"commands_wash7.set"_s)));
}

// /proc/kmsg (as root) is a regular file whose read waits for the next kernel message:
// Open refuses it at once and the window stays usable.
void TestCommands::openOfBlockingFileIsRefused() {
  if (!RunningAsRoot()) QSKIP("/proc/kmsg can only be read as root");
  Descriptor kmsg(::open("/proc/kmsg", O_RDONLY | O_NONBLOCK));
  if (!kmsg.valid()) QSKIP("/proc/kmsg cannot be opened here");
  char buffer[4096];
  while (::read(kmsg.get(), buffer, sizeof buffer) > 0) {
  }  // what is pending now, so that the next read would wait
  Form1 form;
  if (!ShowWash7(form)) return;
  const EditorSnapshot shown = form.Snapshot();
  ChildOptions options;
  options.timeoutMs = 5000;
  const ChildResult child = RunInChild(options, [&] {
    Answer(u"/proc/kmsg"_s);
    form.open->trigger();
    if (messages_ != QStringList{CannotOpenMessage()}) return 1;
    if (!details_.value(0).startsWith(u"read: "_s)) return 2;
    return SameEditor(form.Snapshot(), shown) ? 0 : 3;
  });
  QVERIFY2(child.exited, qPrintable(child.Describe()));
  QCOMPARE(child.exitCode, 0);
}

QTEST_MAIN(TestCommands)
#include "tst_commands.moc"
