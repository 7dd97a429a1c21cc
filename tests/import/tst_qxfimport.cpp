// The QLC+ reader and the catalogue mapping on small hand-written definitions, each
// showing one case; the expected rows are written from the catalogue by hand.

#include <sys/stat.h>

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>

#include "catalogue_mapping.h"
#include "qxf_reader.h"
#include "test_support.h"

using namespace Qt::StringLiterals;

using Rows = QList<int>;

class TstQxfImport : public QObject {
  Q_OBJECT

 private:
  // Loads a fixture from tests/data/import. On a read error it logs the text and returns a
  // default-constructed ForeignFixture, so callers get a plain fixture instead of a variant to
  // unpack.
  static ForeignFixture Read(const QString& name) {
    const QString path = QFINDTESTDATA(u"../data/import/"_s + name);
    auto result = ReadQxfFile(path);
    if (auto* error = std::get_if<ForeignReadError>(&result)) {
      qWarning("%s: %s", qPrintable(name), qPrintable(error->text));
      return {};
    }
    return std::get<ForeignFixture>(std::move(result));
  }
  // The attribute row of each mapped channel, in DMX order, so a whole mode can be compared
  // against one expected list.
  static Rows Attributes(const MappedFixture& m) {
    Rows rows;
    for (const MappedChannel& c : m.channels) rows << c.attribute;
    return rows;
  }

