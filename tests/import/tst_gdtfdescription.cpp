/*
 * Checks how ReadGdtfDescriptionXml turns the XML of a GDTF description into a GdtfFixtureType,
 * and how GdtfDmxByte turns a DMX value text into one byte. Each case builds a document with
 * Description around its own geometries and DMX modes and reads it through Read. It then compares
 * the modes, channels, logical channels, functions and notes that come out. NoteTexts flattens
 * notes into "channel: text" strings, so a case can check their count, their order and which
 * channel each belongs to. Data-driven slots take their rows from the matching _data slot through
 * QFETCH, and the refuses cases expect an error string instead of a fixture.
 */
#include <QTest>

#include "gdtf_description.h"

using namespace Qt::StringLiterals;

namespace {

// A description around the given geometries and modes, with the attributes every case
// here uses defined.
QByteArray Description(const QByteArray& geometries, const QByteArray& modes) {
  // The two fragments are spliced in verbatim, so callers pass well-formed XML or an empty array,
  // as the "no modes" refusal does. The attribute list leaves out Zoom, which
  // missingReferencesAreNoted relies on for its attribute note. It also leaves out NoFeature, yet
  // functionsAndSets expects no note for that one.
  return R"(<?xml version="1.0" encoding="UTF-8"?>
<GDTF DataVersion="1.2">
  <FixtureType Name="Test Spot" ShortName="TSPOT" LongName="Test Spot 700" Manufacturer="Varek Test">
    <AttributeDefinitions>
      <Attributes>
        <Attribute Name="Dimmer"/><Attribute Name="Pan"/><Attribute Name="Tilt"/>
        <Attribute Name="Shutter1"/><Attribute Name="Shutter1Strobe"/><Attribute Name="Color1"/>
        <Attribute Name="Control1"/><Attribute Name="LampControl"/><Attribute Name="FixtureGlobalReset"/>
      </Attributes>
    </AttributeDefinitions>
    <Geometries>)" +
         geometries + R"(</Geometries>
    <DMXModes>)" +
         modes + R"(</DMXModes>
  </FixtureType>
</GDTF>
)";
}

// A Base geometry with Yoke, Head and Beam nested under it. Channel names join the channel's own
// Geometry and its attribute, so cases using this get names such as Yoke_Pan or Head_Dimmer.
const QByteArray kHeadGeometry =
    R"(<Geometry Name="Base"><Axis Name="Yoke"><Axis Name="Head"><Beam Name="Beam"/></Axis></Axis></Geometry>)";

// On a refusal this logs the reader's reason, and std::get then throws std::bad_variant_access. A
// case whose document should be readable therefore stops with the reason in the log instead of
// going on with an empty fixture.
GdtfFixtureType Read(const QByteArray& xml) {
  auto result = ReadGdtfDescriptionXml(xml);
  if (auto* error = std::get_if<QString>(&result)) qWarning("%s", qPrintable(*error));
  return std::get<GdtfFixtureType>(result);
}

// Keeps the reader's note order and prefixes each text with its channel, so startsWith and
// contains checks can pin a note to its channel. No notes give an empty list.
QStringList NoteTexts(const GdtfFixtureType& f) {
  QStringList texts;
  for (const GdtfNote& n : f.notes) texts.append(n.channel + u": "_s + n.text);
  return texts;
}

}  // namespace

// Each slot ending in _data fills the table of the slot with the same name without that suffix,
// and QtTest runs that slot once per row.
class TestGdtfDescription : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void dmxValues_data();
  void dmxValues();
  void readsNamesAndSixteenBitChannels();
  void snapHighlightAndDefaults();
  void functionsAndSets();
  void multiGeometryModeInDmxOrder();
  void geometryReferencesPlaceChannelsPerInstance();
  void breaksOfReferencedGeometries_data();
  void breaksOfReferencedGeometries();
  void addressesOutsideTheUniverseAreLeftOut();
  void missingReferencesAreNoted();
  void refuses_data();
  void refuses();
};

