// Foreign channels onto the 43-row catalogue: the rule table and the passes that apply it.

#include "catalogue_mapping.h"

#include <QRegularExpression>
#include <QStringList>
#include <algorithm>

#include "conversions.h"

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
    // ---- A QLC+ channel preset says exactly what the channel is: it decides first. ----
    {"QLC+", RuleKey::Preset, "IntensityMasterDimmer", F::Unknown, {kDimmer, 0}, "the master dimmer is the console's Dimmer"},
    {"QLC+", RuleKey::Preset, "IntensityDimmer", F::Unknown, {kDimmer, 0}, "a dimmer channel"},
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
    {"QLC+", RuleKey::Preset, "SpeedPan", F::Unknown, {kPtSpeed, 0}, "pan/tilt movement speed"},
    {"QLC+", RuleKey::Preset, "SpeedTilt", F::Unknown, {kPtSpeed, 0}, "tilt movement speed is the P/T speed"},
    {"QLC+", RuleKey::Preset, "ColorCT", F::Unknown, {kColorB, 0}, "colour temperature correction (CTO/CTC) is the second colour row"},
    {"QLC+", RuleKey::Preset, "ColorWheel", F::Unknown, {kColorA, kColorB}, "colour wheels: first Color-A, second Color-B"},
    {"QLC+", RuleKey::Preset, "ColorMacro", F::Unknown, {kColorA, kColorB}, "colour presets are picked like a wheel"},
    {"QLC+", RuleKey::Preset, "GoboIndex", F::Unknown, {kRotaA, kRotaB}, "gobo index is gobo rotation"},
    {"QLC+", RuleKey::Preset, "GoboWheel", F::Unknown, {kGoboA, kGoboB}, "gobo wheels: first Gobo-A, second Gobo-B"},
    {"QLC+", RuleKey::Preset, "Intensity", F::Unknown, kNeutral, "white, amber, UV, lime, hue, saturation: no catalogue row"},
    {"QLC+", RuleKey::Preset, "NoFunction", F::Unknown, kNeutral, "a channel that does nothing keeps its place"},
    {"QLC+", RuleKey::Preset, "Prism", F::Unknown, {kPrism, 0}, "prism"},
    // ---- Otherwise the group, refined by words of the channel's name. ----
    {"QLC+", RuleKey::GroupName, "Gobo|rot,rotation,rotating,index,indexing,spin", F::Unknown, {kRotaA, kRotaB}, "gobo rotation or index: first Rota-A, second Rota-B"},
    {"QLC+", RuleKey::Group, "Gobo", F::Unknown, {kGoboA, kGoboB}, "gobo wheels: first Gobo-A, second Gobo-B"},
    {"QLC+", RuleKey::GroupName, "Colour|cto,ctc,ctb,temperature,cct,correction", F::Unknown, {kColorB, 0}, "colour temperature correction is the second colour row"},
    {"QLC+", RuleKey::Group, "Colour", F::Unknown, {kColorA, kColorB}, "colour wheels: first Color-A, second Color-B"},
    {"QLC+", RuleKey::GroupName, "Shutter|iris", F::Unknown, {kIris, 0}, "an iris filed under shutter"},
    {"QLC+", RuleKey::Group, "Shutter", F::Unknown, {kShutter, 0}, "shutter and strobe"},
    {"QLC+", RuleKey::Group, "Prism", F::Unknown, {kPrism, 0}, "prism"},
    {"QLC+", RuleKey::GroupName, "Speed|pan,tilt,p,pt,movement,move,motor,position", F::Unknown, {kPtSpeed, 0}, "a speed named after the movement"},
    {"QLC+", RuleKey::Group, "Speed", F::Unknown, {kFxSpeed, 0}, "every other speed drives effects"},
    {"QLC+", RuleKey::GroupName, "Beam|zoom", F::Unknown, {kZoom, 0}, "zoom"},
    {"QLC+", RuleKey::GroupName, "Beam|focus", F::Unknown, {kFocus, 0}, "focus"},
    {"QLC+", RuleKey::GroupName, "Beam|iris", F::Unknown, {kIris, 0}, "iris"},
    {"QLC+", RuleKey::Group, "Pan", F::Unknown, {kPan, 0}, "pan position"},
    {"QLC+", RuleKey::Group, "Tilt", F::Unknown, {kTilt, 0}, "tilt position"},
    {"QLC+", RuleKey::Colour, "Red", F::Unknown, {kMagenta, 0}, "Magenta / Red"},
    {"QLC+", RuleKey::Colour, "Magenta", F::Unknown, {kMagenta, 0}, "Magenta / Red"},
    {"QLC+", RuleKey::Colour, "Green", F::Unknown, {kYellow, 0}, "Yellow / Green"},
    {"QLC+", RuleKey::Colour, "Yellow", F::Unknown, {kYellow, 0}, "Yellow / Green"},
    {"QLC+", RuleKey::Colour, "Blue", F::Unknown, {kCyan, 0}, "Cyan / Blue"},
    {"QLC+", RuleKey::Colour, "Cyan", F::Unknown, {kCyan, 0}, "Cyan / Blue"},
    {"QLC+", RuleKey::GroupName, "Intensity|red", F::Unknown, {kMagenta, 0}, "an intensity named red without a colour"},
    {"QLC+", RuleKey::GroupName, "Intensity|green", F::Unknown, {kYellow, 0}, "an intensity named green without a colour"},
    {"QLC+", RuleKey::GroupName, "Intensity|blue", F::Unknown, {kCyan, 0}, "an intensity named blue without a colour"},
    {"QLC+", RuleKey::GroupName, "Intensity|white,amber,uv,lime,warm,cold,cool", F::Unknown, kNeutral, "other LED colours have no catalogue row"},
    {"QLC+", RuleKey::Group, "Intensity", F::Unknown, {kDimmer, 0}, "an intensity without a colour is the dimmer"},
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
    {"GDTF", RuleKey::Attribute, "NoFeature", F::Unknown, {kNullRow, 0}, "the file says the channel does nothing"},
    {"GDTF", RuleKey::Attribute, "Dummy", F::Unknown, {kNullRow, 0}, "a placeholder channel that does nothing"},
    // ---- The neutral reading, for every format's reader. ----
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

