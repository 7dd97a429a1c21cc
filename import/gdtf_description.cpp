#include "gdtf_description.h"

#include <QBuffer>
#include <QHash>
#include <QSet>
#include <QXmlStreamReader>
#include <algorithm>
#include <optional>

using namespace Qt::StringLiterals;

namespace {
const QString kStoppedText = u"已取消"_s;
}

namespace {

// The form nearly every value has, digits with "/n" or "/ns" or without, read by hand: a
// description holds thousands of them. -2 for any other text, which the general reading
// takes; its answers for this form are the same.
int PlainDmxByte(QStringView value) {
  const auto digit = [&](qsizetype i) { return value[i] >= u'0' && value[i] <= u'9'; };
  const qsizetype size = value.size();
  qsizetype i = 0;
  qulonglong number = 0;
  for (; i < size && i < 18 && digit(i); ++i) number = number * 10 + (value[i].unicode() - u'0');
  if (i == 0 || (i < size && value[i] != u'/')) return -2;
  int bytes = 1;
  if (i < size) {
    const qsizetype first = ++i;
    bytes = 0;
    for (; i < size && i - first < 9 && digit(i); ++i)
      bytes = bytes * 10 + (value[i].unicode() - u'0');
    if (i == first) return -2;
    if (i < size && value[i] == u's') ++i;
    if (i < size) return -2;
  }
  if (bytes < 1 || bytes > 4) return -1;
  const qulonglong top = number >> (8 * (bytes - 1));
  return top > 255 ? -1 : int(top);
}

}  // namespace

int GdtfDmxByte(QStringView value) {
  if (const int plain = PlainDmxByte(value); plain != -2) return plain;
  value = value.trimmed();
  if (value.isEmpty() || value == u"None") return -1;
  int bytes = 1;
  const qsizetype slash = value.indexOf(u'/');
  if (slash >= 0) {
    QStringView count = value.mid(slash + 1);
    if (count.endsWith(u's')) count.chop(1);  // byte shifting: same most significant byte
    bool ok = false;
    bytes = count.toInt(&ok);
    if (!ok || bytes < 1 || bytes > 4) return -1;
    value = value.left(slash);
  }
  bool ok = false;
  const qulonglong number = value.toULongLong(&ok);
  if (!ok) return -1;
  const qulonglong top = number >> (8 * (bytes - 1));
  return top > 255 ? -1 : int(top);
}

namespace {

// A geometry reference places a copy of a top-level geometry, and with it the channels of
// that geometry, at its own DMX offsets.
struct GeometryReference {
  QString name;
  QString geometry;                         // the referenced top-level geometry
  QString topLevel;                         // the top-level geometry it stands in
  std::vector<std::pair<int, int>> breaks;  // DMXBreak, DMXOffset, in file order
};

// The Break of a reference that places a channel of the given break (0: "Overwrite"): the
// one naming that break; for "Overwrite" the last, which the format reserves for it.
// nullptr when the reference gives none, and the channel then has no address there.
const std::pair<int, int>* BreakFor(const GeometryReference& reference, int dmxBreak) {
  if (reference.breaks.empty()) return nullptr;
  if (dmxBreak == 0) return &reference.breaks.back();
  for (const auto& b : reference.breaks)
    if (b.first == dmxBreak) return &b;
  return nullptr;
}

// The ranges a channel brings to the mapping: a set each, or one for a function without.
qint64 RangesOf(const GdtfDmxChannel& channel) {
  qint64 n = 0;
  for (const GdtfLogicalChannel& l : channel.logicalChannels)
    for (const GdtfChannelFunction& f : l.functions) n += std::max<qint64>(1, f.sets.size());
  return n;
}

// The elements the reader looks at; every other element is Other. The open elements are
// kept as these tags, not as texts, since a description has tens of thousands of them.
enum class Tag {
  Other,
  Gdtf,
  FixtureType,
  Attributes,
  Attribute,
  Geometries,
  GeometryReference,
  Break,
  DmxModes,
  DmxMode,
  DmxChannels,
  DmxChannel,
  LogicalChannel,
  ChannelFunction,
  ChannelSet,
};

Tag TagOf(QStringView name) {
  static const std::pair<QStringView, Tag> kTags[] = {
      {u"GDTF", Tag::Gdtf},
      {u"FixtureType", Tag::FixtureType},
      {u"Attributes", Tag::Attributes},
      {u"Attribute", Tag::Attribute},
      {u"Geometries", Tag::Geometries},
      {u"GeometryReference", Tag::GeometryReference},
      {u"Break", Tag::Break},
      {u"DMXModes", Tag::DmxModes},
      {u"DMXMode", Tag::DmxMode},
      {u"DMXChannels", Tag::DmxChannels},
      {u"DMXChannel", Tag::DmxChannel},
      {u"LogicalChannel", Tag::LogicalChannel},
      {u"ChannelFunction", Tag::ChannelFunction},
      {u"ChannelSet", Tag::ChannelSet},
  };
  for (const auto& [text, tag] : kTags)
    if (name == text) return tag;
  return Tag::Other;
}

class DescriptionReader {
 public:
  DescriptionReader(const QByteArray& xml, ImportStop stop) : text_(xml), stop_(stop) {}

