// Every limit and budget of the readers, each met exactly (the file is read) and passed by
// one (the file is refused with a message naming the limit); files that multiply work
// (GDTF geometry references over large geometries) read or refused within the memory
// budget; and the work growing no faster than the file.

#include <time.h>

#include <QTemporaryDir>
#include <QTest>
#include <algorithm>

#include "gdtf_archive.h"
#include "gdtf_description.h"
#include "gdtf_reader.h"
#include "hostile_fixtures.h"
#include "import_service.h"
#include "qxf_reader.h"
#include "test_support.h"
#include "zip_builder.h"

using namespace Qt::StringLiterals;
using testsupport::GdtfShape;
using testsupport::QxfShape;

Q_DECLARE_METATYPE(GdtfShape)
Q_DECLARE_METATYPE(QxfShape)

namespace {

// What the service makes of a file holding bytes under the given name.
std::variant<ForeignFixture, ForeignReadError> ReadAsFile(const QString& name,
                                                          const QByteArray& bytes) {
  QTemporaryDir dir;
  const QString path = dir.filePath(name);
  if (!testsupport::WriteAll(path, bytes)) return ForeignReadError{u"test: cannot write"_s};
  return ReadForeignFile(path);
}

QString ErrorOf(const std::variant<ForeignFixture, ForeignReadError>& result) {
  const auto* error = std::get_if<ForeignReadError>(&result);
  return error ? error->text : QString();
}

// Start tags in an XML text: what the element budget counts.
qint64 StartTags(const QByteArray& xml) {
  qint64 n = 0;
  for (qsizetype i = 0; i + 1 < xml.size(); ++i)
    if (xml[i] == '<' && xml[i + 1] != '/' && xml[i + 1] != '?' && xml[i + 1] != '!') ++n;
  return n;
}

// CPU time of this thread, less disturbed by other work on the machine than the clock.
double ThreadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

template <typename Work>
double FastestOfThree(Work&& work) {
  double best = 1e9;
  for (int k = 0; k < 3; ++k) {
    const double start = ThreadSeconds();
    work();
    best = std::min(best, ThreadSeconds() - start);
  }
  return best;
}

}  // namespace

class TestImportLimits : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void qxfLimits_data();
  void qxfLimits();
  void gdtfLimits_data();
  void gdtfLimits();
  void gdtfElementLimit();
  void amplificationWithinMemory_data();
  void amplificationWithinMemory();
  void workGrowsLinearly_data();
  void workGrowsLinearly();
  void stopAbandonsTheRead();
  void registry();
};

void TestImportLimits::qxfLimits_data() {
  QTest::addColumn<QxfShape>("shape");
  QTest::addColumn<QString>("refusal");  // empty: read
  const QString channels = u"通道过多 (超过 %1 个)"_s.arg(kQxfMaxChannels);
  QTest::newRow("kQxfMaxChannels channels") << QxfShape{kQxfMaxChannels, 1, 1, 1} << QString();
  QTest::newRow("kQxfMaxChannels + 1 channels") << QxfShape{kQxfMaxChannels + 1, 1, 1, 1} << channels;
  QTest::newRow("kQxfMaxChannels in a mode") << QxfShape{1, 1, 1, kQxfMaxChannels} << QString();
  QTest::newRow("kQxfMaxChannels + 1 in a mode")
      << QxfShape{1, 1, 1, kQxfMaxChannels + 1} << u"模式 \"M0\" 的通道过多"_s;
  QTest::newRow("kQxfMaxModes modes") << QxfShape{1, 1, kQxfMaxModes, 1} << QString();
  QTest::newRow("kQxfMaxModes + 1 modes")
      << QxfShape{1, 1, kQxfMaxModes + 1, 1} << u"模式过多 (超过 %1 个)"_s.arg(kQxfMaxModes);
  QTest::newRow("kQxfMaxCapabilities ranges") << QxfShape{1, kQxfMaxCapabilities, 1, 1} << QString();
  QTest::newRow("kQxfMaxCapabilities + 1 ranges")
      << QxfShape{1, kQxfMaxCapabilities + 1, 1, 1} << u"通道 \"C0\" 的功能段过多"_s;
  // The budgets every format shares, counted over the modes' lists.
  QTest::newRow("kImportMaxModeRows rows") << QxfShape{1, 1, 16, 4096, 0} << QString();
  QTest::newRow("kImportMaxModeRows + 1 rows")
      << QxfShape{1, 1, 16, 4096, 1}
      << u"各模式的通道合计过多 (超过 %1 个)"_s.arg(kImportMaxModeRows);
  QTest::newRow("kImportMaxCapabilitiesPerMode ranges") << QxfShape{64, 512, 1, 64} << QString();
  QTest::newRow("kImportMaxCapabilitiesPerMode + 1 ranges")
      << QxfShape{99, 331, 1, 99}
      << u"模式 \"M0\" 的功能段合计过多 (超过 %1 个)"_s.arg(kImportMaxCapabilitiesPerMode);
  QTest::newRow("kImportMaxCapabilities ranges") << QxfShape{64, 512, 4, 64} << QString();
  QTest::newRow("kImportMaxCapabilities + 1 ranges")
      << QxfShape{64, 512, 4, 64, 1}
      << u"各模式的功能段合计过多 (超过 %1 个)"_s.arg(kImportMaxCapabilities);
}

