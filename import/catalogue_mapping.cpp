// Foreign channels onto the 43-row catalogue: the rule table and the passes that apply it.

#include "catalogue_mapping.h"

#include <QStringList>
#include <QVarLengthArray>
#include <algorithm>
#include <cstdlib>
#include <initializer_list>

#include "conversions.h"
#include "name_words.h"

using namespace Qt::StringLiterals;

namespace {

using F = ForeignFunction;
constexpr int16_t kDimmer = 1, kIris = 3, kShutter = 4, kPan = 5, kPanFine = 6, kTilt = 7,
                  kTiltFine = 8, kColorA = 9, kColorB = 10, kZoom = 11, kFocus = 12, kGoboA = 13,
                  kGoboB = 14, kRotaA = 15, kRotaB = 16, kPtSpeed = 17, kFxSpeed = 18, kPrism = 19,
                  kYellow = 20, kCyan = 21, kMagenta = 22;
constexpr std::array<int16_t, 2> kNeutral{0, 0};

// Tried top to bottom; the first rule that matches decides. A channel no rule names, and
// a channel whose rows are all taken, goes to the next free neutral row.
// One rule a line, so that the table reads as a table.
// clang-format off
constexpr MappingRule kMappingRules[] = {
    // ---- A QLC+ channel preset says exactly what the channel is: it decides first. The
    // reader reads groups, names and ranges into the neutral function, which the rules at
    // the end of the table place for every format. ----
    {"QLC+", RuleKey::Preset, "IntensityMasterDimmer", F::Unknown, {kDimmer, 0}, "the master dimmer is the console's Dimmer"},
    {"QLC+", RuleKey::Preset, "IntensityDimmer", F::Unknown, {kDimmer, 0}, "a dimmer channel; a second one is an intensity on a free row"},
    {"QLC+", RuleKey::Preset, "PositionPan", F::Unknown, {kPan, 0}, "pan position"},
    {"QLC+", RuleKey::Preset, "PositionTilt", F::Unknown, {kTilt, 0}, "tilt position"},
    {"QLC+", RuleKey::Preset, "PositionXAxis", F::Unknown, {kPan, 0}, "a scanner's X axis moves like pan"},
    {"QLC+", RuleKey::Preset, "PositionYAxis", F::Unknown, {kTilt, 0}, "a scanner's Y axis moves like tilt"},
    {"QLC+", RuleKey::Preset, "IntensityRed", F::Unknown, {kMagenta, 0}, "the row is Magenta on CMY fixtures and Red on RGB ones"},
    {"QLC+", RuleKey::Preset, "IntensityMagenta", F::Unknown, {kMagenta, 0}, "Magenta / Red"},
    {"QLC+", RuleKey::Preset, "IntensityGreen", F::Unknown, {kYellow, 0}, "the row is Yellow on CMY fixtures and Green on RGB ones"},
    {"QLC+", RuleKey::Preset, "IntensityYellow", F::Unknown, {kYellow, 0}, "Yellow / Green"},
    {"QLC+", RuleKey::Preset, "IntensityBlue", F::Unknown, {kCyan, 0}, "the row is Cyan on CMY fixtures and Blue on RGB ones"},
    {"QLC+", RuleKey::Preset, "IntensityCyan", F::Unknown, {kCyan, 0}, "Cyan / Blue"},
    {"QLC+", RuleKey::Preset, "ShutterStrobe", F::Unknown, {kShutter, 0}, "strobe runs on the shutter"},
    {"QLC+", RuleKey::Preset, "ShutterIris", F::Unknown, {kIris, 0}, "an iris"},
    {"QLC+", RuleKey::Preset, "BeamZoom", F::Unknown, {kZoom, 0}, "zoom"},
    {"QLC+", RuleKey::Preset, "BeamFocus", F::Unknown, {kFocus, 0}, "focus"},
    {"QLC+", RuleKey::Preset, "ColorCT", F::Unknown, {kColorB, 0}, "colour temperature correction (CTO/CTC) is the second colour row"},
    {"QLC+", RuleKey::Preset, "ColorWheel", F::Unknown, {kColorA, kColorB}, "colour wheels: first Color-A, second Color-B"},
    {"QLC+", RuleKey::Preset, "ColorMacro", F::Unknown, {kColorA, kColorB}, "colour presets are picked like a wheel"},
    {"QLC+", RuleKey::Preset, "GoboIndex", F::Unknown, {kRotaA, kRotaB}, "gobo index turns the gobo: the rotation row of its wheel"},
    {"QLC+", RuleKey::Preset, "GoboWheel", F::Unknown, {kGoboA, kGoboB}, "gobo wheels: first Gobo-A, second Gobo-B"},
    {"QLC+", RuleKey::Preset, "Prism", F::Unknown, {kPrism, 0}, "prism"},
    {"QLC+", RuleKey::Preset, "Intensity", F::Unknown, kNeutral, "white, amber, UV, lime, hue, saturation: no catalogue row"},
    // ---- A GDTF attribute name says what the channel is, by the format's own list of
    // names; where a QLC+ preset above means the same, the same row. ----
    {"GDTF", RuleKey::Attribute, "Dimmer", F::Unknown, {kDimmer, 0}, "the dimmer"},
    {"GDTF", RuleKey::Attribute, "Pan", F::Unknown, {kPan, 0}, "pan position; its second byte is Pan-fine"},
    {"GDTF", RuleKey::Attribute, "Tilt", F::Unknown, {kTilt, 0}, "tilt position; its second byte is Tilt-fine"},
    {"GDTF", RuleKey::Attribute, "Color1", F::Unknown, {kColorA, 0}, "the first colour wheel"},
    {"GDTF", RuleKey::Attribute, "ColorMacro1", F::Unknown, {kColorA, 0}, "colour presets are picked like the first wheel"},
    {"GDTF", RuleKey::Attribute, "Color2", F::Unknown, {kColorB, 0}, "the second colour wheel"},
    {"GDTF", RuleKey::Attribute, "CTO", F::Unknown, {kColorB, 0}, "colour temperature correction is the second colour row"},
    {"GDTF", RuleKey::Attribute, "CTC", F::Unknown, {kColorB, 0}, "colour temperature correction is the second colour row"},
    {"GDTF", RuleKey::Attribute, "CTB", F::Unknown, {kColorB, 0}, "colour temperature correction is the second colour row"},
    {"GDTF", RuleKey::Attribute, "Gobo1", F::Unknown, {kGoboA, 0}, "the first gobo wheel"},
    {"GDTF", RuleKey::Attribute, "Gobo2", F::Unknown, {kGoboB, 0}, "the second gobo wheel"},
    {"GDTF", RuleKey::Attribute, "Gobo1Pos", F::Unknown, {kRotaA, 0}, "gobo index of the first wheel"},
    {"GDTF", RuleKey::Attribute, "Gobo1PosRotate", F::Unknown, {kRotaA, 0}, "gobo rotation of the first wheel"},
    {"GDTF", RuleKey::Attribute, "Gobo2Pos", F::Unknown, {kRotaB, 0}, "gobo index of the second wheel"},
    {"GDTF", RuleKey::Attribute, "Gobo2PosRotate", F::Unknown, {kRotaB, 0}, "gobo rotation of the second wheel"},
    {"GDTF", RuleKey::Attribute, "Shutter1", F::Unknown, {kShutter, 0}, "shutter"},
    {"GDTF", RuleKey::Attribute, "Shutter1Strobe*", F::Unknown, {kShutter, 0}, "strobe runs on the shutter"},
    {"GDTF", RuleKey::Attribute, "StrobeFrequency", F::Unknown, {kShutter, 0}, "strobe runs on the shutter"},
    {"GDTF", RuleKey::Attribute, "Iris", F::Unknown, {kIris, 0}, "iris"},
    {"GDTF", RuleKey::Attribute, "Zoom", F::Unknown, {kZoom, 0}, "zoom"},
    {"GDTF", RuleKey::Attribute, "Focus1", F::Unknown, {kFocus, 0}, "focus"},
    {"GDTF", RuleKey::Attribute, "PositionMSpeed", F::Unknown, {kPtSpeed, 0}, "pan/tilt movement speed"},
    {"GDTF", RuleKey::Attribute, "Effects1Rate", F::Unknown, {kFxSpeed, 0}, "effect speed"},
    {"GDTF", RuleKey::Attribute, "Prism1", F::Unknown, {kPrism, 0}, "prism"},
    {"GDTF", RuleKey::Attribute, "Effects1", F::Unknown, {kPrism, 0}, "the effect wheel shares the prism row"},
    {"GDTF", RuleKey::Attribute, "ColorAdd_R", F::Unknown, {kMagenta, 0}, "Magenta / Red"},
    {"GDTF", RuleKey::Attribute, "ColorSub_M", F::Unknown, {kMagenta, 0}, "Magenta / Red"},
    {"GDTF", RuleKey::Attribute, "ColorAdd_G", F::Unknown, {kYellow, 0}, "Yellow / Green"},
    {"GDTF", RuleKey::Attribute, "ColorSub_Y", F::Unknown, {kYellow, 0}, "Yellow / Green"},
    {"GDTF", RuleKey::Attribute, "ColorAdd_B", F::Unknown, {kCyan, 0}, "Cyan / Blue"},
    {"GDTF", RuleKey::Attribute, "ColorSub_C", F::Unknown, {kCyan, 0}, "Cyan / Blue"},
    {"GDTF", RuleKey::Attribute, "ColorAdd_*", F::Unknown, kNeutral, "white, amber, UV, lime emitters have no catalogue row"},
    {"GDTF", RuleKey::Attribute, "Frost*", F::Unknown, kNeutral, "frost has no catalogue row"},
    {"GDTF", RuleKey::Attribute, "Control*", F::Unknown, kNeutral, "a control channel (lamp, reset, fans) has no catalogue row"},
    {"GDTF", RuleKey::Attribute, "*Reset", F::Unknown, kNeutral, "resets have no catalogue row; the macro finds them"},
    {"GDTF", RuleKey::Attribute, "*Mode", F::Unknown, kNeutral, "mode channels have no catalogue row"},
    {"GDTF", RuleKey::Attribute, "Blade*", F::Unknown, kNeutral, "framing blades have no catalogue row"},
    {"GDTF", RuleKey::Attribute, "Fog", F::Unknown, kNeutral, "fog output has no catalogue row"},
    {"GDTF", RuleKey::Attribute, "Haze", F::Unknown, kNeutral, "haze output has no catalogue row"},
    // ---- The neutral reading, for every format's reader. ----
    {"", RuleKey::Function, "", F::Nothing, {kNullRow, 0}, "a channel that does nothing (QLC+ NoFunction, GDTF NoFeature) is (Null)"},
    {"", RuleKey::Function, "", F::Intensity, {kDimmer, 0}, "master intensity"},
    {"", RuleKey::Function, "", F::Pan, {kPan, 0}, "pan position"},
    {"", RuleKey::Function, "", F::Tilt, {kTilt, 0}, "tilt position"},
    {"", RuleKey::Function, "", F::Red, {kMagenta, 0}, "Magenta / Red"},
    {"", RuleKey::Function, "", F::Magenta, {kMagenta, 0}, "Magenta / Red"},
    {"", RuleKey::Function, "", F::Green, {kYellow, 0}, "Yellow / Green"},
    {"", RuleKey::Function, "", F::Yellow, {kYellow, 0}, "Yellow / Green"},
    {"", RuleKey::Function, "", F::Blue, {kCyan, 0}, "Cyan / Blue"},
    {"", RuleKey::Function, "", F::Cyan, {kCyan, 0}, "Cyan / Blue"},
    {"", RuleKey::Function, "", F::Shutter, {kShutter, 0}, "shutter and strobe"},
    {"", RuleKey::Function, "", F::Iris, {kIris, 0}, "iris"},
    {"", RuleKey::Function, "", F::Zoom, {kZoom, 0}, "zoom"},
    {"", RuleKey::Function, "", F::Focus, {kFocus, 0}, "focus"},
    {"", RuleKey::Function, "", F::ColorWheel, {kColorA, kColorB}, "colour wheels in turn"},
    {"", RuleKey::Function, "", F::ColorMacro, {kColorA, kColorB}, "colour presets in turn"},
    {"", RuleKey::Function, "", F::ColorTemperature, {kColorB, 0}, "colour correction"},
    {"", RuleKey::Function, "", F::Gobo, {kGoboA, kGoboB}, "gobo wheels in turn"},
    {"", RuleKey::Function, "", F::GoboRotation, {kRotaA, kRotaB}, "gobo rotation in turn"},
    {"", RuleKey::Function, "", F::Prism, {kPrism, 0}, "prism"},
    {"", RuleKey::Function, "", F::SpeedPanTilt, {kPtSpeed, 0}, "movement speed"},
    {"", RuleKey::Function, "", F::SpeedEffect, {kFxSpeed, 0}, "effect speed"},
};
// clang-format on

constexpr int16_t kNeutralRows[] = {2,  23, 24, 25, 26, 27, 28, 29, 30, 31, 32,
                                    33, 34, 35, 36, 37, 38, 39, 40, 41, 42};

// A table text as it stands, without a copy: every channel is tried against every rule.
QLatin1StringView Text(std::string_view s) {
  return QLatin1StringView(s.data(), static_cast<qsizetype>(s.size()));
}

// The words of a channel name, lower case. Only ASCII letters and digits make words;
// everything else separates them.
QStringList Words(const QString& name) {
  return SplitWords(name,
                    [](QChar c) { return (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9'); });
}

// Whether a rule is for the fixture's format: the same for each of its channels.
bool ForFormat(const MappingRule& rule, const ForeignFixture& fixture) {
  return rule.format.empty() || Text(rule.format) == fixture.format;
}

// Whether the rule, one for the fixture's format, takes the channel.
bool Matches(const MappingRule& rule, const ForeignChannel& channel) {
  const QLatin1StringView pattern = Text(rule.pattern);
  switch (rule.key) {
    case RuleKey::Preset:
      return !channel.preset.isEmpty() && channel.preset.startsWith(pattern, Qt::CaseInsensitive);
    // Texts of different lengths never compare equal, whatever their case; every channel
    // is tried against most of the table, so the length is looked at first.
    case RuleKey::Group:
      return channel.group.size() == pattern.size() &&
             channel.group.compare(pattern, Qt::CaseInsensitive) == 0;
    case RuleKey::Colour:
      return channel.colour.size() == pattern.size() &&
             channel.colour.compare(pattern, Qt::CaseInsensitive) == 0;
    case RuleKey::GroupName: {
      const qsizetype bar = pattern.indexOf(u'|');
      const QLatin1StringView group = pattern.left(bar);
      if (channel.group.size() != group.size() ||
          channel.group.compare(group, Qt::CaseInsensitive) != 0)
        return false;
      const QStringList wanted = QString(pattern.mid(bar + 1)).split(u',');
      const QStringList words = Words(channel.name);
      return std::any_of(words.begin(), words.end(),
                         [&](const QString& w) { return wanted.contains(w); });
    }
    case RuleKey::Function:
      return channel.function == rule.function;
    case RuleKey::Attribute:
      if (pattern.endsWith(u'*')) return channel.preset.startsWith(pattern.chopped(1));
      if (pattern.startsWith(u'*')) return channel.preset.endsWith(pattern.mid(1));
      return channel.preset == pattern;
  }
  return false;
}

// The rules for one fixture's format, in table order.
std::vector<const MappingRule*> RulesFor(const ForeignFixture& fixture) {
  std::vector<const MappingRule*> rules;
  rules.reserve(std::size(kMappingRules));
  for (const MappingRule& rule : kMappingRules)
    if (ForFormat(rule, fixture)) rules.push_back(&rule);
  return rules;
}

const MappingRule* FirstRule(const std::vector<const MappingRule*>& rules,
                             const ForeignChannel& channel) {
  for (const MappingRule* rule : rules)
    if (Matches(*rule, channel)) return rule;
  return nullptr;
}

QString RowName(int attribute) {
  return FixedText(AttributeCatalogue.AttributeNames[attribute]).trimmed();
}

int Middle(const ForeignCapability& c) { return (c.min + c.max) / 2; }

// The value that selects a range: the format's own where the reader gave one, else the middle.
int ValueOf(const ForeignCapability& c) { return c.value >= 0 ? c.value : Middle(c); }

// A view of a literal with its length known at compile time: the mapping compares
// capability words with hundreds of literals, and counting their characters each time
// would cost more than the comparisons.
constexpr QStringView operator""_sv(const char16_t* text, size_t size) {
  return QStringView(text, qsizetype(size));
}

// A range that runs by itself: strobe, pulse, random, effects, sound or automatic programs.
// A value there makes the fixture flicker or wander when the console only switches it on.
// "Strobe off", "no strobe" and "open" ranges are plain.
bool Automatic(const ForeignCapability& c) {
  for (QStringView p : {u"Strobe"_sv, u"Pulse"_sv, u"Ramp"_sv, u"Random"_sv,
                        u"RotationClockwise"_sv, u"RotationCounterClockwise"_sv})
    if (c.preset.startsWith(p)) return true;
  const TextWords words(c.text);
  if (words.Has({u"off"_sv, u"no"_sv, u"stop"_sv, u"open"_sv, u"without"_sv})) return false;
  return words.Has({u"strobe"_sv,  u"strobing"_sv,  u"pulse"_sv,     u"pulses"_sv,   u"random"_sv,
                     u"effect"_sv,  u"effects"_sv,   u"lightning"_sv, u"sound"_sv,    u"music"_sv,
                     u"auto"_sv,    u"automatic"_sv, u"program"_sv,   u"programs"_sv, u"chase"_sv,
                     u"rainbow"_sv, u"jump"_sv,      u"ramp"_sv,      u"sequence"_sv, u"show"_sv});
}

bool Closed(const ForeignCapability& c) {
  if (c.meaning == ForeignCapability::Meaning::ShutterClosed) return true;
  const TextWords words(c.text);
  return words.Has({u"closed"_sv, u"close"_sv, u"blackout"_sv});
}

bool Inside(const ForeignCapability& c, int v) { return v >= c.min && v <= c.max; }

// The shutter's ON value: an open range where the file has one; else the top of a dimmer
// range (a channel that dims below and strobes above); else the catalogue's value where it
// lies in a plain range; else a plain range. Never a value where the fixture strobes.
int ShutterOn(const ForeignChannel& channel, int catalogueOn, QString& note) {
  const auto& caps = channel.capabilities;
  if (caps.empty()) return catalogueOn;
  for (const ForeignCapability& c : caps) {
    if (c.meaning == ForeignCapability::Meaning::ShutterOpen && !Automatic(c)) return ValueOf(c);
  }
  for (const ForeignCapability& c : caps) {
    const TextWords words(c.text);
    if (words.Has({u"open"_sv, u"full"_sv}) && !Closed(c) && !Automatic(c)) return ValueOf(c);
  }
  for (const ForeignCapability& c : caps) {
    const TextWords words(c.text);
    if ((words.Has({u"dimmer"_sv, u"intensity"_sv, u"dim"_sv, u"dimming"_sv}) ||
         c.preset.startsWith(u"Intensity"_sv)) &&
        !Automatic(c))
      return c.max;
  }
  for (const ForeignCapability& c : caps)
    if (Inside(c, catalogueOn) && !Automatic(c) && !Closed(c)) return catalogueOn;
  for (const ForeignCapability& c : caps)
    if (!Automatic(c) && !Closed(c)) return ValueOf(c);
  for (const ForeignCapability& c : caps)
    if (Inside(c, catalogueOn) && !Automatic(c)) return catalogueOn;
  for (const ForeignCapability& c : caps)
    if (!Automatic(c)) {
      note = u"shutter has no open range: ON in \"%1\""_s.arg(c.text);
      return ValueOf(c);
    }
  note = u"every range of the shutter strobes: check the ON value"_s;
  return catalogueOn;
}

// An ON value that lands in a range running by itself moves to the nearest value of a
// plain range; a channel with no plain range keeps it.
int OutOfAutomatic(const ForeignChannel& channel, int on) {
  const auto& caps = channel.capabilities;
  const auto hit = std::find_if(caps.begin(), caps.end(),
                                [&](const ForeignCapability& c) { return Inside(c, on); });
  if (hit == caps.end() || !Automatic(*hit)) return on;
  int best = on, distance = 1000;
  for (const ForeignCapability& c : caps) {
    if (Automatic(c)) continue;
    const int v = std::clamp(on, c.min, c.max);
    if (std::abs(v - on) < distance) {
      distance = std::abs(v - on);
      best = v;
    }
  }
  return best;
}

// Full for a level: 255, unless the file puts something else up there (a hazer's prime, a
// machine's shutdown); then the top of its widest plain range.
int FullLevel(const ForeignChannel& channel) {
  const auto& caps = channel.capabilities;
  if (caps.size() < 2) return 255;
  const ForeignCapability* top = nullptr;
  for (const ForeignCapability& c : caps)
    if (Inside(c, 255)) top = &c;
  if (top == nullptr) return 255;
  const TextWords words(top->text);
  if (!words.Has({u"prime"_sv, u"purge"_sv, u"shutdown"_sv, u"standby"_sv, u"off"_sv, u"reset"_sv,
                   u"auto"_sv, u"automatic"_sv, u"program"_sv, u"sound"_sv, u"test"_sv}))
    return 255;
  const ForeignCapability* widest = nullptr;
  for (const ForeignCapability& c : caps)
    if (&c != top && (widest == nullptr || c.max - c.min > widest->max - widest->min)) widest = &c;
  return widest != nullptr ? widest->max : 255;
}

// Type and ON value from what the file says beyond the catalogue's defaults.
void RefineFromFile(MappedChannel& out, const ForeignChannel& channel) {
  const CatalogueTables& cat = AttributeCatalogue;
  const bool typeFree = cat.TypeSelectable[out.attribute] != 0;
  const bool onFree = cat.OnValueEditable[out.attribute] != 0;
  if (out.placement == MappedChannel::Placement::Null ||
      out.placement == MappedChannel::Placement::Unplaced)
    return;
  if (channel.function == ForeignFunction::Intensity) {
    // Every intensity is HTP and full when on, like the Dimmer row.
    if (typeFree) out.type = 2;
    if (onFree) out.onValue = static_cast<uint8_t>(FullLevel(channel));
    return;
  }
  if (channel.emitter) {
    // An additive emitter fades and is full when on; 0 would be no light at all.
    if (typeFree) out.type = 1;
    if (onFree) out.onValue = static_cast<uint8_t>(FullLevel(channel));
    return;
  }
  if (channel.function == ForeignFunction::Shutter || out.attribute == kShutter) {
    if (onFree) {
      QString note;
      out.onValue = static_cast<uint8_t>(ShutterOn(channel, out.onValue, note));
      if (!note.isEmpty()) out.note = out.note.isEmpty() ? note : out.note + u"; "_s + note;
    }
    if (out.attribute != kShutter && typeFree) out.type = 0;
    return;
  }
  if (out.placement == MappedChannel::Placement::Neutral && channel.hasDefault && onFree)
    out.onValue = static_cast<uint8_t>(channel.defaultValue);
  // A mode channel (lasers, effects) answers the console only in its DMX mode.
  if (out.placement == MappedChannel::Placement::Neutral && onFree)
    for (const ForeignCapability& c : channel.capabilities) {
      const TextWords words(c.text);
      if (words.contains(u"dmx"_sv) &&
          (words.contains(u"mode"_sv) || words.contains(u"control"_sv))) {
        out.onValue = static_cast<uint8_t>(ValueOf(c));
        break;
      }
    }
  // One continuous span fades; several steps change at once (the row's own default). A
  // wheel picks its slots at once even where the file draws it as one span; a colour
  // correction fades.
  const bool wheel = out.attribute == kColorA || out.attribute == kColorB ||
                     out.attribute == kGoboA || out.attribute == kGoboB;
  if (typeFree && channel.capabilities.size() <= 1 &&
      (!wheel || channel.function == ForeignFunction::ColorTemperature))
    out.type = 1;
  else if (typeFree && out.placement == MappedChannel::Placement::Neutral) out.type = 0;
  if (onFree) out.onValue = static_cast<uint8_t>(OutOfAutomatic(channel, out.onValue));
}

// A highlight value is the file's own full-on value, so it is the ON value wherever the
// row lets the ON value be edited; a channel that must not fade is LTP-inst wherever the
// row lets the type be chosen.
void RefineFromHighlightAndSnap(MappedChannel& out, const ForeignChannel& channel) {
  const CatalogueTables& cat = AttributeCatalogue;
  if (out.placement == MappedChannel::Placement::Null ||
      out.placement == MappedChannel::Placement::Unplaced)
    return;
  if (channel.highlight >= 0 && channel.highlight <= 255 && cat.OnValueEditable[out.attribute] != 0)
    out.onValue = static_cast<uint8_t>(channel.highlight);
  if (channel.snap && cat.TypeSelectable[out.attribute] != 0) out.type = 0;
}

// How well a capability serves as the RESET macro: 4 the file's own reset of the whole
// fixture (ResetAll), 3 a text saying all, total, full, 2 a plain "reset", 1 a reset of
// one part (pan/tilt, colour, gobo ...), 0 no reset. One pass over the words of the text,
// so the time grows with the text and no more.
// words: the words of c.text.
int ResetRank(const ForeignCapability& c, const TextWords& words) {
  if (c.meaning == ForeignCapability::Meaning::Reset || c.preset == u"ResetAll"_sv) return 4;
  // QLC+ ResetPanTilt, ResetMotors ...; GDTF PositionReset, ColorMixReset ...
  const bool partPreset = c.preset.startsWith(u"Reset"_sv) || c.preset.endsWith(u"Reset"_sv);
  bool reset = partPreset, whole = false, part = partPreset, notOne = false;
  // Without "reset" the rank is 0 whatever else the text says: most texts stop here.
  for (qsizetype i = 0; i < words.size() && !reset; ++i)
    reset = words[i] == u"reset"_sv || words[i] == u"resets"_sv;
  if (!reset) return 0;
  for (qsizetype i = 0; i < words.size(); ++i) {
    const QStringView w = words[i];
    if (w == u"reset"_sv || w == u"resets"_sv)
      reset = true;
    else if (w == u"all"_sv || w == u"total"_sv || w == u"full"_sv || w == u"complete"_sv ||
             w == u"general"_sv)
      whole = true;
    else if (w == u"pan"_sv || w == u"tilt"_sv || w == u"colour"_sv || w == u"color"_sv ||
             w == u"colors"_sv || w == u"colours"_sv || w == u"gobo"_sv || w == u"gobos"_sv ||
             w == u"zoom"_sv || w == u"focus"_sv || w == u"prism"_sv || w == u"iris"_sv ||
             w == u"effect"_sv || w == u"effects"_sv || w == u"frost"_sv || w == u"cmy"_sv ||
             w == u"dimmer"_sv || w == u"shutter"_sv || w == u"pt"_sv)
      part = true;
    else if (w == u"factory"_sv || w == u"settings"_sv || w == u"default"_sv ||
             w == u"defaults"_sv || w == u"lamp"_sv || w == u"address"_sv)
      notOne = true;
  }
  if (!reset || (notOne && !partPreset)) return 0;
  if (whole && !(part && !partPreset)) return 3;  // "All motor reset": the whole fixture
  return part ? 1 : 2;
}

// Whether the words of a capability's text say "lamp on" (on == true) or "lamp off".
bool SaysLamp(const TextWords& words, bool on) {
  const QStringView state = on ? u"on"_sv : u"off"_sv;
  for (qsizetype i = 0; i < words.size(); ++i) {
    if (words[i] == (on ? u"lampon"_sv : u"lampoff"_sv)) return true;
    if (words[i] == u"lamp"_sv && i + 1 < words.size() && words[i + 1] == state) return true;
  }
  return false;
}

// channels: the mode's channels in DMX order, nullptr where the file defines none.
void FindMacros(const std::vector<const ForeignChannel*>& channels,
                std::array<MappedMacro, kEditorMacros>& macros, QString& resetNote) {
  using M = ForeignCapability::Meaning;
  const int count = int(channels.size());
  // What the text of each capability says, read once: the searches below each go over
  // every capability, and splitting the texts into words is most of their work.
  struct Says {
    bool lampOn = false;
    bool lampOff = false;
    int resetRank = 0;
  };
  std::vector<Says> says;
  for (const ForeignChannel* channel : channels) {
    if (channel == nullptr) continue;
    for (const ForeignCapability& c : channel->capabilities) {
      const TextWords words(c.text);
      says.push_back({SaysLamp(words, true), SaysLamp(words, false), ResetRank(c, words)});
    }
  }
  // visit(i, c, what c says) for each capability in DMX order until it returns true.
  auto each = [&](auto&& visit) {
    size_t k = 0;
    for (int i = 0; i < count; ++i) {
      const ForeignChannel* channel = channels[size_t(i)];
      if (channel == nullptr) continue;
      for (const ForeignCapability& c : channel->capabilities)
        if (visit(i, c, says[k++])) return;
    }
  };
  // Lamp on and off: the file's own meaning first; only when no channel has it, the text.
  const M kLamp[2] = {M::LampOn, M::LampOff};
  std::vector<bool> lampNamed;  // by DMX order, once asked
  for (int j = 0; j < 2; ++j) {
    each([&](int i, const ForeignCapability& c, const Says&) {
      if (c.meaning != kLamp[j]) return false;
      macros[j] = {true, i + 1, Middle(c), c.text};
      return true;
    });
    if (macros[j].found) continue;
    each([&](int i, const ForeignCapability& c, const Says& said) {
      if (!(j == 0 ? said.lampOn : said.lampOff)) return false;
      macros[j] = {true, i + 1, Middle(c), c.text};
      return true;
    });
    if (macros[j].found) continue;
    // A channel named after the lamp ("LampSwitch") says only "switch on", "switch off".
    if (lampNamed.empty())
      for (const ForeignChannel* channel : channels)
        lampNamed.push_back(channel != nullptr &&
                            channel->name.contains(u"lamp"_s, Qt::CaseInsensitive));
    for (int i = 0; i < count && !macros[j].found; ++i) {
      const ForeignChannel* channel = channels[size_t(i)];
      if (!lampNamed[size_t(i)]) continue;
      for (const ForeignCapability& c : channel->capabilities)
        if (TextWords(c.text).contains(j == 0 ? u"on"_sv : u"off"_sv)) {
          macros[j] = {true, i + 1, Middle(c), c.text};
          break;
        }
    }
  }
  // Reset: a reset of the whole fixture wherever the mode has one; a partial reset only
  // when there is nothing else, and then with a note.
  int best = 0;
  each([&](int i, const ForeignCapability& c, const Says& said) {
    const int rank = said.resetRank;
    if (rank > best) {
      best = rank;
      macros[2] = {true, i + 1, Middle(c), c.text};
    }
    return best == 4;
  });
  if (best == 1)
    resetNote = u"RESET is a partial reset (\"%1\"): the file has no reset of the whole fixture"_s.arg(
        macros[2].source);
}

}  // namespace

std::span<const MappingRule> MappingRules() { return kMappingRules; }
std::span<const int16_t> NeutralRows() { return kNeutralRows; }

MappedFixture MapMode(const ForeignFixture& fixture, int modeIndex) {
  MappedFixture out;
  out.move =
      fixture.kind == ForeignFixtureKind::MovingHead || fixture.kind == ForeignFixtureKind::Scanner;
  out.proposedName = ProposedNameFor(fixture);
  if (modeIndex < 0 || modeIndex >= static_cast<int>(fixture.modes.size())) return out;
  const ForeignMode& mode = fixture.modes[modeIndex];
  out.fits = mode.channels.size() <= kEditorChannels;

  std::array<bool, kAttributeRows> used{};
  size_t nextNeutral = 0;
  const CatalogueTables& cat = AttributeCatalogue;

  // Gobo selection wheels in DMX order: the first is Gobo-A, the second Gobo-B. A rotation
  // or index channel turns the gobos of a wheel, so it takes that wheel's rotation row: the
  // wheel the file names, else the selection wheel standing last before it, else the first.
  // Each channel's definition and first rule are looked up once, for every pass below.
  std::vector<const ForeignChannel*> channels(size_t(mode.channels.size()), nullptr);
  std::vector<const MappingRule*> rules(size_t(mode.channels.size()), nullptr);
  std::vector<int> selectionWheels;  // mode indexes of the gobo selection channels
  const std::vector<const MappingRule*> formatRules = RulesFor(fixture);
  for (int i = 0; i < mode.channels.size(); ++i) {
    const ForeignChannel* channel = fixture.FindChannel(mode.channels[i]);
    channels[size_t(i)] = channel;
    if (channel == nullptr) continue;
    rules[size_t(i)] = FirstRule(formatRules, *channel);
    if (!channel->fine && rules[size_t(i)] != nullptr && rules[size_t(i)]->rows[0] == kGoboA)
      selectionWheels.push_back(i);
  }
  auto rotationRow = [&](int i, const ForeignChannel& channel) -> int16_t {
    int wheel = channel.wheel - 1;
    if (wheel < 0) {
      for (size_t k = 0; k < selectionWheels.size(); ++k)
        if (selectionWheels[k] < i) wheel = int(k);
      if (wheel < 0) wheel = 0;
    }
    return wheel == 0 ? kRotaA : wheel == 1 ? kRotaB : int16_t(0);
  };

  auto takeNeutral = [&](MappedChannel& row, const QString& why) {
    while (nextNeutral < std::size(kNeutralRows) && used[kNeutralRows[nextNeutral]]) ++nextNeutral;
    if (nextNeutral == std::size(kNeutralRows)) {
      row.attribute = 0;
      row.placement = MappedChannel::Placement::Unplaced;
      row.note = u"no free row: left on (Null)"_s + (why.isEmpty() ? QString() : u"; "_s + why);
      return;
    }
    row.attribute = kNeutralRows[nextNeutral];
    used[row.attribute] = true;
    row.placement = MappedChannel::Placement::Neutral;
    // "Neutral" is not the editor's word: these are the free rows 01-B, 11-A to 20-B.
    row.note = why.isEmpty() ? u"free row"_s : u"free row: "_s + why;
  };

  for (int i = 0; i < mode.channels.size(); ++i) {
    MappedChannel row;
    row.dmx = i + 1;
    row.name = mode.channels[i];
    const ForeignChannel* channel = channels[size_t(i)];
    if (channel == nullptr) {
      takeNeutral(row, u"not defined in the file"_s);
    } else {
      const MappingRule* rule = rules[size_t(i)];
      const int16_t first = rule != nullptr ? rule->rows[0] : int16_t(0);
      if (channel->fine) {
        // Only the first Pan and Tilt fine bytes, after their coarse channel, keep 16 bits:
        // the library writer repeats every Pan-fine line after each Pan line.
        const int16_t fineRow = first == kPan ? kPanFine : first == kTilt ? kTiltFine : int16_t(0);
        if (fineRow != 0 && used[first] && !used[fineRow]) {
          row.attribute = fineRow;
          used[fineRow] = true;
        } else if (fineRow != 0) {
          takeNeutral(row, used[fineRow]
                               ? u"a second %1 fine byte"_s.arg(RowName(first))
                               : u"%1 fine byte before its coarse channel"_s.arg(RowName(first)));
        } else {
          row.attribute = 0;
          row.placement = MappedChannel::Placement::Null;
          row.note = u"fine byte sent to (Null): 8-bit control"_s;
        }
      } else if (first == kNullRow) {
        row.attribute = 0;
        row.placement = MappedChannel::Placement::Null;
        row.note = u"does nothing: (Null)"_s;
      } else if (first == 0) {
        takeNeutral(row, {});
      } else if (first == kRotaA && rule->rows[1] == kRotaB) {
        const int16_t own = rotationRow(i, *channel);
        const int16_t other = own == kRotaA ? kRotaB : kRotaA;
        if (own != 0 && !used[own]) {
          row.attribute = own;
          used[own] = true;
        } else if (own != 0 && !used[other]) {
          row.attribute = other;
          used[other] = true;
          row.note = u"%1 already used"_s.arg(RowName(own));
        } else {
          takeNeutral(row, u"%1 already used"_s.arg(RowName(first)));
        }
      } else {
        const auto free = std::find_if(rule->rows.begin(), rule->rows.end(),
                                       [&](int16_t r) { return r != 0 && !used[r]; });
        if (free != rule->rows.end()) {
          row.attribute = *free;
          used[*free] = true;
        } else {
          takeNeutral(row, u"%1 already used"_s.arg(RowName(first)));
        }
      }
    }
    const int a = row.attribute;
    row.type = out.move ? cat.MoveDefaultType[a] : cat.LedDefaultType[a];
    row.onValue = out.move ? cat.MoveOnValue[a] : cat.LedOnValue[a];
    row.typeEnabled = cat.TypeSelectable[a] != 0;
    if (channel != nullptr) {
      RefineFromFile(row, *channel);
      RefineFromHighlightAndSnap(row, *channel);
    }
    if (row.placement == MappedChannel::Placement::Unplaced) ++out.unplacedChannels;
    out.channels.push_back(std::move(row));
  }
  out.placesEvery = out.fits && out.unplacedChannels == 0;
  FindMacros(channels, out.macros, out.resetNote);
  return out;
}

void FillRecord(const MappedFixture& mapped, FixtureDefinition& record) {
  ClearRecord(record);
  record.Name = NameToField(mapped.proposedName);
  const int count = std::min<int>(static_cast<int>(mapped.channels.size()), kEditorChannels);
  record.Channels = static_cast<int16_t>(count);
  record.MoveFixture = mapped.move ? kTrue : kFalse;
  record.LedFixture = mapped.move ? kFalse : kTrue;
  for (int i = 0; i < count; ++i) {
    const MappedChannel& c = mapped.channels[i];
    record.Attribute[i] = c.attribute;
    record.ChannelType[i] = c.type;
    record.TypeEnabled[i] = c.typeEnabled ? kTrue : kFalse;
    record.OnValue[i] = c.onValue;
  }
  for (int j = 0; j < kEditorMacros; ++j) {
    const MappedMacro& m = mapped.macros[j];
    if (!m.found || m.channel > count) continue;
    record.MacroEnabled[j] = 1;
    record.MacroChannel[j] = static_cast<uint8_t>(m.channel);
    record.MacroValue[j] = static_cast<uint8_t>(m.value);
  }
}

QString ProposedName(const QString& maker, const QString& model) {
  // Runs of letters and runs of digits, upper case, ASCII only: "ColorWash 575 AT" gives
  // COLORWASH, 575, AT.
  auto runs = [](const QString& text) {
    QStringList out;
    QString run;
    for (QChar c : text) {
      const bool keep = c.isLetterOrNumber() && c.unicode() < 128;
      if (!keep || (!run.isEmpty() && run.back().isDigit() != c.isDigit())) {
        if (!run.isEmpty()) out << run;
        run.clear();
      }
      if (keep) run += c.toUpper();
    }
    if (!run.isEmpty()) out << run;
    return out;
  };
  QStringList parts = runs(model);
  if (parts.isEmpty()) parts = runs(maker);
  if (parts.isEmpty()) return u"FIXTURE"_s;
  const QString whole = parts.join(QString());
  if (whole.size() <= 8) return whole;
  // Too long: the digits tell models apart ("Atomic 3000", "ColorWash 575"), so they stay
  // whole while they fit; the words share what is left a letter at a time, so that each
  // word says something ("Inno Pocket Scan" and "Inno Pocket Spot" stay apart).
  int digits = 0;
  for (const QString& p : parts)
    if (p.front().isDigit()) digits += int(p.size());
  if (digits > 6) return whole.left(8);
  std::vector<int> keep(size_t(parts.size()), 0);
  for (int budget = 8 - digits, grew = 1; budget > 0 && grew != 0;) {
    grew = 0;
    for (qsizetype k = 0; k < parts.size() && budget > 0; ++k)
      if (!parts[k].front().isDigit() && keep[size_t(k)] < parts[k].size()) {
        ++keep[size_t(k)];
        --budget;
        ++grew;
      }
  }
  QString name;
  for (qsizetype k = 0; k < parts.size(); ++k)
    name += parts[k].front().isDigit() ? parts[k] : parts[k].left(keep[size_t(k)]);
  return name.left(8);
}

QString ProposedNameFor(const ForeignFixture& fixture) {
  const QString shortName = fixture.shortName.trimmed();
  if (shortName.isEmpty()) return ProposedName(fixture.maker, fixture.model);
  return shortName.left(8).trimmed();
}