  std::variant<GdtfFixtureType, QString> Read() {
    std::vector<Tag> path;
    QString topGeometry;  // the top-level geometry being read
    bool sawRoot = false, sawFixtureType = false;
    qint64 channelsRead = 0, rangesRead = 0;  // over every mode, as read
    qint64 elements = 0;
    Feed();
    while (!xml_.atEnd()) {
      if (Stopped(stop_)) return kStoppedText;
      const QXmlStreamReader::TokenType token = Next();
      if (token == QXmlStreamReader::DTD)
        return u"description.xml 含有文档类型定义 (DTD), 不予读取"_s;
      if (token == QXmlStreamReader::EndElement) {
        if (!path.empty()) path.pop_back();
        continue;
      }
      if (token != QXmlStreamReader::StartElement) continue;
      if (++elements > kGdtfMaxElements)
        return u"description.xml 的元素过多 (超过 %1 个)"_s.arg(kGdtfMaxElements);
      const QStringView element = xml_.name();
      const Tag name = TagOf(element);
      const Tag parent = path.empty() ? Tag::Other : path.back();
      path.push_back(name);
      if (path.size() > kGdtfMaxDepth)
        return u"description.xml 嵌套过深 (超过 %1 层)"_s.arg(kGdtfMaxDepth);
      // Outside the geometry tree, whose every element names a geometry, an element of no
      // known tag has nothing the reader keeps.
      const bool inGeometries = path.size() > 3 && path[2] == Tag::Geometries;
      if (name == Tag::Other && path.size() > 1 && !inGeometries) continue;
      const QXmlStreamAttributes a = xml_.attributes();

      if (path.size() == 1) {
        if (name != Tag::Gdtf) return u"不是 GDTF 描述 (根元素为 %1)"_s.arg(element);
        sawRoot = true;
      } else if (name == Tag::FixtureType && path.size() == 2) {
        sawFixtureType = true;
        fixture_.name = a.value("Name"_L1).toString();
        fixture_.shortName = a.value("ShortName"_L1).toString();
        fixture_.longName = a.value("LongName"_L1).toString();
        fixture_.manufacturer = a.value("Manufacturer"_L1).toString();
      } else if (name == Tag::Attribute && parent == Tag::Attributes) {
        fixture_.attributes.append(a.value("Name"_L1).toString());
      } else if (inGeometries) {
        ReadGeometry(name, path, a, topGeometry);
        if (tooManyReferences_)
          return u"几何引用过多 (超过 %1 个)"_s.arg(kGdtfMaxReferences);
      } else if (name == Tag::DmxMode && parent == Tag::DmxModes) {
        if (fixture_.modes.size() >= kGdtfMaxModes)
          return u"DMX 模式过多 (超过 %1 个)"_s.arg(kGdtfMaxModes);
        GdtfMode mode;
        mode.name = a.value("Name"_L1).toString();
        mode.geometry = a.value("Geometry"_L1).toString();
        fixture_.modes.push_back(std::move(mode));
        initialNames_.emplace_back();
      } else if (name == Tag::DmxChannel && parent == Tag::DmxChannels && !fixture_.modes.empty()) {
        GdtfMode& mode = fixture_.modes.back();
        if (int(mode.channels.size()) >= kGdtfMaxChannelsPerMode)
          return u"模式 \"%1\" 的通道过多 (超过 %2 个)"_s.arg(mode.name).arg(
              kGdtfMaxChannelsPerMode);
        if (++channelsRead > kImportMaxModeRows)
          return u"各模式的通道合计过多 (超过 %1 个)"_s.arg(kImportMaxModeRows);
        GdtfDmxChannel channel;
        channel.geometry = a.value("Geometry"_L1).toString();
        const QStringView dmxBreak = a.value("DMXBreak"_L1);
        // "Overwrite": the geometry reference decides; 0 marks it until then.
        channel.dmxBreak = dmxBreak.isEmpty() ? 1 : dmxBreak == u"Overwrite" ? 0 : dmxBreak.toInt();
        for (QStringView part : a.value("Offset"_L1).split(u',', Qt::SkipEmptyParts)) {
          bool ok = false;
          const int offset = part.trimmed().toInt(&ok);
          if (ok && offset >= 1) channel.offsets.push_back(offset);
        }
        channel.highlight = GdtfDmxByte(a.value("Highlight"_L1));
        channel.defaultValue = GdtfDmxByte(a.value("Default"_L1));
        mode.channels.push_back(std::move(channel));
        initialNames_.back().append(a.value("InitialFunction"_L1).toString());
      } else if (name == Tag::LogicalChannel && parent == Tag::DmxChannel && HasChannel()) {
        GdtfLogicalChannel logical;
        logical.attribute = a.value("Attribute"_L1).toString();
        const QStringView snap = a.value("Snap"_L1);
        logical.snap = snap == u"Yes" || snap == u"On";
        Channel().logicalChannels.push_back(std::move(logical));
      } else if (name == Tag::ChannelFunction && parent == Tag::LogicalChannel && HasLogical()) {
        GdtfLogicalChannel& logical = Channel().logicalChannels.back();
        if (int(logical.functions.size()) >= kGdtfMaxFunctionsPerChannel)
          return u"通道的功能过多 (超过 %1 个)"_s.arg(kGdtfMaxFunctionsPerChannel);
        if (++rangesRead > kImportMaxCapabilities)
          return u"各模式的功能段合计过多 (超过 %1 个)"_s.arg(kImportMaxCapabilities);
        GdtfChannelFunction function;
        // Most functions name their logical channel's attribute: that text is shared.
        const QStringView attribute = a.value("Attribute"_L1);
        function.attribute = attribute.isNull()               ? u"NoFeature"_s
                             : attribute == logical.attribute ? logical.attribute
                                                              : attribute.toString();
        // The format's default name: the attribute and the function's number.
        function.name = a.hasAttribute("Name"_L1)
                            ? a.value("Name"_L1).toString()
                            : u"%1 %2"_s.arg(function.attribute).arg(logical.functions.size() + 1);
        function.dmxFrom = std::max(0, GdtfDmxByte(a.value("DMXFrom"_L1)));
        function.defaultValue = GdtfDmxByte(a.value("Default"_L1));
        logical.functions.push_back(std::move(function));
      } else if (name == Tag::ChannelSet && parent == Tag::ChannelFunction && HasFunction()) {
        GdtfChannelFunction& function = Channel().logicalChannels.back().functions.back();
        if (int(function.sets.size()) >= kGdtfMaxSetsPerFunction)
          return u"通道功能的设定过多 (超过 %1 个)"_s.arg(kGdtfMaxSetsPerFunction);
        if (++rangesRead > kImportMaxCapabilities)
          return u"各模式的功能段合计过多 (超过 %1 个)"_s.arg(kImportMaxCapabilities);
        function.sets.push_back(
            {a.value("Name"_L1).toString(), std::max(0, GdtfDmxByte(a.value("DMXFrom"_L1)))});
      }
    }
    if (xml_.hasError()) {
      return u"description.xml 无法读取 (第 %1 行: %2)"_s.arg(xml_.lineNumber())
          .arg(xml_.errorString());
    }
    if (!sawRoot) return u"description.xml 是空的"_s;
    if (!sawFixtureType) return u"不是 GDTF 描述 (没有 FixtureType)"_s;
    if (auto refused = Resolve()) return *refused;
    if (fixture_.modes.empty()) return u"没有可导入的 DMX 模式"_s;
    return std::move(fixture_);
  }