void TestImportLimits::qxfLimits() {
  QFETCH(QxfShape, shape);
  QFETCH(QString, refusal);
  const QByteArray text = testsupport::QxfOf(shape);
  QVERIFY(text.size() <= kQxfMaxBytes);
  const auto result = ReadAsFile(u"hostile.qxf"_s, text);
  if (refusal.isEmpty()) {
    QVERIFY2(ErrorOf(result).isEmpty(), qPrintable(ErrorOf(result)));
    const ForeignFixture& f = std::get<ForeignFixture>(result);
    QCOMPARE(int(f.modes.size()), shape.modes + (shape.tailChannels > 0 ? 1 : 0));
    QCOMPARE(int(f.modes[0].channels.size()), shape.channelsPerMode);
  } else {
    QVERIFY2(ErrorOf(result).contains(refusal), qPrintable(ErrorOf(result)));
  }
}

void TestImportLimits::gdtfLimits_data() {
  QTest::addColumn<GdtfShape>("shape");
  QTest::addColumn<QString>("refusal");  // empty: read
  // {modes, channelsPerMode, functionsPerChannel, setsPerFunction, references,
  //  cellChannels, tailChannels}
  QTest::newRow("kGdtfMaxModes modes") << GdtfShape{kGdtfMaxModes, 1} << QString();
  QTest::newRow("kGdtfMaxModes + 1 modes")
      << GdtfShape{kGdtfMaxModes + 1, 1}
      << u"DMX 模式过多 (超过 %1 个)"_s.arg(kGdtfMaxModes);
  QTest::newRow("kGdtfMaxChannelsPerMode channels")
      << GdtfShape{1, kGdtfMaxChannelsPerMode} << QString();
  QTest::newRow("kGdtfMaxChannelsPerMode + 1 channels")
      << GdtfShape{1, kGdtfMaxChannelsPerMode + 1}
      << u"模式 \"M0\" 的通道过多 (超过 %1 个)"_s.arg(kGdtfMaxChannelsPerMode);
  QTest::newRow("kGdtfMaxFunctionsPerChannel functions")
      << GdtfShape{1, 1, kGdtfMaxFunctionsPerChannel} << QString();
  QTest::newRow("kGdtfMaxFunctionsPerChannel + 1 functions")
      << GdtfShape{1, 1, kGdtfMaxFunctionsPerChannel + 1}
      << u"通道的功能过多 (超过 %1 个)"_s.arg(kGdtfMaxFunctionsPerChannel);
  QTest::newRow("kGdtfMaxSetsPerFunction sets")
      << GdtfShape{1, 1, 1, kGdtfMaxSetsPerFunction} << QString();
  QTest::newRow("kGdtfMaxSetsPerFunction + 1 sets")
      << GdtfShape{1, 1, 1, kGdtfMaxSetsPerFunction + 1}
      << u"通道功能的设定过多 (超过 %1 个)"_s.arg(kGdtfMaxSetsPerFunction);
  QTest::newRow("kGdtfMaxReferences references") << GdtfShape{1, 1, 1, 0, kGdtfMaxReferences}
                                                 << QString();
  QTest::newRow("kGdtfMaxReferences + 1 references")
      << GdtfShape{1, 1, 1, 0, kGdtfMaxReferences + 1}
      << u"几何引用过多 (超过 %1 个)"_s.arg(kGdtfMaxReferences);
  // The channels and ranges geometry references place, counted as placed.
  QTest::newRow("kGdtfMaxChannelsPerMode channels placed by references")
      << GdtfShape{1, 0, 1, 0, kGdtfMaxChannelsPerMode, 1} << QString();
  QTest::newRow("kGdtfMaxChannelsPerMode + 1 channels placed by references")
      << GdtfShape{1, 0, 1, 0, kGdtfMaxChannelsPerMode + 1, 1}
      << u"模式 \"M0\" 展开几何引用后通道过多 (超过 %1 个)"_s.arg(kGdtfMaxChannelsPerMode);
  QTest::newRow("kImportMaxCapabilitiesPerMode ranges placed by references")
      << GdtfShape{1, 0, 1, 256, 128, 1} << QString();
  QTest::newRow("kImportMaxCapabilitiesPerMode + 1 ranges placed by references")
      << GdtfShape{1, 0, 1, 331, 99, 1}
      << u"模式 \"M0\" 的功能段合计过多 (超过 %1 个)"_s.arg(kImportMaxCapabilitiesPerMode);
  QTest::newRow("kImportMaxCapabilitiesPerMode ranges") << GdtfShape{1, 16, 2048} << QString();
  QTest::newRow("kImportMaxCapabilitiesPerMode + 1 ranges")
      << GdtfShape{1, 99, 331}
      << u"模式 \"M0\" 的功能段合计过多 (超过 %1 个)"_s.arg(kImportMaxCapabilitiesPerMode);
  QTest::newRow("kImportMaxCapabilities ranges") << GdtfShape{4, 16, 2048} << QString();
  QTest::newRow("kImportMaxCapabilities + 1 ranges")
      << GdtfShape{4, 16, 2048, 0, 0, 0, 1}
      << u"各模式的功能段合计过多 (超过 %1 个)"_s.arg(kImportMaxCapabilities);
  QTest::newRow("kImportMaxModeRows rows") << GdtfShape{16, 4096} << QString();
  QTest::newRow("kImportMaxModeRows + 1 rows")
      << GdtfShape{16, 4096, 1, 0, 0, 0, 1}
      << u"各模式的通道合计过多 (超过 %1 个)"_s.arg(kImportMaxModeRows);
  QTest::newRow("kImportMaxModeRows rows placed by references")
      << GdtfShape{16, 0, 1, 0, 4096, 1} << QString();
  QTest::newRow("kImportMaxModeRows + 1 rows placed by references")
      << GdtfShape{16, 0, 1, 0, 4096, 1, 1}
      << u"各模式的通道合计过多 (超过 %1 个)"_s.arg(kImportMaxModeRows);
}

