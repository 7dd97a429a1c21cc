// The mapping measured against fixtures judged by hand: tests/data/import/reference_set.txt
// gives, for every channel of 40 modes, the row, type and ON value a lighting technician
// chose by reading the fixture file, and the three macros. The test reads that table, maps
// each mode and counts channels right and wrong by class.

#include <QFile>
#include <QMap>
#include <QTest>

#include "catalogue_mapping.h"
#include "conversions.h"
#include "gdtf_description.h"
#include "gdtf_reader.h"
#include "qxf_reader.h"

using namespace Qt::StringLiterals;

namespace {

// Folder of the installed QLC+ fixture library. Table entries without a "data:" prefix are looked
// up under it, and the whole test is skipped when the folder is absent.
const QString kCorpus = u"/usr/share/qlcplus/fixtures"_s;

// One channel row of the reference table. dmx is the 1-based slot. klass only groups the tally.
// row is compared after whitespace simplification. type is one of inst, fade or HTP. on is the ON
// value. reason is read but never compared.
struct Expected {
  int dmx = 0;
  QString klass, row, type, reason;
  int on = 0;
};

// One "fixture" heading of the table, with the channel rows and the macros line that follow it.
// line keeps the table line number of the heading.
struct Mode {
  QString kind, file, mode;
  int line = 0;
  std::vector<Expected> channels;
  QStringList macros;  // lamp on, lamp off, reset: "channel/value" or "-"
};

QString Simplified(const QString& s) { return s.simplified(); }

// Prints an attribute row the way the table writes it. Every index listed by NeutralRows prints as
// "free", so the table need not say which neutral row a channel took. Any other index prints its
// catalogue name, simplified like the table cell.
QString RowText(int attribute) {
  for (int16_t n : NeutralRows())
    if (n == attribute) return u"free"_s;
  return Simplified(FixedText(AttributeCatalogue.AttributeNames[attribute]));
}

// Type codes as the table spells them: 0 is inst, 1 is fade, and any other value prints HTP.
QString TypeText(int type) {
  return type == 0 ? u"inst"_s : type == 1 ? u"fade"_s : u"HTP"_s;
}

// Matches the table's macro cells ("channel/value", or "-" when nothing was found), so a macro is
// checked by plain string equality.
QString MacroText(const MappedMacro& m) {
  return m.found ? u"%1/%2"_s.arg(m.channel).arg(m.value) : u"-"_s;
}

// Reads the table line by line and skips blank lines and lines starting with '#'. On the first
// line that does not parse, it sets error and returns an empty list, so the caller sees either the
// whole table or none of it.
std::vector<Mode> ReadTable(const QString& path, QString& error) {
  std::vector<Mode> modes;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
    error = u"cannot read "_s + path;
    return modes;
  }
  int lineNumber = 0;
  while (!file.atEnd()) {
    ++lineNumber;
    const QString line = QString::fromUtf8(file.readLine()).trimmed();
    if (line.isEmpty() || line.startsWith(u'#')) continue;
    const QStringList cells = line.split(u'|');
    // A cell past the end of the line reads as an empty string, so a short macros line or a row
    // without a reason still parses.
    auto cell = [&](int k) { return k < cells.size() ? cells[k].trimmed() : QString(); };
    if (line.startsWith(u"fixture "_s)) {
      Mode m;
      // "fixture " is eight characters, so mid(8) drops the keyword. For example, "fixture qlc |
      // a.qxf | 8ch" gives kind "qlc", file "a.qxf" and mode "8ch".
      m.kind = cell(0).mid(8).trimmed();
      m.file = cell(1);
      m.mode = cell(2);
      m.line = lineNumber;
      modes.push_back(m);
    } else if (line.startsWith(u"macros"_s) && !modes.empty()) {
      modes.back().macros = {cell(1), cell(2), cell(3)};
    } else if (!modes.empty() && cells.size() >= 5) {
      Expected e;
      bool okDmx = false, okOn = false;
      e.dmx = cell(0).toInt(&okDmx);
      e.klass = cell(1);
      e.row = Simplified(cell(2));
      e.type = cell(3);
      e.on = cell(4).toInt(&okOn);
      e.reason = cell(5);
      // Both numeric cells must parse. toInt gives 0 on failure, which would otherwise pass
      // through as DMX slot 0.
      if (!okDmx || !okOn) {
        error = u"line %1 of the table does not read"_s.arg(lineNumber);
        return {};
      }
      modes.back().channels.push_back(e);
    } else {
      error = u"line %1 of the table does not read"_s.arg(lineNumber);
      return {};
    }
  }
  return modes;
}

