/*
 * Checks the whole GDTF import path, from archive to mapped channels. Description and Channel
 * write a description.xml the way exporters lay it out, and testsupport::BuildGdtf wraps it into a
 * .gdtf archive. ReadGdtfBytes reads that into a ForeignFixture, and MapMode places one of its
 * modes onto catalogue rows. Rows flattens each mapped channel into "DMX attribute type ON", so a
 * whole mode is compared in one go against the row indices and type codes listed above the tests.
 * The refusals cases feed broken archives both as bytes and, through a temporary file, to
 * ReadGdtfFile.
 */
#include <QTemporaryDir>
#include <QTest>

#include "catalogue_mapping.h"
#include "gdtf_archive.h"
#include "gdtf_reader.h"
#include "test_support.h"
#include "zip_builder.h"

using namespace Qt::StringLiterals;

namespace {

// A description.xml written the way exporters write them, around the given DMX channels
// of one mode "Mode 1" whose top geometry is Base.
QByteArray Description(const QByteArray& channels, const QByteArray& shortName = "TSPOT",
                       const QByteArray& geometries = {}) {
  // shortName is spliced unescaped into the ShortName attribute, and geometries follow the Base
  // geometry inside Geometries. The attribute list holds NoFeature and the ColorAdd colours but
  // not Zoom. The mode's top geometry is always Base, so a test needing another geometry rewrites
  // that text afterwards.
  return R"(<?xml version="1.0" encoding="UTF-8" standalone="no" ?>
<GDTF DataVersion="1.1">
  <FixtureType Description="" FixtureTypeID="7B2A5B52-4E1E-4D52-9E1A-0E6C1B3B5A11" LongName="Test Spot 700"
               Manufacturer="Varek Test" Name="Test Spot" RefFT="" ShortName=")" +
         shortName + R"(" Thumbnail="">
    <AttributeDefinitions>
      <ActivationGroups><ActivationGroup Name="PanTilt"/></ActivationGroups>
      <FeatureGroups><FeatureGroup Name="Position" Pretty="Position"><Feature Name="PanTilt"/></FeatureGroup></FeatureGroups>
      <Attributes>
        <Attribute ActivationGroup="PanTilt" Feature="Position.PanTilt" Name="Pan" PhysicalUnit="Angle" Pretty="P"/>
        <Attribute ActivationGroup="PanTilt" Feature="Position.PanTilt" Name="Tilt" PhysicalUnit="Angle" Pretty="T"/>
        <Attribute Feature="Dimmer.Dimmer" Name="Dimmer" Pretty="Dim"/>
        <Attribute Feature="Beam.Beam" Name="Shutter1" Pretty="Sh1"/>
        <Attribute Feature="Beam.Beam" Name="Shutter1Strobe" Pretty="Strobe1"/>
        <Attribute Feature="Color.Color" Name="Color1" Pretty="C1"/>
        <Attribute Feature="Gobo.Gobo" Name="Gobo1" Pretty="G1"/>
        <Attribute Feature="Gobo.Gobo" Name="Gobo1Pos" Pretty="G1 &lt;&gt;"/>
        <Attribute Feature="Control.Control" Name="Control1" Pretty="Ctrl1"/>
        <Attribute Feature="Control.Control" Name="LampControl" Pretty="Lamp Ctrl"/>
        <Attribute Feature="Control.Control" Name="FixtureGlobalReset" Pretty="Fixture Global Reset"/>
        <Attribute Feature="Color.RGB" Name="ColorAdd_R" Pretty="R"/>
        <Attribute Feature="Color.RGB" Name="ColorAdd_G" Pretty="G"/>
        <Attribute Feature="Color.RGB" Name="ColorAdd_B" Pretty="B"/>
        <Attribute Feature="Color.RGB" Name="ColorAdd_W" Pretty="W"/>
        <Attribute Feature="Control.Control" Name="NoFeature" Pretty="NoFeature"/>
      </Attributes>
    </AttributeDefinitions>
    <Wheels/>
    <PhysicalDescriptions/>
    <Models><Model Name="Base" PrimitiveType="Base"/></Models>
    <Geometries>
      <Geometry Model="Base" Name="Base">
        <Axis Name="Yoke"><Axis Name="Head"><Beam Name="Beam"/></Axis></Axis>
      </Geometry>)" +
         geometries + R"(
    </Geometries>
    <DMXModes>
      <DMXMode Geometry="Base" Name="Mode 1">
        <DMXChannels>)" +
         channels + R"(
        </DMXChannels>
        <Relations/>
        <FTMacros/>
      </DMXMode>
    </DMXModes>
    <Revisions/>
  </FixtureType>