 private:
  // The parser reads the text through a device, which it decodes a block at a time:
  // given the bytes themselves, it would hold a decoded copy of the whole description.
  void Feed() {
    device_.setData(text_);
    device_.open(QIODevice::ReadOnly);
    xml_.setDevice(&device_);
  }

  QXmlStreamReader::TokenType Next() { return xml_.readNext(); }

  bool HasChannel() const {
    return !fixture_.modes.empty() && !fixture_.modes.back().channels.empty();
  }
  GdtfDmxChannel& Channel() { return fixture_.modes.back().channels.back(); }
  bool HasLogical() { return HasChannel() && !Channel().logicalChannels.empty(); }
  bool HasFunction() { return HasLogical() && !Channel().logicalChannels.back().functions.empty(); }

  void ReadGeometry(Tag element, const std::vector<Tag>& path, const QXmlStreamAttributes& a,
                    QString& topGeometry) {
    if (element == Tag::Break) {
      if (!references_.empty() && path[path.size() - 2] == Tag::GeometryReference) {
        const QStringView dmxBreak = a.value("DMXBreak"_L1);
        const QStringView offset = a.value("DMXOffset"_L1);
        references_.back().breaks.emplace_back(dmxBreak.isEmpty() ? 1 : dmxBreak.toInt(),
                                               offset.isEmpty() ? 1 : offset.toInt());
      }
      return;
    }
    const QString geometryName = a.value("Name"_L1).toString();
    if (path.size() == 4) topGeometry = geometryName;
    geometries_.insert(geometryName);
    if (element == Tag::GeometryReference) {
      if (references_.size() >= size_t(kGdtfMaxReferences)) {
        tooManyReferences_ = true;
        return;
      }
      references_.push_back({geometryName, a.value("Geometry"_L1).toString(), topGeometry, {}});
      referencesTo_[references_.back().geometry].push_back(references_.size() - 1);
    }
  }

