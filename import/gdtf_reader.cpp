#include "gdtf_reader.h"

#include <QFileInfo>
#include <QHash>
#include <QVarLengthArray>
#include <map>

#include "gdtf_archive.h"

using namespace Qt::StringLiterals;

namespace {

using F = ForeignFunction;
using Meaning = ForeignCapability::Meaning;

// The neutral reading of a GDTF attribute name, for the mapping's format-independent
// rules; the table's own GDTF rows look at the name itself first.
ForeignFunction FunctionOf(const QString& attribute) {
  struct Prefix {
    QStringView prefix;
    ForeignFunction function;
  };
  static constexpr Prefix kPrefixes[] = {
      {u"Dimmer", F::Intensity},
      {u"PositionMSpeed", F::SpeedPanTilt},
      {u"Pan", F::Pan},
      {u"Tilt", F::Tilt},
      {u"ColorAdd_R", F::Red},
      {u"ColorAdd_G", F::Green},
      {u"ColorAdd_B", F::Blue},
      {u"ColorAdd_C", F::Cyan},
      {u"ColorAdd_M", F::Magenta},
      {u"ColorAdd_Y", F::Yellow},
      {u"ColorAdd_W", F::White},
      {u"ColorAdd_UV", F::UV},
      {u"ColorAdd_RY", F::Amber},
      {u"ColorSub_C", F::Cyan},
      {u"ColorSub_M", F::Magenta},
      {u"ColorSub_Y", F::Yellow},
      {u"ColorMacro", F::ColorMacro},
      {u"CTO", F::ColorTemperature},
      {u"CTC", F::ColorTemperature},
      {u"CTB", F::ColorTemperature},
      {u"Color", F::ColorWheel},
      {u"Shutter", F::Shutter},
      {u"StrobeFrequency", F::Shutter},
      {u"Iris", F::Iris},
      {u"Zoom", F::Zoom},
      {u"Focus", F::Focus},
      {u"Frost", F::Frost},
      {u"Prism", F::Prism},
      {u"Effects", F::Effect},
      {u"NoFeature", F::Nothing},
      {u"Dummy", F::Nothing},
  };
  if (attribute.startsWith(u"Gobo")) {
    // Gobo1, Gobo2 select; Gobo1Pos, Gobo1PosRotate, Gobo1WheelSpin turn.
    return attribute.size() > 5 ? F::GoboRotation : F::Gobo;
  }
  if (attribute.endsWith(u"Reset") || attribute.startsWith(u"Control") ||
      attribute.startsWith(u"Lamp") || attribute.startsWith(u"Fan"))
    return F::Maintenance;
  for (const Prefix& p : kPrefixes)
    if (attribute.startsWith(p.prefix)) return p.function;
  return F::Unknown;
}

// Whether the name, in lower case without spaces and underscores, holds words.
bool NameSays(const QString& name, QStringView words) {
  // An ASCII name, as nearly all are, is lowered here without a copy of its own.
  QVarLengthArray<char16_t, 128> ascii;
  for (const QChar c : name) {
    const char16_t u = c.unicode();
    if (u >= 0x80) {
      QString plain = name.toLower();
      plain.remove(u' ');
      plain.remove(u'_');
      return plain.contains(words);
    }
    if (u != u' ' && u != u'_') ascii.append(u >= u'A' && u <= u'Z' ? char16_t(u + 32) : u);
  }
  return QStringView(ascii.constData(), ascii.size()).contains(words);
}

// Names are looked at only under the attributes that carry them (lamp control, shutter),
// so that a wheel slot named "Open" means nothing here.
Meaning MeaningOf(const QString& attribute, const QString& name) {
  // Only a reset of the whole fixture is the RESET macro's own meaning; PositionReset,
  // ColorMixReset and the like reset one part and stay partial.
  if (attribute == u"FixtureGlobalReset" || attribute == u"GlobalReset" ||
      attribute == u"FixtureReset")
    return Meaning::Reset;
  if (attribute.startsWith(u"Lamp") || attribute.startsWith(u"Control")) {
    if (NameSays(name, u"lampon")) return Meaning::LampOn;
    if (NameSays(name, u"lampoff")) return Meaning::LampOff;
  }
  if (attribute.startsWith(u"Shutter") && !attribute.contains(u"Strobe")) {
    if (NameSays(name, u"open")) return Meaning::ShutterOpen;
    if (NameSays(name, u"close")) return Meaning::ShutterClosed;
  }
  return Meaning::None;
}

// What the channel can do, range by range: each channel set is a step of its function,
// a function without sets one span.
std::vector<ForeignCapability> Capabilities(const GdtfDmxChannel& channel) {
  std::vector<ForeignCapability> out;
  size_t count = 0;
  for (const GdtfLogicalChannel& logical : channel.logicalChannels)
    for (const GdtfChannelFunction& function : logical.functions)
      count += std::max<size_t>(1, function.sets.size());
  out.reserve(count);
  for (const GdtfLogicalChannel& logical : channel.logicalChannels) {
    for (const GdtfChannelFunction& function : logical.functions) {
      if (function.sets.empty()) {
        ForeignCapability c;
        c.min = function.dmxFrom;
        c.max = function.dmxTo;
        c.preset = function.attribute;
        c.text = function.name;
        c.meaning = MeaningOf(function.attribute, function.name);
        c.value = function.dmxFrom;  // GDTF consoles send where a function starts
        out.push_back(std::move(c));
        continue;
      }
      for (size_t s = 0; s < function.sets.size(); ++s) {
        const GdtfChannelSet& set = function.sets[s];
        ForeignCapability c;
        c.min = set.dmxFrom;
        c.max = s + 1 < function.sets.size()
                    ? std::max(set.dmxFrom, function.sets[s + 1].dmxFrom - 1)
                    : std::max(set.dmxFrom, function.dmxTo);
        c.preset = function.attribute;
        c.text = set.name.isEmpty() ? function.name : set.name;
        c.stepped = true;
        c.meaning = MeaningOf(function.attribute, c.text);
        if (c.meaning == Meaning::None) c.meaning = MeaningOf(function.attribute, function.name);
        c.value = set.dmxFrom;
        out.push_back(std::move(c));
      }
    }
  }
  return out;
}

ForeignFixtureKind KindOf(const GdtfFixtureType& d) {
  bool moves = false, colours = false, dims = false, other = false;
  for (const GdtfMode& mode : d.modes) {
    for (const GdtfDmxChannel& c : mode.channels) {
      const ForeignFunction f = FunctionOf(c.Attribute());
      moves |= f == F::Pan || f == F::Tilt;
      colours |= c.Attribute().startsWith(u"ColorAdd") || c.Attribute().startsWith(u"ColorRGB");
      dims |= f == F::Intensity;
      other |= f != F::Intensity && f != F::Nothing;
    }
  }
  if (moves) return ForeignFixtureKind::MovingHead;
  if (colours) return ForeignFixtureKind::ColorChanger;
  if (dims && !other) return ForeignFixtureKind::Dimmer;
  return ForeignFixtureKind::Other;
}

}  // namespace