void TestImportLimits::gdtfLimits() {
  QFETCH(GdtfShape, shape);
  QFETCH(QString, refusal);
  const QByteArray xml = testsupport::GdtfDescriptionOf(shape);
  QVERIFY(xml.size() <= kGdtfMaxDescriptionBytes);
  const auto result = ReadAsFile(u"hostile.gdtf"_s, testsupport::BuildGdtf(xml));
  if (refusal.isEmpty()) {
    QVERIFY2(ErrorOf(result).isEmpty(), qPrintable(ErrorOf(result)));
    const ForeignFixture& f = std::get<ForeignFixture>(result);
    QCOMPARE(int(f.modes.size()), shape.modes + (shape.tailChannels > 0 ? 1 : 0));
    // Every mode numbers its addresses from 1; those past 512 are left out with a note.
    const int used = std::min(512, std::max(shape.channelsPerMode, shape.cellChannels));
    QCOMPARE(int(f.modes[0].channels.size()), used);
  } else {
    QVERIFY2(ErrorOf(result).contains(refusal), qPrintable(ErrorOf(result)));
  }
}

void TestImportLimits::gdtfElementLimit() {
  const qint64 base = StartTags(testsupport::GdtfDescriptionOf({}));
  GdtfShape at;
  at.fillers = int(kGdtfMaxElements - base);
  const QByteArray atLimit = testsupport::GdtfDescriptionOf(at);
  QCOMPARE(StartTags(atLimit), qint64(kGdtfMaxElements));
  const auto read = ReadGdtfDescriptionXml(atLimit);
  QVERIFY2(std::holds_alternative<GdtfFixtureType>(read),
           qPrintable(std::get_if<QString>(&read) ? *std::get_if<QString>(&read) : QString()));
  GdtfShape over = at;
  ++over.fillers;
  const auto refused = ReadGdtfDescriptionXml(testsupport::GdtfDescriptionOf(over));
  QVERIFY(std::holds_alternative<QString>(refused));
  QVERIFY2(std::get<QString>(refused).contains(
               u"元素过多 (超过 %1 个)"_s.arg(kGdtfMaxElements)),
           qPrintable(std::get<QString>(refused)));
}