</GDTF>
)";
}

// One DMX channel of one logical channel and one function.
QByteArray Channel(const QByteArray& offset, const QByteArray& geometry,
                   const QByteArray& attribute, const QByteArray& extra = {},
                   const QByteArray& logicalExtra = {}) {
  // Every channel is written with DMXBreak="1" and one function from 0/1 named after its attribute
  // plus " 1". extra goes into the DMXChannel tag after Offset, and logicalExtra into the
  // LogicalChannel tag.
  return "\n<DMXChannel DMXBreak=\"1\" Geometry=\"" + geometry + "\" Offset=\"" + offset + "\" " +
         extra + "><LogicalChannel Attribute=\"" + attribute + "\" " + logicalExtra +
         "><ChannelFunction Attribute=\"" + attribute + "\" DMXFrom=\"0/1\" Name=\"" + attribute +
         " 1\"/></LogicalChannel></DMXChannel>";
}

// Passes through BuildGdtf and ReadGdtfBytes under the name test.gdtf, so the archive step is
// covered too. On a refusal it logs the reason, and std::get throws std::bad_variant_access.
ForeignFixture Import(const QByteArray& xml) {
  const auto result = ReadGdtfBytes(testsupport::BuildGdtf(xml), u"test.gdtf"_s);
  if (const auto* error = std::get_if<ForeignReadError>(&result))
    qWarning("%s", qPrintable(error->text));
  return std::get<ForeignFixture>(result);
}

// "DMX attribute type ON" per channel, the way a person checks them against the editor.
QStringList Rows(const MappedFixture& m) {
  // Each row holds the DMX address, the catalogue row index (0 for none), the type code and the ON
  // value.
  QStringList rows;
  for (const MappedChannel& c : m.channels)
    rows.append(u"%1 %2 %3 %4"_s.arg(c.dmx).arg(c.attribute).arg(c.type).arg(c.onValue));
  return rows;
}

}  // namespace

class TestGdtfImport : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void sixteenBitPanTilt();
  void snapMakesInstant();
  void highlightAndOpenShutterGiveOnValues();
  void lampControlAndResetGiveMacros();
  void multiGeometryModeInDmxOrder();
  void missingReferenceImportsTheRest();
  void rgbwAndNoFeature();
  void shortNameIsTheProposedName_data();
  void shortNameIsTheProposedName();
  void refusals_data();
  void refusals();
};

// Rows by catalogue index: 1 Dimmer, 2 01-B, 4 Shutter, 5 Pan, 6 Pan-fine, 7 Tilt,
// 8 Tilt-fine, 9 Color-A, 13 Gobo-A, 15 Rota-A, 20 Yellow / Green, 21 Cyan / Blue,
// 22 Magenta / Red, 23 11-A. Types: 0 LTP-inst, 1 LTP-fade, 2 HTP.

void TestGdtfImport::sixteenBitPanTilt() {
  const ForeignFixture f =
      Import(Description(Channel("1,2", "Yoke", "Pan") + Channel("3,4", "Head", "Tilt") +
                         Channel("5", "Beam", "Dimmer")));
  QCOMPARE(f.format, u"GDTF"_s);
  QCOMPARE(f.maker, u"Varek Test"_s);
  QCOMPARE(f.kind, ForeignFixtureKind::MovingHead);
  // "1,2" and "3,4" each give a coarse name and a second name with " fine", so three channels
  // yield five names.
  QCOMPARE(f.modes.at(0).channels, (QStringList{u"Yoke_Pan"_s, u"Yoke_Pan fine"_s, u"Head_Tilt"_s,
                                                u"Head_Tilt fine"_s, u"Beam_Dimmer"_s}));
  // Mode index 0 is Mode 1. Addresses 1 and 2 land on Pan rows 5 and 6, 3 and 4 on Tilt rows 7 and
  // 8, and the dimmer at 5 on row 1.
  const MappedFixture m = MapMode(f, 0);
  QVERIFY(m.move);
  // MOVE defaults: Pan and Tilt LTP-fade 128, Dimmer HTP 255.
  QCOMPARE(Rows(m), (QStringList{u"1 5 1 128"_s, u"2 6 1 128"_s, u"3 7 1 128"_s, u"4 8 1 128"_s,
                                 u"5 1 2 255"_s}));
}

