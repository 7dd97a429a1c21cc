// QLC+ .qxf definitions into the format-neutral ForeignFixture.

#include "qxf_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QXmlStreamReader>
#include <algorithm>
#include <initializer_list>
#include <string_view>
#include <utility>

#include "name_words.h"
#include "qxf_scanner.h"

using namespace Qt::StringLiterals;

namespace {

using Result = std::variant<ForeignFixture, ForeignReadError>;

ForeignReadError Fail(const QString& text, qint64 line = 0) { return {text, line}; }

// The emitter colour a name or a word says ("Red", "uv"), case ignored as toLower ignores
// it. The reader asks it of every word of every colour channel's name: an ASCII text, the
// usual one, is compared without a lowered copy.
ForeignFunction ColourEmitter(QStringView colour) {
  static constexpr std::pair<std::u16string_view, ForeignFunction> kColours[] = {
      {u"red", ForeignFunction::Red},         {u"green", ForeignFunction::Green},
      {u"blue", ForeignFunction::Blue},       {u"cyan", ForeignFunction::Cyan},
      {u"magenta", ForeignFunction::Magenta}, {u"yellow", ForeignFunction::Yellow},
      {u"white", ForeignFunction::White},     {u"amber", ForeignFunction::Amber},
      {u"uv", ForeignFunction::UV},           {u"lime", ForeignFunction::Lime},
      {u"indigo", ForeignFunction::Indigo},
  };
  const bool ascii =
      std::all_of(colour.begin(), colour.end(), [](QChar c) { return c.unicode() < 0x80; });
  const QString lowered = ascii ? QString() : colour.toString().toLower();
  for (const auto& [name, function] : kColours) {
    const QStringView wanted(name.data(), qsizetype(name.size()));
    if (ascii ? colour.compare(wanted, Qt::CaseInsensitive) == 0 : lowered == wanted)
      return function;
  }
  return ForeignFunction::Unknown;
}

// Whether a gobo channel selects gobos or turns them, from what its ranges do: the group
// and the name say only "gobo". A range the file marks as a gobo (GoboMacro, a picture) or
// whose text names a gobo or an open slot is a selection; a rotation preset or a text of
// turning, indexing or stopping is a rotation.
ForeignFunction GoboFunction(const ForeignChannel& channel, const TextWords& nameWords) {
  int selections = 0, rotations = 0;
  for (const ForeignCapability& c : channel.capabilities) {
    if (c.preset.startsWith(u"Gobo"_s) || c.preset == u"GenericPicture"_s) {
      ++selections;
      continue;
    }
    if (c.preset.startsWith(u"Rotation"_s)) {
      ++rotations;
      continue;
    }
    const TextWords words(c.text);
    if (words.Has({u"rotation", u"rotate", u"rotating", u"rot", u"index", u"indexing",
                   u"indexed", u"cw", u"ccw", u"spin", u"stop", u"angle", u"position"}) &&
        !words.Has({u"shake"}))
      ++rotations;
    else if (words.Has({u"gobo", u"open", u"slot", u"dichro"}) ||
             c.text.contains(u"gobo"_s, Qt::CaseInsensitive))
      ++selections;
  }
  if (selections >= 2 && selections >= rotations) return ForeignFunction::Gobo;
  if (rotations > 0) return ForeignFunction::GoboRotation;
  if (nameWords.Has({u"rot", u"rotation", u"rotating", u"index", u"indexing", u"spin"}) &&
      selections == 0)
    return ForeignFunction::GoboRotation;
  return ForeignFunction::Gobo;
}

// The neutral reading of a QLC+ channel: its preset where it has one, else its group,
// refined by the words of its name and by what its ranges do. A moving fixture's cyan,
// magenta and yellow are subtractive flags; an LED fixture's are emitters.
ForeignFunction FunctionOf(const ForeignChannel& c) {
  using F = ForeignFunction;
  const QString& p = c.preset;
  const TextWords words(c.name);
  if (p == "NoFunction"_L1 || c.group == "Nothing"_L1) return F::Nothing;
  if (p.startsWith("IntensityMasterDimmer"_L1) || p.startsWith("IntensityDimmer"_L1))
    return F::Intensity;
  if (p.startsWith("IntensityHue"_L1)) return F::Hue;
  if (p.startsWith("IntensitySaturation"_L1)) return F::Saturation;
  if (p.startsWith("Intensity"_L1)) {
    QString colour = p.mid(9);
    if (colour.endsWith("Fine"_L1)) colour.chop(4);
    return ColourEmitter(colour);
  }
  if (p.startsWith("PositionPan"_L1) || p.startsWith("PositionXAxis"_L1)) return F::Pan;
  if (p.startsWith("PositionTilt"_L1) || p.startsWith("PositionYAxis"_L1)) return F::Tilt;
  // A speed preset on a continuous rotation ("Tilt Continuous Rotation Speed") drives an
  // effect, not the pan/tilt movement.
  if (p.startsWith("SpeedPan"_L1) || p.startsWith("SpeedTilt"_L1))
    return words.Has({u"rotation", u"continuous", u"endless"}) ? F::SpeedEffect
                                                                     : F::SpeedPanTilt;
  if (p.startsWith("ColorCT"_L1)) return F::ColorTemperature;
  if (p.startsWith("ColorMacro"_L1)) return F::ColorMacro;
  if (p.startsWith("ColorWheel"_L1)) return F::ColorWheel;
  if (p.startsWith("GoboWheel"_L1)) return F::Gobo;
  if (p.startsWith("GoboIndex"_L1)) return F::GoboRotation;
  if (p.startsWith("ShutterStrobe"_L1)) return F::Shutter;
  if (p.startsWith("ShutterIris"_L1)) return F::Iris;
  if (p.startsWith("BeamZoom"_L1)) return F::Zoom;
  if (p.startsWith("BeamFocus"_L1)) return F::Focus;
  if (p.startsWith("PrismRotation"_L1)) return F::PrismRotation;
  if (p.startsWith("Prism"_L1)) return F::Prism;

  // An iris is an iris whatever group the file files it under.
  if (words.Has({u"iris"}) && c.group != "Maintenance"_L1) return F::Iris;
  const QString& g = c.group;
  if ((g == "Colour"_L1 || g == "Intensity"_L1) &&
      words.Has({u"cto", u"ctc", u"ctb", u"temperature", u"cct", u"correction"}))
    return F::ColorTemperature;
  if (g == "Intensity"_L1) {
    // A lamp switch, a fan, a curve or a mode setting filed under intensity gives no light.
    // "Mode" after "5ch", "channel" or "DMX" names the fixture's DMX mode, not a setting.
    if (words.Has({u"lamp", u"lampswitch", u"fan", u"switch", u"curve"})) return F::Maintenance;
    for (qsizetype k = 0; k < words.size(); ++k) {
      if (words[k] != u"mode") continue;
      const QStringView before = k > 0 ? words[k - 1] : QStringView();
      const bool label = before == u"dmx" || before == u"ch" || before == u"channel" ||
                         (before.endsWith(u"ch") && !before.isEmpty() && before.front().isDigit());
      if (!label) return F::Maintenance;
    }
    if (!c.colour.isEmpty()) return ColourEmitter(c.colour);
    for (qsizetype k = 0; k < words.size(); ++k) {
      const F f = ColourEmitter(words[k]);
      if (f != F::Unknown) return f;
    }
    if (words.Has({u"warm", u"cold", u"cool", u"ww", u"cw"})) return F::White;
    return F::Intensity;
  }
  if (g == "Pan"_L1) return F::Pan;
  if (g == "Tilt"_L1) return F::Tilt;
  if (g == "Shutter"_L1) return F::Shutter;
  if (g == "Gobo"_L1) return GoboFunction(c, words);
  if (g == "Colour"_L1) return F::ColorWheel;
  if (g == "Prism"_L1) return F::Prism;
  if (g == "Speed"_L1)
    return words.Has({u"pan", u"tilt", u"p", u"pt", u"movement", u"move", u"motor",
                      u"position"})
               ? F::SpeedPanTilt
               : F::SpeedEffect;
  if (g == "Beam"_L1 || g == "Effect"_L1) {
    if (words.Has({u"zoom"})) return F::Zoom;
    if (words.Has({u"focus"})) return F::Focus;
    if (words.Has({u"frost"})) return F::Frost;
    return g == "Effect"_L1 ? F::Effect : F::Unknown;
  }
  if (g == "Maintenance"_L1) return F::Maintenance;
  return F::Unknown;
}

bool IsEmitter(ForeignFunction f, bool moving) {
  using F = ForeignFunction;
  switch (f) {
    case F::Red:
    case F::Green:
    case F::Blue:
    case F::White:
    case F::Amber:
    case F::UV:
    case F::Lime:
    case F::Indigo:
      return true;
    case F::Cyan:
    case F::Magenta:
    case F::Yellow:
      return !moving;
    default:
      return false;
  }
}

ForeignFixtureKind KindOfType(const QString& type) {
  if (type == u"Moving Head"_s) return ForeignFixtureKind::MovingHead;
  if (type == u"Scanner"_s) return ForeignFixtureKind::Scanner;
  if (type == u"Dimmer"_s) return ForeignFixtureKind::Dimmer;
  if (type == u"Color Changer"_s || type.startsWith(u"LED Bar"_s))
    return ForeignFixtureKind::ColorChanger;
  if (type == u"Effect"_s || type == u"Flower"_s) return ForeignFixtureKind::Effect;
  return ForeignFixtureKind::Other;
}

ForeignCapability::Meaning MeaningOfPreset(const QString& preset) {
  using M = ForeignCapability::Meaning;
  if (preset == u"ShutterOpen"_s) return M::ShutterOpen;
  if (preset == u"ShutterClose"_s) return M::ShutterClosed;
  if (preset == u"LampOn"_s) return M::LampOn;
  if (preset == u"LampOff"_s) return M::LampOff;
  if (preset == u"ResetAll"_s) return M::Reset;
  return M::None;
}

// What the parser below needs of an XML token.
enum class XmlToken { StartElement, EndElement, Characters, EntityDeclarations, EntityReference, Other };

// Qt's XML reader: reads any document and gives every verdict and message.
class QtXml {
 public:
  explicit QtXml(QByteArrayView bytes) : xml_(QByteArray(bytes.data(), bytes.size())) {
    // No entity is expanded: a document that declares any is refused at its DTD.
    xml_.setEntityExpansionLimit(0);
    // QLC+ files put everything in one default namespace and use no prefixes: the names
    // read the same without resolving namespaces, which the reader then need not do.
    xml_.setNamespaceProcessing(false);
  }
  bool AtEnd() const { return xml_.atEnd(); }
  XmlToken Next() {
    switch (xml_.readNext()) {
      case QXmlStreamReader::StartElement:
        return XmlToken::StartElement;
      case QXmlStreamReader::EndElement:
        return XmlToken::EndElement;
      case QXmlStreamReader::Characters:
        return XmlToken::Characters;
      case QXmlStreamReader::EntityReference:
        return XmlToken::EntityReference;
      case QXmlStreamReader::DTD:
        return xml_.entityDeclarations().isEmpty() ? XmlToken::Other
                                                   : XmlToken::EntityDeclarations;
      default:
        return XmlToken::Other;
    }
  }
  bool NameIs(QLatin1StringView name) const { return xml_.name() == name; }
  QString Name() const { return xml_.name().toString(); }
  bool HasAttribute(QLatin1StringView name) const { return xml_.attributes().hasAttribute(name); }
  QString Attribute(QLatin1StringView name) const {
    return xml_.attributes().value(name).toString();
  }
  int IntAttribute(QLatin1StringView name, bool* ok) const {
    return xml_.attributes().value(name).toInt(ok);
  }
  void AppendText(QString& out) const { out += xml_.text(); }
  bool HasError() const { return xml_.hasError(); }
  QString ErrorText() const {
    if (xml_.error() == QXmlStreamReader::PrematureEndOfDocumentError)
      return u"文件不完整 (XML 未结束)"_s;
    return u"XML 格式错误: %1"_s.arg(xml_.errorString());
  }
  qint64 LineNumber() const { return xml_.lineNumber(); }
  bool HandedOver() const { return false; }

