#include "library_writer.h"

#include <QStringEncoder>
#include <algorithm>
#include <array>
#include <charconv>
#include <string_view>

#include "catalogue.h"
#include "conversions.h"
#include "homepage.h"
#include "library_format.h"
#include "safe_write.h"

using namespace Qt::StringLiterals;

namespace {

// Fixed lines, in file order, between the composed ones.

// The rule line between sections: ";" and 76 hyphens.
constexpr QStringView kRule =
    u";----------------------------------------------------------------------------";
static_assert(kRule.size() == 1 + 76);

constexpr QStringView kBannerLines[] = {
    u";Created - Exported from Varek-Library",
};

// Lines 3..5: after the home-page line, before DEVICE.
constexpr QStringView kDeviceIntroLines[] = {
    u";",
    kRule,
    u"; The device name, upto 11 characters, no spaces are allowed",
};

// Lines 8..11: after NAME, before TYPE.
constexpr QStringView kTypeIntroLines[] = {
    u";",
    kRule,
    u"; The Type of instrument, 1 & M must required for backward compatibility",
    u"; The middle number denotes the number of DMX channels used",
};

// Lines 13..15: before the mirror line.
constexpr QStringView kMirrorIntroLines[] = {
    u";",
    kRule,
    u"; Mirror/Head resolution",
};

// Lines 17..58: mirror legend, patching information, DMX limits up to MAXDMX.
constexpr QStringView kPatchingLines[] = {
    u";       |    |    |",
    u";       |    |    |_______ maximum tilt movement (in degrees)",
    u";       |    |____________ maximum pan movement (in degrees)",
    u";       |_________________ 1 means moving mirror, 2 means moving head",
    u";",
    kRule,
    u"; Patching Information. (Upto 10 lines allowed)",
    u"; Upto 10 lines of 159 chars are allowed including formulae",
    u"; Variables used d=dmx number(1..512), h=handle(1..60), n=devicename (11-char)",
    u"; Allowed modifiers",
    u";   +,-,*,/,(,) basic arithmatic",
    u";   % means remainder after divide",
    u";   & means logical AND",
    u";   | means logical OR",
    u";   R means reverse the bits of the curernt result (operates on a byte)",
    u";   ^ means logical Exclusive OR (operates on a byte)",
    u";   > means shift to the right",
    u";   < shift to the left",
    u";   r followed by number means get the value of that parameter",
    u";   d DMX address",
    u";   n Fixture name, a 0 terminated character string",
    u";   h The handle number",
    u"DEVICEADDRESS",
    u"\"Handle  %2d\"h",
    u"\"Fixture %11s\"n",
    u"\"DMX     %03d\"d",
    u"\"\"",
    u"\"\"",
    u"\"\"",
    u"\"\"",
    u"\"\"",
    u"\"\"",
    u"\"\"",
    u"DAEND",
    u";",
    kRule,
    u"; Specify DMX limits",
    u";",
    u"; minimum allowed dmx number",
    u"MINDMX=1",
    u";",
    u"; maximum allowed dmx number",
};

// Lines 60..86: after MAXDMX, up to and including "DMX".
constexpr QStringView kChannelIntroLines[] = {
    u";",
    u"; DMX number must be divisible by this",
    u"DIVBY=1",
    u";",
    kRule,
    u"; DMX channel description",
    u";",
    u"; Column by column description of each DMX channel",
    u"; 1. The channels bank number (1..12)",
    u"; 2. The upper faders in the bank (1) or the lower faders in the bank (61)",
    u"; 3. Channel type (L=LTP, H=HTP, I=Instant LTP, S=16-bit instant LTP,",
    u";    s=16-bit Fadeable LTP",
    u"; 4. DMX offset (1..number of DMX channels)",
    u"; 5. The output level is proportionally recdced by this level (0..100%)",
    u"; 6. The curve number (applicable only to HTP channels), usually set to 1",
    u"; 7. Inverted (I) or Normal (N)",
    u"; 8. Attribute type (A=Color Wheel1, BCD=Color Mix, E=Pan, F=Tilt,",
    u";         G=Iris, H=Dimmer, I=Gobo1, J=Gobo2, K=Gobo1_Rotate, L=Focus,",
    u";         M=Gobo2_Rotate, N=Color Wheel2, O=Shutter, P=Prism, Q=Zoom,",
    u";         R=Effect_Rotate, S=Frost, 0=uncategorised)",
    u"; 9. Checksum channel (Always 1)",
    u";10. Attribute name, must be enclosed in quotes and upto 12 charcaters allowed",
    u";11. The ON value of this channel (0..255)",
    u";12. The Highlight level of this channel",
    u";13. The Lolight level of this channel",
    u";",
    u"DMX",
};

// From "END" to the empty line after "; Macros": right after the channel lines, so lines
// 87..106 only when no channel line is written; each channel line moves them down by one.
constexpr QStringView kTrailerLines[] = {
    u"END",
    u";",
    kRule,
    u"; Text to be displayed when the Instrument is selected for Patching",
    u"Text",
    u"INPUT fixture DMX No.",
    u"Press a Fixture",
    u"Select or Swop button",
    u"to make the patch.",
    u"End",
    u"",
    kRule,
    u"ATTR",
    u"Function Obsolete",
    u"END",
    u"",
    u"",
    kRule,
    u"; Macros",
    u"",
};

// Builds the text line by line, each followed by CR LF.
class LineSink {
 public:
  LineSink() { text_.reserve(12 * 1024); }

