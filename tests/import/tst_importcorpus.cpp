// Every QLC+ definition the qlcplus-data package installs: read, mapped, and composed by
// the library writer; then a few real fixtures checked channel by channel from their files.

#include <QDirIterator>
#include <QHash>
#include <functional>
#include <QTest>

#include "catalogue_mapping.h"
#include "conversions.h"
#include "library_writer.h"
#include "qxf_reader.h"

using namespace Qt::StringLiterals;

namespace {

// The folder the qlcplus-data package installs into; Where cuts its length plus one off each path,
// so breaches print as maker folder and file name, which is also the form the Exceptions keys use.
const QString kCorpus = u"/usr/share/qlcplus/fixtures"_s;

// Recursive walk for .qxf files only. Returns an empty list when the folder is absent, which every
// test turns into a skip.
QStringList CorpusFiles() {
  QStringList files;
  QDirIterator it(kCorpus, {u"*.qxf"_s}, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) files << it.next();
  // Sorted so that files are read, and breaches printed, in the same order on every run, whatever
  // order the directory walk yields.
  files.sort();
  return files;
}

// mapped[m] is MapMode's result for fixture.modes[m], so the two vectors share indices and sizes.
struct CorpusEntry {
  QString path;
  ForeignFixture fixture;
  std::vector<MappedFixture> mapped;  // one per mode
};

// The whole corpus read and mapped once for every test below.
const std::vector<CorpusEntry>& Corpus() {
  // Built on the first call only (a function-local static, initialised once even across threads)
  // and shared by every invariant test, so the corpus is read and mapped a single time.
  static const std::vector<CorpusEntry> corpus = [] {
    std::vector<CorpusEntry> all;
    for (const QString& path : CorpusFiles()) {
      auto result = ReadQxfFile(path);
      if (!std::holds_alternative<ForeignFixture>(result)) continue;  // wholeCorpus reports it
      CorpusEntry e{path, std::get<ForeignFixture>(std::move(result)), {}};
      // Every mode is mapped, in mode order, whether or not it fits; the invariant checks below
      // therefore also see modes that wholeCorpus skips as not fitting.
      for (int m = 0; m < int(e.fixture.modes.size()); ++m) e.mapped.push_back(MapMode(e.fixture, m));
      all.push_back(std::move(e));
    }
    return all;
  }();
  return corpus;
}

// The breach key: relative path, mode name in brackets, then channel, e.g.
// "Chauvet/Chauvet-COLORstrip-Mini-FX.qxf [7 Channel] Shutter". Exceptions matches keys character
// for character, so changing this format silently un-excuses every listed channel.
QString Where(const CorpusEntry& e, int mode, const QString& channel) {
  return u"%1 [%2] %3"_s.arg(e.path.mid(kCorpus.size() + 1), e.fixture.modes[mode].name, channel);
}

// Lowercased runs of letters and digits; any other character ends a word, and the appended space
// flushes the last one. "Strobe slow-fast" gives strobe, slow, fast; empty text gives no words.
QStringList Words(const QString& text) {
  QStringList words;
  QString w;
  for (QChar c : text + u' ') {
    if (c.isLetterOrNumber()) {
      w += c.toLower();
    } else if (!w.isEmpty()) {
      words << w;
      w.clear();
    }
  }
  return words;
}

// The file's own word that a range strobes, pulses, runs at random or runs an effect.
bool Strobes(const ForeignCapability& c) {
  // The preset is checked first, so a Strobe, Pulse or Ramp preset counts even when the text holds
  // one of the negating words below.
  for (const char* p : {"Strobe", "Pulse", "Ramp"})
    if (c.preset.startsWith(QLatin1StringView(p))) return true;
  const QStringList w = Words(c.text);
  // Any negating word vetoes the text: "Strobe off" has "strobe" but also "off", so it is not a
  // strobe range.
  if (w.contains(u"no"_s) || w.contains(u"off"_s) || w.contains(u"open"_s) || w.contains(u"stop"_s))
    return false;
  for (const char* k : {"strobe", "strobing", "pulse", "random", "effect", "lightning"})
    if (w.contains(QLatin1StringView(k))) return true;
  return false;
}

// Only Named and Neutral channels get a row the invariants apply to; Null and Unplaced channels
// are left to wholeCorpus's counts.
bool Placed(const MappedChannel& c) {
  return c.placement == MappedChannel::Placement::Named ||
         c.placement == MappedChannel::Placement::Neutral;
}

// Channels the invariants do not hold for, each with the reason it is right as it stands.
// Filled from what the corpus holds; a new exception needs a reason here.
const QHash<QString, QString>& Exceptions() {
  // Each key must equal exactly the string a check builds, including any suffix the check adds
  // after Where. A key that no longer matches just stops excusing, and an entry whose reason is
  // empty excuses nothing, because Breaches tests the reason for emptiness.
  static const QHash<QString, QString> exceptions = {
      {u"Chauvet/Chauvet-COLORstrip-Mini-FX.qxf [7 Channel] Shutter ON 0 in \"Strobe\""_s,
       u"the file has no plain range: 0-249 is marked ShutterOpen and named \"Strobe\", the rest "
       "runs by sound; 0 is the file's own open value"_s},
  };
  return exceptions;
}

// Checks one invariant over every mode; prints and returns the breaches that have no
// listed reason, and prints the excused ones.
QStringList Breaches(const char* name, const std::function<void(const CorpusEntry&, int,
                                                               QStringList&)>& check) {
  // found gathers every breach; unexcused keeps those with no listed reason, and only these decide
  // the test.
  QStringList found, unexcused;
  for (const CorpusEntry& e : Corpus())
    for (int m = 0; m < int(e.mapped.size()); ++m) check(e, m, found);
  for (const QString& f : found) {
    const QString reason = Exceptions().value(f);
    if (reason.isEmpty()) unexcused << f;
    else qInfo("%s: excused %s: %s", name, qPrintable(f), qPrintable(reason));
  }
  qInfo("%s: %lld breaches, %lld without a listed reason", name, qlonglong(found.size()),
        qlonglong(unexcused.size()));
  // At most 40 unexcused breaches are printed, but all of them are returned, so the caller's
  // QVERIFY fails on any count.
  for (const QString& f : unexcused.mid(0, 40)) qInfo("  %s", qPrintable(f));
  return unexcused;
}

}  // namespace

