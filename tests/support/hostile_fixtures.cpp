#include "hostile_fixtures.h"

namespace testsupport {

namespace {

QByteArray Number(qint64 n) { return QByteArray::number(n); }

// One channel's logical channel: functions spread over 0..255 (several may share a
// start when there are more than 256), each with its sets.
void AppendFunctions(QByteArray& out, const GdtfShape& s) {
  out += "<LogicalChannel Attribute=\"Dimmer\">";
  for (int f = 0; f < s.functionsPerChannel; ++f) {
    out += "<ChannelFunction Attribute=\"Dimmer\" DMXFrom=\"" +
           Number(qint64(f) * 256 / s.functionsPerChannel) + "/1\">";
    for (int k = 0; k < s.setsPerFunction; ++k) out += "<ChannelSet Name=\"s\"/>";
    out += "</ChannelFunction>";
  }
  out += "</LogicalChannel>";
}

}  // namespace

QByteArray GdtfDescriptionOf(const GdtfShape& s) {
  QByteArray out =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<GDTF DataVersion=\"1.2\">"
      "<FixtureType Name=\"Hostile\" ShortName=\"HOSTILE\" Manufacturer=\"Varek Test\">"
      "<AttributeDefinitions><Attributes><Attribute Name=\"Dimmer\"/></Attributes>"
      "</AttributeDefinitions><Geometries><Geometry Name=\"Body\">";
  for (int r = 0; r < s.references; ++r) {
    out += "<GeometryReference Name=\"R" + Number(r) +
           "\" Geometry=\"Cell\"><Break DMXBreak=\"1\" DMXOffset=\"1\"/></GeometryReference>";
  }
  out += "</Geometry><Geometry Name=\"Cell\"/></Geometries><DMXModes>";
  for (int m = 0; m < s.modes; ++m) {
    out += "<DMXMode Name=\"M" + Number(m) + "\" Geometry=\"Body\"><DMXChannels>";
    for (int c = 0; c < s.channelsPerMode; ++c) {
      out += "<DMXChannel Offset=\"" + Number(c + 1) + "\" Geometry=\"Body\">";
      AppendFunctions(out, s);
      out += "</DMXChannel>";
    }
    for (int c = 0; c < s.cellChannels; ++c) {
      out += "<DMXChannel DMXBreak=\"Overwrite\" Offset=\"" + Number(c + 1) +
             "\" Geometry=\"Cell\">";
      AppendFunctions(out, s);
      out += "</DMXChannel>";
    }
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
      const qint64 v = qint64(k) * 256 / s.capabilitiesPerChannel;
      out += "<Capability Min=\"" + Number(v) + "\" Max=\"" + Number(v) + "\">r</Capability>";
    }
    out += "</Channel>";
  }
  for (int m = 0; m < s.modes; ++m) {
    out += "<Mode Name=\"M" + Number(m) + "\">";
    for (int i = 0; i < s.channelsPerMode; ++i)
      out += "<Channel Number=\"" + Number(i) + "\">C" + Number(i % s.channels) + "</Channel>";
    out += "</Mode>";
  }
  out += "</FixtureDefinition>\n";
  return out;
}

}  // namespace testsupport