  void Put(QStringView line) {
    text_ += line;
    text_ += u"\r\n";
  }

  template <std::size_t N>
  void PutAll(const QStringView (&lines)[N]) {
    for (QStringView line : lines) Put(line);
  }

  QString Take() { return std::move(text_); }

 private:
  QString text_;
};

// The overlay of OverlayAt on characters in place.
void OverlayChars(char16_t* line, qsizetype size, int column, int width, QStringView text) {
  if (column < 1 || column > size) return;
  qsizetype length = std::min(text.size(), size - (column - 1));
  if (width >= 0) length = std::min<qsizetype>(length, width);
  std::copy_n(text.utf16(), length, line + (column - 1));
}

// A composed line: a template copied into a buffer of its own and overlaid there, so a
// channel line costs no allocation (a full file has some 150 of them to compose).
class LineBuffer {
 public:
  static constexpr qsizetype kCapacity = 96;

  explicit LineBuffer(std::string_view latin1)
      : size_(std::min(qsizetype(latin1.size()), kCapacity)) {
    Q_ASSERT(qsizetype(latin1.size()) <= kCapacity);
    std::transform(latin1.begin(), latin1.begin() + size_, chars_.begin(),
                   [](char c) { return char16_t(uchar(c)); });
  }
  explicit LineBuffer(QStringView line) : size_(std::min(line.size(), kCapacity)) {
    Q_ASSERT(line.size() <= kCapacity);
    std::copy_n(line.utf16(), size_, chars_.begin());
  }

  LineBuffer& Overlay(int column, int width, QStringView text) {
    OverlayChars(chars_.data(), size_, column, width, text);
    return *this;
  }
  QStringView View() const { return QStringView(chars_.data(), size_); }

 private:
  std::array<char16_t, kCapacity> chars_;
  qsizetype size_;
};

static_assert(kTemplateLength <= LineBuffer::kCapacity);

// The digits NumberText (base 10) or HexText (base 16) gives, without allocating.
class Digits {
 public:
  explicit Digits(int value, int base = 10) {
    std::array<char, 16> ascii;
    const auto result = std::to_chars(ascii.data(), ascii.data() + ascii.size(), value, base);
    size_ = result.ptr - ascii.data();
    std::transform(ascii.data(), result.ptr, chars_.begin(),
                   [](char c) { return char16_t(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c); });
  }
  operator QStringView() const { return QStringView(chars_.data(), size_); }

 private:
  std::array<char16_t, 16> chars_;
  qsizetype size_;
};

bool IsCatalogueRow(int16_t attribute) { return attribute >= 0 && attribute < kAttributeRows; }

FieldError AttributeError(int row, int16_t attribute) {
  return FieldError{FieldError::Field::Attribute, row, NumberText(attribute)};
}

LineBuffer ChannelTemplate(int16_t attribute) {
  return LineBuffer(AttributeCatalogue.ChannelTemplates[attribute]);
}

// After a Pan or Tilt line: every channel of the fine attribute, in channel order, from
// the bare template with only its channel number set.
std::optional<FieldError> WriteFineLines(const EditorSnapshot& snapshot, int count,
                                         int16_t fineAttribute, LineSink& out) {
  for (int j = 0; j < count; ++j) {
    const int16_t attribute = snapshot.rows[j].attribute;
    if (!IsCatalogueRow(attribute)) return AttributeError(j, attribute);
    if (attribute != fineAttribute) continue;
    out.Put(ChannelTemplate(fineAttribute).Overlay(kChannelOffsetColumn, 2, Digits(j + 1)).View());
  }
  return std::nullopt;
}

std::optional<FieldError> WriteChannelBlock(const EditorSnapshot& snapshot, int count,
                                            LineSink& out) {
  for (int i = 0; i < count; ++i) {
    const ChannelRowState& row = snapshot.rows[i];
    if (!IsCatalogueRow(row.attribute)) return AttributeError(i, row.attribute);
    LineBuffer line = ChannelTemplate(row.attribute);
    line.Overlay(kChannelOffsetColumn, 2, Digits(i + 1));
    // Every visited channel's ON text is converted, even one that is not written.
    const std::optional<uint8_t> on = TextToByte(row.onText);
    if (!on) return FieldError{FieldError::Field::OnValue, i, row.onText};
    line.Overlay(kChannelOnColumn, 3, Digits(*on));

    switch (row.attribute) {
      case kAttrNull:
      case kAttrPanFine:
      case kAttrTiltFine:
        break;  // fine channels follow their Pan or Tilt line instead
      case kAttrDimmer:
        out.Put(line.View());  // keeps the template's type letter
        break;
      case kAttrPan:
        out.Put(line.View());
        if (auto error = WriteFineLines(snapshot, count, kAttrPanFine, out)) return error;
        break;
      case kAttrTilt:
        out.Put(line.View());
        if (auto error = WriteFineLines(snapshot, count, kAttrTiltFine, out)) return error;
        break;
      default: {
        const QChar letter = QLatin1Char(TypeLetter(row.type));
        out.Put(line.Overlay(kChannelTypeColumn, 1, QStringView(&letter, 1)).View());
        break;
      }
    }
  }
  return std::nullopt;
}

std::optional<FieldError> WriteMacroBlock(const EditorSnapshot& snapshot, int count,
                                          LineSink& out) {
  for (int k = 0; k < kEditorMacros; ++k) {
    const MacroState& macro = snapshot.macros[k];
    if (macro.checkValue != 1) continue;  // the grey value 2 does not enable either
    // Converted before it is limited: a text above 255 is an error, not the count.
    const std::optional<uint8_t> channel = TextToByte(macro.channelText);
    if (!channel) return FieldError{FieldError::Field::MacroChannel, k, macro.channelText};
    const std::optional<uint8_t> value = TextToByte(macro.valueText);
    if (!value) return FieldError{FieldError::Field::MacroValue, k, macro.valueText};

    out.Put(LineBuffer(kMacroHeaders[k])
                .Overlay(kMacroFieldColumn, 2, Digits(std::min<int>(*channel, count)))
                .View());
    out.Put(
        LineBuffer(kMacroValueTemplate).Overlay(kMacroFieldColumn, 2, Digits(*value, 16)).View());
    out.Put(kMacroDelayLine);
    out.Put(kMacroValueTemplate);
    out.Put(kMacroEnd);
    if (k < kEditorMacros - 1) out.Put(u"");
  }
  return std::nullopt;
}

}  // namespace