  void Note(const QString& mode, const QString& channel, const QString& text) {
    fixture_.notes.push_back({mode, channel, text});
  }

  // Names, ranges, initial functions and addresses; a channel of a referenced geometry is
  // placed once per reference. The budgets count the channels and ranges as placed, so a
  // small file of many references to a large geometry is refused before it is built.
  std::optional<QString> Resolve() {
    QSet<QString> defined(fixture_.attributes.cbegin(), fixture_.attributes.cend());
    defined.insert(u"NoFeature"_s);  // the format's default, defined or not
    QSet<QString> reported;
    auto checkAttribute = [&](const QString& mode, const QString& channel,
                              const QString& attribute) {
      if (attribute.isEmpty() || defined.contains(attribute) || reported.contains(attribute))
        return;
      reported.insert(attribute);
      Note(mode, channel, u"属性 \"%1\" 未在属性定义中找到, 按名称导入"_s.arg(attribute));
    };

    qint64 placedRows = 0, placedRanges = 0;  // over every mode
    std::vector<GdtfMode> kept;
    for (size_t m = 0; m < fixture_.modes.size(); ++m) {
      if (Stopped(stop_)) return kStoppedText;
      GdtfMode& mode = fixture_.modes[m];
      std::vector<GdtfDmxChannel> placed;
      qint64 modeRanges = 0;
      // Checked before each channel is placed, so nothing past a budget is built.
      auto overBudget = [&](qint64 ranges) -> std::optional<QString> {
        if (qint64(placed.size()) >= kGdtfMaxChannelsPerMode)
          return u"模式 \"%1\" 展开几何引用后通道过多 (超过 %2 个)"_s.arg(mode.name).arg(
              kGdtfMaxChannelsPerMode);
        if (++placedRows > kImportMaxModeRows)
          return u"各模式的通道合计过多 (超过 %1 个)"_s.arg(kImportMaxModeRows);
        modeRanges += ranges;
        placedRanges += ranges;
        if (modeRanges > kImportMaxCapabilitiesPerMode)
          return u"模式 \"%1\" 的功能段合计过多 (超过 %2 个)"_s.arg(mode.name).arg(
              kImportMaxCapabilitiesPerMode);
        if (placedRanges > kImportMaxCapabilities)
          return u"各模式的功能段合计过多 (超过 %1 个)"_s.arg(kImportMaxCapabilities);
        return std::nullopt;
      };
      int otherBreaks = 0;  // channels on a second or later start address
      for (size_t c = 0; c < mode.channels.size(); ++c) {
        GdtfDmxChannel& channel = mode.channels[c];
        channel.name = channel.geometry + u'_' + channel.Attribute();
        for (GdtfLogicalChannel& logical : channel.logicalChannels) {
          checkAttribute(mode.name, channel.name, logical.attribute);
          for (size_t f = 0; f < logical.functions.size(); ++f) {
            GdtfChannelFunction& function = logical.functions[f];
            // A second look at the attribute just looked at would change nothing.
            if (function.attribute != logical.attribute)
              checkAttribute(mode.name, channel.name, function.attribute);
            const int next =
                f + 1 < logical.functions.size() ? logical.functions[f + 1].dmxFrom : 256;
            function.dmxTo = std::max(function.dmxFrom, next - 1);
          }
        }
        if (!channel.geometry.isEmpty() && !geometries_.contains(channel.geometry))
          Note(mode.name, channel.name, u"几何体 \"%1\" 未定义"_s.arg(channel.geometry));
        ResolveInitial(mode.name, channel, initialNames_[m].value(qsizetype(c)));

        const GdtfLogicalChannel* first =
            channel.logicalChannels.empty() ? nullptr : &channel.logicalChannels.front();
        if (channel.defaultValue < 0 && first && !first->functions.empty())
          channel.defaultValue = channel.logicalChannels[channel.initialLogical]
                                     .functions[channel.initialFunction]
                                     .defaultValue;
        if (channel.offsets.empty()) continue;  // a virtual channel has no address

        // A channel of a referenced geometry stands once per reference in this mode, at
        // the offset of the reference's Break for the channel's own break.
        const qint64 ranges = RangesOf(channel);
        bool referenced = false;
        const auto refs = referencesTo_.constFind(channel.geometry);
        if (refs != referencesTo_.cend()) {
          for (size_t r : *refs) {
            const GeometryReference& reference = references_[r];
            if (!mode.geometry.isEmpty() && reference.topLevel != mode.geometry) continue;
            referenced = true;
            const std::pair<int, int>* use = BreakFor(reference, channel.dmxBreak);
            const QString name = reference.name + u'_' + channel.Attribute();
            if (use == nullptr) {
              Note(mode.name, name,
                   channel.dmxBreak == 0
                       ? u"几何引用 \"%1\" 没有 Break, 通道未导入"_s.arg(reference.name)
                       : u"几何引用 \"%1\" 没有 DMXBreak %2 的 Break, 通道未导入"_s
                             .arg(reference.name)
                             .arg(channel.dmxBreak));
              continue;
            }
            if (auto refused = overBudget(ranges)) return refused;
            GdtfDmxChannel copy = channel;
            copy.geometry = reference.name;
            copy.name = name;
            copy.dmxBreak = use->first;
            // Kept in range without overflow: anything outside the universe is left out below.
            for (int& offset : copy.offsets)
              offset = int(std::clamp<qint64>(qint64(offset) + use->second - 1, 0, 513));
            placed.push_back(std::move(copy));
          }
        }
        if (!referenced) {
          if (auto refused = overBudget(ranges)) return refused;
          if (channel.dmxBreak == 0) channel.dmxBreak = 1;
          placed.push_back(std::move(channel));  // the mode's list is replaced below
        }
      }
      std::vector<GdtfDmxChannel> firstBreak;
      for (GdtfDmxChannel& channel : placed) {
        // A DMX break is one universe: an address outside it is a fault of the file, and
        // numbering up to it would make a mode of millions of empty channels.
        const bool inUniverse =
            std::all_of(channel.offsets.begin(), channel.offsets.end(),
                        [](int offset) { return offset >= 1 && offset <= 512; });
        if (channel.dmxBreak != 1)
          ++otherBreaks;
        else if (!inUniverse)
          Note(mode.name, channel.name, u"DMX 地址超出 1 到 512, 通道未导入"_s);
        else
          firstBreak.push_back(std::move(channel));
      }
      if (otherBreaks > 0)
        Note(mode.name, {},
             u"第二个及以后 DMX 起始地址 (DMXBreak) 上的 %1 个通道未导入"_s.arg(otherBreaks));
      std::stable_sort(firstBreak.begin(), firstBreak.end(),
                       [](const GdtfDmxChannel& x, const GdtfDmxChannel& y) {
                         return x.offsets.front() < y.offsets.front();
                       });
      mode.channels = std::move(firstBreak);
      if (mode.channels.empty()) {
        Note(mode.name, {}, u"模式没有带 DMX 地址的通道, 未列出"_s);
        continue;
      }
      kept.push_back(std::move(mode));
    }
    fixture_.modes = std::move(kept);
    return std::nullopt;
  }

