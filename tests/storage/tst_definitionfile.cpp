/*
 * Tests the fixed 2358-byte fixture definition record: how EncodeRecord and DecodeRecord map each
 * FixtureDefinition field to little-endian bytes, and how ReadDefinitionFile and
 * WriteDefinitionFile carry a record to and from disk. A hand-made sample file, described field by
 * field by SampleRecord, anchors the layout, and most cases patch a copy of its bytes at a known
 * offset. Reading yields a variant holding the record, a FileError for a file that cannot be read
 * as one, or a FieldError naming the field the editor could not show. Saving yields an empty
 * optional on success. Open tests also check that the global FixtureRecord is left untouched.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>

#include "conversions.h"
#include "definition_file.h"
#include "fixture_record.h"
#include "test_support.h"

using namespace Qt::StringLiterals;
using namespace testsupport;

namespace {

// Turns a hex literal into raw bytes, so expected file contents can be spelled out byte for byte.
QByteArray Hex(const char* hex) {
  return QByteArray::fromHex(hex);
}

// The record that tests/data/definition_sample.set holds, field by field.
FixtureDefinition SampleRecord() {
  FixtureDefinition r{};
  // Exactly 30 bytes: the name padded with spaces to the field's width.
  const QByteArray name = "Spot 575                      ";
  std::copy(name.begin(), name.end(), r.Name.begin());
  r.Channels = 6;
  r.MoveFixture = -1;
  r.LedFixture = 0;
  const int16_t attributes[] = {1, 5, 6, 7, 9, 13};
  const int16_t types[] = {2, 1, 1, 1, 0, 0};
  const int16_t enabled[] = {0, 0, 0, 0, -1, -1};
  const uint8_t on[] = {255, 128, 128, 128, 0, 0};
  for (int i = 0; i < 6; ++i) {
    r.Attribute[i] = attributes[i];
    r.ChannelType[i] = types[i];
    r.TypeEnabled[i] = enabled[i];
    r.OnValue[i] = on[i];
  }
  // Values in the last Attribute slot and the last Reserved byte make the sample reach the end of
  // both arrays, so an offset error there changes the file.
  r.Attribute[43] = 32767;
  // MacroEnabled slot 5 holds -1, which openInvalid shows refused for slot 0. Slots 3..5 are not
  // checked on open (see openAccepted), so the sample still opens.
  r.MacroChannel = {1, 1, 6, 0, 0, 0};
  r.MacroValue = {255, 0, 200, 0, 0, 0};
  r.MacroEnabled = {1, 1, 0, 0, 0, -1};
  r.Reserved[1989] = 0xA5;
  return r;
}

QByteArray SampleBytes() {
  return ReadAll(QFINDTESTDATA("../data/definition_sample.set"));
}

// Sets one field of a record by name for the data-driven offset test. The int is cut to the
// field's width, so -32768 becomes the int16 0x8000 and 255 the byte 0xFF. The scalar fields
// ignore index.
void SetField(FixtureDefinition& r, const QString& field, int index, int value) {
  const auto v16 = static_cast<int16_t>(value);
  const auto v8 = static_cast<uint8_t>(value);
  if (field == u"Name") r.Name[index] = static_cast<char>(value);
  else if (field == u"Channels") r.Channels = v16;
  else if (field == u"MoveFixture") r.MoveFixture = v16;
  else if (field == u"LedFixture") r.LedFixture = v16;
  else if (field == u"Attribute") r.Attribute[index] = v16;
  else if (field == u"ChannelType") r.ChannelType[index] = v16;
  else if (field == u"TypeEnabled") r.TypeEnabled[index] = v16;
  else if (field == u"OnValue") r.OnValue[index] = v8;
  else if (field == u"MacroChannel") r.MacroChannel[index] = v8;
  else if (field == u"MacroValue") r.MacroValue[index] = v8;
  else if (field == u"MacroEnabled") r.MacroEnabled[index] = v16;
  else if (field == u"Reserved") r.Reserved[index] = v8;
  else QFAIL("unknown field");
}

}  // namespace

class TestDefinitionFile : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase();

  void clearedRecordBytes();
  void fieldOffsets_data();
  void fieldOffsets();
  void sampleFile();
  void shortViewReadsZeroFilled();
  void roundTrip_data();
  void roundTrip();

  void saveOverExisting_data();
  void saveOverExisting();
  void saveFailures_data();
  void saveFailures();

  void openCannotOpen_data();
  void openCannotOpen();
  void openInvalid_data();
  void openInvalid();
  void openAccepted_data();
  void openAccepted();

  void names_data();
  void names();
};

void TestDefinitionFile::initTestCase() {
  // Every test that patches SampleBytes at fixed offsets assumes a file of exactly one record;
  // checking it here fails the run early if the data file changes size.
  QCOMPARE(SampleBytes().size(), kRecordSize);
}

// Save right after a reset in a run that opened no file: 30 spaces, no channels, MOVE
// selected, then zeros.
void TestDefinitionFile::clearedRecordBytes() {
  FixtureDefinition record{};
  ClearRecord(record);
  // 30 + 4 + 2324 = 2358: the spaces fill Name, 0000 is Channels 0 and ffff is MoveFixture -1,
  // both little-endian.
  const QByteArray expected = QByteArray(30, ' ') + Hex("0000ffff") + QByteArray(2324, '\0');
  QCOMPARE(expected.size(), 2358);
  COMPARE_BYTES(EncodeRecord(record), expected);

  QTemporaryDir dir;
  QVERIFY(dir.isValid());
  const QString path = dir.filePath(u"User"_s);
  // The path does not exist yet, so the file written holds the record and nothing after it.
  QVERIFY(!WriteDefinitionFile(path, record));
  COMPARE_BYTES(ReadAll(path), expected);
}

// Layout as these rows fix it: Name at 0..29, Channels at 30, MoveFixture at 32, LedFixture at 34.
// Then come 44 int16 each of Attribute at 36, ChannelType at 124 and TypeEnabled at 212. After
// those: 44 OnValue bytes at 300, 6 MacroChannel bytes at 344, 6 MacroValue bytes at 350, 6 int16
// MacroEnabled at 356, and 1990 Reserved bytes at 368..2357.
void TestDefinitionFile::fieldOffsets_data() {
  QTest::addColumn<QString>("field");
  QTest::addColumn<int>("index");
  QTest::addColumn<int>("value");
  QTest::addColumn<int>("offset");
  QTest::addColumn<QByteArray>("expected");

  QTest::newRow("Name first byte") << u"Name"_s << 0 << 0x41 << 0 << Hex("41");
  QTest::newRow("Name last byte") << u"Name"_s << 29 << 0xE7 << 29 << Hex("e7");
  QTest::newRow("Channels -2") << u"Channels"_s << 0 << -2 << 30 << Hex("feff");
  QTest::newRow("Channels 42") << u"Channels"_s << 0 << 42 << 30 << Hex("2a00");
  QTest::newRow("MoveFixture true") << u"MoveFixture"_s << 0 << -1 << 32 << Hex("ffff");
  QTest::newRow("LedFixture low byte first") << u"LedFixture"_s << 0 << 0x1234 << 34
                                             << Hex("3412");
  QTest::newRow("Attribute 0") << u"Attribute"_s << 0 << 42 << 36 << Hex("2a00");
  QTest::newRow("Attribute 43") << u"Attribute"_s << 43 << 0x0102 << 36 + 86 << Hex("0201");
  QTest::newRow("ChannelType 0") << u"ChannelType"_s << 0 << 2 << 124 << Hex("0200");
  QTest::newRow("ChannelType 43 none selected") << u"ChannelType"_s << 43 << -1 << 124 + 86
                                                << Hex("ffff");
  QTest::newRow("TypeEnabled 0") << u"TypeEnabled"_s << 0 << -1 << 212 << Hex("ffff");
  QTest::newRow("TypeEnabled 43") << u"TypeEnabled"_s << 43 << 0x7F01 << 212 + 86
                                  << Hex("017f");
  QTest::newRow("OnValue 0") << u"OnValue"_s << 0 << 255 << 300 << Hex("ff");
  QTest::newRow("OnValue 43") << u"OnValue"_s << 43 << 0x80 << 343 << Hex("80");
  QTest::newRow("MacroChannel 0") << u"MacroChannel"_s << 0 << 12 << 344 << Hex("0c");
  QTest::newRow("MacroChannel 5") << u"MacroChannel"_s << 5 << 0xFE << 349 << Hex("fe");
  QTest::newRow("MacroValue 0") << u"MacroValue"_s << 0 << 200 << 350 << Hex("c8");
  QTest::newRow("MacroValue 5") << u"MacroValue"_s << 5 << 0x81 << 355 << Hex("81");
  QTest::newRow("MacroEnabled 0 grey") << u"MacroEnabled"_s << 0 << 2 << 356 << Hex("0200");
  QTest::newRow("MacroEnabled 5 most negative") << u"MacroEnabled"_s << 5 << -32768
                                                << 356 + 10 << Hex("0080");
  QTest::newRow("Reserved 0") << u"Reserved"_s << 0 << 0x5A << 368 << Hex("5a");
  QTest::newRow("Reserved 1989") << u"Reserved"_s << 1989 << 0xA5 << 2357 << Hex("a5");
}

// One field set in an otherwise zero record: exactly its bytes change, both ways.
void TestDefinitionFile::fieldOffsets() {
  QFETCH(QString, field);
  QFETCH(int, index);
  QFETCH(int, value);
  QFETCH(int, offset);
  QFETCH(QByteArray, expected);

  FixtureDefinition record{};
  SetField(record, field, index, value);
  // The expected image is all zeros except the field's bytes; a value-initialized record, unlike
  // one after ClearRecord, encodes its Name as zeros.
  QByteArray image(kRecordSize, '\0');
  image.replace(offset, expected.size(), expected);

  COMPARE_BYTES(EncodeRecord(record), image);
  // Decoding the image must give back the same record, so each offset is checked in both
  // directions.
  QVERIFY(DecodeRecord(image) == record);
}

// A view shorter than a record decodes as if zero-filled to 2358 bytes, never past its end
// (the sanitizer build would see a read past it).
void TestDefinitionFile::shortViewReadsZeroFilled() {
  const QByteArray sample = ReadAll(QFINDTESTDATA("../data/definition_sample.set"));
  QCOMPARE(sample.size(), kRecordSize);
  // 40 bytes cover Name, the three scalars and the first two Attribute slots; everything beyond
  // them must decode as zero.
  const QByteArray head = sample.left(40);
  QByteArray padded = head;
  padded.append(kRecordSize - head.size(), '\0');
  QVERIFY(DecodeRecord(head) == DecodeRecord(padded));
  // An empty view is the extreme case and must equal a decoded all-zero record.
  QVERIFY(DecodeRecord(QByteArrayView()) == DecodeRecord(QByteArray(kRecordSize, '\0')));
}

// A file written by hand from the layout reads as the record it describes, and that
// record saves as the same bytes.
void TestDefinitionFile::sampleFile() {
  const QString sample = QFINDTESTDATA("../data/definition_sample.set");
  const auto opened = ReadDefinitionFile(sample);
  QVERIFY(std::holds_alternative<FixtureDefinition>(opened));
  // The sample must decode into SampleRecord field by field, including the Reserved byte and the
  // last Attribute slot.
  QVERIFY(std::get<FixtureDefinition>(opened) == SampleRecord());
  // FieldToName returns the whole 30-byte field, so trimming is what drops the 22 padding spaces.
  QCOMPARE(FieldToName(std::get<FixtureDefinition>(opened).Name).trimmed(), u"Spot 575"_s);

  QTemporaryDir dir;
  QVERIFY(dir.isValid());
  const QString path = dir.filePath(u"Spot 575.set"_s);
  // Saving the record to a new name must reproduce the hand-made file exactly.
  QVERIFY(!WriteDefinitionFile(path, SampleRecord()));
  COMPARE_BYTES(ReadAll(path), SampleBytes());
}

void TestDefinitionFile::roundTrip_data() {
  QTest::addColumn<QByteArray>("bytes");

  // Starts from a cleared record's bytes and fills Reserved with (k * 7 + 3) mod 256, e.g. byte
  // 368 is 3 and byte 369 is 10, to show Reserved is carried through rather than zeroed.
  QByteArray reserved(QByteArray(30, ' ') + Hex("0000ffff") + QByteArray(2324, '\0'));
  for (int k = 0; k < 1990; ++k) reserved[368 + k] = static_cast<char>((k * 7 + 3) & 0xFF);
  QTest::newRow("non-zero Reserved") << reserved;

  QByteArray spare = SampleBytes();
  // The slots the open checks skip get values outside their ranges: Attribute and ChannelType
  // 42..43, TypeEnabled 43, OnValue 42..43 and macro slots 3..5. These values must still survive
  // the round trip.
  Put16(spare, 36 + 84, -300);   // Attribute 42
  Put16(spare, 36 + 86, 999);    // Attribute 43
  Put16(spare, 124 + 84, 0x7FFF);
  Put16(spare, 124 + 86, -32768);
  Put16(spare, 212 + 86, 5);     // TypeEnabled 43, neither true nor false
  spare[300 + 42] = '\xEE';
  spare[300 + 43] = '\x01';
  for (int j = 3; j < 6; ++j) {
    spare[344 + j] = static_cast<char>(0xF0 + j);
    spare[350 + j] = static_cast<char>(0x10 * j);
  }
  Put16(spare, 356 + 6, -7);
  Put16(spare, 356 + 8, 100);
  Put16(spare, 356 + 10, 32767);
  QTest::newRow("spare slots 42, 43 and macro slots 3..5") << spare;

  QByteArray grey = SampleBytes();
  // MacroEnabled slots 0..2 become 2, 0 and 1; the grey value 2 must come back as 2.
  Put16(grey, 356, 2);
  Put16(grey, 358, 0);
  Put16(grey, 360, 1);
  QTest::newRow("grey macro value 2") << grey;

  QByteArray badName = SampleBytes();
  // The first 8 Name bytes are not valid UTF-8; the identity check below means decoding keeps Name
  // as raw bytes.
  badName.replace(0, 8, Hex("ffc3288000e282fe"));
  QTest::newRow("invalid UTF-8 name bytes") << badName;

  // Noise everywhere, with only the fields the editor must show forced into range.
  QRandomGenerator random(2358);
  QByteArray noise(kRecordSize, '\0');
  for (char& b : noise) b = static_cast<char>(random.bounded(256));
  // Channels is set to 60, which openAccepted shows is accepted. Attribute rows 0..41 get -1..42,
  // ChannelType rows get -1..2 and the first three MacroEnabled slots get 0..2, the ranges
  // openInvalid and openAccepted mark as valid.
  Put16(noise, 30, 60);
  for (int i = 0; i < 42; ++i) {
    Put16(noise, 36 + 2 * i, static_cast<int>(random.bounded(44)) - 1);
    Put16(noise, 124 + 2 * i, static_cast<int>(random.bounded(4)) - 1);
  }
  for (int j = 0; j < 3; ++j) Put16(noise, 356 + 2 * j, static_cast<int>(random.bounded(3)));
  QTest::newRow("noise with editor fields in range") << noise;
}

// Bytes -> record -> bytes is the identity, in memory and through Open and Save.
void TestDefinitionFile::roundTrip() {
  QFETCH(QByteArray, bytes);
  QCOMPARE(bytes.size(), kRecordSize);
  // First the identity in memory, then through files, so that ReadDefinitionFile and
  // WriteDefinitionFile add nothing of their own.
  COMPARE_BYTES(EncodeRecord(DecodeRecord(bytes)), bytes);

  QTemporaryDir dir;
  QVERIFY(dir.isValid());
  const QString opened = dir.filePath(u"opened.set"_s);
  const QString saved = dir.filePath(u"saved.set"_s);
  QVERIFY(WriteAll(opened, bytes));
  const auto record = ReadDefinitionFile(opened);
  QVERIFY(std::holds_alternative<FixtureDefinition>(record));
  QVERIFY(!WriteDefinitionFile(saved, std::get<FixtureDefinition>(record)));
  COMPARE_BYTES(ReadAll(saved), bytes);
}

void TestDefinitionFile::saveOverExisting_data() {
  QTest::addColumn<bool>("exists");
  QTest::addColumn<QByteArray>("before");
  QTest::addColumn<QByteArray>("tail");  // what must follow the record afterwards

  QByteArray longTail;
  // 5000 pattern bytes followed by CR, LF and 0x1A make a tail longer than the record itself,
  // which must be kept byte for byte.
  for (int k = 0; k < 5000; ++k) longTail += static_cast<char>((k * 31 + 7) & 0xFF);
  longTail += "\r\n\x1a";

  QTest::newRow("new file") << false << QByteArray() << QByteArray();
  QTest::newRow("empty file") << true << QByteArray() << QByteArray();
  QTest::newRow("shorter file") << true << QByteArray(100, '\xAA') << QByteArray();
  QTest::newRow("file of exactly one record") << true << QByteArray(kRecordSize, '\xAA')
                                              << QByteArray();
  // A single extra byte is the smallest tail that must survive.
  QTest::newRow("one byte longer") << true << QByteArray(kRecordSize, '\xAA') + Hex("00")
                                   << Hex("00");
  QTest::newRow("longer file keeps its tail")
      << true << QByteArray(kRecordSize, '\xAA') + longTail << longTail;
}

// The record replaces bytes 0..2357; whatever lay after them stays, byte for byte.
void TestDefinitionFile::saveOverExisting() {
  QFETCH(bool, exists);
  QFETCH(QByteArray, before);
  QFETCH(QByteArray, tail);

  QTemporaryDir dir;
  QVERIFY(dir.isValid());
  const QString path = dir.filePath(u"fixture.set"_s);
  if (exists) QVERIFY(WriteAll(path, before));

  QVERIFY(!WriteDefinitionFile(path, SampleRecord()));
  // Files of up to one record become just the record; longer ones keep everything after byte 2357.
  COMPARE_BYTES(ReadAll(path), SampleBytes() + tail);
  // One name only, so no temporary file remains beside the target.
  QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
           QStringList{u"fixture.set"_s});
}

void TestDefinitionFile::saveFailures_data() {
  QTest::addColumn<QString>("target");  // relative to the folder, or absolute
  QTest::addColumn<int>("step");        // the step of the write that fails
  QTest::addColumn<int>("code");        // and its errno

  using Step = FileError::Step;
  QTest::newRow("directory as the path") << u"folder.set"_s << int(Step::Check) << EISDIR;
  QTest::newRow("missing parent folder") << u"missing/new.set"_s << int(Step::Check) << ENOENT;
  QTest::newRow("/dev/full") << u"/dev/full"_s << int(Step::Write) << ENOSPC;
}

// A save that cannot be done reports the failing step and changes no file: not the target, not a
// file beside it, and leaves no temporary file behind.
void TestDefinitionFile::saveFailures() {
  QFETCH(QString, target);

  // The /dev/full row needs that device to fail writes with ENOSPC, so it is skipped where
  // /dev/full is no character device.
  if (target == u"/dev/full" && !IsCharacterDevice(u"/dev/full"_s))
    QSKIP("/dev/full is not a character device on this machine");

  QTemporaryDir dir;
  QVERIFY(dir.isValid());
  // A file beside the target, with a tail after its record, must come through every failed save
  // unchanged.
  const QByteArray keepBytes = SampleBytes() + "tail of a file saved elsewhere";
  QVERIFY(WriteAll(dir.filePath(u"keep.set"_s), keepBytes));
  QVERIFY(QDir(dir.path()).mkdir(u"folder.set"_s));
  // Absolute targets such as /dev/full are used as given; the others go under the temporary
  // folder.
  const QString path = QFileInfo(target).isAbsolute() ? target : dir.filePath(target);

  QFETCH(int, step);
  QFETCH(int, code);
  const std::optional<FileError> error = WriteDefinitionFile(path, SampleRecord());
  QVERIFY(error.has_value());
  QCOMPARE(int(error->step), step);
  QCOMPARE(error->code, code);
  // The reason must be the system's own text for that errno.
  QCOMPARE(error->reason, QString::fromLocal8Bit(strerror(code)));

  COMPARE_BYTES(ReadAll(dir.filePath(u"keep.set"_s)), keepBytes);
  QDir folder(dir.path());
  QCOMPARE(folder.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
           (QStringList{u"folder.set"_s, u"keep.set"_s}));
  QVERIFY(QFileInfo(dir.filePath(u"folder.set"_s)).isDir());
  // Nothing may be created inside a directory that was given as the path.
  QVERIFY(QDir(dir.filePath(u"folder.set"_s))
              .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)
              .isEmpty());
  // The failed write must leave /dev/full a device, not a regular file renamed over it.
  if (target == u"/dev/full") QVERIFY(IsCharacterDevice(u"/dev/full"_s));
}

void TestDefinitionFile::openCannotOpen_data() {
  QTest::addColumn<QString>("target");  // relative to the folder, or absolute
  QTest::addColumn<int>("size");        // bytes of the file made there; -1 none, -2 a folder
  QTest::addColumn<int>("code");        // errno in the error; 0 for the program's own refusal

  QTest::newRow("missing name") << u"missing.set"_s << -1 << ENOENT;
  QTest::newRow("missing parent folder") << u"nowhere/missing.set"_s << -1 << ENOENT;
  QTest::newRow("empty file") << u"empty.set"_s << 0 << 0;
  QTest::newRow("one byte short") << u"short.set"_s << kRecordSize - 1 << 0;
  QTest::newRow("directory") << u"folder.set"_s << -2 << EISDIR;
  QTest::newRow("device") << u"/dev/full"_s << -1 << 0;
}

// Files that hold no whole record are refused; opening never creates a file.
void TestDefinitionFile::openCannotOpen() {
  QFETCH(QString, target);
  QFETCH(int, size);

  QTemporaryDir dir;
  QVERIFY(dir.isValid());
  const QString path = QFileInfo(target).isAbsolute() ? target : dir.filePath(target);
  // A size of 0 or more writes that many leading bytes of the sample, e.g. 2357 for one byte
  // short; -2 makes a folder of the target name instead.
  if (size >= 0) QVERIFY(WriteAll(path, SampleBytes().left(size)));
  if (size == -2) QVERIFY(QDir(dir.path()).mkdir(target));
  // Recorded before the read, so the check after it shows that opening created nothing.
  const bool existed = QFileInfo::exists(path);

  QFETCH(int, code);
  const auto result = ReadDefinitionFile(path);
  QVERIFY(std::holds_alternative<FileError>(result));
  const FileError& error = std::get<FileError>(result);
  // Every case here fails at the Check step, and even a refusal with code 0 must carry a non-empty
  // reason.
  QCOMPARE(error.step, FileError::Step::Check);
  QCOMPARE(error.code, code);
  QVERIFY(!error.reason.isEmpty());
  QCOMPARE(QFileInfo::exists(path), existed);
  // A refused file keeps its size, so opening never truncates or rewrites it.
  if (size >= 0) QCOMPARE(QFileInfo(path).size(), qint64(size));
}

void TestDefinitionFile::openInvalid_data() {
  QTest::addColumn<int>("offset");
  QTest::addColumn<QByteArray>("patch");
  QTest::addColumn<int>("field");
  QTest::addColumn<int>("index");
  QTest::addColumn<QString>("text");

  using F = FieldError::Field;
  // Each row patches one field of the sample and names the index and the value's text. For
  // example, Attribute row 5 lies at 36 + 2 * 5 = 46 and the bytes 2b00 read as 43.
  QTest::newRow("Channels -1") << 30 << Hex("ffff") << int(F::Channels) << 0 << u"-1"_s;
  QTest::newRow("Channels most negative") << 30 << Hex("0080") << int(F::Channels) << 0
                                          << u"-32768"_s;
  QTest::newRow("Attribute 43 on row 5") << 36 + 10 << Hex("2b00") << int(F::Attribute) << 5
                                         << u"43"_s;
  QTest::newRow("Attribute -2 on row 41") << 36 + 82 << Hex("feff") << int(F::Attribute) << 41
                                          << u"-2"_s;
  QTest::newRow("ChannelType 3 on row 0") << 124 << Hex("0300") << int(F::ChannelType) << 0
                                          << u"3"_s;
  QTest::newRow("ChannelType -2 on row 41") << 124 + 82 << Hex("feff") << int(F::ChannelType)
                                            << 41 << u"-2"_s;
  // Offset 356 + 4 is MacroEnabled slot 2; 3 lies past the grey value 2 and is refused.
  QTest::newRow("MacroEnabled 3 for reset") << 356 + 4 << Hex("0300") << int(F::MacroEnabled)
                                            << 2 << u"3"_s;
  QTest::newRow("MacroEnabled -1 for lamp on") << 356 << Hex("ffff") << int(F::MacroEnabled)
                                               << 0 << u"-1"_s;
}

// A record the editor cannot show is refused with the field at fault, and the
// program-wide record stays as it was.
void TestDefinitionFile::openInvalid() {
  QFETCH(int, offset);
  QFETCH(QByteArray, patch);
  QFETCH(int, field);
  QFETCH(int, index);
  QFETCH(QString, text);

  QTemporaryDir dir;
  QVERIFY(dir.isValid());
  const QString path = dir.filePath(u"invalid.set"_s);
  QVERIFY(WriteAll(path, SampleBytes().replace(offset, patch.size(), patch)));

  // FixtureRecord is seeded with the sample so that any write to it by the failed open would show.
  FixtureRecord = SampleRecord();
  const auto result = ReadDefinitionFile(path);
  QVERIFY(FixtureRecord == SampleRecord());
  QVERIFY(std::holds_alternative<FieldError>(result));
  const FieldError& error = std::get<FieldError>(result);
  QCOMPARE(int(error.field), field);
  QCOMPARE(error.index, index);
  QCOMPARE(error.text, text);
}

void TestDefinitionFile::openAccepted_data() {
  QTest::addColumn<int>("offset");
  QTest::addColumn<QByteArray>("patch");

  QTest::newRow("Channels 60") << 30 << Hex("3c00");
  QTest::newRow("Channels 0") << 30 << Hex("0000");
  QTest::newRow("MoveFixture 7 and LedFixture -32768") << 32 << Hex("07000080");
  QTest::newRow("both options set") << 32 << Hex("ffffffff");
  QTest::newRow("Attribute -1 none selected") << 36 << Hex("ffff");
  QTest::newRow("Attribute 42 on row 41") << 36 + 82 << Hex("2a00");
  QTest::newRow("ChannelType -1 none selected") << 124 + 82 << Hex("ffff");
  QTest::newRow("spare slots 42 and 43 out of range") << 36 + 84 << Hex("e803ff7f");
  QTest::newRow("macro slots 3..5 out of range") << 356 + 6 << Hex("63009cff0080");
  QTest::newRow("grey macro") << 356 << Hex("0200");
  QTest::newRow("bytes after the record") << kRecordSize << Hex("ffffffff0d0a");
}

// Values the editor can show, or that it never reads, are accepted as they are; bytes
// after the record play no part.
void TestDefinitionFile::openAccepted() {
  QFETCH(int, offset);
  QFETCH(QByteArray, patch);

  QByteArray bytes = SampleBytes();
  // An offset at or past the end appends the patch instead, which gives the file bytes after the
  // record.
  if (offset >= bytes.size()) bytes += patch;
  else bytes.replace(offset, patch.size(), patch);

  QTemporaryDir dir;
  QVERIFY(dir.isValid());
  const QString path = dir.filePath(u"accepted.set"_s);
  QVERIFY(WriteAll(path, bytes));

  // Zeroing FixtureRecord first shows that even a successful read leaves the global alone.
  FixtureRecord = FixtureDefinition{};
  const auto result = ReadDefinitionFile(path);
  QVERIFY(FixtureRecord == FixtureDefinition{});
  QVERIFY(std::holds_alternative<FixtureDefinition>(result));
  // Accepted values come back unchanged. Only the first 2358 bytes are compared, since anything
  // after them is not part of the record.
  COMPARE_BYTES(EncodeRecord(std::get<FixtureDefinition>(result)), bytes.left(kRecordSize));
}

void TestDefinitionFile::names_data() {
  QTest::addColumn<QString>("typed");
  QTest::addColumn<QByteArray>("field");  // bytes 0..29 of the file
  QTest::addColumn<QString>("readBack");  // the 30-byte field decoded, untrimmed

  const QString lamp = u"\u706F"_s;             // three bytes: E7 81 AF
  const QString mask = u"\U0001F3AD"_s;         // four bytes: F0 9F 8E AD
  const QString alphabet30 = u"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123"_s;

  // Names shorter than 30 bytes are padded with spaces, and FieldToName keeps the padding.
  QTest::newRow("short ASCII name filled with spaces")
      << u"Spot 575"_s << QByteArray("Spot 575") + QByteArray(22, ' ')
      << u"Spot 575"_s + QString(22, u' ');
  QTest::newRow("30 ASCII characters kept") << alphabet30 << alphabet30.toLatin1()
                                            << alphabet30;
  // The 31st byte is dropped; no character is split, since each takes one byte.
  QTest::newRow("31 ASCII characters cut at 30") << alphabet30 + u"4"_s
                                                 << alphabet30.toLatin1() << alphabet30;
  QTest::newRow("ten 3-byte characters fill 30 bytes")
      << lamp.repeated(10) << Hex("e781af").repeated(10) << lamp.repeated(10);
  // "A" plus ten 3-byte characters is 31 bytes. The tenth would take bytes 28..30, so it is left
  // out and 2 spaces follow the 28 bytes used.
  QTest::newRow("3-byte character split at 30 is left out")
      << u"A"_s + lamp.repeated(10) << Hex("41") + Hex("e781af").repeated(9) + "  "
      << u"A"_s + lamp.repeated(9) + u"  "_s;
  // "ABC" plus seven 4-byte characters is 31 bytes. The seventh would take bytes 27..30, so 27
  // bytes remain and 3 spaces fill the field.
  QTest::newRow("4-byte character split at 30 is left out")
      << u"ABC"_s + mask.repeated(7) << QByteArray("ABC") + Hex("f09f8ead").repeated(6) + "   "
      << u"ABC"_s + mask.repeated(6) + u"   "_s;
}

// A name goes into the file in the system code page (UTF-8 here), cut between
// characters at 30 bytes and space-filled, and comes back from it the same way.
void TestDefinitionFile::names() {
  QFETCH(QString, typed);
  QFETCH(QByteArray, field);
  QFETCH(QString, readBack);
  QCOMPARE(field.size(), 30);

  QTemporaryDir dir;
  QVERIFY(dir.isValid());
  const QString path = dir.filePath(u"name.set"_s);
  FixtureDefinition record = SampleRecord();
  // NameToField does the encoding, cutting and padding; the rest of the record stays the sample's.
  record.Name = NameToField(typed);
  QVERIFY(!WriteDefinitionFile(path, record));

  const QByteArray bytes = ReadAll(path);
  QCOMPARE(bytes.size(), kRecordSize);
  COMPARE_BYTES(bytes.left(30), field);
  // Only the name bytes may differ from the sample; every other byte of the saved file stays the
  // same.
  COMPARE_BYTES(bytes.mid(30), SampleBytes().mid(30));

  const auto opened = ReadDefinitionFile(path);
  QVERIFY(std::holds_alternative<FixtureDefinition>(opened));
  QCOMPARE(FieldToName(std::get<FixtureDefinition>(opened).Name), readBack);
}

QTEST_GUILESS_MAIN(TestDefinitionFile)
#include "tst_definitionfile.moc"