void TestImportLimits::amplificationWithinMemory_data() {
  QTest::addColumn<GdtfShape>("shape");
  QTest::addColumn<bool>("read");
  // A 29 KB archive: one channel of 2,047 sets placed by 10,000 references.
  QTest::newRow("10000 references x 2047 sets") << GdtfShape{1, 0, 1, 2047, 10000, 1} << false;
  QTest::newRow("800 references x 800 channels") << GdtfShape{1, 0, 1, 0, 800, 800} << false;
  QTest::newRow("references over the whole budget, in 16 modes")
      << GdtfShape{16, 0, 1, 0, 4096, 1} << true;
  QTest::newRow("128 references x 256 sets in 4 modes") << GdtfShape{4, 0, 1, 256, 128, 1} << true;
}

// The read runs in a child whose address space may grow by 64 MiB at most: a reader that
// builds what the file multiplies runs out and the child dies.
void TestImportLimits::amplificationWithinMemory() {
  QFETCH(GdtfShape, shape);
  QFETCH(bool, read);
  const QByteArray archive = testsupport::BuildGdtf(testsupport::GdtfDescriptionOf(shape));
  QVERIFY(archive.size() < 64 * 1024);
  testsupport::ChildOptions options;
  options.addressSpaceLimit = testsupport::AddressSpaceInUse() + (64u << 20);
  const testsupport::ChildResult child = testsupport::RunInChild(options, [&]() {
    const auto result = ReadGdtfBytes(archive);
    const auto* error = std::get_if<ForeignReadError>(&result);
    if (read) return error == nullptr ? 0 : 1;
    return error != nullptr && error->text.contains(u"过多 (超过"_s) ? 0 : 2;
  });
  QVERIFY2(child.exited && child.exitCode == 0, qPrintable(child.Describe()));
}

void TestImportLimits::workGrowsLinearly_data() {
  QTest::addColumn<GdtfShape>("small");
  QTest::addColumn<GdtfShape>("large");  // a file about four times the size
  // Many references beside many channels of other geometries: each channel must not look
  // through every reference.
  QTest::newRow("references beside channels")
      << GdtfShape{4, 1000, 1, 0, 1000} << GdtfShape{4, 4000, 1, 0, 4000};
  // References and the sets they place both four times as many: sixteen times the
  // channels they would place, refused at the budget after the same work.
  QTest::newRow("references times sets")
      << GdtfShape{1, 0, 1, 256, 1000, 1} << GdtfShape{1, 0, 1, 1024, 4000, 1};
  QTest::newRow("modes of many channels") << GdtfShape{4, 500} << GdtfShape{16, 500};
}

void TestImportLimits::workGrowsLinearly() {
  QFETCH(GdtfShape, small);
  QFETCH(GdtfShape, large);
  const QByteArray smallXml = testsupport::GdtfDescriptionOf(small);
  const QByteArray largeXml = testsupport::GdtfDescriptionOf(large);
  const double sizeRatio = double(largeXml.size()) / double(smallXml.size());
  QVERIFY2(sizeRatio > 3 && sizeRatio < 5, qPrintable(QString::number(sizeRatio)));
  const double smallSeconds = FastestOfThree([&]() { (void)ReadGdtfDescriptionXml(smallXml); });
  const double largeSeconds = FastestOfThree([&]() { (void)ReadGdtfDescriptionXml(largeXml); });
  // Linear work takes about sizeRatio times as long, quadratic its square (16): twice the
  // ratio leaves room for the machine's noise and still fails the square.
  qInfo("%.1f times the file: %.4f s -> %.4f s", sizeRatio, smallSeconds, largeSeconds);
  QVERIFY2(largeSeconds < 2 * sizeRatio * smallSeconds + 0.005,
           qPrintable(u"%1 s, then %2 s"_s.arg(smallSeconds).arg(largeSeconds)));
}