 private:
  QXmlStreamReader xml_;
};

// The byte-level reader of qxf_scanner.h: QLC+'s own part of XML, nothing converted that
// is not kept. Whatever it does not read ends the parse, and Qt's reader reads the file.
class FastXml {
 public:
  explicit FastXml(QByteArrayView bytes) : scanner_(bytes) {}
  bool AtEnd() const { return atEnd_; }
  XmlToken Next() {
    switch (scanner_.Next()) {
      case QxfScanner::Token::StartElement:
        return XmlToken::StartElement;
      case QxfScanner::Token::EndElement:
        return XmlToken::EndElement;
      case QxfScanner::Token::Characters:
        return XmlToken::Characters;
      case QxfScanner::Token::EndOfRoot:
      case QxfScanner::Token::HandOver:
        break;
    }
    atEnd_ = true;
    return XmlToken::Other;
  }
  bool NameIs(QLatin1StringView name) const { return scanner_.NameIs(name); }
  QString Name() const { return scanner_.Name(); }
  bool HasAttribute(QLatin1StringView name) const { return scanner_.HasAttribute(name); }
  QString Attribute(QLatin1StringView name) const { return scanner_.Attribute(name); }
  int IntAttribute(QLatin1StringView name, bool* ok) const {
    return scanner_.IntAttribute(name, ok);
  }
  void AppendText(QString& out) const { scanner_.AppendText(out); }
  bool HasError() const { return scanner_.HandedOver(); }
  QString ErrorText() const { return u"handed over"_s; }  // never shown: Qt's reader reads it
  qint64 LineNumber() const { return 0; }
  bool HandedOver() const { return scanner_.HandedOver(); }