QString Text(std::string_view s) {
  return QString::fromLatin1(s.data(), static_cast<qsizetype>(s.size()));
}

// The words of a channel name, lower case: "Pan/Tilt Speed" gives pan, tilt, speed.
QStringList Words(const QString& name) {
  static const QRegularExpression kSeparator(u"[^a-z0-9]+"_s);
  return name.toLower().split(kSeparator, Qt::SkipEmptyParts);
}

bool Matches(const MappingRule& rule, const ForeignFixture& fixture,
             const ForeignChannel& channel) {
  if (!rule.format.empty() && Text(rule.format) != fixture.format) return false;
  const QString pattern = Text(rule.pattern);
  switch (rule.key) {
    case RuleKey::Preset:
      return !channel.preset.isEmpty() && channel.preset.startsWith(pattern, Qt::CaseInsensitive);
    case RuleKey::Group:
      return channel.group.compare(pattern, Qt::CaseInsensitive) == 0;
    case RuleKey::Colour:
      return channel.colour.compare(pattern, Qt::CaseInsensitive) == 0;
    case RuleKey::GroupName: {
      const qsizetype bar = pattern.indexOf(u'|');
      if (channel.group.compare(pattern.left(bar), Qt::CaseInsensitive) != 0) return false;
      const QStringList wanted = pattern.mid(bar + 1).split(u',');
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

const MappingRule* FirstRule(const ForeignFixture& fixture, const ForeignChannel& channel) {
  for (const MappingRule& rule : kMappingRules)
    if (Matches(rule, fixture, channel)) return &rule;
  return nullptr;
}

QString RowName(int attribute) {
  return FixedText(AttributeCatalogue.AttributeNames[attribute]).trimmed();
}

int Middle(const ForeignCapability& c) { return (c.min + c.max) / 2; }

// What the file says beyond the catalogue's defaults.
void RefineFromFile(const ForeignFixture& fixture, MappedChannel& out, const ForeignChannel& channel) {
  if (out.attribute == kShutter) {
    for (const ForeignCapability& c : channel.capabilities)
      if (c.meaning == ForeignCapability::Meaning::ShutterOpen) {
        // GDTF gives the value where the open function starts (DMXFrom), and that is the
        // value its consoles send; a QLC+ range is taken in its middle.
        out.onValue = static_cast<uint8_t>(fixture.format == u"GDTF"_s ? c.min : Middle(c));
        return;
      }
    static const QRegularExpression kOpen(u"\\bopen\\b"_s,
                                          QRegularExpression::CaseInsensitiveOption);
    for (const ForeignCapability& c : channel.capabilities)
      if (kOpen.match(c.text).hasMatch() && !c.text.contains(u"clos"_s, Qt::CaseInsensitive)) {
        out.onValue = static_cast<uint8_t>(Middle(c));
        return;
      }
  }
  if (out.placement == MappedChannel::Placement::Neutral) {
    if (channel.hasDefault) out.onValue = static_cast<uint8_t>(channel.defaultValue);
    // One continuous span fades; several steps change at once.
    out.type = channel.capabilities.size() <= 1 ? 1 : 0;
  }
}

// A highlight value is the file's own full-on value, so it is the ON value wherever the
// row lets the ON value be edited; a channel that must not fade is LTP-inst wherever the
// row lets the type be chosen.
void RefineFromHighlightAndSnap(MappedChannel& out, const ForeignChannel& channel) {
  const CatalogueTables& cat = AttributeCatalogue;
  if (channel.highlight >= 0 && channel.highlight <= 255 && cat.OnValueEditable[out.attribute] != 0)
    out.onValue = static_cast<uint8_t>(channel.highlight);
  if (channel.snap && cat.TypeSelectable[out.attribute] != 0) out.type = 0;
}

void FindMacros(const ForeignFixture& fixture, const ForeignMode& mode,
                std::array<MappedMacro, kEditorMacros>& macros) {
  using M = ForeignCapability::Meaning;
  static const QRegularExpression kTexts[kEditorMacros] = {
      QRegularExpression(u"\\blamp\\s*on\\b"_s, QRegularExpression::CaseInsensitiveOption),
      QRegularExpression(u"\\blamp\\s*off\\b"_s, QRegularExpression::CaseInsensitiveOption),
      QRegularExpression(
          u"\\breset\\b(?!.*\\b(pan|tilt|colou?r|gobo|zoom|focus|prism|iris|effects?|frost|cmy|dimmer)\\b)"_s,
          QRegularExpression::CaseInsensitiveOption)};
  const M kMeanings[kEditorMacros] = {M::LampOn, M::LampOff, M::Reset};
  // The file's own meaning first; only when no channel has it, the capability's text.
  for (int pass = 0; pass < 2; ++pass) {
    for (int j = 0; j < kEditorMacros; ++j) {
      if (macros[j].found) continue;
      for (int i = 0; i < mode.channels.size() && !macros[j].found; ++i) {
        const ForeignChannel* channel = fixture.FindChannel(mode.channels[i]);
        if (channel == nullptr) continue;
        for (const ForeignCapability& c : channel->capabilities) {
          const bool hit =
              pass == 0 ? c.meaning == kMeanings[j] : kTexts[j].match(c.text).hasMatch();
          if (!hit) continue;
          macros[j] = {true, i + 1, Middle(c), c.text};
          break;
        }
      }
    }
  }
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
    row.note = why.isEmpty() ? u"neutral row"_s : u"neutral row: "_s + why;
  };

  for (int i = 0; i < mode.channels.size(); ++i) {
    MappedChannel row;
    row.dmx = i + 1;
    row.name = mode.channels[i];
    const ForeignChannel* channel = fixture.FindChannel(row.name);
    if (channel == nullptr) {
      takeNeutral(row, u"not defined in the file"_s);
    } else {
      const MappingRule* rule = FirstRule(fixture, *channel);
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
      RefineFromFile(fixture, row, *channel);
      RefineFromHighlightAndSnap(row, *channel);
    }
    out.channels.push_back(std::move(row));
  }
  FindMacros(fixture, mode, out.macros);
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
  auto letters = [](const QString& text) {
    QString out;
    for (QChar c : text)
      if (c.isLetterOrNumber() && c.unicode() < 128) out += c.toUpper();
    return out;
  };
  QString name = letters(model);
  if (name.isEmpty()) name = letters(maker);
  if (name.isEmpty()) name = u"FIXTURE"_s;
  return name.left(8);
}

QString ProposedNameFor(const ForeignFixture& fixture) {
  const QString shortName = fixture.shortName.trimmed();
  if (shortName.isEmpty()) return ProposedName(fixture.maker, fixture.model);
  return shortName.left(8).trimmed();
}