  // InitialFunction is a node path from the mode: channel name, logical channel name (its
  // attribute), channel function name.
  void ResolveInitial(const QString& mode, GdtfDmxChannel& channel, const QString& initial) {
    if (initial.isEmpty()) return;
    // Three parts: exactly two dots.
    const qsizetype dot1 = initial.indexOf(u'.');
    const qsizetype dot2 = dot1 < 0 ? -1 : initial.indexOf(u'.', dot1 + 1);
    const bool three = dot2 >= 0 && initial.indexOf(u'.', dot2 + 1) < 0;
    const QStringView whole(initial);
    if (three && whole.left(dot1) == channel.name) {
      const QStringView logicalName = whole.mid(dot1 + 1, dot2 - dot1 - 1);
      const QStringView functionName = whole.mid(dot2 + 1);
      for (size_t l = 0; l < channel.logicalChannels.size(); ++l) {
        if (channel.logicalChannels[l].attribute != logicalName) continue;
        const auto& functions = channel.logicalChannels[l].functions;
        for (size_t f = 0; f < functions.size(); ++f) {
          if (functions[f].name == functionName) {
            channel.initialLogical = int(l);
            channel.initialFunction = int(f);
            return;
          }
        }
      }
    }
    Note(mode, channel.name, u"初始功能 \"%1\" 不存在, 使用第一个通道功能"_s.arg(initial));
  }

