#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <variant>
#include <vector>

#include "foreign_fixture.h"

// The parts of a GDTF description.xml that a channel map needs, as the file states them:
// fixture names, and per DMX mode its channels with their logical channels, channel
// functions and channel sets. References (attribute names, the initial function, the
// geometry a channel controls) are resolved here; where one points at nothing the rest is
// still read and a note says what is missing.

// Limits no real description comes near; they keep hostile input from costing much.
inline constexpr int kGdtfMaxDepth = 64;  // geometry trees nest, a dozen levels deep at most
inline constexpr int kGdtfMaxModes = 1024;
inline constexpr int kGdtfMaxChannelsPerMode = 4096;
inline constexpr int kGdtfMaxFunctionsPerChannel = 2048;
inline constexpr int kGdtfMaxSetsPerFunction = 2048;
// Elements of the whole document, and geometry references: what parsing and keeping the
// geometry tree costs. Real descriptions hold tens of thousands of elements.
inline constexpr int kGdtfMaxElements = 500000;
inline constexpr int kGdtfMaxReferences = 65536;
// A mode's channels are also counted after geometry references have placed them, against
// kGdtfMaxChannelsPerMode and the shared budgets in foreign_fixture.h: a few hundred bytes
// of references to a large geometry would otherwise make millions of channels.

struct GdtfChannelSet {
  QString name;
  int dmxFrom = 0;  // the most significant byte of the start value, 0..255
};

struct GdtfChannelFunction {
  QString name;
  QString attribute;      // "NoFeature" when the file names none
  int dmxFrom = 0;        // most significant byte, 0..255
  int dmxTo = 255;        // the next function's start - 1, or 255
  int defaultValue = -1;  // most significant byte, -1 when the file gives none
  std::vector<GdtfChannelSet> sets;
};

struct GdtfLogicalChannel {
  QString attribute;
  bool snap = false;
  std::vector<GdtfChannelFunction> functions;
};

struct GdtfDmxChannel {
  QString name;  // Geometry_Attribute, as the format forms it
  QString geometry;
  int dmxBreak = 1;
  std::vector<int> offsets;  // DMX addresses from the most significant byte; empty: virtual
  int highlight = -1;        // most significant byte, -1 when "None"
  int defaultValue = -1;     // the initial function's default (or the channel's own)
  std::vector<GdtfLogicalChannel> logicalChannels;
  // The initial function by position; (0, 0) unless InitialFunction names another.
  int initialLogical = 0;
  int initialFunction = 0;

  // The attribute of the first logical channel, which names the channel.
  QString Attribute() const {
    return logicalChannels.empty() ? QString() : logicalChannels.front().attribute;
  }
  bool Snap() const {
    for (const GdtfLogicalChannel& l : logicalChannels)
      if (l.snap) return true;
    return false;
  }
};

struct GdtfNote {
  QString mode;     // empty for the whole file
  QString channel;  // may be empty
  QString text;
};

struct GdtfMode {
  QString name;
  QString geometry;
  // Channels with a DMX address in the first break, ordered by their first address; a
  // channel of a geometry placed by geometry references appears once per reference.
  std::vector<GdtfDmxChannel> channels;
};

struct GdtfFixtureType {
  QString name;
  QString shortName;
  QString longName;
  QString manufacturer;
  QStringList attributes;  // the attribute definitions' names
  std::vector<GdtfMode> modes;
  std::vector<GdtfNote> notes;
};

// Converts a DMXValue ("128/1", "32768/2", "255/1s", "200") to its most significant
// byte; -1 for "None" or text that is not a value.
int GdtfDmxByte(QStringView value);

// Reads description.xml; on refusal the variant holds the reason in Chinese. A document
// with a DTD is refused, so no entity is ever expanded. A set stop abandons the read.
std::variant<GdtfFixtureType, QString> ReadGdtfDescriptionXml(const QByteArray& xml,
                                                              ImportStop stop = nullptr);

// Maker and model from the FixtureType element alone; the rest of the document is not
// read. Empty texts when the document does not start as a description does.
struct GdtfNames {
  QString manufacturer;
  QString name;
};
GdtfNames ReadGdtfNamesXml(const QByteArray& xml, ImportStop stop = nullptr);