void TestGdtfImport::snapMakesInstant() {
  // Gobo1Pos lands on Rota-A, whose default type is LTP-fade; Snap makes it LTP-inst. The
  // Dimmer's type cannot be chosen, so Snap leaves it HTP.
  const ForeignFixture f = Import(Description(Channel("1", "Head", "Gobo1Pos", {}, "Snap=\"Yes\"") +
                                              Channel("2", "Head", "Gobo1Pos", {}, "Snap=\"No\"") +
                                              Channel("3", "Beam", "Dimmer", {}, "Snap=\"On\"") +
                                              Channel("4", "Beam", "Pan")));
  // Channel 4 has no Snap attribute and keeps Pan's LTP-fade and 128.
  const MappedFixture m = MapMode(f, 0);
  // The second Gobo1Pos finds Rota-A taken and lands on the first neutral row, which fades
  // (one continuous function).
  QCOMPARE(Rows(m), (QStringList{u"1 15 0 0"_s, u"2 2 1 0"_s, u"3 1 2 255"_s, u"4 5 1 128"_s}));
}

void TestGdtfImport::highlightAndOpenShutterGiveOnValues() {
  // The three functions start at 0, 32 and 64. Only Open's start becomes the shutter's ON value,
  // 32.
  const QByteArray shutter = R"(
<DMXChannel DMXBreak="1" Geometry="Beam" Offset="2"><LogicalChannel Attribute="Shutter1">
  <ChannelFunction Attribute="Shutter1" DMXFrom="0/1" Name="Closed"/>
  <ChannelFunction Attribute="Shutter1" DMXFrom="32/1" Name="Open"/>
  <ChannelFunction Attribute="Shutter1Strobe" DMXFrom="64/1" Name="Strobe"/>
</LogicalChannel></DMXChannel>)";
  const ForeignFixture f =
      Import(Description(Channel("1", "Beam", "Dimmer", "Highlight=\"200/1\"") + shutter +
                         Channel("3", "Head", "Color1", "Highlight=\"None\"") +
                         Channel("4", "Head", "Gobo1", "Highlight=\"7/1\"") +
                         Channel("5", "Yoke", "Pan", "Highlight=\"40/1\"")));
  const MappedFixture m = MapMode(f, 0);
  // Dimmer: the highlight. Shutter: where the open function starts. Color-A keeps its
  // default. Gobo-A: the highlight. Pan's ON value cannot be edited: it stays 128.
  QCOMPARE(Rows(m), (QStringList{u"1 1 2 200"_s, u"2 4 0 32"_s, u"3 9 0 0"_s, u"4 13 0 7"_s,
                                 u"5 5 1 128"_s}));
}

void TestGdtfImport::lampControlAndResetGiveMacros() {
  // The Lamp function ends at 199 because Reset starts at 200, and Reset ends at 209 because Idle
  // 2 starts at 210. Lamp On, as the last set, runs to its function's end.
  const QByteArray control = R"(
<DMXChannel DMXBreak="1" Geometry="Base" Offset="2"><LogicalChannel Attribute="Control1">
  <ChannelFunction Attribute="NoFeature" DMXFrom="0/1" Name="Idle"/>
  <ChannelFunction Attribute="LampControl" DMXFrom="100/1" Name="Lamp">
    <ChannelSet DMXFrom="100/1" Name="Lamp Off"/>
    <ChannelSet DMXFrom="110/1" Name="Lamp On"/>
  </ChannelFunction>
  <ChannelFunction Attribute="FixtureGlobalReset" DMXFrom="200/1" Name="Reset"/>
  <ChannelFunction Attribute="NoFeature" DMXFrom="210/1" Name="Idle 2"/>
</LogicalChannel></DMXChannel>)";
  const ForeignFixture f = Import(Description(Channel("1", "Beam", "Dimmer") + control));
  const MappedFixture m = MapMode(f, 0);
  // Control1 lands on the first neutral row, 01-B; several functions: LTP-inst.
  QCOMPARE(Rows(m), (QStringList{u"1 1 2 255"_s, u"2 2 0 0"_s}));
  // Lamp On 110..199, Lamp Off 100..109, Reset 200..209: the middle of each.
  QVERIFY(m.macros[0].found);
  // macros[0] is Lamp On, [1] Lamp Off and [2] Reset, and channel is DMX address 2. The values are
  // (110 + 199) / 2 = 154, (100 + 109) / 2 = 104 and (200 + 209) / 2 = 204, with the half dropped.
  QCOMPARE(m.macros[0].channel, 2);
  QCOMPARE(m.macros[0].value, 154);
  QVERIFY(m.macros[1].found);
  QCOMPARE(m.macros[1].channel, 2);
  QCOMPARE(m.macros[1].value, 104);
  QVERIFY(m.macros[2].found);
  QCOMPARE(m.macros[2].channel, 2);
  QCOMPARE(m.macros[2].value, 204);
}