ForeignFixture GdtfToForeign(const GdtfFixtureType& d) {
  ForeignFixture f;
  f.format = u"GDTF"_s;
  f.maker = d.manufacturer;
  f.model = d.name;
  f.shortName = d.shortName;
  f.kind = KindOf(d);
  for (const GdtfNote& n : d.notes) f.notes.push_back({n.mode, n.channel, n.text});

  // Channel names to their place in f.channels: modes share most of their channels.
  QHash<QString, size_t> known;
  auto find = [&](const QString& name) -> const ForeignChannel* {
    const auto it = known.constFind(name);
    return it == known.cend() ? nullptr : &f.channels[*it];
  };
  auto add = [&](ForeignChannel channel) {
    known.insert(channel.name, f.channels.size());
    f.channels.push_back(std::move(channel));
  };

  for (const GdtfMode& mode : d.modes) {
    ForeignMode out;
    out.name = mode.name;
    // Addresses of the mode, each with the channel name standing there.
    std::map<int, QString> addresses;
    auto place = [&](int address, const QString& name) {
      if (!addresses.emplace(address, name).second)
        f.notes.push_back(
            {mode.name, name,
             u"DMX 地址 %1 已被通道 \"%2\" 占用, 未列入"_s.arg(address).arg(addresses[address])});
    };
    for (const GdtfDmxChannel& c : mode.channels) {
      ForeignChannel coarse;
      coarse.name = c.name;
      coarse.preset = c.Attribute();
      coarse.group = c.Attribute();
      coarse.function = FunctionOf(c.Attribute());
      coarse.defaultValue = c.defaultValue;
      coarse.hasDefault = c.defaultValue >= 0;
      coarse.capabilities = Capabilities(c);
      coarse.snap = c.Snap();
      // Gobo2, Gobo2Pos, Color2 ...: the wheel the attribute names.
      for (QStringView wheelOf : {u"Gobo", u"Color"})
        if (c.Attribute().startsWith(wheelOf) && c.Attribute().size() > wheelOf.size() &&
            c.Attribute().at(wheelOf.size()).isDigit())
          coarse.wheel = c.Attribute().at(wheelOf.size()).digitValue();
      coarse.highlight = c.highlight;
      // An additive emitter is full when on; where the file gives it a default, that default
      // is its maker's "on" (many GDTF files start their LED colours full).
      coarse.emitter = c.Attribute().startsWith(u"ColorAdd_"_s);
      if (coarse.emitter && coarse.highlight < 0 && coarse.defaultValue > 0)
        coarse.highlight = coarse.defaultValue;
      // Channels of one name in several modes are the same definition when they read the
      // same; otherwise this mode's own keeps its name with the mode's name added.
      if (const ForeignChannel* existing = find(coarse.name)) {
        const bool same =
            existing->preset == coarse.preset && existing->defaultValue == coarse.defaultValue &&
            existing->highlight == coarse.highlight && existing->snap == coarse.snap &&
            existing->capabilities.size() == coarse.capabilities.size();
        if (!same) coarse.name = u"%1 (%2)"_s.arg(c.name, mode.name);
      }
      place(c.offsets.front(), coarse.name);
      for (size_t k = 1; k < c.offsets.size(); ++k) {
        ForeignChannel fine;
        fine.name = k == 1 ? coarse.name + u" fine"_s : u"%1 fine %2"_s.arg(coarse.name).arg(k);
        fine.preset = coarse.preset;
        fine.group = coarse.group;
        fine.function = coarse.function;
        fine.fine = true;
        fine.fineOf = coarse.name;
        place(c.offsets[k], fine.name);
        if (!find(fine.name)) add(std::move(fine));
      }
      if (!find(coarse.name)) add(std::move(coarse));
    }
    // Addresses no channel claims keep their place, so the numbering stays the file's.
    int next = 1;
    for (const auto& [address, name] : addresses) {
      for (; next < address; ++next) out.channels.append(u"(%1)"_s.arg(next));
      out.channels.append(name);
      next = address + 1;
    }
    f.modes.push_back(out);
  }
  return f;
}