 private Q_SLOTS:
  // Columns: the fixture file, the expected attribute row of each channel in mode 0, and whether
  // the mapping should mark the fixture as moving.
  void attributeRows_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<Rows>("expected");
    QTest::addColumn<bool>("move");
    // Dimmer 1, Iris 3, Shutter 4, Pan 5, Pan-fine 6, Tilt 7, Tilt-fine 8, Color-A 9,
    // Color-B 10, Zoom 11, Focus 12, Gobo-A 13, Gobo-B 14, Rota-A 15, Rota-B 16,
    // P/T Speed 17, FX Speed 18, Prism 19, Yellow 20, Cyan 21, Magenta 22;
    // neutral rows in turn: 01-B 2, then 11-A 23, 11-B 24, 12-A 25 ...
    QTest::newRow("presets decide first")
        << u"presets.qxf"_s << Rows{1, 5, 7, 17, 11, 12, 4, 3, 21, 22, 20, 2} << true;
    QTest::newRow("RGB land on the CMY rows, white neutral")
        << u"rgb_presets.qxf"_s << Rows{22, 20, 21, 2, 1} << false;
    QTest::newRow("groups with names, wheels in turn")
        << u"groups.qxf"_s << Rows{9, 10, 13, 15, 14, 16, 19, 18, 17, 11, 2, 23, 1, 4} << true;
    // The first channel is a fine byte before its coarse and lands on neutral row 2. Pan and its
    // fine byte take rows 5 and 6, and Tilt takes 7. The two trailing fine bytes get row 0.
    QTest::newRow("fine bytes: pan and tilt after coarse only, others null")
        << u"fine_channels.qxf"_s << Rows{2, 5, 6, 7, 1, 0, 0} << true;
    // The first pair takes Pan 5, Pan-fine 6, Tilt 7 and Tilt-fine 8. The second pair then fills
    // the neutral rows in their order: 2, 23, 24, 25.
    QTest::newRow("second pan/tilt pair goes neutral")
        << u"two_pan_pairs.qxf"_s << Rows{5, 6, 7, 8, 2, 23, 24, 25} << true;
    QTest::newRow("undefined channel keeps its place on a neutral row")
        << u"undefined_channel.qxf"_s << Rows{1, 2, 22} << false;
    QTest::newRow("duplicate name uses the first definition")
        << u"duplicate_names.qxf"_s << Rows{22, 21} << false;
    QTest::newRow("maintenance channel neutral") << u"macros.qxf"_s << Rows{1, 2} << true;
  }
  // Beyond the rows and the move flag, every mode here must fit, and the dmx numbers must run 1,
  // 2, 3 … with no gap.
  void attributeRows() {
    QFETCH(QString, file);
    QFETCH(Rows, expected);
    QFETCH(bool, move);
    const ForeignFixture fixture = Read(file);
    QVERIFY(!fixture.modes.empty());
    const MappedFixture mapped = MapMode(fixture, 0);
    QCOMPARE(Attributes(mapped), expected);
    QCOMPARE(mapped.move, move);
    QVERIFY(mapped.fits);
    for (int i = 0; i < int(mapped.channels.size()); ++i) QCOMPARE(mapped.channels[i].dmx, i + 1);
  }

  // Checks that the mapping leaves a note on each channel a person should inspect, and no note on
  // ordinary ones.
  void notesWhereAPersonShouldLook() {
    const MappedFixture fine = MapMode(Read(u"fine_channels.qxf"_s), 0);
    // Channel 0 is the fine byte that comes before its coarse; channel 1, the coarse Pan, carries
    // no note.
    QVERIFY(fine.channels[0].note.contains(u"before its coarse"_s));
    QVERIFY(fine.channels[1].note.isEmpty());
    QVERIFY(fine.channels[5].note.contains(u"(Null)"_s));
    QCOMPARE(fine.channels[5].placement, MappedChannel::Placement::Null);
    const MappedFixture pairs = MapMode(Read(u"two_pan_pairs.qxf"_s), 0);
    QVERIFY(pairs.channels[4].note.contains(u"Pan already used"_s));
    QVERIFY(pairs.channels[5].note.contains(u"second Pan fine"_s));
    // The undefined channel is reported twice. The reader leaves one note naming "Ghost", and the
    // mapped channel 1 that holds its place says it is not defined.
    const ForeignFixture gap = Read(u"undefined_channel.qxf"_s);
    QCOMPARE(gap.notes.size(), size_t(1));
    QCOMPARE(gap.notes[0].channel, u"Ghost"_s);
    QVERIFY(MapMode(gap, 0).channels[1].note.contains(u"not defined"_s));
    // With a duplicated channel name the reader keeps two channels and leaves a single note about
    // the duplicate.
    const ForeignFixture twice = Read(u"duplicate_names.qxf"_s);
    QCOMPARE(twice.channels.size(), size_t(2));
    QCOMPARE(twice.notes.size(), size_t(1));
    QVERIFY(twice.notes[0].text.contains(u"duplicate"_s));
  }

  // Type codes: 0 is LTP-inst, 1 is LTP-fade, 2 is HTP.
  void typesAndOnValues() {
    // Catalogue defaults by kind: LED colour rows 255 LTP-fade, Dimmer 255 HTP.
    const MappedFixture rgb = MapMode(Read(u"rgb_presets.qxf"_s), 0);
    QCOMPARE(rgb.channels[0].onValue, uint8_t(255));
    QCOMPARE(rgb.channels[0].type, int16_t(1));
    // Channel 4 of rgb_presets is the Dimmer (row 1): HTP, and its type cannot be edited.
    QCOMPARE(rgb.channels[4].type, int16_t(2));
    QCOMPARE(rgb.channels[4].typeEnabled, false);
    // White: an emitter on a free row fades and is full when on.
    QCOMPARE(rgb.channels[3].type, int16_t(1));
    QCOMPARE(rgb.channels[3].onValue, uint8_t(255));
    QCOMPARE(rgb.channels[3].typeEnabled, true);
    // MOVE colour rows take 0.
    const MappedFixture cmy = MapMode(Read(u"presets.qxf"_s), 0);
    // Channel 8 of presets.qxf is on row 21, Cyan.
    QCOMPARE(cmy.channels[8].onValue, uint8_t(0));
    // Shutter without an open range: never the MOVE default 255, which strobes here; the
    // middle of the only other range, LTP-inst.
    const MappedFixture groups = MapMode(Read(u"groups.qxf"_s), 0);
    // Channel 13 of groups.qxf is the Shutter on row 4.
    QCOMPARE(groups.channels[13].onValue, uint8_t(15));
    QCOMPARE(groups.channels[13].type, int16_t(0));
    // Pan always 128, not editable.
    QCOMPARE(cmy.channels[1].onValue, uint8_t(128));
  }

  void shutterOpenGivesTheOnValue() {
    const MappedFixture m = MapMode(Read(u"shutter_open.qxf"_s), 0);
    // Row 4 is the Shutter. The ON value comes from the open range (20 + 49) / 2 = 34 in integer
    // arithmetic.
    QCOMPARE(m.channels[0].attribute, int16_t(4));
    QCOMPARE(m.channels[0].onValue, uint8_t(34));  // middle of 20..49
  }

  void defaultGivesANeutralRowsOnValue() {
    const MappedFixture m = MapMode(Read(u"default_value.qxf"_s), 0);
    // The first channel takes the first neutral row, 2, and its ON value of 128 comes from the
    // file's default value.
    QCOMPARE(m.channels[0].attribute, int16_t(2));
    QCOMPARE(m.channels[0].onValue, uint8_t(128));
    QCOMPARE(m.channels[0].type, int16_t(1));  // one continuous capability: LTP-fade
    // The second channel takes the next neutral row, 23.
    QCOMPARE(m.channels[1].attribute, int16_t(23));
    QCOMPARE(m.channels[1].onValue, uint8_t(0));
    QCOMPARE(m.channels[1].type, int16_t(0));  // several steps: LTP-inst
  }

  // Each macro column is a {channel, value} pair for mode 0, in the order lamp on, lamp off,
  // reset.
  void macros_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QList<int>>("lampOn");  // channel, value
    QTest::addColumn<QList<int>>("lampOff");
    QTest::addColumn<QList<int>>("reset");
    QTest::newRow("presets, ResetAll not ResetPanTilt")
        << u"macros.qxf"_s << QList<int>{2, 104} << QList<int>{2, 227} << QList<int>{2, 124};
    QTest::newRow("texts when no preset, a partial reset skipped")
        << u"macro_texts.qxf"_s << QList<int>{2, 24} << QList<int>{2, 35} << QList<int>{2, 252};
  }
  void macros() {
    QFETCH(QString, file);
    QFETCH(QList<int>, lampOn);
    QFETCH(QList<int>, lampOff);
    QFETCH(QList<int>, reset);
    const MappedFixture m = MapMode(Read(file), 0);
    const QList<int> expected[] = {lampOn, lampOff, reset};
    for (int j = 0; j < kEditorMacros; ++j) {
      // found is checked first so that a missing macro fails clearly rather than comparing channel
      // and value against zeros.
      QVERIFY(m.macros[j].found);
      QCOMPARE((QList<int>{m.macros[j].channel, m.macros[j].value}), expected[j]);
    }
    // presets.qxf has no lamp-on capability, so slot 0 must stay unfound.
    QVERIFY(!MapMode(Read(u"presets.qxf"_s), 0).macros[0].found);
  }

  // The rows number 42: the Dimmer and 20 other named rows, plus the 21 neutral rows 2 and 23 to
  // 42. In a 43-channel mode, cell 1 is the Dimmer and cells 2 to 22 use every neutral row, ending
  // on row 42. Cell 23 onward is unplaced, and mode 1 of the same file fits.
  void modeOverFortyTwoCannotFit() {
    const ForeignFixture f = Read(u"mode_43.qxf"_s);
    const MappedFixture big = MapMode(f, 0);
    QCOMPARE(big.channels.size(), size_t(43));
    QVERIFY(!big.fits);
    // Cell 1 is the Dimmer, cells 2..22 take all 21 neutral rows, the rest has no row.
    QCOMPARE(big.channels[21].attribute, int16_t(42));
    QCOMPARE(big.channels[22].placement, MappedChannel::Placement::Unplaced);
    QVERIFY(big.channels[22].note.contains(u"no free row"_s));
    QVERIFY(MapMode(f, 1).fits);
  }

  void recordMirrorsTheMapping() {
    // The record starts zeroed, and one reserved byte is set first to show that FillRecord leaves
    // it untouched.
    FixtureDefinition record{};
    record.Reserved[7] = 9;  // not the import's business
    FillRecord(MapMode(Read(u"macros.qxf"_s), 0), record);
    // The name is compared over kNameBytes bytes against "LAMPSPOT" padded with spaces to 30.
    QCOMPARE(QByteArray(record.Name.data(), kNameBytes),
             QByteArray("LAMPSPOT").leftJustified(30, ' '));
    QCOMPARE(record.Channels, int16_t(2));
    // Flags are int16: -1 for set and 0 for clear. This fixture moves, is no LED fixture, and only
    // its second channel has an editable type.
    QCOMPARE(record.MoveFixture, int16_t(-1));
    QCOMPARE(record.LedFixture, int16_t(0));
    QCOMPARE(record.Attribute[0], int16_t(1));
    QCOMPARE(record.ChannelType[0], int16_t(2));
    QCOMPARE(record.TypeEnabled[0], int16_t(0));
    QCOMPARE(record.OnValue[0], uint8_t(255));
    QCOMPARE(record.Attribute[1], int16_t(2));
    QCOMPARE(record.TypeEnabled[1], int16_t(-1));
    // Slots past the mode's two channels keep attribute 0.
    QCOMPARE(record.Attribute[2], int16_t(0));
    QCOMPARE(record.MacroEnabled[0], int16_t(1));
    // The macro channel and value match the macros.qxf case above (lamp off on channel 2, reset
    // value 124).
    QCOMPARE(record.MacroChannel[1], uint8_t(2));
    QCOMPARE(record.MacroValue[2], uint8_t(124));
    QCOMPARE(record.Reserved[7], uint8_t(9));
  }

  // Proposed names are at most eight upper-case characters. For example, "MAC 250 Wash" becomes
  // MAC + 250 + WA, and "Par 64" fits whole as PAR64. Two fallbacks apply: the maker when the
  // model has no ASCII, and FIXTURE when neither gives anything.
  void proposedName_data() {
    QTest::addColumn<QString>("maker");
    QTest::addColumn<QString>("model");
    QTest::addColumn<QString>("expected");
    QTest::newRow("words joined, shortened to 8") << u"Martin"_s << u"MAC 250 Wash"_s << u"MAC250WA"_s;
    QTest::newRow("short model whole") << u"Generic"_s << u"Par 64"_s << u"PAR64"_s;
    QTest::newRow("punctuation dropped, digits kept") << u"Eurolite"_s << u"LED-Bar 8x3W"_s << u"LEBA8X3W"_s;
    QTest::newRow("digits that tell models apart stay") << u"Martin"_s << u"Atomic 3000"_s << u"ATOM3000"_s;
    QTest::newRow("two ColorWash models differ")
        << u"Coemar"_s << u"ColorWash 1200 AT"_s << u"CO1200AT"_s;
    QTest::newRow("the other ColorWash") << u"Coemar"_s << u"ColorWash 575 AT"_s << u"COL575AT"_s;
    QTest::newRow("lower case raised, every word says something")
        << u"Robe"_s << u"Robin 600 LEDWash"_s << u"ROB600LE"_s;
    QTest::newRow("models of one family stay apart")
        << u"American DJ"_s << u"Inno Pocket Scan"_s << u"INNPOCSC"_s;
    QTest::newRow("no ASCII in the model: the maker") << u"ADJ"_s << u"光束灯"_s << u"ADJ"_s;
    QTest::newRow("nothing usable") << u""_s << u"---"_s << u"FIXTURE"_s;
  }
  void proposedName() {
    QFETCH(QString, maker);
    QFETCH(QString, model);
    QFETCH(QString, expected);
    QCOMPARE(ProposedName(maker, model), expected);
  }

  // Every QLC+ channel preset the rule table names: a one-channel fixture through the real
  // reader lands on the row a technician expects. Moving a preset's row fails its case.
  void presetRows_data() {
    // One case per QLC+ channel preset, with the row that preset must map to. Row 0 is (Null) and
    // row 2 is the first neutral row.
    QTest::addColumn<QString>("preset");
    QTest::addColumn<int>("row");
    QTest::newRow("IntensityMasterDimmer: Dimmer") << u"IntensityMasterDimmer"_s << 1;
    QTest::newRow("IntensityDimmer: Dimmer") << u"IntensityDimmer"_s << 1;
    QTest::newRow("PositionPan: Pan") << u"PositionPan"_s << 5;
    QTest::newRow("PositionTilt: Tilt") << u"PositionTilt"_s << 7;
    QTest::newRow("PositionXAxis: Pan") << u"PositionXAxis"_s << 5;
    QTest::newRow("PositionYAxis: Tilt") << u"PositionYAxis"_s << 7;
    QTest::newRow("IntensityRed: Magenta / Red") << u"IntensityRed"_s << 22;
    QTest::newRow("IntensityMagenta: Magenta / Red") << u"IntensityMagenta"_s << 22;
    QTest::newRow("IntensityGreen: Yellow / Green") << u"IntensityGreen"_s << 20;
    QTest::newRow("IntensityYellow: Yellow / Green") << u"IntensityYellow"_s << 20;
    QTest::newRow("IntensityBlue: Cyan / Blue") << u"IntensityBlue"_s << 21;
    QTest::newRow("IntensityCyan: Cyan / Blue") << u"IntensityCyan"_s << 21;
    QTest::newRow("ShutterStrobe: Shutter") << u"ShutterStrobeSlowFast"_s << 4;
    QTest::newRow("ShutterIris: Iris") << u"ShutterIrisMinToMax"_s << 3;
    QTest::newRow("BeamZoom: Zoom") << u"BeamZoomSmallBig"_s << 11;
    QTest::newRow("BeamFocus: Focus") << u"BeamFocusNearFar"_s << 12;
    QTest::newRow("SpeedPan: P/T Speed") << u"SpeedPanSlowFast"_s << 17;
    QTest::newRow("SpeedTilt: P/T Speed") << u"SpeedTiltFastSlow"_s << 17;
    QTest::newRow("ColorCT: Color-B") << u"ColorCTOMixer"_s << 10;
    QTest::newRow("ColorWheel: Color-A") << u"ColorWheel"_s << 9;
    QTest::newRow("ColorMacro: Color-A") << u"ColorMacro"_s << 9;
    QTest::newRow("GoboIndex: Rota-A") << u"GoboIndex"_s << 15;
    QTest::newRow("GoboWheel: Gobo-A") << u"GoboWheel"_s << 13;
    QTest::newRow("Prism: Effect / Prism") << u"PrismRotationSlowFast"_s << 19;
    QTest::newRow("Intensity (white): a free row") << u"IntensityWhite"_s << 2;
    QTest::newRow("NoFunction: (Null)") << u"NoFunction"_s << 0;
  }
  void presetRows() {
    QFETCH(QString, preset);
    QFETCH(int, row);
    // Builds a one-channel QLC+ document in memory around the preset, so each case runs the real
    // reader and mapping without a fixture file.
    const QString xml =
        u"<?xml version=\"1.0\"?><FixtureDefinition xmlns=\"http://www.qlcplus.org/FixtureDefinition\">"
        "<Manufacturer>Test Maker</Manufacturer><Model>One</Model><Type>Moving Head</Type>"
        "<Channel Name=\"C\" Preset=\"%1\"/><Mode Name=\"m\"><Channel Number=\"0\">C</Channel>"
        "</Mode></FixtureDefinition>"_s.arg(preset);
    auto result = ReadQxf(xml.toUtf8(), u"one.qxf"_s);
    QVERIFY(std::holds_alternative<ForeignFixture>(result));
    const MappedFixture m = MapMode(std::get<ForeignFixture>(result), 0);
    QCOMPARE(int(m.channels.at(0).attribute), row);
  }
  // A channel without a preset is read by its group, its name and its colour, whatever
  // group the file files it under.
  void groupAndNameRows_data() {
    // Columns: the group the channel is filed under, an optional colour, the channel name, and the
    // row it must land on.
    QTest::addColumn<QString>("group");
    QTest::addColumn<QString>("colour");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("row");
    QTest::newRow("an iris under Gobo is the Iris") << u"Gobo"_s << QString() << u"Iris"_s << 3;
    QTest::newRow("an iris under Shutter is the Iris") << u"Shutter"_s << QString() << u"Iris"_s << 3;
    QTest::newRow("a CTC filed as a white intensity is Color-B")
        << u"Intensity"_s << u"White"_s << u"CTC"_s << 10;
    QTest::newRow("a white intensity is an emitter on a free row")
        << u"Intensity"_s << u"White"_s << u"White"_s << 2;
    QTest::newRow("an intensity named after a DMX mode is the Dimmer")
        << u"Intensity"_s << QString() << u"Dimmer (5ch mode)"_s << 1;
    QTest::newRow("a fan under Intensity is no dimmer") << u"Intensity"_s << QString() << u"Fan speed"_s << 2;
    QTest::newRow("a lamp switch under Intensity is no dimmer")
        << u"Intensity"_s << QString() << u"LampSwitch"_s << 2;
    QTest::newRow("a dimmer mode setting is no dimmer") << u"Intensity"_s << QString() << u"Dimmer mode"_s << 2;
    QTest::newRow("zoom filed under Effect is the Zoom") << u"Effect"_s << QString() << u"Zoom"_s << 11;
    QTest::newRow("a speed named after pan/tilt") << u"Speed"_s << QString() << u"Pan/Tilt time"_s << 17;
    QTest::newRow("any other speed") << u"Speed"_s << QString() << u"Program speed"_s << 18;
    QTest::newRow("a Nothing group is (Null)") << u"Nothing"_s << QString() << u"Spare"_s << 0;
  }
  void groupAndNameRows() {
    QFETCH(QString, group);
    QFETCH(QString, colour);
    QFETCH(QString, name);
    QFETCH(int, row);
    // The Colour element is written only when the case gives a colour, so most cases have none.
    const QString colourElement = colour.isEmpty() ? QString() : u"<Colour>%1</Colour>"_s.arg(colour);
    // The channel name is used twice, as the channel's Name and as the mode's reference to it. A
    // single 0 to 255 capability keeps the capabilities from deciding the row.
    const QString xml =
        u"<?xml version=\"1.0\"?><FixtureDefinition xmlns=\"http://www.qlcplus.org/FixtureDefinition\">"
        "<Manufacturer>Test Maker</Manufacturer><Model>One</Model><Type>Moving Head</Type>"
        "<Channel Name=\"%1\"><Group Byte=\"0\">%2</Group>%3"
        "<Capability Min=\"0\" Max=\"255\">All</Capability></Channel>"
        "<Mode Name=\"m\"><Channel Number=\"0\">%1</Channel></Mode></FixtureDefinition>"_s.arg(
            name, group, colourElement);
    auto result = ReadQxf(xml.toUtf8(), u"one.qxf"_s);
    QVERIFY(std::holds_alternative<ForeignFixture>(result));
    const MappedFixture m = MapMode(std::get<ForeignFixture>(result), 0);
    QCOMPARE(int(m.channels.at(0).attribute), row);
  }

  // The case table above covers every QLC+ preset rule, so none can move unseen.
  void everyPresetRuleHasACase() {
    // Case names are listed again here because the data rows cannot be read back from this slot.
    const QStringList cases = {u"IntensityMasterDimmer"_s, u"IntensityDimmer"_s, u"PositionPan"_s,
                               u"PositionTilt"_s, u"PositionXAxis"_s, u"PositionYAxis"_s,
                               u"IntensityRed"_s, u"IntensityMagenta"_s, u"IntensityGreen"_s,
                               u"IntensityYellow"_s, u"IntensityBlue"_s, u"IntensityCyan"_s,
                               u"ShutterStrobeSlowFast"_s, u"ShutterIrisMinToMax"_s,
                               u"BeamZoomSmallBig"_s, u"BeamFocusNearFar"_s, u"SpeedPanSlowFast"_s,
                               u"SpeedTiltFastSlow"_s, u"ColorCTOMixer"_s, u"ColorWheel"_s,
                               u"ColorMacro"_s, u"GoboIndex"_s, u"GoboWheel"_s,
                               u"PrismRotationSlowFast"_s, u"IntensityWhite"_s, u"NoFunction"_s};
    for (const MappingRule& rule : MappingRules()) {
      // Only QLC+ preset rules are checked. A rule counts as covered when some case name starts
      // with its pattern, so one case can cover a rule written as a prefix.
      if (rule.format != "QLC+" || rule.key != RuleKey::Preset) continue;
      // The rule's pattern is a character sequence with data() and size(), read as Latin-1.
      const QString pattern = QString::fromLatin1(rule.pattern.data(), qsizetype(rule.pattern.size()));
      const bool has = std::any_of(cases.begin(), cases.end(),
                                   [&](const QString& c) { return c.startsWith(pattern); });
      QVERIFY2(has, qPrintable(u"no presetRows case for the rule "_s + pattern));
    }
  }

  // The RESET search reads each capability text once: a hostile text of "reset " repeated
  // (a 192 KB file took 19 s with a backtracking pattern) costs time in proportion to its
  // length. Two sizes, four times apart: linear work takes about four times as long, the
  // old quadratic work sixteen times.
  void resetSearchIsLinear() {
    // Builds a one-channel maintenance fixture whose single capability text is "reset " repeated
    // words times, ending in "pan".
    auto fixture = [](int words) {
      ForeignFixture f;
      f.format = u"QLC+"_s;
      f.model = u"Hostile"_s;
      ForeignChannel c;
      c.name = u"Control"_s;
      c.group = u"Maintenance"_s;
      c.function = ForeignFunction::Maintenance;
      ForeignCapability cap;
      cap.text = u"reset "_s.repeated(words) + u"pan"_s;
      c.capabilities.push_back(cap);
      f.channels.push_back(c);
      f.modes.push_back({u"m"_s, {u"Control"_s}, 0});
      return f;
    };
    // The two sizes take turns, so that both see the same load on a busy machine; the
    // fastest of several runs of each counts. Eight times the text: a linear search takes
    // about eight times as long, a quadratic one sixty-four.
    const ForeignFixture small = fixture(4000), large = fixture(32000);  // 24 KB, 192 KB
    qint64 tSmall = std::numeric_limits<qint64>::max(), tLarge = tSmall;
    bool found = true;
    // Seven rounds alternate small and large, and only the fastest time of each is kept.
    for (int run = 0; run < 7; ++run) {
      for (const ForeignFixture* f : {&small, &large}) {
        QElapsedTimer timer;
        timer.start();
        const MappedFixture m = MapMode(*f, 0);
        qint64& best = f == &small ? tSmall : tLarge;
        best = std::min(best, timer.nsecsElapsed());
        // The text ends in "reset pan", so a reset must still be found in every run.
        found = found && m.macros[2].found;  // a partial reset is still a reset, with a note
      }
    }
    QVERIFY(found);
    // Raising the small time to at least 100 µs keeps a very fast small run from setting a limit
    // that timer noise alone could exceed.
    tSmall = std::max<qint64>(tSmall, 100'000);
    qInfo("RESET search: %lld us for 24 KB, %lld us for 192 KB", tSmall / 1000, tLarge / 1000);
    // The limit of 24 lies between the eightfold growth of linear work and the sixty-fourfold
    // growth of quadratic work.
    QVERIFY2(tLarge < 24 * tSmall, "the RESET search grows faster than the text");
  }

  // With a "Reset all" capability the reset needs no note. After the last capability of channel 1
  // is removed, only "Reset tilt" (value 14) is left. It is still taken as the reset, but with a
  // note saying it is partial.
  void partialResetIsNoted() {
    const MappedFixture m = MapMode(Read(u"macro_texts.qxf"_s), 0);
    QVERIFY(m.resetNote.isEmpty());  // "Reset all" exists: no note
    ForeignFixture f = Read(u"macro_texts.qxf"_s);
    f.channels[1].capabilities.pop_back();  // only "Reset tilt" is left
    const MappedFixture partial = MapMode(f, 0);
    QCOMPARE(partial.macros[2].value, 14);
    QVERIFY(partial.resetNote.contains(u"partial"_s));
  }

  // 43 channels less the 22 that get a row (the Dimmer and 21 neutral rows) leaves 21 unplaced.
  void unplacedChannelsAreCounted() {
    const ForeignFixture f = Read(u"mode_43.qxf"_s);
    const MappedFixture big = MapMode(f, 0);
    QCOMPARE(big.unplacedChannels, 43 - 22);
    QVERIFY(!big.placesEvery);
    const MappedFixture small = MapMode(f, 1);
    QCOMPARE(small.unplacedChannels, 0);
    // When nothing is unplaced, placesEvery must agree with fits.
    QCOMPARE(small.placesEvery, small.fits);
  }

  void everyRuleSaysWhy() {
    for (const MappingRule& rule : MappingRules()) QVERIFY(!rule.why.empty());
    // 21 neutral rows: row 2 and rows 23 to 42.
    QCOMPARE(NeutralRows().size(), size_t(21));
  }

  // Each bad file must be refused with an error text that contains the given fragment. For the
  // range cases, the fragment is the out-of-range number itself.
  void badFilesAreRefused_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("says");
    QTest::newRow("not XML") << u"bad_not_xml.qxf"_s << u"XML"_s;
    QTest::newRow("another XML document") << u"bad_not_qlc.qxf"_s << u"QLC+"_s;
    QTest::newRow("range past 255") << u"bad_range.qxf"_s << u"300"_s;
    QTest::newRow("default past 255") << u"bad_default.qxf"_s << u"256"_s;
    QTest::newRow("empty mode") << u"bad_empty_mode.qxf"_s << u"Nothing here"_s;
    QTest::newRow("deep nesting") << u"bad_deep.qxf"_s << u"嵌套"_s;
    QTest::newRow("entities declared") << u"bad_entity.qxf"_s << u"实体"_s;
    QTest::newRow("cut short") << u"bad_truncated.qxf"_s << u"不完整"_s;
  }
  void badFilesAreRefused() {
    QFETCH(QString, file);
    QFETCH(QString, says);
    const auto result = ReadQxfFile(QFINDTESTDATA(u"../data/import/"_s + file));
    const auto* error = std::get_if<ForeignReadError>(&result);
    QVERIFY(error != nullptr);
    QVERIFY2(error->text.contains(says), qPrintable(error->text));
  }

  void hugeFolderAndMissingAreRefusedUnread() {
    // Each of these paths must be refused by what the file system says about it, before any
    // content is read.
    QTemporaryDir dir;
    const QString huge = dir.filePath(u"huge.qxf"_s);
    {
      QFile f(huge);
      QVERIFY(f.open(QIODevice::WriteOnly));
      QVERIFY(f.resize(qint64(100) * 1024 * 1024));  // sparse: 100 MB of nothing on disk
    }
    const auto tooBig = ReadQxfFile(huge);
    QVERIFY(std::get<ForeignReadError>(tooBig).text.contains(u"过大"_s));
    // A folder and a path that does not exist are refused, each with its own message.
    QVERIFY(std::get<ForeignReadError>(ReadQxfFile(dir.path())).text.contains(u"文件夹"_s));
    QVERIFY(std::get<ForeignReadError>(ReadQxfFile(dir.filePath(u"none.qxf"_s)))
                .text.contains(u"不存在"_s));
    // A named pipe with no writer: opening it to look must not wait for one.
    const QString pipe = dir.filePath(u"pipe.qxf"_s);
    // mkfifo returns 0 on success. The pipe has no writer, so a blocking open would wait; the
    // reader must refuse it as not a regular file.
    QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    QVERIFY(std::get<ForeignReadError>(ReadQxfFile(pipe)).text.contains(u"不是普通文件"_s));
  }

  // ReadQxfHeader reads maker and model from the file by itself, with no full ForeignFixture.
  void headerIsReadAlone() {
    const QxfHeader h = ReadQxfHeader(QFINDTESTDATA(u"../data/import/groups.qxf"_s));
    QCOMPARE(h.maker, u"Test Maker"_s);
    QCOMPARE(h.model, u"Group Spot"_s);
  }
};

QTEST_GUILESS_MAIN(TstQxfImport)
#include "tst_qxfimport.moc"