 private:
  QxfScanner scanner_;
  bool atEnd_ = false;
};

// A DMX value attribute: whole number 0..255. Anything else is a broken file.
template <class Xml>
bool ReadDmxValue(const Xml& xml, QLatin1StringView name, int& value) {
  bool ok = false;
  const int v = xml.IntAttribute(name, &ok);
  if (!ok || v < 0 || v > 255) return false;
  value = v;
  return true;
}

// One parse over either reader; the rules are the same, whichever reads the bytes.
template <class Xml>
class Parser {
 public:
  Parser(QByteArrayView bytes, const QString& sourceName, ImportStop stop)
      : xml_(bytes), source_(sourceName), stop_(stop) {}

  Result Run() {
    ForeignFixture fixture;
    fixture.format = u"QLC+"_s;
    fixture.sourcePath = source_;
    if (!NextElement()) return Error(u"不是 XML 文件"_s);
    if (!xml_.NameIs("FixtureDefinition"_L1))
      return Error(u"不是 QLC+ 灯具定义 (根元素为 %1)"_s.arg(xml_.Name()));
    while (NextChild(1)) {
      if (xml_.NameIs("Manufacturer"_L1)) {
        fixture.maker = ReadText();
      } else if (xml_.NameIs("Model"_L1)) {
        fixture.model = ReadText();
      } else if (xml_.NameIs("Type"_L1)) {
        fixture.typeText = ReadText();
        fixture.kind = KindOfType(fixture.typeText);
      } else if (xml_.NameIs("Channel"_L1)) {
        if (fixture.channels.size() >= kQxfMaxChannels)
          return Error(u"通道过多 (超过 %1 个)"_s.arg(kQxfMaxChannels));
        ForeignChannel channel;
        if (!ReadChannel(channel)) return failure_;
        fixture.channels.push_back(std::move(channel));
      } else if (xml_.NameIs("Mode"_L1)) {
        if (fixture.modes.size() >= kQxfMaxModes)
          return Error(u"模式过多 (超过 %1 个)"_s.arg(kQxfMaxModes));
        ForeignMode mode;
        if (!ReadMode(mode)) return failure_;
        fixture.modes.push_back(std::move(mode));
      } else {
        if (!Skip()) return failure_;
      }
    }
    if (failed_) return failure_;
    if (xml_.HasError()) return XmlError();
    if (fixture.model.trimmed().isEmpty() && fixture.maker.trimmed().isEmpty())
      return Error(u"不是 QLC+ 灯具定义 (没有厂商和型号)"_s);
    if (fixture.modes.empty()) return Error(u"没有任何模式"_s);
    for (const ForeignMode& mode : fixture.modes)
      if (mode.channels.isEmpty()) return Error(u"模式 \"%1\" 没有通道"_s.arg(mode.name));
    return Checked(std::move(fixture));
  }