void TestGdtfImport::multiGeometryModeInDmxOrder() {
  // An LED bar: the body's dimmer, then two cells placed by geometry reference, each RGB.
  const QByteArray geometries = R"(
      <Geometry Name="Bar">
        <GeometryReference Geometry="Cell" Name="Cell 1"><Break DMXBreak="1" DMXOffset="2"/></GeometryReference>
        <GeometryReference Geometry="Cell" Name="Cell 2"><Break DMXBreak="1" DMXOffset="5"/></GeometryReference>
      </Geometry>
      <Geometry Name="Cell"/>)";
  QByteArray channels = Channel("1", "Bar", "Dimmer");
  // The colours are listed B, R, G but have offsets R 1, G 2, B 3, so the expected R, G, B names
  // show that channels are ordered by address.
  for (const QByteArray& c : {"ColorAdd_B"_ba, "ColorAdd_R"_ba, "ColorAdd_G"_ba}) {
    const QByteArray offset = QByteArray::number(c == "ColorAdd_R" ? 1 : c == "ColorAdd_G" ? 2 : 3);
    // Channel always writes DMXBreak="1". Removing that text, with its trailing space, leaves
    // Overwrite as the tag's only DMXBreak, since a repeated attribute would make the XML invalid.
    channels += Channel(offset, "Cell", c, "DMXBreak=\"Overwrite\"").replace("DMXBreak=\"1\" ", "");
  }
  QByteArray xml = Description(channels, "BAR", geometries);
  // Makes Bar the mode's top geometry so the Cell references lie under it.
  xml.replace("<DMXMode Geometry=\"Base\"", "<DMXMode Geometry=\"Bar\"");
  const ForeignFixture f = Import(xml);
  QCOMPARE(f.kind, ForeignFixtureKind::ColorChanger);
  // Cell 1 breaks at 2, so its R, G, B sit at 2, 3 and 4; Cell 2 breaks at 5, giving 5, 6 and 7.
  // Names take the reference names, space included.
  QCOMPARE(f.modes.at(0).channels,
           (QStringList{u"Bar_Dimmer"_s, u"Cell 1_ColorAdd_R"_s, u"Cell 1_ColorAdd_G"_s,
                        u"Cell 1_ColorAdd_B"_s, u"Cell 2_ColorAdd_R"_s, u"Cell 2_ColorAdd_G"_s,
                        u"Cell 2_ColorAdd_B"_s}));
  const MappedFixture m = MapMode(f, 0);
  QVERIFY(!m.move);
  // LED defaults: the colour rows 255 LTP-fade; the second cell's colours on neutral
  // rows 01-B, 11-A, 11-B, additive emitters: LTP-fade and full when on.
  QCOMPARE(Rows(m), (QStringList{u"1 1 2 255"_s, u"2 22 1 255"_s, u"3 20 1 255"_s, u"4 21 1 255"_s,
                                 u"5 2 1 255"_s, u"6 23 1 255"_s, u"7 24 1 255"_s}));
}

void TestGdtfImport::missingReferenceImportsTheRest() {
  const ForeignFixture f = Import(
      Description(Channel("1", "Beam", "Dimmer", "InitialFunction=\"Beam_Dimmer.Dimmer.Nothing\"") +
                  Channel("2", "Head", "Zoom") + Channel("3", "Head", "Color1")));
  const MappedFixture m = MapMode(f, 0);
  // Zoom is not among the attribute definitions: read by its name all the same. One
  // continuous function: LTP-fade.
  QCOMPARE(Rows(m), (QStringList{u"1 1 2 255"_s, u"2 11 1 128"_s, u"3 9 0 0"_s}));
  // The notes follow channel order: first the missing initial function of Beam_Dimmer, then the
  // undefined Zoom. Color1 resolves and adds none.
  QCOMPARE(f.notes.size(), size_t(2));
  QCOMPARE(f.notes[0].channel, u"Beam_Dimmer"_s);
  QVERIFY(f.notes[0].text.contains(u"Beam_Dimmer.Dimmer.Nothing"_s));
  QCOMPARE(f.notes[1].channel, u"Head_Zoom"_s);
}

