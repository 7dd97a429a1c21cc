/*
 * Builds large, regular XML fixture descriptions as test input, one in a GDTF-style layout and one
 * in a second fixture format. Their sizes come from shape structs: modes, channels per mode,
 * functions or capabilities per channel, sets per function, filler elements, geometry references
 * and tail channels. Each builder appends text to one QByteArray, from a fixed prolog to the
 * closing tag, and the counts decide only how often each element repeats. The GDTF builder shares
 * its per-channel markup between body and cell channels through the helpers below.
 */
#include "hostile_fixtures.h"

namespace testsupport {

namespace {

QByteArray Number(qint64 n) { return QByteArray::number(n); }

// One channel's logical channel: functions spread over 0..255 (several may share a
// start when there are more than 256), each with its sets.
void AppendFunctions(QByteArray& out, int functions, int sets) {
  out += "<LogicalChannel Attribute=\"Dimmer\">";
  for (int f = 0; f < functions; ++f) {
    // The start is computed in 64 bits so f * 256 cannot overflow for large counts; with 3
    // functions, for example, the starts are 0, 85 and 170.
    out += "<ChannelFunction Attribute=\"Dimmer\" DMXFrom=\"" +
           Number(qint64(f) * 256 / functions) + "/1\">";
    for (int k = 0; k < sets; ++k) out += "<ChannelSet Name=\"s\"/>";
    out += "</ChannelFunction>";
  }
  out += "</LogicalChannel>";
}

void AppendBodyChannels(QByteArray& out, int channels, int functions, int sets) {
  for (int c = 0; c < channels; ++c) {
    // Offsets count from 1, one per channel in order, each tied to the Body geometry.
    out += "<DMXChannel Offset=\"" + Number(c + 1) + "\" Geometry=\"Body\">";
    AppendFunctions(out, functions, sets);
    out += "</DMXChannel>";
  }
}

}  // namespace

QByteArray GdtfDescriptionOf(const GdtfShape& s) {
  QByteArray out =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<GDTF DataVersion=\"1.2\">"
      "<FixtureType Name=\"Hostile\" ShortName=\"HOSTILE\" Manufacturer=\"Varek Test\">"
      "<AttributeDefinitions><Attributes><Attribute Name=\"Dimmer\"/></Attributes>"
      "</AttributeDefinitions>";
  // The filler elements add bulk before the geometries without adding any channel.
  for (int k = 0; k < s.fillers; ++k) out += "<F/>";
  out += "<Geometries><Geometry Name=\"Body\">";
  // Each reference gets its own name, R0, R1 and so on, and all of them point at the same Cell
  // geometry with break 1 and offset 1.
  for (int r = 0; r < s.references; ++r) {
    out += "<GeometryReference Name=\"R" + Number(r) +
           "\" Geometry=\"Cell\"><Break DMXBreak=\"1\" DMXOffset=\"1\"/></GeometryReference>";
  }
  out += "</Geometry><Geometry Name=\"Cell\"/></Geometries><DMXModes>";
  for (int m = 0; m < s.modes; ++m) {
    out += "<DMXMode Name=\"M" + Number(m) + "\" Geometry=\"Body\"><DMXChannels>";
    AppendBodyChannels(out, s.channelsPerMode, s.functionsPerChannel, s.setsPerFunction);
    for (int c = 0; c < s.cellChannels; ++c) {
      // Cell channels take their offsets from 1 like body channels but are tied to the Cell
      // geometry and carry DMXBreak Overwrite.
      out += "<DMXChannel DMXBreak=\"Overwrite\" Offset=\"" + Number(c + 1) +
             "\" Geometry=\"Cell\">";
      AppendFunctions(out, s.functionsPerChannel, s.setsPerFunction);
      out += "</DMXChannel>";
    }
    out += "</DMXChannels></DMXMode>";
  }
  // The optional Tail mode holds tailChannels body channels, each with one function and no sets.
  if (s.tailChannels > 0) {
    out += "<DMXMode Name=\"Tail\" Geometry=\"Body\"><DMXChannels>";
    AppendBodyChannels(out, s.tailChannels, 1, 0);
    out += "</DMXChannels></DMXMode>";
  }
  out += "</DMXModes></FixtureType></GDTF>\n";
  return out;
}

QByteArray QxfOf(const QxfShape& s) {
  QByteArray out =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<FixtureDefinition>"
      "<Manufacturer>Varek Test</Manufacturer><Model>Hostile</Model><Type>Other</Type>";
  for (int c = 0; c < s.channels; ++c) {
    out += "<Channel Name=\"C" + Number(c) + "\"><Group Byte=\"0\">Intensity</Group>";
    for (int k = 0; k < s.capabilitiesPerChannel; ++k) {
      // Min and Max hold the same value, spread as in AppendFunctions: 4 capabilities give 0, 64,
      // 128 and 192.
      const qint64 v = qint64(k) * 256 / s.capabilitiesPerChannel;
      out += "<Capability Min=\"" + Number(v) + "\" Max=\"" + Number(v) + "\">r</Capability>";
    }
    out += "</Channel>";
  }
  if (s.tailChannels > 0) {
    // Channel T covers 0..255 with a single capability, and the Tail mode below lists it
    // tailChannels times.
    out += "<Channel Name=\"T\"><Group Byte=\"0\">Intensity</Group>"
           "<Capability Min=\"0\" Max=\"255\">r</Capability></Channel>";
  }
  for (int m = 0; m < s.modes; ++m) {
    out += "<Mode Name=\"M" + Number(m) + "\">";
    for (int i = 0; i < s.channelsPerMode; ++i)
      out += "<Channel Number=\"" + Number(i) + "\">C" + Number(i % s.channels) + "</Channel>";
    out += "</Mode>";
  }
  if (s.tailChannels > 0) {
    out += "<Mode Name=\"Tail\">";
    for (int i = 0; i < s.tailChannels; ++i)
      out += "<Channel Number=\"" + Number(i) + "\">T</Channel>";
    out += "</Mode>";
  }
  out += "</FixtureDefinition>\n";
  return out;
}

}  // namespace testsupport