  bool HandedOver() const { return xml_.HandedOver(); }

 private:
  // Quirks the real corpus holds are imported around with a note; the rest is refused.
  Result Checked(ForeignFixture fixture) {
    QHash<QString, int> seen;
    std::vector<ForeignChannel> unique;
    for (ForeignChannel& channel : fixture.channels) {
      if (seen.contains(channel.name)) {
        fixture.notes.push_back(
            {{}, channel.name, u"duplicate channel name: the first definition is used"_s});
        continue;
      }
      seen.insert(channel.name, 1);
      unique.push_back(std::move(channel));
    }
    fixture.channels = std::move(unique);
    for (const ForeignMode& mode : fixture.modes)
      for (const QString& name : mode.channels)
        if (!seen.contains(name))
          fixture.notes.push_back({mode.name, name, u"not defined in the file"_s});
    // The neutral reading needs the whole channel and the fixture's kind, known only now.
    const bool moving = fixture.kind == ForeignFixtureKind::MovingHead ||
                        fixture.kind == ForeignFixtureKind::Scanner;
    for (ForeignChannel& channel : fixture.channels) {
      channel.function = FunctionOf(channel);
      channel.emitter = IsEmitter(channel.function, moving);
    }
    // Fine channels name their coarse channel where the name says so ("Pan Fine" of "Pan").
    for (ForeignChannel& channel : fixture.channels) {
      if (!channel.fine) continue;
      QString base = channel.name;
      base.remove(u" fine"_s, Qt::CaseInsensitive);
      if (base != channel.name && seen.contains(base.trimmed())) channel.fineOf = base.trimmed();
    }
    return fixture;
  }