void TestGdtfImport::rgbwAndNoFeature() {
  const ForeignFixture f =
      Import(Description(Channel("1", "Base", "ColorAdd_R") + Channel("2", "Base", "ColorAdd_G") +
                         Channel("3", "Base", "ColorAdd_B") + Channel("4", "Base", "ColorAdd_W") +
                         Channel("5", "Base", "NoFeature") + Channel("6,7", "Base", "Dimmer")));
  const MappedFixture m = MapMode(f, 0);
  // White has no row: neutral, an emitter full when on. NoFeature: (Null). The dimmer's
  // fine byte: (Null).
  QCOMPARE(Rows(m), (QStringList{u"1 22 1 255"_s, u"2 20 1 255"_s, u"3 21 1 255"_s, u"4 2 1 255"_s,
                                 u"5 0 0 0"_s, u"6 1 2 255"_s, u"7 0 0 0"_s}));
  // channels[4] is address 5, NoFeature, and channels[6] is address 7, the dimmer's fine byte.
  // Both read 0 0 0 above.
  QCOMPARE(m.channels[4].placement, MappedChannel::Placement::Null);
  QCOMPARE(m.channels[6].placement, MappedChannel::Placement::Null);
}

void TestGdtfImport::shortNameIsTheProposedName_data() {
  QTest::addColumn<QByteArray>("shortName");
  // The name MapMode proposes has at most eight characters.
  QTest::addColumn<QString>("proposed");
  QTest::newRow("short enough") << "TSPOT"_ba << u"TSPOT"_s;
  // The first eight characters of "Spot700 Pro" end in a space, which is dropped, leaving seven.
  QTest::newRow("cut to 8") << "Spot700 Pro"_ba << u"Spot700"_s;
  QTest::newRow("exactly 8") << "ABCDEFGH"_ba << u"ABCDEFGH"_s;
  // An empty ShortName falls back to the Name "Test Spot", upper-cased with its space removed.
  QTest::newRow("none: from the name") << ""_ba << u"TESTSPOT"_s;
}

void TestGdtfImport::shortNameIsTheProposedName() {
  QFETCH(QByteArray, shortName);
  QFETCH(QString, proposed);
  const MappedFixture m =
      MapMode(Import(Description(Channel("1", "Beam", "Dimmer"), shortName)), 0);
  QCOMPARE(m.proposedName, proposed);
}

void TestGdtfImport::refusals_data() {
  // The archive column holds the raw bytes handed to the reader.
  QTest::addColumn<QByteArray>("archive");
  QTest::addColumn<QString>("why");
  QTest::newRow("no description.xml")
      << testsupport::BuildZip(
             {{u"thumbnail.png"_s, "png"_ba}, {u"models/3ds/base.3ds"_s, "3ds"_ba}})
      << u"没有 description.xml"_s;
  // kGdtfMaxDescriptionBytes spaces follow the closing root, so the description exceeds the limit
  // by its own length while its XML stays well-formed, leaving size as the only reason to refuse.
  QTest::newRow("description over the size limit")
      << testsupport::BuildGdtf(Description(Channel("1", "Beam", "Dimmer")) +
                                QByteArray(kGdtfMaxDescriptionBytes, ' '))
      << u"过大"_s;
  // Binary bytes in place of the description give the same reason as unreadable XML.
  QTest::newRow("description not XML")
      << testsupport::BuildGdtf("\x89PNG binary"_ba) << u"无法读取"_s;
  // A bare description.xml is handed over without an archive around it.
  QTest::newRow("not a zip") << Description(Channel("1", "Beam", "Dimmer")) << u"不是 zip 压缩包"_s;
}

void TestGdtfImport::refusals() {
  QFETCH(QByteArray, archive);
  QFETCH(QString, why);
  // Called without a file name, unlike Import.
  const auto result = ReadGdtfBytes(archive);
  QVERIFY(std::holds_alternative<ForeignReadError>(result));
  QVERIFY2(std::get<ForeignReadError>(result).text.contains(why),
           qPrintable(std::get<ForeignReadError>(result).text));

  // The same from a file.
  QTemporaryDir dir;
  const QString path = dir.filePath(u"Bad@Fixture.gdtf"_s);
  QVERIFY(testsupport::WriteAll(path, archive));
  const auto fromFile = ReadGdtfFile(path);
  QVERIFY(std::holds_alternative<ForeignReadError>(fromFile));
  QVERIFY(std::get<ForeignReadError>(fromFile).text.contains(why));
}

// Runs the slots under a QCoreApplication. The moc include is needed because the Q_OBJECT class is
// declared in this .cpp.
QTEST_GUILESS_MAIN(TestGdtfImport)
#include "tst_gdtfimport.moc"