// The fixture a table entry names, or an error text.
std::variant<ForeignFixture, QString> Load(const QString& file) {
  if (file.startsWith(u"data:"_s)) {
    // mid(5) drops the "data:" prefix. These entries are GDTF descriptions kept with the test
    // data, located by QFINDTESTDATA and turned into the same ForeignFixture as the QLC+ files.
    const QString path = QFINDTESTDATA(u"../data/"_s + file.mid(5));
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return u"cannot read "_s + file;
    auto description = ReadGdtfDescriptionXml(f.readAll());
    if (auto* error = std::get_if<QString>(&description)) return *error;
    return GdtfToForeign(std::get<GdtfFixtureType>(description));
  }
  auto result = ReadQxfFile(kCorpus + u'/' + file);
  if (auto* error = std::get_if<ForeignReadError>(&result)) return error->text;
  return std::get<ForeignFixture>(std::move(result));
}

}  // namespace

class TstImportReference : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Maps every listed mode and compares each channel's row, type and ON value, and the three
  // macros, with the table. It only fails after printing all mismatches and the per-class counts.
  void judgedByHand() {
    if (!QFile::exists(kCorpus))
      QSKIP("qlcplus-data is not installed (scripts/setup installs it)");
    QString error;
    const std::vector<Mode> modes =
        ReadTable(QFINDTESTDATA(u"../data/import/reference_set.txt"_s), error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // Guards against a cut-short table passing with only a few modes.
    QVERIFY(modes.size() >= 40);

    QMap<QString, std::pair<int, int>> byClass;  // right, wrong
    int right = 0, wrong = 0, macrosRight = 0, macrosWrong = 0;
    QStringList wrongs;
    for (const Mode& m : modes) {
      auto loaded = Load(m.file);
      if (auto* e = std::get_if<QString>(&loaded))
        QFAIL(qPrintable(u"%1: %2"_s.arg(m.file, *e)));
      const ForeignFixture& fixture = std::get<ForeignFixture>(loaded);
      int index = -1;
      // The loop does not stop at a match, so when mode names repeat, the last one with that name
      // is used.
      for (int k = 0; k < int(fixture.modes.size()); ++k)
        if (fixture.modes[k].name == m.mode) index = k;
      QVERIFY2(index >= 0, qPrintable(m.file + u": no mode "_s + m.mode));
      const MappedFixture mapped = MapMode(fixture, index);
      // The per-channel loop below indexes mapped.channels by e.dmx - 1, which relies on the table
      // numbering slots from 1 to the mode's channel count.
      QVERIFY2(mapped.channels.size() == m.channels.size(),
               qPrintable(u"%1 %2: %3 channels, the table has %4"_s.arg(m.file, m.mode)
                              .arg(mapped.channels.size())
                              .arg(m.channels.size())));
      for (const Expected& e : m.channels) {
        const MappedChannel& c = mapped.channels[e.dmx - 1];
        // got and want share the "row | type | on" layout, for example "Dimmer | HTP | 255", so
        // one comparison checks all three fields.
        const QString got = u"%1 | %2 | %3"_s.arg(RowText(c.attribute), TypeText(c.type))
                                .arg(c.onValue);
        const QString want = u"%1 | %2 | %3"_s.arg(e.row, e.type).arg(e.on);
        // operator[] creates a zero pair the first time a class appears.
        auto& tally = byClass[e.klass];
        if (got == want) {
          ++right;
          ++tally.first;
        } else {
          ++wrong;
          ++tally.second;
          wrongs << u"  %1 [%2] ch %3 %4 (%5): want %6, got %7"_s.arg(
              m.file, m.mode, QString::number(e.dmx), c.name, e.klass, want, got);
        }
      }
      const char* const kMacro[] = {"lamp on", "lamp off", "reset"};
      for (int j = 0; j < kEditorMacros; ++j) {
        const QString got = MacroText(mapped.macros[j]);
        // value(j) gives an empty string when the mode had no macros line. That never equals a
        // MacroText result, so such a mode counts its macros as wrong.
        if (got == m.macros.value(j)) {
          ++macrosRight;
        } else {
          ++macrosWrong;
          wrongs << u"  %1 [%2] %3 macro: want %4, got %5"_s.arg(
              m.file, m.mode, QLatin1StringView(kMacro[j]), m.macros.value(j), got);
        }
      }
    }
    const int channels = right + wrong;
    // max(1, channels) keeps an empty run from dividing by zero; the share is then 0.
    const double share = 100.0 * right / std::max(1, channels);
    qInfo("reference set: %d modes, %d channels: %d right, %d wrong (%.1f%% right)",
          int(modes.size()), channels, right, wrong, share);
    for (auto it = byClass.cbegin(); it != byClass.cend(); ++it)
      qInfo("  class %-6s %3d right, %3d wrong", qPrintable(it.key()), it->first, it->second);
    qInfo("macros: %d right, %d wrong", macrosRight, macrosWrong);
    for (const QString& w : wrongs) qInfo("%s", qPrintable(w));
    // Channels pass at 98 % right, but every macro must match.
    QVERIFY2(share >= 98.0, qPrintable(u"only %1% of the channels are right"_s.arg(share)));
    QCOMPARE(macrosWrong, 0);
  }
};

QTEST_GUILESS_MAIN(TstImportReference)
#include "tst_importreference.moc"