  bool ReadChannel(ForeignChannel& channel) {
    channel.name = xml_.Attribute("Name"_L1);
    if (channel.name.isEmpty()) return Broken(u"通道没有名称"_s);
    channel.preset = xml_.Attribute("Preset"_L1);
    if (xml_.HasAttribute("Default"_L1)) {
      if (!ReadDmxValue(xml_, "Default"_L1, channel.defaultValue))
        return Broken(u"通道 \"%1\" 的默认值 \"%2\" 超出 0~255 范围"_s.arg(
            channel.name, xml_.Attribute("Default"_L1)));
      channel.hasDefault = true;
    }
    if (channel.preset.endsWith(u"Fine"_s)) channel.fine = true;
    while (NextChild(2)) {
      if (xml_.NameIs("Group"_L1)) {
        const QString byte = xml_.Attribute("Byte"_L1);
        if (!byte.isEmpty() && byte != u"0"_s) channel.fine = true;
        channel.group = ReadText();
      } else if (xml_.NameIs("Colour"_L1)) {
        channel.colour = ReadText();
      } else if (xml_.NameIs("Capability"_L1)) {
        if (channel.capabilities.size() >= kQxfMaxCapabilities)
          return Broken(u"通道 \"%1\" 的功能段过多"_s.arg(channel.name));
        ForeignCapability capability;
        if (!ReadDmxValue(xml_, "Min"_L1, capability.min) ||
            !ReadDmxValue(xml_, "Max"_L1, capability.max) || capability.min > capability.max)
          return Broken(u"通道 \"%1\" 的功能段范围 \"%2~%3\" 超出 0~255"_s.arg(
              channel.name, xml_.Attribute("Min"_L1), xml_.Attribute("Max"_L1)));
        capability.preset = xml_.Attribute("Preset"_L1);
        capability.meaning = MeaningOfPreset(capability.preset);
        capability.text = ReadText();
        if (failed_) return false;
        channel.capabilities.push_back(std::move(capability));
      } else if (!Skip()) {
        return false;
      }
    }
    if (failed_) return false;
    // Several ranges are several steps to choose between; one range is a continuous span.
    if (channel.capabilities.size() > 1)
      for (ForeignCapability& c : channel.capabilities) c.stepped = true;
    return true;
  }

  bool ReadMode(ForeignMode& mode) {
    mode.name = xml_.Attribute("Name"_L1);
    while (NextChild(2)) {
      if (xml_.NameIs("Channel"_L1)) {
        bool ok = false;
        const int number = xml_.IntAttribute("Number"_L1, &ok);
        if (!ok || number != mode.channels.size())
          return Broken(u"模式 \"%1\" 的通道编号 \"%2\" 不连续"_s.arg(
              mode.name, xml_.Attribute("Number"_L1)));
        if (mode.channels.size() >= kQxfMaxChannels)
          return Broken(u"模式 \"%1\" 的通道过多"_s.arg(mode.name));
        mode.channels.append(ReadText());
      } else if (xml_.NameIs("Head"_L1)) {
        ++mode.heads;
        if (!Skip()) return false;
      } else if (!Skip()) {
        return false;
      }
    }
    return !failed_;
  }