  const QByteArray& text_;
  QBuffer device_;
  QXmlStreamReader xml_;
  ImportStop stop_ = nullptr;
  bool tooManyReferences_ = false;
  GdtfFixtureType fixture_;
  std::vector<QStringList> initialNames_;  // per mode, per channel as read
  QSet<QString> geometries_;
  std::vector<GeometryReference> references_;
  QHash<QString, std::vector<size_t>> referencesTo_;  // geometry name to its references
};

}  // namespace

std::variant<GdtfFixtureType, QString> ReadGdtfDescriptionXml(const QByteArray& xml,
                                                              ImportStop stop) {
  return DescriptionReader(xml, stop).Read();
}

GdtfNames ReadGdtfNamesXml(const QByteArray& xml, ImportStop stop) {
  QXmlStreamReader reader(xml);
  int depth = 0;
  while (!reader.atEnd() && !Stopped(stop)) {
    const QXmlStreamReader::TokenType token = reader.readNext();
    if (token == QXmlStreamReader::DTD) return {};
    if (token == QXmlStreamReader::EndElement) --depth;
    if (token != QXmlStreamReader::StartElement) continue;
    ++depth;
    if (depth == 1 && reader.name() != u"GDTF") return {};
    if (depth == 2 && reader.name() == u"FixtureType") {
      const QXmlStreamAttributes a = reader.attributes();
      return {a.value("Manufacturer"_L1).toString(), a.value("Name"_L1).toString()};
    }
    if (depth >= 2) return {};  // the fixture type is the root's first child
  }
  return {};
}
