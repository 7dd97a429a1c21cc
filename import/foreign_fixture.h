#pragma once

#include <QString>
#include <QStringList>
#include <atomic>
#include <vector>

// A fixture as a foreign fixture file describes it, before it is mapped onto the
// catalogue. Every reader (QLC+ .qxf, GDTF, ...) produces this one shape, and the
// mapping consumes only this, so a new format needs a reader and never a second mapping.
// Fields are added at the end; none is renamed or removed, since readers in other
// formats fill the same structure.

// What kind of fixture the file says it is; decides MOVE or LED in the editor.
enum class ForeignFixtureKind {
  Other,       // anything the file does not call a moving light
  MovingHead,  // moving heads and scanners: the editor's MOVE fixture
  Scanner,
  Dimmer,
  ColorChanger,  // LED pars, bars, washes without movement
  Effect,
};

// The function a channel carries, in format-neutral words. A reader maps its own
// vocabulary (QLC+ presets and groups, GDTF attributes) onto these keys; the mapping
// table decides from them which catalogue row the channel lands on.
enum class ForeignFunction {
  Unknown,
  Intensity,  // master dimmer
  Pan,
  Tilt,
  Red,
  Green,
  Blue,
  Cyan,
  Magenta,
  Yellow,
  White,
  Amber,
  UV,
  Lime,
  Indigo,
  Hue,
  Saturation,
  ColorTemperature,  // CTO/CTC/CTB correction
  ColorWheel,
  ColorMacro,  // colour presets on an LED fixture
  Shutter,     // shutter and strobe
  Iris,
  Zoom,
  Focus,
  Frost,
  Gobo,          // gobo wheel selection
  GoboRotation,  // gobo rotation or index
  Prism,
  PrismRotation,
  Effect,        // effect wheels, animation, macros of the fixture itself
  SpeedPanTilt,  // pan/tilt movement speed
  SpeedEffect,   // any other speed
  Maintenance,   // lamp, reset, fans
  Nothing,       // a channel the file says does nothing
};

// One capability: a range of DMX values and what it does there.
struct ForeignCapability {
  int min = 0;           // first DMX value, 0..255
  int max = 255;         // last DMX value, 0..255
  QString preset;        // the file's own preset key ("ShutterOpen", "LampOn", ...), may be empty
  QString text;          // the file's description of the range
  bool stepped = false;  // a single selectable step (slot, colour, gobo), not a continuous span

  // Neutral meaning of the range where the reader could tell it; else None.
  enum class Meaning { None, ShutterOpen, ShutterClosed, LampOn, LampOff, Reset };
  Meaning meaning = Meaning::None;
  // The value a console sends to select the range, where the format says which (GDTF: where
  // the function starts); -1 leaves it to the mapping, which takes the middle.
  int value = -1;

  // Every field; the tests and fuzzers that compare two readers' results use it.
  bool operator==(const ForeignCapability&) const = default;
};

// One channel as defined in the file (independent of modes).
struct ForeignChannel {
  QString name;    // the file's channel name, unique within a fixture
  QString preset;  // the file's channel preset key ("PositionPan", ...), may be empty
  QString group;   // the file's group or attribute key ("Shutter", "Gobo", "Dimmer"...)
  QString colour;  // a colour the file names for an intensity channel, may be empty
  ForeignFunction function = ForeignFunction::Unknown;  // the reader's neutral reading
  bool fine = false;        // the least significant byte of a 16-bit (or finer) pair
  QString fineOf;           // name of the coarse channel this one refines, where known
  int defaultValue = -1;    // the file's default DMX value 0..255, -1 when it gives none
  bool hasDefault = false;  // the file states a default explicitly
  std::vector<ForeignCapability> capabilities;
  bool snap = false;  // the file asks for stepped (instant) changes
  int highlight = -1;  // the file's highlight (full-on) value 0..255, -1 when it gives none
  // The channel adds light of its own (an LED colour, a lamp's level): it is full when the
  // fixture is on. A subtractive CMY flag or a colour-correction filter is not.
  bool emitter = false;
  // The wheel the file names for a gobo or colour channel (1, 2, ...); 0 when it does not
  // say, and the mapping then counts the wheels in DMX order.
  int wheel = 0;

  bool operator==(const ForeignChannel&) const = default;
};

// One mode: an ordered list of channels as they stand on the DMX address range.
struct ForeignMode {
  QString name;
  // Channel names in DMX order (index 0 is the first DMX channel of the mode). A name that
  // no channel defines stays in the list so the DMX numbering keeps its gaps; the mapping
  // lands it on a neutral row and notes it.
  QStringList channels;
  int heads = 0;  // heads the file describes; the channels are never merged per head

  bool operator==(const ForeignMode&) const = default;
};

// A problem found while reading that the file could still be imported around.
struct ForeignNote {
  QString mode;     // the mode it concerns, empty for the whole file
  QString channel;  // the channel it concerns, may be empty
  QString text;     // what is wrong, for the preview

  bool operator==(const ForeignNote&) const = default;
};

struct ForeignFixture {
  QString format;      // "QLC+", "GDTF", ...
  QString sourcePath;  // the file it was read from, may be empty for memory input
  QString maker;
  QString model;
  QString shortName;  // the file's own short name, where it has one
  QString typeText;   // the file's own fixture type text ("Moving Head", "Color Changer")
  ForeignFixtureKind kind = ForeignFixtureKind::Other;
  std::vector<ForeignChannel> channels;  // channel definitions in file order
  std::vector<ForeignMode> modes;        // modes in file order
  std::vector<ForeignNote> notes;        // quirks read around (duplicate names, ...)

  bool operator==(const ForeignFixture&) const = default;

  // The channel of that name, or nullptr.
  const ForeignChannel* FindChannel(const QString& channelName) const {
    for (const ForeignChannel& c : channels)
      if (c.name == channelName) return &c;
    return nullptr;
  }
};

// Why a reader refused a file; an empty text means the file was read.
struct ForeignReadError {
  QString text;     // what is wrong, in Chinese, for the message box
  qint64 line = 0;  // line of the file where it was found, 0 when not tied to a line
  bool Failed() const { return !text.isEmpty(); }
  bool stopped = false;  // the caller abandoned the read; nothing to show the user

  bool operator==(const ForeignReadError&) const = default;
};

// A caller's request to abandon a read, set from another thread; readers look at it
// inside their loops. nullptr: the read runs to its end.
using ImportStop = const std::atomic_bool*;
inline bool Stopped(ImportStop stop) {
  return stop != nullptr && stop->load(std::memory_order_relaxed);
}
inline ForeignReadError StoppedError() { return {QStringLiteral("已取消"), 0, true}; }

// Budgets on what a file can multiply, whatever its format: the rows its modes list and
// the ranges those rows carry, counted as the modes list them (a channel in ten modes
// counts ten times, as the preview and the mapping see it ten times). They keep reading
// and mapping any file within the byte limits to well under a second and a few tens of
// MiB; the largest real fixtures use under a tenth of each.
inline constexpr int kImportMaxModeRows = 65536;            // channels, summed over modes
inline constexpr int kImportMaxCapabilitiesPerMode = 32768;  // ranges of one mode's channels
inline constexpr int kImportMaxCapabilities = 131072;        // ranges, summed over modes