  // The next start element at the given depth inside the current element; false at the
  // end of that element, at an error, or past the depth limit.
  bool NextChild(int depth) {
    while (!xml_.AtEnd() && !failed_) {
      if (Stopped(stop_)) return Abandon();
      const XmlToken token = xml_.Next();
      if (token == XmlToken::EntityDeclarations) {
        return Broken(u"文件声明了 XML 实体, 不予读取"_s);
      } else if (token == XmlToken::EntityReference) {
        return Broken(u"文件引用了 XML 实体, 不予读取"_s);
      } else if (token == XmlToken::StartElement) {
        if (++depth_ > kQxfMaxDepth)
          return Broken(u"XML 嵌套过深 (超过 %1 层)"_s.arg(kQxfMaxDepth));
        if (depth_ == depth + 1) return true;
      } else if (token == XmlToken::EndElement) {
        if (--depth_ < depth) return false;
      }
    }
    if (xml_.HasError() && !failed_) Broken(xml_.ErrorText());
    return false;
  }

  bool NextElement() {
    while (!xml_.AtEnd()) {
      const XmlToken token = xml_.Next();
      if (token == XmlToken::EntityDeclarations)
        return Broken(u"文件声明了 XML 实体, 不予读取"_s);
      if (token == XmlToken::StartElement) {
        depth_ = 1;
        return true;
      }
    }
    return false;
  }

  // Skips the current element and everything inside it, counting depth.
  bool Skip() {
    ReadText(false);
    return !failed_;
  }

  // The text of the current element; child elements (a capability's alias) are skipped.
  // Without keep, the text is only read past.
  QString ReadText(bool keep = true) {
    QString text;
    const int level = depth_;
    while (!xml_.AtEnd() && !failed_) {
      if (Stopped(stop_)) {
        Abandon();
        break;
      }
      const XmlToken token = xml_.Next();
      if (token == XmlToken::Characters) {
        if (keep && depth_ == level) xml_.AppendText(text);
      } else if (token == XmlToken::EntityReference) {
        Broken(u"文件引用了 XML 实体, 不予读取"_s);
      } else if (token == XmlToken::StartElement) {
        if (++depth_ > kQxfMaxDepth) Broken(u"XML 嵌套过深 (超过 %1 层)"_s.arg(kQxfMaxDepth));
      } else if (token == XmlToken::EndElement) {
        if (--depth_ < level) break;
      }
    }
    if (xml_.HasError() && !failed_) Broken(xml_.ErrorText());
    return text.trimmed();
  }

  bool Abandon() {
    if (!failed_) {
      failed_ = true;
      failure_ = StoppedError();
    }
    return false;
  }

  bool Broken(const QString& text) {
    if (!failed_) {
      failed_ = true;
      failure_ = Fail(text, xml_.LineNumber());
    }
    return false;
  }
  Result Error(const QString& text) {
    Broken(text);
    return failure_;
  }
  Result XmlError() { return Error(xml_.ErrorText()); }

  Xml xml_;
  QString source_;
  ImportStop stop_ = nullptr;
  int depth_ = 0;
  bool failed_ = false;
  ForeignReadError failure_;
};

// Refuses bytes no reader need look at.
std::optional<ForeignReadError> RefusedUnread(QByteArrayView bytes) {
  if (bytes.size() > kQxfMaxBytes)
    return Fail(u"文件过大 (上限 %1 MB)"_s.arg(kQxfMaxBytes / (1024 * 1024)));
  if (bytes.isEmpty()) return Fail(u"文件是空的"_s);
  return std::nullopt;
}

// Refuses what is not a regular, readable file of a sensible size.
std::optional<ForeignReadError> CheckFile(const QFileInfo& info) {
  if (!info.exists()) return Fail(u"文件不存在"_s);
  if (info.isDir()) return Fail(u"这是一个文件夹, 不是文件"_s);
  if (!info.isFile()) return Fail(u"不是普通文件"_s);
  if (info.size() > kQxfMaxBytes)
    return Fail(u"文件过大 (%1 MB, 上限 %2 MB)"_s.arg(info.size() / (1024 * 1024))
                    .arg(kQxfMaxBytes / (1024 * 1024)));
  return std::nullopt;
}

}  // namespace