// Column byte holds what GdtfDmxByte must return, with -1 for a text it rejects. A value with a
// byte count is reduced to its highest byte, so the count decides how far the value is shifted
// down.
void TestGdtfDescription::dmxValues_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<int>("byte");
  QTest::newRow("one byte") << u"128/1"_s << 128;
  // 32768/2 gives 32768 >> 8 = 128, and 32767/2 gives 127: the low byte is dropped, not rounded.
  QTest::newRow("two bytes, the high one counts") << u"32768/2"_s << 128;
  QTest::newRow("two bytes, just below half") << u"32767/2"_s << 127;
  // An s after the count is accepted and gives the same byte as the plain count would.
  QTest::newRow("byte shifting") << u"255/1s"_s << 255;
  // 16777215/3 gives 16777215 >> 16 = 255.
  QTest::newRow("three bytes") << u"16777215/3"_s << 255;
  // A number without a slash is taken as a single byte.
  QTest::newRow("plain number of old files") << u"200"_s << 200;
  QTest::newRow("None") << u"None"_s << -1;
  // The value must fit in its byte count. 256 needs two bytes, so 256/1 gives -1 instead of being
  // clamped or wrapped.
  QTest::newRow("over the byte count") << u"256/1"_s << -1;
  QTest::newRow("no number") << u"abc/1"_s << -1;
  // Only counts 1 to 4 are accepted; 5 and 0 both give -1.
  QTest::newRow("five bytes") << u"1/5"_s << -1;
  QTest::newRow("zero bytes") << u"1/0"_s << -1;
  // Leading zeros in either part, spaces around the whole text and a plus sign are all allowed.
  QTest::newRow("leading zeros") << u"0128/01"_s << 128;
  QTest::newRow("spaces around") << u" 128/1 "_s << 128;
  // The count is required: an empty count, an s without a digit and any text after the count all
  // reject the whole value.
  QTest::newRow("no byte count after the slash") << u"128/"_s << -1;
  QTest::newRow("shifting without a count") << u"128/s"_s << -1;
  QTest::newRow("text after the count") << u"128/1x"_s << -1;
  QTest::newRow("plus sign") << u"+128/1"_s << 128;
  // 4278190080 is above INT_MAX, yet 4278190080 >> 24 must still give 255.
  QTest::newRow("four bytes, the top one counts") << u"4278190080/4"_s << 255;
  // Twenty digits are fine when the value is small, so length alone rejects nothing.
  // 99999999999999999999 exceeds the 64-bit range and must give -1 rather than wrap around.
  QTest::newRow("twenty digits") << u"00000000000000000200"_s << 200;
  QTest::newRow("past 64 bits") << u"99999999999999999999/4"_s << -1;
}

void TestGdtfDescription::dmxValues() {
  QFETCH(QString, text);
  QFETCH(int, byte);
  QCOMPARE(GdtfDmxByte(text), byte);
}

