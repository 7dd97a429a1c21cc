#pragma once

// Fixture files shaped to cost their reader as much as they can within the byte limits:
// many modes, channels, ranges, and GDTF geometry references that place one geometry's
// channels again and again. Built from a few numbers, so that a test can put one just
// under a limit and one just over it, and a benchmark or fuzz seed can take the same.

#include <QByteArray>

namespace testsupport {

// A GDTF description.xml. Every mode lists channelsPerMode channels on the body geometry
// "Body", one DMX address each (addresses past 512 are the file's fault, and are read
// and left out); every channel has functionsPerChannel functions of setsPerFunction sets.
// With references > 0 the body also holds that many references to the top-level
// geometry "Cell", each with a Break for DMXBreak 1 at offset 1, and each mode lists
// cellChannels channels on "Cell" with DMXBreak="Overwrite", so that each of them stands
// once per reference.
// tailChannels > 0 adds one more mode of that many body channels, one function each, no
// sets: a count one past a product of the others. fillers adds that many empty elements.
struct GdtfShape {
  int modes = 1;
  int channelsPerMode = 1;
  int functionsPerChannel = 1;
  int setsPerFunction = 0;
  int references = 0;
  int cellChannels = 0;
  int tailChannels = 0;
  int fillers = 0;
};
QByteArray GdtfDescriptionOf(const GdtfShape& shape);

// A QLC+ definition: `channels` channels of capabilitiesPerChannel ranges each, and
// `modes` modes each listing channelsPerMode of them (channel i % channels at place i).
// tailChannels > 0 adds a channel "T" of one range and one more mode listing it that many
// times.
struct QxfShape {
  int channels = 1;
  int capabilitiesPerChannel = 1;
  int modes = 1;
  int channelsPerMode = 1;
  int tailChannels = 0;
};
QByteArray QxfOf(const QxfShape& shape);

}  // namespace testsupport
