// Every QLC+ definition the qlcplus-data package installs: read, mapped, and composed by
// the library writer; then a few real fixtures checked channel by channel from their files.

#include <QDirIterator>
#include <QTest>

#include "catalogue_mapping.h"
#include "conversions.h"
#include "library_writer.h"
#include "qxf_reader.h"

using namespace Qt::StringLiterals;

namespace {

const QString kCorpus = u"/usr/share/qlcplus/fixtures"_s;

QStringList CorpusFiles() {
  QStringList files;
  QDirIterator it(kCorpus, {u"*.qxf"_s}, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) files << it.next();
  files.sort();
  return files;
}

}  // namespace

class TstImportCorpus : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void wholeCorpus() {
    const QStringList files = CorpusFiles();
    if (files.isEmpty()) QSKIP("qlcplus-data is not installed (scripts/setup installs it)");
    int fittingModes = 0, fullyPlaced = 0, fixturesWithFullMode = 0;
    qint64 named = 0, neutral = 0, null = 0, unplaced = 0;
    for (const QString& path : files) {
      auto result = ReadQxfFile(path);
      if (auto* error = std::get_if<ForeignReadError>(&result))
        QFAIL(qPrintable(path + u": "_s + error->text));
      const ForeignFixture& fixture = std::get<ForeignFixture>(result);
      bool anyFull = false;
      for (int m = 0; m < int(fixture.modes.size()); ++m) {
        const MappedFixture mapped = MapMode(fixture, m);
        if (!mapped.fits) continue;
        ++fittingModes;
        bool full = true;
        for (const MappedChannel& c : mapped.channels) {
          switch (c.placement) {
            case MappedChannel::Placement::Named:
              ++named;
              break;
            case MappedChannel::Placement::Neutral:
              ++neutral;
              break;
            case MappedChannel::Placement::Null:
              ++null;
              break;
            case MappedChannel::Placement::Unplaced:
              ++unplaced;
              full = false;
              break;
          }
        }
        if (full) ++fullyPlaced;
        anyFull = anyFull || full;
        FixtureDefinition record{};
        FillRecord(mapped, record);
        const auto shown = RecordToSnapshot(record);
        if (!std::holds_alternative<EditorSnapshot>(shown))
          QFAIL(qPrintable(u"%1, mode %2: the editor cannot show the record"_s.arg(
              path, fixture.modes[m].name)));
        const auto composed = ComposeLibraryText(std::get<EditorSnapshot>(shown));
        if (std::holds_alternative<FieldError>(composed))
          QFAIL(qPrintable(u"%1, mode %2: the library writer refuses the record"_s.arg(
              path, fixture.modes[m].name)));
      }
      if (anyFull) ++fixturesWithFullMode;
    }
    const double channels = double(named + neutral + null + unplaced);
    const double share = 100.0 * fullyPlaced / std::max(1, fittingModes);
    qInfo("corpus: %lld files, %d modes of 42 channels or fewer", qlonglong(files.size()),
          fittingModes);
    qInfo("channels: %.1f%% named rows, %.1f%% neutral rows, %.1f%% (Null), %.1f%% unplaced",
          100 * named / channels, 100 * neutral / channels, 100 * null / channels,
          100 * unplaced / channels);
    qInfo(
        "modes placing every channel: %d of %d (%.1f%%); fixtures with such a mode: %d of %lld "
        "(%.1f%%)",
        fullyPlaced, fittingModes, share, fixturesWithFullMode, qlonglong(files.size()),
        100.0 * fixturesWithFullMode / files.size());
    QVERIFY2(share >= 95.0, qPrintable(u"only %1% of the modes place every channel"_s.arg(share)));
  }

  // Checked by hand against each file: the attribute row of every channel of the mode.
  void realFixtures_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QList<int>>("rows");
    QTest::addColumn<QList<int>>("lampOnResetShutterOn");  // macro values, shutter ON; -1 none
    QTest::newRow("moving head with pan/tilt fine and lamp macros: MAC250 Entour 16 Bt")
        << u"Martin/Martin-MAC250-Entour.qxf"_s << u"16 Bt (16 Bit Mode)"_s
        << QList<int>{4, 1, 9, 13, 15, 0, 14, 12, 19, 5, 6, 7, 8, 17, 18}
        << QList<int>{232, 212, 34};
    QTest::newRow("RGBW par: Cameo PAR64 18x8W 7-channel")
        << u"Cameo/Cameo-LED-RGBW-PAR64-18x8W.qxf"_s << u"7-Channel Mode"_s
        << QList<int>{1, 4, 22, 20, 21, 2, 9} << QList<int>{-1, -1, -1};
    QTest::newRow("scanner: Roboscan 218 mode 3")
        << u"Martin/Martin-Roboscan-218.qxf"_s << u"Mode 3"_s << QList<int>{4, 1, 9, 13, 5, 6, 7, 8}
        << QList<int>{-1, 254, 43};
    QTest::newRow("dimmer pack: Proel 6 channels")
        << u"Proel/Proel-Analogue-Dimmer-6Ch.qxf"_s << u"6Ch Mode"_s
        << QList<int>{1, 2, 23, 24, 25, 26} << QList<int>{-1, -1, -1};
  }
  void realFixtures() {
    QFETCH(QString, file);
    QFETCH(QString, mode);
    QFETCH(QList<int>, rows);
    QFETCH(QList<int>, lampOnResetShutterOn);
    const QString path = kCorpus + u'/' + file;
    if (!QFile::exists(path)) QSKIP("qlcplus-data is not installed (scripts/setup installs it)");
    auto result = ReadQxfFile(path);
    QVERIFY(std::holds_alternative<ForeignFixture>(result));
    const ForeignFixture& fixture = std::get<ForeignFixture>(result);
    int index = -1;
    for (int m = 0; m < int(fixture.modes.size()); ++m)
      if (fixture.modes[m].name == mode) index = m;
    QVERIFY(index >= 0);
    const MappedFixture mapped = MapMode(fixture, index);
    QList<int> actual;
    for (const MappedChannel& c : mapped.channels) actual << c.attribute;
    QCOMPARE(actual, rows);
    const MappedMacro& lampOn = mapped.macros[0];
    const MappedMacro& reset = mapped.macros[2];
    QCOMPARE(lampOn.found ? lampOn.value : -1, lampOnResetShutterOn[0]);
    QCOMPARE(reset.found ? reset.value : -1, lampOnResetShutterOn[1]);
    if (lampOnResetShutterOn[2] >= 0)
      QCOMPARE(int(mapped.channels[0].onValue), lampOnResetShutterOn[2]);
  }
};

QTEST_GUILESS_MAIN(TstImportCorpus)
#include "tst_importcorpus.moc"