QString OverlayAt(QString line, int column, int width, QStringView text) {
  if (column < 1 || column > line.size()) return line;
  qsizetype length = std::min(text.size(), line.size() - (column - 1));
  if (width >= 0) length = std::min<qsizetype>(length, width);
  for (qsizetype k = 0; k < length; ++k) line[column - 1 + k] = text[k];
  return line;
}

std::variant<QString, FieldError> ComposeLibraryText(const EditorSnapshot& snapshot) {
  if (snapshot.channelCount < 0)
    return FieldError{FieldError::Field::Channels, 0, NumberText(snapshot.channelCount)};
  const int count = std::min<int>(snapshot.channelCount, kEditorChannels);
  const QString name = FixtureName(snapshot.name);
  // The name is written as typed, but a line break (only an opened file can bring one
  // into the name box) would cut the DEVICE and NAME lines in two for the console.
  if (name.contains(u'\r') || name.contains(u'\n'))
    return FieldError{FieldError::Field::Name, 0, name};
  const Digits countText(count);

  LineSink out;
  out.PutAll(kBannerLines);
  out.Put(QString(u';' + FixedText(kHomePage)));
  out.PutAll(kDeviceIntroLines);
  out.Put(LineBuffer(kDeviceTemplate)
              .Overlay(kDeviceNameColumn, -1, name)
              .Overlay(kDeviceCountColumn, 2, countText)
              .View());
  out.Put(LineBuffer(kNameTemplate).Overlay(kNameNameColumn, -1, name).View());
  out.PutAll(kTypeIntroLines);
  out.Put(LineBuffer(kTypeTemplate).Overlay(kTypeCountColumn, 2, countText).View());
  out.PutAll(kMirrorIntroLines);
  // Only MOVE is consulted: LED and neither both give the moving-mirror line.
  out.Put(snapshot.moveFixture ? kMirrorHead : kMirrorMirror);
  out.PutAll(kPatchingLines);
  // The highest start address at which every channel still lies within 1..512.
  out.Put(LineBuffer(kMaxDmxTemplate)
              .Overlay(kMaxDmxColumn, 3, Digits(kHighestDmxAddress + 1 - count))
              .View());
  out.PutAll(kChannelIntroLines);
  if (auto error = WriteChannelBlock(snapshot, count, out)) return *error;
  out.PutAll(kTrailerLines);
  if (auto error = WriteMacroBlock(snapshot, count, out)) return *error;
  out.Put(u"");
  return out.Take();
}

QByteArray EncodeLibraryText(const QString& text) {
  QStringEncoder encoder(QStringConverter::System);
  return encoder.encode(text);
}

std::optional<CommandError> WriteLibraryFile(const QString& path, const EditorSnapshot& snapshot) {
  std::variant<QString, FieldError> composed = ComposeLibraryText(snapshot);
  if (auto* error = std::get_if<FieldError>(&composed)) return *error;
  const QByteArray bytes = EncodeLibraryText(std::get<QString>(composed));
  if (std::optional<FileError> error = ReplaceFileContents(path, bytes)) return *error;
  return std::nullopt;
}