namespace {

std::variant<ForeignFixture, ForeignReadError> FromArchive(const GdtfArchiveResult& zip,
                                                           const QString& sourceName,
                                                           ImportStop stop) {
  if (zip.stopped) return StoppedError();
  if (zip.Failed()) return ForeignReadError{zip.error};
  auto description = ReadGdtfDescriptionXml(zip.description, stop);
  if (Stopped(stop)) return StoppedError();
  if (auto* error = std::get_if<QString>(&description)) return ForeignReadError{*error};
  ForeignFixture f = GdtfToForeign(std::get<GdtfFixtureType>(description));
  f.sourcePath = sourceName;
  return f;
}

}  // namespace

std::variant<ForeignFixture, ForeignReadError> ReadGdtfBytes(const QByteArray& archive,
                                                             const QString& sourceName,
                                                             ImportStop stop) {
  return FromArchive(ReadGdtfDescriptionBytes(archive, stop), sourceName, stop);
}

std::variant<ForeignFixture, ForeignReadError> ReadGdtfFile(const QString& path,
                                                            ImportStop stop) {
  return FromArchive(ReadGdtfDescriptionFile(path, stop), path, stop);
}

GdtfHeader GdtfHeaderFromFileName(const QString& path) {
  const QStringList parts = QFileInfo(path).completeBaseName().split(u'@');
  if (parts.size() >= 2 && !parts[0].isEmpty() && !parts[1].isEmpty())
    return {QString(parts[0]).replace(u'_', u' '), QString(parts[1]).replace(u'_', u' ')};
  return {};
}

GdtfHeader ReadGdtfHeader(const QString& path, ImportStop stop) {
  const GdtfHeader named = GdtfHeaderFromFileName(path);
  if (!named.maker.isEmpty()) return named;
  const GdtfArchiveResult zip = ReadGdtfDescriptionFile(path, stop);
  if (zip.Failed()) return {};
  // The names stand on the first element: the rest of the description is not parsed.
  const GdtfNames names = ReadGdtfNamesXml(zip.description, stop);
  return {names.manufacturer, names.name};
}