std::variant<ForeignFixture, ForeignReadError> ReadQxf(QByteArrayView bytes,
                                                       const QString& sourceName,
                                                       ImportStop stop) {
  if (auto fast = ReadQxfFast(bytes, sourceName, stop)) return *std::move(fast);
  return ReadQxfThroughQt(bytes, sourceName, stop);
}

std::variant<ForeignFixture, ForeignReadError> ReadQxfThroughQt(QByteArrayView bytes,
                                                                const QString& sourceName,
                                                                ImportStop stop) {
  if (auto refused = RefusedUnread(bytes)) return *refused;
  return Parser<QtXml>(bytes, sourceName, stop).Run();
}

std::optional<std::variant<ForeignFixture, ForeignReadError>> ReadQxfFast(
    QByteArrayView bytes, const QString& sourceName, ImportStop stop) {
  if (auto refused = RefusedUnread(bytes)) return *refused;
  Parser<FastXml> parser(bytes, sourceName, stop);
  Result result = parser.Run();
  // Every refusal, with its line and message, is Qt's reader's to give; a stop is not a
  // refusal.
  if (parser.HandedOver()) return std::nullopt;
  if (auto* error = std::get_if<ForeignReadError>(&result); error && !error->stopped)
    return std::nullopt;
  return result;
}

std::variant<ForeignFixture, ForeignReadError> ReadQxfFile(const QString& path,
                                                           ImportStop stop) {
  // Opened first and asked what it is after, through the descriptor: one status whatever
  // the file, and a name that turned into a pipe meanwhile never waits (O_NONBLOCK; a
  // read that would wait fails). What is refused is refused as CheckFile says.
  const int fd =
      ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    if (auto refused = CheckFile(QFileInfo(path))) return *refused;
    return Fail(u"无法读取文件: %1"_s.arg(qt_error_string(error)));
  }
  struct Closing {
    int fd;
    ~Closing() { ::close(fd); }
  } closing{fd};
  struct stat info {};
  if (::fstat(fd, &info) != 0) return Fail(u"无法读取文件: %1"_s.arg(qt_error_string(errno)));
  if (!S_ISREG(info.st_mode) || info.st_size > kQxfMaxBytes) {
    if (auto refused = CheckFile(QFileInfo(path))) return *refused;
    return Fail(S_ISREG(info.st_mode) ? u"文件过大"_s : u"不是普通文件"_s);
  }
  // Read at most one byte past the limit: a file that grew since the check still fails.
  // The buffer is the size the file had, and one byte more to see whether it grew: room
  // for the limit at once would cost an allocation of megabytes for each small file.
  QByteArray bytes(qsizetype(std::min<qint64>(info.st_size, kQxfMaxBytes) + 1), Qt::Uninitialized);
  qsizetype got = 0;
  for (;;) {
    if (got == bytes.size()) {
      if (bytes.size() > kQxfMaxBytes) break;
      bytes.resize(qsizetype(std::min<qint64>(bytes.size() * 2, kQxfMaxBytes + 1)));
    }
    const ssize_t n = ::read(fd, bytes.data() + got, size_t(bytes.size() - got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Fail(u"无法读取文件: %1"_s.arg(qt_error_string(errno)));
    if (n == 0) break;
    got += qsizetype(n);
  }
  bytes.truncate(got);
  return ReadQxf(bytes, path, stop);
}

QxfHeader ReadQxfHeader(const QString& path) {
  QxfHeader header;
  QFile file(path);
  if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly)) return header;
  // Maker and model come before the first channel in every known file; 4 KB is ample.
  QXmlStreamReader xml(file.read(4096));
  xml.setEntityExpansionLimit(0);
  while (!xml.atEnd() &&
         (header.maker.isEmpty() || header.model.isEmpty() || header.type.isEmpty())) {
    if (xml.readNext() != QXmlStreamReader::StartElement) continue;
    if (xml.name() == u"Manufacturer"_s)
      header.maker = xml.readElementText().trimmed();
    else if (xml.name() == u"Model"_s)
      header.model = xml.readElementText().trimmed();
    else if (xml.name() == u"Type"_s)
      header.type = xml.readElementText().trimmed();
    else if (xml.name() == u"Channel"_s)
      break;
  }
  return header;
}