void TestImportLimits::stopAbandonsTheRead() {
  std::atomic_bool stop{true};
  QTemporaryDir dir;
  const QString gdtf = dir.filePath(u"a.gdtf"_s);
  const QString qxf = dir.filePath(u"a.qxf"_s);
  QVERIFY(testsupport::WriteAll(gdtf, testsupport::BuildGdtf(testsupport::GdtfDescriptionOf({}))));
  QVERIFY(testsupport::WriteAll(qxf, testsupport::QxfOf({})));
  for (const QString& path : {gdtf, qxf}) {
    // Unstopped, the file reads; stopped, the read is abandoned and says so.
    QVERIFY2(ErrorOf(ReadForeignFile(path)).isEmpty(), qPrintable(ErrorOf(ReadForeignFile(path))));
    const auto result = ReadForeignFile(path, &stop);
    const auto* error = std::get_if<ForeignReadError>(&result);
    QVERIFY(error != nullptr);
    QVERIFY(error->stopped);
  }
  QVERIFY(ReadGdtfDescriptionBytes(testsupport::BuildGdtf("<GDTF/>"), &stop).stopped);
  QVERIFY(std::holds_alternative<QString>(
      ReadGdtfDescriptionXml(testsupport::GdtfDescriptionOf({}), &stop)));
}

void TestImportLimits::registry() {
  QCOMPARE(ImportNamePatterns(), (QStringList{u"*.qxf"_s, u"*.gdtf"_s}));
  // Library files open from the dialog and drops, but no installed folder is listed for them.
  QCOMPARE(ImportDialogFilter(), u"Fixture definitions|*.qxf;*.gdtf;*.r20|QLC+ fixture definitions|"
                                 u"*.qxf|GDTF fixture files|*.gdtf|Library files|*.r20"_s);
  QVERIFY(IsImportable(u"/x/Martin/MAC.QXF"_s));
  QVERIFY(IsImportable(u"Robe@Spiider@v1.gdtf"_s));
  QVERIFY(IsImportable(u"/x/fixture.R20"_s));
  QCOMPARE(FormatForPath(u"a.r20"_s)->name, u"VarekLib"_s);
  QVERIFY(!IsImportable(u"/x/fixture.set"_s));
  QVERIFY(!IsImportable(u"/x/gdtf"_s));
  QCOMPARE(FormatForPath(u"a.gdtf"_s)->name, u"GDTF"_s);
  QCOMPARE(FormatForPath(u"a.qxf"_s)->name, u"QLC+"_s);

  const ForeignHeader qxf =
      ForeignHeaderFromPath(u"/usr/share/qlcplus/fixtures/Clay_Paky/Clay-Paky-Sharpy.qxf"_s,
                            u"/usr/share/qlcplus/fixtures"_s);
  QCOMPARE(qxf.maker, u"Clay Paky"_s);
  QCOMPARE(qxf.model, u"Sharpy"_s);
  const ForeignHeader loose =
      ForeignHeaderFromPath(u"/home/u/fixtures/My-Par.qxf"_s, u"/home/u/fixtures"_s);
  QCOMPARE(loose.maker, QString());
  QCOMPARE(loose.model, u"My Par"_s);
  const ForeignHeader gdtf = ForeignHeaderFromPath(u"/d/Robe_Lighting@Spiider@v2.gdtf"_s, {});
  QCOMPARE(gdtf.maker, u"Robe Lighting"_s);
  QCOMPARE(gdtf.model, u"Spiider"_s);

  // The names from inside a file, and a refusal for a file no format takes.
  QTemporaryDir dir;
  const QString plain = dir.filePath(u"plain.gdtf"_s);
  QVERIFY(testsupport::WriteAll(plain, testsupport::BuildGdtf(testsupport::GdtfDescriptionOf({}))));
  const ForeignHeader inside = ReadForeignHeader(plain);
  QCOMPARE(inside.maker, u"Varek Test"_s);
  QCOMPARE(inside.model, u"Hostile"_s);
  const QString other = dir.filePath(u"notes.txt"_s);
  QVERIFY(testsupport::WriteAll(other, "text"));
  QVERIFY2(ErrorOf(ReadForeignFile(other)).contains(u"不是可导入的灯具文件"_s),
           qPrintable(ErrorOf(ReadForeignFile(other))));
}

QTEST_GUILESS_MAIN(TestImportLimits)
#include "tst_importlimits.moc"