void TestGdtfDescription::readsNamesAndSixteenBitChannels() {
  // The mode's geometry is Base, while each channel names its own. The Dimmer channel has no
  // DMXBreak, yet it stays in the same break at offset 5.
  const GdtfFixtureType f = Read(Description(kHeadGeometry, R"(
    <DMXMode Name="Standard" Geometry="Base"><DMXChannels>
      <DMXChannel DMXBreak="1" Offset="1,2" Geometry="Yoke"><LogicalChannel Attribute="Pan">
        <ChannelFunction Name="Pan" Attribute="Pan" DMXFrom="0/2" Default="32768/2"/></LogicalChannel></DMXChannel>
      <DMXChannel DMXBreak="1" Offset="3,4" Geometry="Head"><LogicalChannel Attribute="Tilt">
        <ChannelFunction Name="Tilt" Attribute="Tilt" DMXFrom="0/2" Default="32768/2"/></LogicalChannel></DMXChannel>
      <DMXChannel Offset="5" Geometry="Beam"><LogicalChannel Attribute="Dimmer">
        <ChannelFunction Attribute="Dimmer"/></LogicalChannel></DMXChannel>
    </DMXChannels></DMXMode>)"));
  QCOMPARE(f.name, u"Test Spot"_s);
  QCOMPARE(f.shortName, u"TSPOT"_s);
  QCOMPARE(f.manufacturer, u"Varek Test"_s);
  QCOMPARE(f.modes.size(), size_t(1));
  const GdtfMode& mode = f.modes[0];
  QCOMPARE(mode.name, u"Standard"_s);
  QCOMPARE(mode.channels.size(), size_t(3));
  // The prefix comes from the channel's Geometry, Yoke, not from the mode's Base. "1,2" keeps both
  // addresses, coarse first.
  QCOMPARE(mode.channels[0].name, u"Yoke_Pan"_s);
  QCOMPARE(mode.channels[0].offsets, (std::vector<int>{1, 2}));
  // Default 32768/2 is reduced to its high byte: 32768 >> 8 = 128.
  QCOMPARE(mode.channels[0].defaultValue, 128);
  QCOMPARE(mode.channels[1].name, u"Head_Tilt"_s);
  QCOMPARE(mode.channels[1].offsets, (std::vector<int>{3, 4}));
  QCOMPARE(mode.channels[2].name, u"Beam_Dimmer"_s);
  QCOMPARE(mode.channels[2].offsets, std::vector<int>{5});
  // A function without a name takes the attribute and its number.
  QCOMPARE(mode.channels[2].logicalChannels[0].functions[0].name, u"Dimmer 1"_s);
  // Every reference in this document resolves, so any note fails the case, and the message lists
  // the notes.
  QVERIFY2(f.notes.empty(), qPrintable(NoteTexts(f).join(u'\n')));
}

void TestGdtfDescription::snapHighlightAndDefaults() {
  const GdtfFixtureType f = Read(Description(kHeadGeometry, R"(
    <DMXMode Name="M" Geometry="Base"><DMXChannels>
      <DMXChannel Offset="1" Geometry="Head" Highlight="200/1"><LogicalChannel Attribute="Color1" Snap="Yes">
        <ChannelFunction Attribute="Color1" Default="10/1"/></LogicalChannel></DMXChannel>
      <DMXChannel Offset="2" Geometry="Head" Highlight="None"><LogicalChannel Attribute="Dimmer" Snap="No">
        <ChannelFunction Attribute="Dimmer"/></LogicalChannel></DMXChannel>
      <DMXChannel Offset="3" Geometry="Head" InitialFunction="Head_Shutter1.Shutter1.Open"><LogicalChannel Attribute="Shutter1" Snap="On">
        <ChannelFunction Name="Closed" Attribute="Shutter1" DMXFrom="0/1" Default="0/1"/>
        <ChannelFunction Name="Open" Attribute="Shutter1" DMXFrom="32/1" Default="40/1"/>
      </LogicalChannel></DMXChannel>
    </DMXChannels></DMXMode>)"));
  const auto& c = f.modes.at(0).channels;
  // Snap="Yes" and Snap="On" both read as true and "No" as false, as reported by the channel's
  // Snap().
  QCOMPARE(c.at(0).Snap(), true);
  // Highlight 200/1 gives 200.
  QCOMPARE(c.at(0).highlight, 200);
  // Without an InitialFunction the default comes from the first function's Default, 10/1.
  QCOMPARE(c.at(0).defaultValue, 10);
  QCOMPARE(c.at(1).Snap(), false);
  // Highlight="None" is stored as -1, the value GdtfDmxByte gives for None.
  QCOMPARE(c.at(1).highlight, -1);
  QCOMPARE(c.at(2).Snap(), true);
  // The initial function decides the default.
  QCOMPARE(c.at(2).initialFunction, 1);
  QCOMPARE(c.at(2).defaultValue, 40);
}

void TestGdtfDescription::functionsAndSets() {
  const GdtfFixtureType f = Read(Description(kHeadGeometry, R"(
    <DMXMode Name="M" Geometry="Base"><DMXChannels>
      <DMXChannel Offset="1" Geometry="Base"><LogicalChannel Attribute="Control1">
        <ChannelFunction Name="No function" Attribute="NoFeature" DMXFrom="0/1"/>
        <ChannelFunction Name="Lamp" Attribute="LampControl" DMXFrom="100/1">
          <ChannelSet Name="Lamp Off" DMXFrom="100/1"/><ChannelSet Name="Lamp On" DMXFrom="110/1"/>
        </ChannelFunction>
        <ChannelFunction Name="Reset" Attribute="FixtureGlobalReset" DMXFrom="200/1"/>
        <ChannelFunction Name="Spare" Attribute="NoFeature" DMXFrom="210/1"/>
      </LogicalChannel></DMXChannel>
    </DMXChannels></DMXMode>)"));
  // Functions keep document order. Each dmxTo is one below the next function's DMXFrom, and the
  // last runs to 255: 0..99, 100..199, 200..209, 210..255.
  const auto& functions = f.modes.at(0).channels.at(0).logicalChannels.at(0).functions;
  QCOMPARE(functions.size(), size_t(4));
  QCOMPARE(functions[0].dmxTo, 99);
  QCOMPARE(functions[1].attribute, u"LampControl"_s);
  QCOMPARE(functions[1].dmxFrom, 100);
  QCOMPARE(functions[1].dmxTo, 199);
  // Sets stay inside their function and keep their own DMXFrom, so Lamp On starts at 110 within a
  // function that starts at 100.
  QCOMPARE(functions[1].sets.size(), size_t(2));
  QCOMPARE(functions[1].sets[1].name, u"Lamp On"_s);
  QCOMPARE(functions[1].sets[1].dmxFrom, 110);
  QCOMPARE(functions[2].dmxTo, 209);
  QCOMPARE(functions[3].dmxTo, 255);
  // NoFeature is not among the attributes Description defines, yet no note is expected for it.
  QVERIFY2(f.notes.empty(), qPrintable(NoteTexts(f).join(u'\n')));
}

void TestGdtfDescription::multiGeometryModeInDmxOrder() {
  // Channels listed by geometry, not by address, as multi-cell fixtures often are; a
  // virtual channel (no offset) and one in a second break do not take a place.
  const GdtfFixtureType f = Read(Description(
      R"(<Geometry Name="Body"><Geometry Name="Cell1"/><Geometry Name="Cell2"/></Geometry>)", R"(
    <DMXMode Name="Cells" Geometry="Body"><DMXChannels>
      <DMXChannel Offset="1" Geometry="Body"><LogicalChannel Attribute="Dimmer"><ChannelFunction Attribute="Dimmer"/></LogicalChannel></DMXChannel>
      <DMXChannel Offset="2" Geometry="Cell1"><LogicalChannel Attribute="Dimmer"><ChannelFunction Attribute="Dimmer"/></LogicalChannel></DMXChannel>
      <DMXChannel Offset="4" Geometry="Cell1"><LogicalChannel Attribute="Shutter1"><ChannelFunction Attribute="Shutter1"/></LogicalChannel></DMXChannel>
      <DMXChannel Offset="3" Geometry="Cell2"><LogicalChannel Attribute="Dimmer"><ChannelFunction Attribute="Dimmer"/></LogicalChannel></DMXChannel>
      <DMXChannel Offset="5" Geometry="Cell2"><LogicalChannel Attribute="Shutter1"><ChannelFunction Attribute="Shutter1"/></LogicalChannel></DMXChannel>
      <DMXChannel Offset="None" Geometry="Body"><LogicalChannel Attribute="Pan"><ChannelFunction Attribute="Pan"/></LogicalChannel></DMXChannel>
      <DMXChannel DMXBreak="2" Offset="1" Geometry="Body"><LogicalChannel Attribute="Tilt"><ChannelFunction Attribute="Tilt"/></LogicalChannel></DMXChannel>
    </DMXChannels></DMXMode>)"));
  QStringList names;
  for (const GdtfDmxChannel& c : f.modes.at(0).channels) names.append(c.name);
  // Names come out in address order 1 to 5, not in the order listed, so Cell2_Dimmer at 3 comes
  // before Cell1_Shutter1 at 4.
  QCOMPARE(names, (QStringList{u"Body_Dimmer"_s, u"Cell1_Dimmer"_s, u"Cell2_Dimmer"_s,
                               u"Cell1_Shutter1"_s, u"Cell2_Shutter1"_s}));
  // The one note belongs to the break 2 Tilt channel. The Pan channel with Offset None is left out
  // without a note.
  QCOMPARE(NoteTexts(f).size(), 1);
  QVERIFY(NoteTexts(f)[0].contains(u"DMXBreak"_s));
}

void TestGdtfDescription::geometryReferencesPlaceChannelsPerInstance() {
  // One pixel geometry placed three times by reference; its channel offsets count from
  // each reference's break offset.
  const GdtfFixtureType f = Read(Description(
      R"(<Geometry Name="Bar">
           <GeometryReference Name="Pixel1" Geometry="Pixel"><Break DMXBreak="1" DMXOffset="2"/></GeometryReference>
           <GeometryReference Name="Pixel2" Geometry="Pixel"><Break DMXBreak="1" DMXOffset="4"/></GeometryReference>
           <GeometryReference Name="Pixel3" Geometry="Pixel"><Break DMXBreak="1" DMXOffset="6"/></GeometryReference>
         </Geometry>
         <Geometry Name="Pixel"/>)",
      R"(
    <DMXMode Name="Pixels" Geometry="Bar"><DMXChannels>
      <DMXChannel Offset="1" Geometry="Bar"><LogicalChannel Attribute="Dimmer"><ChannelFunction Attribute="Dimmer"/></LogicalChannel></DMXChannel>
      <DMXChannel DMXBreak="Overwrite" Offset="1" Geometry="Pixel"><LogicalChannel Attribute="Dimmer"><ChannelFunction Attribute="Dimmer"/></LogicalChannel></DMXChannel>
      <DMXChannel DMXBreak="Overwrite" Offset="2" Geometry="Pixel"><LogicalChannel Attribute="Shutter1"><ChannelFunction Attribute="Shutter1"/></LogicalChannel></DMXChannel>
    </DMXChannels></DMXMode>)"));
  QStringList placed;
  for (const GdtfDmxChannel& c : f.modes.at(0).channels)
    placed.append(u"%1 %2"_s.arg(c.offsets.front()).arg(c.name));
  // Each reference expands the Pixel channels under its own name, placed at Offset + DMXOffset -
  // 1. For example, Pixel2_Shutter1 lands at 2 + 4 - 1 = 5, while Bar's own channel stays at 1.
  QCOMPARE(placed, (QStringList{u"1 Bar_Dimmer"_s, u"2 Pixel1_Dimmer"_s, u"3 Pixel1_Shutter1"_s,
                                u"4 Pixel2_Dimmer"_s, u"5 Pixel2_Shutter1"_s, u"6 Pixel3_Dimmer"_s,
                                u"7 Pixel3_Shutter1"_s}));
}

// Channels of a geometry placed by references. A channel with a break number takes its
// address from the reference's Break for that number; a channel with DMXBreak="Overwrite"
// from the reference's last Break, which the format keeps for it. Written by hand: the
// expected addresses are the channel's Offset + the Break's DMXOffset - 1.
void TestGdtfDescription::breaksOfReferencedGeometries_data() {
  // The references go inside Bar and the channels describe Pixel. Notes are matched by substring,
  // so a row only gives the part of each note that matters.
  QTest::addColumn<QByteArray>("references");
  QTest::addColumn<QByteArray>("channels");
  QTest::addColumn<QStringList>("placed");  // "address name", in address order
  QTest::addColumn<QStringList>("notes");   // texts the notes must hold, in order

  // The rows share three channels: a dimmer on break 1 at offset 1, a shutter with
  // DMXBreak="Overwrite" at offset 2, and a tilt on break 2 at offset 1. In the first row the
  // shutters land at 2 + 20 - 1 = 21 and 2 + 40 - 1 = 41.
  const QByteArray dimmerOnBreak1 =
      R"(<DMXChannel DMXBreak="1" Offset="1" Geometry="Pixel"><LogicalChannel Attribute="Dimmer"><ChannelFunction Attribute="Dimmer"/></LogicalChannel></DMXChannel>)";
  const QByteArray shutterOverwrite =
      R"(<DMXChannel DMXBreak="Overwrite" Offset="2" Geometry="Pixel"><LogicalChannel Attribute="Shutter1"><ChannelFunction Attribute="Shutter1"/></LogicalChannel></DMXChannel>)";
  const QByteArray tiltOnBreak2 =
      R"(<DMXChannel DMXBreak="2" Offset="1" Geometry="Pixel"><LogicalChannel Attribute="Tilt"><ChannelFunction Attribute="Tilt"/></LogicalChannel></DMXChannel>)";

  // Pixel1: break 1 at 10, the Overwrite entry (last) break 1 at 20; Pixel2: 30 and 40.
  // Before, the last Break of the number was taken for every channel: the dimmers stood
  // at 20 and 40 on top of the shutters' neighbours.
  QTest::newRow("numbered channel takes its Break, Overwrite the last")
      << QByteArray(R"(
           <GeometryReference Name="Pixel1" Geometry="Pixel"><Break DMXBreak="1" DMXOffset="10"/><Break DMXBreak="1" DMXOffset="20"/></GeometryReference>
           <GeometryReference Name="Pixel2" Geometry="Pixel"><Break DMXBreak="1" DMXOffset="30"/><Break DMXBreak="1" DMXOffset="40"/></GeometryReference>)")
      << dimmerOnBreak1 + shutterOverwrite
      << QStringList{u"10 Pixel1_Dimmer"_s, u"21 Pixel1_Shutter1"_s, u"30 Pixel2_Dimmer"_s,
                     u"41 Pixel2_Shutter1"_s}
      << QStringList();
  // The Overwrite entry names break 2: the shutters go to the second start address, which
  // the editor does not take, and a note counts them; the dimmers stay on break 1.
  QTest::newRow("Overwrite entry on a second break")
      << QByteArray(R"(
           <GeometryReference Name="Pixel1" Geometry="Pixel"><Break DMXBreak="1" DMXOffset="5"/><Break DMXBreak="2" DMXOffset="1"/></GeometryReference>
           <GeometryReference Name="Pixel2" Geometry="Pixel"><Break DMXBreak="1" DMXOffset="6"/><Break DMXBreak="2" DMXOffset="3"/></GeometryReference>)")
      << dimmerOnBreak1 + shutterOverwrite
      << QStringList{u"5 Pixel1_Dimmer"_s, u"6 Pixel2_Dimmer"_s}
      << QStringList{u"DMXBreak) 上的 2 个通道未导入"_s};
  // The reference gives no Break for break 2: before, its last Break (break 1 at 7) was
  // taken and the tilt was pulled into the first break at 7, on the dimmer's place.
  QTest::newRow("missing Break does not pull a channel into the first break")
      << QByteArray(R"(
           <GeometryReference Name="Pixel1" Geometry="Pixel"><Break DMXBreak="1" DMXOffset="7"/></GeometryReference>)")
      << dimmerOnBreak1 + tiltOnBreak2 << QStringList{u"7 Pixel1_Dimmer"_s}
      << QStringList{u"Pixel1_Tilt: 几何引用 \"Pixel1\" 没有 DMXBreak 2 的 Break, 通道未导入"_s};
  // Pixel1 gives a Break for number 2, so the tilt resolves but lies outside break 1. It is then
  // counted in the summary note, unlike the row above, where the missing Break gets a note of its
  // own.
  QTest::newRow("channel on break 2 with its Break is counted as dropped")
      << QByteArray(R"(
           <GeometryReference Name="Pixel1" Geometry="Pixel"><Break DMXBreak="1" DMXOffset="7"/><Break DMXBreak="2" DMXOffset="7"/></GeometryReference>)")
      << dimmerOnBreak1 + tiltOnBreak2 << QStringList{u"7 Pixel1_Dimmer"_s}
      << QStringList{u"DMXBreak) 上的 1 个通道未导入"_s};
  // Pixel1 has no Break at all, so its Overwrite shutter is left out with a note naming the
  // reference. Pixel2's shutter is still placed at 2 + 3 - 1 = 4.
  QTest::newRow("Overwrite channel of a reference without any Break")
      << QByteArray(R"(
           <GeometryReference Name="Pixel1" Geometry="Pixel"/>
           <GeometryReference Name="Pixel2" Geometry="Pixel"><Break DMXBreak="1" DMXOffset="3"/></GeometryReference>)")
      << shutterOverwrite << QStringList{u"4 Pixel2_Shutter1"_s}
      << QStringList{u"Pixel1_Shutter1: 几何引用 \"Pixel1\" 没有 Break, 通道未导入"_s};
  // A Break without DMXOffset places at the channel's own offset (the default is 1).
  QTest::newRow("Break without DMXOffset")
      << QByteArray(R"(
           <GeometryReference Name="Pixel1" Geometry="Pixel"><Break DMXBreak="1"/></GeometryReference>)")
      << dimmerOnBreak1 + shutterOverwrite
      << QStringList{u"1 Pixel1_Dimmer"_s, u"2 Pixel1_Shutter1"_s} << QStringList();
}

void TestGdtfDescription::breaksOfReferencedGeometries() {
  QFETCH(QByteArray, references);
  QFETCH(QByteArray, channels);
  QFETCH(QStringList, placed);
  QFETCH(QStringList, notes);
  // The mode's top geometry is Bar, so the references under it are expanded against the empty
  // Pixel geometry.
  const GdtfFixtureType f =
      Read(Description(R"(<Geometry Name="Bar">)" + references + R"(</Geometry><Geometry Name="Pixel"/>)",
                       R"(<DMXMode Name="Pixels" Geometry="Bar"><DMXChannels>)" + channels +
                           R"(</DMXChannels></DMXMode>)"));
  QStringList got;
  for (const GdtfDmxChannel& c : f.modes.at(0).channels)
    got.append(u"%1 %2"_s.arg(c.offsets.front()).arg(c.name));
  QCOMPARE(got, placed);
  const QStringList texts = NoteTexts(f);
  // Checking the count first catches extra or missing notes and keeps the index below within
  // texts.
  QCOMPARE(texts.size(), notes.size());
  // Each expected text must appear inside the note at the same position, so notes are checked in
  // order and by part, not in full.
  for (qsizetype i = 0; i < notes.size(); ++i)
    QVERIFY2(texts[i].contains(notes[i]), qPrintable(texts[i]));
}

void TestGdtfDescription::addressesOutsideTheUniverseAreLeftOut() {
  const GdtfFixtureType f = Read(Description(kHeadGeometry, R"(
    <DMXMode Name="M" Geometry="Base"><DMXChannels>
      <DMXChannel Offset="1" Geometry="Head"><LogicalChannel Attribute="Dimmer"><ChannelFunction Attribute="Dimmer"/></LogicalChannel></DMXChannel>
      <DMXChannel Offset="2000000000" Geometry="Head"><LogicalChannel Attribute="Pan"><ChannelFunction Attribute="Pan"/></LogicalChannel></DMXChannel>
      <DMXChannel Offset="512,513" Geometry="Head"><LogicalChannel Attribute="Tilt"><ChannelFunction Attribute="Tilt"/></LogicalChannel></DMXChannel>
    </DMXChannels></DMXMode>)"));
  const auto& c = f.modes.at(0).channels;
  // Offset 2000000000 lies far outside the universe. "512,513" is dropped as a whole although 512
  // fits, because a channel is kept only when all its addresses fit.
  QCOMPARE(c.size(), size_t(1));
  QCOMPARE(c[0].name, u"Head_Dimmer"_s);
  const QStringList notes = NoteTexts(f);
  // There is one note per dropped channel, in channel order, each starting with the channel's
  // name.
  QCOMPARE(notes.size(), 2);
  QVERIFY2(notes[0].startsWith(u"Head_Pan: DMX 地址超出"_s), qPrintable(notes[0]));
  QVERIFY2(notes[1].startsWith(u"Head_Tilt: DMX 地址超出"_s), qPrintable(notes[1]));
}

void TestGdtfDescription::missingReferencesAreNoted() {
  const GdtfFixtureType f = Read(Description(kHeadGeometry, R"(
    <DMXMode Name="M" Geometry="Base"><DMXChannels>
      <DMXChannel Offset="1" Geometry="Head" InitialFunction="Head_Dimmer.Dimmer.Gone"><LogicalChannel Attribute="Dimmer">
        <ChannelFunction Name="Dim" Attribute="Dimmer" Default="255/1"/></LogicalChannel></DMXChannel>
      <DMXChannel Offset="2" Geometry="Head"><LogicalChannel Attribute="Zoom">
        <ChannelFunction Attribute="Zoom"/></LogicalChannel></DMXChannel>
      <DMXChannel Offset="3" Geometry="Nowhere"><LogicalChannel Attribute="Tilt">
        <ChannelFunction Attribute="Tilt"/></LogicalChannel></DMXChannel>
    </DMXChannels></DMXMode>)"));
  // Three references fail here: the initial function names a function Gone that does not exist,
  // Zoom is not a defined attribute, and Nowhere is not a geometry.
  const auto& c = f.modes.at(0).channels;
  QCOMPARE(c.size(), size_t(3));  // everything is still there
  // The unresolved initial function falls back to index 0, so the default comes from Dim's 255/1.
  QCOMPARE(c[0].initialFunction, 0);
  QCOMPARE(c[0].defaultValue, 255);
  // The undefined attribute is still kept under its own name.
  QCOMPARE(c[1].Attribute(), u"Zoom"_s);
  const QStringList notes = NoteTexts(f);
  QCOMPARE(notes.size(), 3);
  QVERIFY2(notes[0].startsWith(u"Head_Dimmer: 初始功能 \"Head_Dimmer.Dimmer.Gone\""_s),
           qPrintable(notes[0]));
  QVERIFY2(notes[1].startsWith(u"Head_Zoom: 属性 \"Zoom\""_s), qPrintable(notes[1]));
  // The name uses Nowhere as written even though no such geometry exists, and the notes follow
  // channel order.
  QVERIFY2(notes[2].startsWith(u"Nowhere_Tilt: 几何体 \"Nowhere\""_s), qPrintable(notes[2]));
}

void TestGdtfDescription::refuses_data() {
  // The why column holds a part that the returned error text must contain.
  QTest::addColumn<QByteArray>("xml");
  QTest::addColumn<QString>("why");
  QTest::newRow("not XML") << "PK\x03\x04 binary"_ba << u"无法读取"_s;
  // Only the first 300 bytes of an otherwise valid description are kept, and this gives the same
  // reason as bytes that are not XML at all.
  QTest::newRow("cut off") << Description(kHeadGeometry, {}).left(300) << u"无法读取"_s;
  // The root must be GDTF, and the error names the root it found instead.
  QTest::newRow("another root") << "<FixtureDefinition/>"_ba << u"根元素为 FixtureDefinition"_s;
  QTest::newRow("no fixture type") << "<GDTF DataVersion=\"1.1\"/>"_ba << u"没有 FixtureType"_s;
  // A description whose DMXModes is empty is refused as a whole, even though its geometries are
  // fine.
  QTest::newRow("no modes") << Description(kHeadGeometry, {}) << u"没有可导入的 DMX 模式"_s;
  // A document that declares a DTD with an entity is refused, and the reason mentions DTD.
  QTest::newRow("entities declared")
      << "<?xml version=\"1.0\"?><!DOCTYPE GDTF [<!ENTITY a \"aaaa\">]><GDTF>&a;</GDTF>"_ba
      << u"DTD"_s;
  QByteArray deep = "<GDTF>";
  // kGdtfMaxDepth + 1 nested x elements inside GDTF, never closed. The depth error is expected
  // rather than the unreadable one, so nesting is checked while reading, before the unfinished end
  // is reached.
  for (int i = 0; i < kGdtfMaxDepth + 1; ++i) deep += "<x>";
  QTest::newRow("nested too deep") << deep << u"嵌套过深"_s;
}

void TestGdtfDescription::refuses() {
  QFETCH(QByteArray, xml);
  QFETCH(QString, why);
  const auto result = ReadGdtfDescriptionXml(xml);
  // The result must hold the error string rather than a fixture, and that string must contain the
  // row's why; otherwise the full text is printed.
  QVERIFY(std::holds_alternative<QString>(result));
  QVERIFY2(std::get<QString>(result).contains(why), qPrintable(std::get<QString>(result)));
}

// Runs the slots under a QCoreApplication. The moc include is needed because the Q_OBJECT class is
// declared in this .cpp.
QTEST_GUILESS_MAIN(TestGdtfDescription)
#include "tst_gdtfdescription.moc"