class TstImportCorpus : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Reads the files itself rather than through Corpus, which drops unreadable files, so here a
  // read error fails the test with the path and the reader's message.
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
        // Modes that do not fit are left out of every count and of the record round trip.
        if (!mapped.fits) continue;
        ++fittingModes;
        // A mode is full unless some channel is Unplaced; Null channels count as placed for this.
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
        // Each fitting mode goes record, then editor snapshot, then library text; a failure at
        // either step fails the test naming the file and mode.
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
    // std::max keeps the division defined when no mode fits. With 190 full modes of 200 fitting,
    // share is 95.0 and the check passes exactly at its bound.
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

  // An additive LED colour at 0 gives no light when the console switches the fixture on.
  void invariantNoAdditiveColourAtZero() {
    if (Corpus().empty()) QSKIP("qlcplus-data is not installed (scripts/setup installs it)");
    const QStringList additive = {u"IntensityRed"_s, u"IntensityGreen"_s, u"IntensityBlue"_s,
                                  u"IntensityWhite"_s, u"IntensityAmber"_s, u"IntensityUV"_s,
                                  u"IntensityLime"_s, u"IntensityIndigo"_s};
    const QStringList bad = Breaches("additive colour ON 0", [&](const CorpusEntry& e, int m,
                                                                   QStringList& out) {
      for (const MappedChannel& c : e.mapped[m].channels) {
        const ForeignChannel* ch = e.fixture.FindChannel(c.name);
        // Fine channels, names the fixture does not define, channels without a row and
        // non-additive presets are not checked.
        if (ch == nullptr || ch->fine || !Placed(c) || !additive.contains(ch->preset)) continue;
        if (c.onValue == 0) out << Where(e, m, c.name);
      }
    });
    QVERIFY2(bad.isEmpty(), "additive colour channels with ON 0");
  }

  void invariantEveryIntensityIsHtp() {
    if (Corpus().empty()) QSKIP("qlcplus-data is not installed (scripts/setup installs it)");
    const QStringList bad = Breaches("intensity not HTP", [](const CorpusEntry& e, int m,
                                                             QStringList& out) {
      for (const MappedChannel& c : e.mapped[m].channels) {
        const ForeignChannel* ch = e.fixture.FindChannel(c.name);
        if (ch == nullptr || ch->fine || !Placed(c)) continue;
        if (ch->preset != u"IntensityDimmer"_s && ch->preset != u"IntensityMasterDimmer"_s) continue;
        // Covers dimmer and master dimmer presets only; a breach is any type other than 2, or an
        // ON value of 0.
        if (c.type != 2 || c.onValue == 0) out << Where(e, m, c.name);
      }
    });
    QVERIFY2(bad.isEmpty(), "intensity channels that are not HTP with an ON value");
  }

  void invariantShutterOnNeverStrobes() {
    if (Corpus().empty()) QSKIP("qlcplus-data is not installed (scripts/setup installs it)");
    const QStringList bad = Breaches("shutter ON in a strobe range", [](const CorpusEntry& e,
                                                                         int m, QStringList& out) {
      for (const MappedChannel& c : e.mapped[m].channels) {
        const ForeignChannel* ch = e.fixture.FindChannel(c.name);
        if (ch == nullptr || ch->fine || !Placed(c)) continue;
        // A channel counts as a shutter when its attribute is 4, its preset starts with
        // ShutterStrobe, or it sits in the Shutter group with any attribute but 3.
        const bool shutter = c.attribute == 4 || ch->preset.startsWith(u"ShutterStrobe"_s) ||
                             (ch->group == u"Shutter"_s && c.attribute != 3);
        if (!shutter) continue;
        // A channel that strobes over its whole range has no other value to give.
        if (std::all_of(ch->capabilities.begin(), ch->capabilities.end(), Strobes)) continue;
        // Ranges are inclusive at both ends; ON 0 inside a 0-249 "Strobe" range is a breach.
        // Overlapping strobe ranges can report the same channel more than once.
        for (const ForeignCapability& cap : ch->capabilities)
          if (c.onValue >= cap.min && c.onValue <= cap.max && Strobes(cap))
            out << Where(e, m, c.name) + u" ON %1 in \"%2\""_s.arg(c.onValue).arg(cap.text);
      }
    });
    QVERIFY2(bad.isEmpty(), "shutter ON values inside a strobe, pulse, random or effect range");
  }

  void invariantResetAllBeforePartial() {
    if (Corpus().empty()) QSKIP("qlcplus-data is not installed (scripts/setup installs it)");
    const QStringList bad = Breaches("partial reset taken", [](const CorpusEntry& e, int m,
                                                              QStringList& out) {
      // A reset of the whole fixture, by the file's preset or its words.
      auto whole = [](const ForeignCapability& cap) {
        // "Reset all" and "Total reset" count as whole; "Reset all settings", "Factory reset" and
        // "Pan reset" do not.
        if (cap.preset == u"ResetAll"_s) return true;
        const QStringList w = Words(cap.text);
        return w.contains(u"reset"_s) && !w.contains(u"factory"_s) && !w.contains(u"settings"_s) &&
               (w.contains(u"all"_s) || w.contains(u"total"_s) || w.contains(u"full"_s));
      };
      const ForeignMode& mode = e.fixture.modes[m];
      bool resetAll = false;
      // Every channel of the mode is searched, not only the mapped ones; names with no channel are
      // skipped.
      for (const QString& name : mode.channels)
        if (const ForeignChannel* ch = e.fixture.FindChannel(name))
          resetAll |= std::any_of(ch->capabilities.begin(), ch->capabilities.end(), whole);
      // macros[2] is the reset macro, the same index realFixtures reads; its channel is numbered
      // from 1 within the mode's channel list.
      const MappedMacro& r = e.mapped[m].macros[2];
      // Modes offering no whole-fixture reset are not checked, so any reset the mapper takes there
      // passes.
      if (!resetAll) return;
      if (!r.found) {
        out << Where(e, m, u"RESET missing"_s);
        return;
      }
      const ForeignChannel* ch = e.fixture.FindChannel(mode.channels[r.channel - 1]);
      // A breach for each capability holding the chosen value that is not itself a whole reset.
      for (const ForeignCapability& cap : ch->capabilities)
        if (r.value >= cap.min && r.value <= cap.max && !whole(cap))
          out << Where(e, m, u"RESET \"%1\""_s.arg(cap.text));
    });
    QVERIFY2(bad.isEmpty(), "partial resets taken where a reset-all exists");
  }

  void invariantNoFunctionIsNull() {
    if (Corpus().empty()) QSKIP("qlcplus-data is not installed (scripts/setup installs it)");
    const QStringList bad = Breaches("NoFunction on a row", [](const CorpusEntry& e, int m,
                                                              QStringList& out) {
      for (const MappedChannel& c : e.mapped[m].channels) {
        const ForeignChannel* ch = e.fixture.FindChannel(c.name);
        // Unlike the other checks, Placed is not required: any NoFunction channel whose attribute
        // is not 0 is a breach.
        if (ch != nullptr && ch->preset == u"NoFunction"_s && c.attribute != 0)
          out << Where(e, m, c.name);
      }
    });
    QVERIFY2(bad.isEmpty(), "NoFunction channels on a row");
  }

  // Proposed names that two different models of one maker share: printed, counted.
  void proposedNameCollisions() {
    if (Corpus().empty()) QSKIP("qlcplus-data is not installed (scripts/setup installs it)");
    QHash<QString, QStringList> byName;  // maker + name -> models
    for (const CorpusEntry& e : Corpus()) {
      // The model is added once per key, so one model found in two files is not a collision.
      const QString key = e.fixture.maker + u'|' + ProposedNameFor(e.fixture);
      if (!byName[key].contains(e.fixture.model)) byName[key] << e.fixture.model;
    }
    int collisions = 0;
    QStringList shown;
    for (auto it = byName.cbegin(); it != byName.cend(); ++it)
      if (it->size() > 1) {
        // Counts models rather than names: two names shared by two models each give 4 fixtures in
        // 2 names.
        collisions += int(it->size());
        shown << u"%1: %2"_s.arg(it.key(), it->join(u", "_s));
      }
    shown.sort();
    qInfo("proposed names shared by different models of one maker: %d fixtures in %lld names",
          collisions, qlonglong(shown.size()));
    for (const QString& s : shown.mid(0, 15)) qInfo("  %s", qPrintable(s));
    // Collisions are only reported; the test fails only if nothing was read.
    QVERIFY(!byName.isEmpty());
  }

  // Checked by hand against each file: the attribute row of every channel of the mode.
  void realFixtures_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QList<int>>("rows");
    QTest::addColumn<QList<int>>("lampOnResetShutterOn");  // macro values, shutter ON; -1 none
    // rows lists the attribute of each mapped channel in mode order, and the last column is
    // lamp-on macro value, reset macro value, then the first channel's ON value.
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
    // Skips per file, so one missing fixture does not fail the others.
    if (!QFile::exists(path)) QSKIP("qlcplus-data is not installed (scripts/setup installs it)");
    auto result = ReadQxfFile(path);
    QVERIFY(std::holds_alternative<ForeignFixture>(result));
    const ForeignFixture& fixture = std::get<ForeignFixture>(result);
    int index = -1;
    // If two modes share the name, the last one wins; no match leaves -1 and fails below.
    for (int m = 0; m < int(fixture.modes.size()); ++m)
      if (fixture.modes[m].name == mode) index = m;
    QVERIFY(index >= 0);
    const MappedFixture mapped = MapMode(fixture, index);
    QList<int> actual;
    for (const MappedChannel& c : mapped.channels) actual << c.attribute;
    // Compared as a whole list, so a channel too many or too few fails as well as a wrong row.
    QCOMPARE(actual, rows);
    const MappedMacro& lampOn = mapped.macros[0];
    const MappedMacro& reset = mapped.macros[2];
    // A macro that was not found compares as -1, matching the "none" entries in the data.
    QCOMPARE(lampOn.found ? lampOn.value : -1, lampOnResetShutterOn[0]);
    QCOMPARE(reset.found ? reset.value : -1, lampOnResetShutterOn[1]);
    // The ON value is checked only when one is expected, and only on the mode's first mapped
    // channel: 34 for the MAC250, 43 for the Roboscan.
    if (lampOnResetShutterOn[2] >= 0)
      QCOMPARE(int(mapped.channels[0].onValue), lampOnResetShutterOn[2]);
  }
};

// Runs the tests under a core application without a GUI.
QTEST_GUILESS_MAIN(TstImportCorpus)
#include "tst_importcorpus.moc"
