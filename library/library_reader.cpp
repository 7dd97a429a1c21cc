/*
 * Parses a library file's text into an EditorSnapshot by checking each line, column by column,
 * against the same templates and columns the writer uses to compose them. The constructor splits
 * the text into numbered lines with their line end and trailing blanks removed. Read then runs
 * ReadHeader, ReadLimits, ReadChannels, ReadTrailer and ReadMacros in that order over one shared
 * cursor next_. Each step takes lines through Peek and Take, which pass over blank and comment
 * lines. The first check that fails fills error_ with the line, what was expected and what was
 * found, and stops the chain. The free functions wrap this: a size limit, then decoding, then file
 * reading.
 */
#include "library_reader.h"

#include <QStringDecoder>
#include <algorithm>
#include <array>
#include <vector>

#include "catalogue.h"
#include "conversions.h"
#include "file_kind.h"
#include "library_format.h"

using namespace Qt::StringLiterals;

namespace {

constexpr int kChannelLineLength = kTemplateLength;  // 64
// Returned by AttributeOf when no catalogue row matches; also the starting group in ReadChannels,
// so a fine line that comes before any Pan or Tilt line is refused.
constexpr int kNoAttribute = -1;

// One line of the file: its text without the line end and without blanks at its end.
struct Line {
  // Counts every physical line, including blank and comment ones, so a reported number is the line
  // an editor shows.
  qint64 number = 0;
  // A view into the text given to the constructor, so the Reader must not outlive that text.
  QStringView text;
};

bool IsBlankChar(QChar c) { return c == u' ' || c == u'\t'; }

QStringView TrimEnd(QStringView text) {
  qsizetype end = text.size();
  while (end > 0 && IsBlankChar(text[end - 1])) --end;
  return text.left(end);
}

// Only leading blanks are passed over: "  ; x" is a comment, "A;" is not, and an empty or
// all-blank line counts as blank.
bool IsBlankOrComment(QStringView text) {
  for (QChar c : text) {
    if (IsBlankChar(c)) continue;
    return c == u';';
  }
  return true;
}

// Characters first..last (1-based, inclusive); columns past the line's end read as blanks.
QString Columns(QStringView line, int first, int last) {
  // Columns("AB", 1, 4) gives "AB  ", so a trimmed line still compares equal to a template whose
  // field ends in blanks.
  QString out;
  for (int column = first; column <= last; ++column)
    out += column <= line.size() ? line[column - 1] : QChar(u' ');
  return out;
}

// The name keeps every character but the blanks that fill its field.
QString NameField(QStringView line, int first) {
  // Only trailing blanks are dropped; " A B    " gives " A B", keeping the leading and inner
  // blanks.
  QString name = Columns(line, first, first + kFixtureNameLength - 1);
  while (name.endsWith(u' ')) name.chop(1);
  return name;
}

bool BlankColumns(QStringView line, int first, int last) {
  // The bound on line.size() makes columns past the trimmed end count as blank.
  for (int column = first; column <= last && column <= line.size(); ++column)
    if (line[column - 1] != u' ') return false;
  return true;
}

// A decimal number standing anywhere in its columns with blanks around it: no sign, no
// blank inside, at most three digits. -1 when the field holds anything else.
int FieldNumber(QStringView line, int first, int last) {
  // Trimming both sides lets " 7" and "7 " in a two-column field both read as 7; "1 2" keeps its
  // inner blank and fails the digit test.
  const QString field = Columns(line, first, last).trimmed();
  if (field.isEmpty() || field.size() > 3) return -1;
  int value = 0;
  for (QChar c : field) {
    if (c < u'0' || c > u'9') return -1;
    value = value * 10 + (c.unicode() - u'0');
  }
  return value;
}

class Reader {
 public:
  explicit Reader(QStringView text) {
    qsizetype start = 0;
    qint64 number = 0;
    // Using <= makes the loop take a last line that has no line end; dropping a trailing '\r' lets
    // CR LF and LF files read alike.
    while (start <= text.size()) {
      qsizetype end = text.indexOf(u'\n', start);
      if (end < 0) end = text.size();
      QStringView line = text.mid(start, end - start);
      if (line.endsWith(u'\r')) line.chop(1);
      ++number;
      // The final line end leaves an empty piece after it, which is no line.
      if (!(end == text.size() && line.isEmpty() && start == text.size()))
        lines_.push_back({number, TrimEnd(line)});
      start = end + 1;
    }
  }

  std::variant<EditorSnapshot, LibraryReadError> Read() {
    // Rows default to attribute 0 with ON "0", and macros to unticked, so channels and macros the
    // file leaves out keep these values.
    for (ChannelRowState& row : snapshot_.rows) row = {0, 0, false, u"0"_s};
    for (MacroState& macro : snapshot_.macros) macro = {0, u"0"_s, u"0"_s};
    // The steps short-circuit, and each one continues from the line where the previous one
    // stopped.
    if (!ReadHeader() || !ReadLimits() || !ReadChannels() || !ReadTrailer() || !ReadMacros())
      return error_;
    return snapshot_;
  }

 private:
  // The next line that is neither blank nor a comment, or null at the end of the file.
  const Line* Peek() {
    while (next_ < lines_.size() && IsBlankOrComment(lines_[next_].text)) ++next_;
    return next_ < lines_.size() ? &lines_[next_] : nullptr;
  }
  const Line* Take() {
    const Line* line = Peek();
    if (line) ++next_;
    return line;
  }

  bool Fail(const Line* line, const QString& expected) {
    error_.line = line ? line->number : (lines_.empty() ? 1 : lines_.back().number);
    error_.expected = expected;
    error_.found = line ? line->text.toString() : QString();
    return false;
  }

  // Any lines up to and including the one that reads end; the free text of a section.
  bool SkipThrough(QStringView end) {
    while (next_ < lines_.size()) {
      // Lines are compared here as they stand, without Peek, so comment lines inside a section
      // count as free text; the end marker must stand alone, with no leading blank.
      if (lines_[next_++].text == end) return true;
    }
    return Fail(nullptr, u"以 %1 结束的段落（文件在此之前结束）"_s.arg(end));
  }

  bool ReadHeader() {
    const Line* device = Take();
    // Columns 1..13 must read as the template's "DEVICE  USER_"; the name starts at column 14.
    if (!device || !device->text.startsWith(kDeviceTemplate.left(kDeviceNameColumn - 1)))
      return Fail(device, u"DEVICE 行（以“DEVICE  USER_”开头）"_s);
    const QStringView d = device->text;
    // The name has columns 14..21, and columns 22..52 must be blank, so a name longer than 8
    // characters fails here.
    if (!BlankColumns(d, kDeviceNameColumn + kFixtureNameLength, kDeviceCountColumn - 1))
      return Fail(device, u"DEVICE 行第 14 至 21 列为名称（最多 8 个字符），其后到第 52 列为空格"_s);
    const int deviceCount = FieldNumber(d, kDeviceCountColumn, kDeviceCountColumn + 1);
    if (deviceCount < 0 || deviceCount > kEditorChannels)
      return Fail(device, u"DEVICE 行第 53 至 54 列为通道数 0 到 42"_s);
    // From column 55 to the end the line must match the template, and it must have the template's
    // exact length.
    if (Columns(d, kDeviceCountColumn + 2, int(kDeviceTemplate.size())) !=
            kDeviceTemplate.mid(kDeviceCountColumn + 1) ||
        d.size() != kDeviceTemplate.size())
      return Fail(device, u"DEVICE 行以第 56 列起的“DMX channels”结束"_s);
    const QString deviceName = NameField(d, kDeviceNameColumn);

    const Line* name = Take();
    // The line must start with the template's first 13 columns, have the template's full length
    // and end in its closing quote; the name takes columns 14..21 and columns 22..23 must be
    // blank.
    const QStringView quote = kNameTemplate.left(kNameNameColumn - 1);
    if (!name || !name->text.startsWith(quote) || name->text.size() != kNameTemplate.size() ||
        name->text.back() != u'"')
      return Fail(name, u"NAME 行（“NAME \"User\" \"”，名称，第 24 列为引号）"_s);
    if (!BlankColumns(name->text, kNameNameColumn + kFixtureNameLength,
                      int(kNameTemplate.size()) - 1))
      return Fail(name, u"NAME 行的名称最多 8 个字符"_s);
    const QString nameText = NameField(name->text, kNameNameColumn);
    // Both names have already lost their trailing blanks, so only the visible names are compared.
    if (nameText != deviceName) return Fail(name, u"与 DEVICE 行相同的名称“%1”"_s.arg(deviceName));
    // A blank name is kept as one blank: it makes the same lines again.
    snapshot_.name = nameText.isEmpty() ? u" "_s : nameText;

    const Line* type = Take();
    // The count goes in columns 10..11, columns 12..13 are blank, and column 14 is the closing M.
    if (!type || !type->text.startsWith(kTypeTemplate.left(kTypeCountColumn - 1)) ||
        type->text.size() != kTypeTemplate.size() || type->text.back() != u'M' ||
        !BlankColumns(type->text, kTypeCountColumn + 2, int(kTypeTemplate.size()) - 1))
      return Fail(type, u"TYPE 行（“TYPE  1”，第 10 至 11 列为通道数，第 14 列为 M）"_s);
    // The TYPE count must repeat the DEVICE count, for example 12 on both lines.
    if (FieldNumber(type->text, kTypeCountColumn, kTypeCountColumn + 1) != deviceCount)
      return Fail(type, u"TYPE 行的通道数与 DEVICE 行相同（%1）"_s.arg(deviceCount));
    snapshot_.channelCount = static_cast<int16_t>(deviceCount);

    const Line* mirror = Take();
    if (!mirror || (mirror->text != kMirrorHead && mirror->text != kMirrorMirror))
      return Fail(mirror, u"MIRROR 行“%1”（MOVE）或“%2”（LED）"_s.arg(kMirrorHead, kMirrorMirror));
    // LED is taken as the opposite of MOVE, because the writer gives the same mirror line for LED
    // and for neither.
    snapshot_.moveFixture = mirror->text == kMirrorHead;
    snapshot_.ledFixture = !snapshot_.moveFixture;
    return true;
  }

  bool ReadLimits() {
    // Each of the four parts is optional, but they must come in this order: a DIVBY line followed
    // by MINDMX leaves MINDMX where DMX is expected.
    const Line* line = Peek();
    if (line && line->text == u"DEVICEADDRESS") {
      ++next_;
      if (!SkipThrough(u"DAEND")) return false;
      line = Peek();
    }
    if (line && line->text.startsWith(u"MINDMX")) {
      if (line->text != u"MINDMX=1") return Fail(line, u"MINDMX=1"_s);
      line = (++next_, Peek());
    }
    if (line && line->text.startsWith(u"MAXDMX")) {
      // With 12 channels this gives 501, so channels 501..512 still fit; with 0 channels it is
      // 513, which still fits the three-digit field.
      const int highest = kHighestDmxAddress + 1 - snapshot_.channelCount;
      if (!line->text.startsWith(kMaxDmxTemplate.left(kMaxDmxColumn - 1)) ||
          line->text.size() > kMaxDmxTemplate.size() ||
          FieldNumber(line->text, kMaxDmxColumn, kMaxDmxColumn + 2) != highest)
        return Fail(line, u"MAXDMX=%1（512 以内放得下全部通道的最高起始地址）"_s.arg(highest));
      line = (++next_, Peek());
    }
    if (line && line->text.startsWith(u"DIVBY")) {
      if (line->text != u"DIVBY=1") return Fail(line, u"DIVBY=1"_s);
      ++next_;
    }
    const Line* dmx = Take();
    if (!dmx || dmx->text != u"DMX") return Fail(dmx, u"DMX"_s);
    return true;
  }

  // The catalogue row whose template has this bank, fader group and quoted name.
  static int AttributeOf(QStringView line) {
    // The first row whose bank (columns 1..2), fader group (3..6) and quoted name (38..53) all
    // match is returned.
    for (int a = 0; a < kAttributeRows; ++a) {
      const QString templ = FixedText(AttributeCatalogue.ChannelTemplates[a]);
      if (FieldNumber(line, 1, 2) == FieldNumber(templ, 1, 2) &&
          FieldNumber(line, 3, 6) == FieldNumber(templ, 3, 6) &&
          Columns(line, 38, 53) == Columns(templ, 38, 53))
        return a;
    }
    return kNoAttribute;
  }

  bool ReadChannelLine(const Line& line, int& group) {
    const QStringView t = line.text;
    // Only lines longer than 64 columns are refused here; shorter lines pass, with their missing
    // columns read as blank.
    if (t.size() > kChannelLineLength)
      return Fail(&line, u"通道行（64 列）或 END"_s);
    // Between the fields only blanks.
    static constexpr std::array<std::pair<int, int>, 9> kGaps = {{{7, 9},
                                                                    {11, 13},
                                                                    {16, 18},
                                                                    {22, 24},
                                                                    {27, 29},
                                                                    {31, 33},
                                                                    {35, 37},
                                                                    {57, 58},
                                                                    {60, 63}}};
    for (const auto& [first, last] : kGaps) {
      if (!BlankColumns(t, first, last))
        return Fail(&line, u"通道行第 %1 至 %2 列为空格"_s.arg(first).arg(last));
    }
    const int a = AttributeOf(t);
    // A line that matches the null attribute's template is refused as well.
    if (a == kNoAttribute || a == kAttrNull)
      return Fail(&line, u"通道行：第 1 至 6 列的库号与推子组、第 38 至 53 列带引号的属性名为属性表中的一项"_s);
    const QString templ = FixedText(AttributeCatalogue.ChannelTemplates[a]);
    const QString name = FixedText(AttributeCatalogue.AttributeNames[a]).trimmed();
    // What the editor cannot change must be as the attribute's line has it.
    static constexpr std::array<std::pair<int, int>, 7> kFixed = {
        {{19, 21}, {25, 25}, {26, 26}, {30, 30}, {34, 34}, {59, 59}, {64, 64}}};
    for (const auto& [first, last] : kFixed) {
      if (Columns(t, first, last) != Columns(templ, first, last))
        return Fail(&line, u"%1 通道行第 %2 至 %3 列为“%4”"_s.arg(name).arg(first).arg(last).arg(
                               Columns(templ, first, last)));
    }

    const int channel = FieldNumber(t, kChannelOffsetColumn, kChannelOffsetColumn + 1);
    // The channel number in columns 14..15 must lie within 1..channelCount, so a file whose count
    // is 0 accepts no channel line.
    if (channel < 1 || channel > snapshot_.channelCount)
      return Fail(&line, u"第 14 至 15 列为通道号 1 到 %1"_s.arg(snapshot_.channelCount));
    const int on = FieldNumber(t, kChannelOnColumn, kChannelOnColumn + 2);
    if (on < 0 || on > 255) return Fail(&line, u"第 54 至 56 列为 ON 值 0 到 255"_s);

    const QChar letter = t.size() >= kChannelTypeColumn ? t[kChannelTypeColumn - 1] : QChar(u' ');
    const bool selectable = AttributeCatalogue.TypeSelectable[a] != 0;
    int type = -1;
    if (selectable) {
      // Letters are matched case-sensitively, and the last matching type index is kept.
      for (int k = 0; k < kTypeRows; ++k)
        if (letter == QLatin1Char(TypeLetter(k))) type = k;
      if (type < 0) return Fail(&line, u"第 10 列为类型字母 I、L 或 H"_s);
    } else if (letter != templ[kChannelTypeColumn - 1]) {
      return Fail(&line, u"%1 通道行第 10 列为“%2”"_s.arg(name, templ[kChannelTypeColumn - 1]));
    }

    const bool fine = a == kAttrPanFine || a == kAttrTiltFine;
    const bool move = snapshot_.moveFixture;
    // A fine line is accepted only while the latest non-fine line was its coarse partner, so Pan,
    // PanFine, PanFine passes but Pan, Dimmer, PanFine fails.
    if (fine) {
      // Fine lines follow their Pan or Tilt line and carry no ON value of their own.
      const int coarse = a == kAttrPanFine ? kAttrPan : kAttrTilt;
      if (group != coarse)
        return Fail(&line, u"%1 行紧跟在 %2 行之后"_s.arg(name,
                               FixedText(AttributeCatalogue.AttributeNames[coarse]).trimmed()));
      if (on != 0) return Fail(&line, u"%1 通道行第 54 列为 0"_s.arg(name));
    } else {
      group = a;
    }

    ChannelRowState& row = snapshot_.rows[channel - 1];
    // The writer repeats every fine line after each Pan or Tilt line, so a repeated fine line for
    // the same channel and attribute is accepted and ignored.
    if (seen_[channel - 1] && !(fine && row.attribute == a))
      return Fail(&line, u"通道 %1 只有一行"_s.arg(channel));
    if (!seen_[channel - 1]) {
      seen_[channel - 1] = true;
      row.attribute = static_cast<int16_t>(a);
      row.typeEnabled = selectable;
      row.type = static_cast<int16_t>(
          selectable ? type
                     : (move ? AttributeCatalogue.MoveDefaultType[a]
                             : AttributeCatalogue.LedDefaultType[a]));
      // Fine lines carry 0 in the ON field, so the ON value shown for them is the catalogue
      // default for MOVE or LED.
      const int shownOn =
          fine ? (move ? AttributeCatalogue.MoveOnValue[a] : AttributeCatalogue.LedOnValue[a]) : on;
      row.onText = NumberText(shownOn);
    }
    return true;
  }

  bool ReadChannels() {
    int group = kNoAttribute;  // the Pan or Tilt line fine lines may follow
    for (;;) {
      const Line* line = Take();
      // Reaching the end of the file before END fails at the file's last line.
      if (!line) return Fail(line, u"END"_s);
      if (line->text == u"END") return true;
      if (!ReadChannelLine(*line, group)) return false;
    }
  }

  bool ReadTrailer() {
    const Line* line = Peek();
    // The Text section closes with "End" and ATTR with "END"; each is optional, and Text must come
    // first.
    if (line && line->text == u"Text") {
      ++next_;
      if (!SkipThrough(u"End")) return false;
      line = Peek();
    }
    if (line && line->text == u"ATTR") {
      ++next_;
      if (!SkipThrough(u"END")) return false;
    }
    return true;
  }

  bool Expect(QStringView text, const QString& what) {
    const Line* line = Take();
    if (!line || line->text != text) return Fail(line, what);
    return true;
  }

  bool ReadMacros() {
    // The index of the previous macro; k <= last refuses both repeats and macros out of order.
    int last = -1;
    for (const Line* header = Peek(); header; header = Peek()) {
      ++next_;
      int k = -1;
      for (int m = 0; m < kEditorMacros; ++m)
        if (header->text.startsWith(kMacroHeaders[m].left(kMacroFieldColumn - 1))) k = m;
      if (k < 0)
        return Fail(header, u"MACRO 行（“MACRO \"LAMP ON\"”、“MACRO \"LAMP OFF\"”或“MACRO \"RESET\"”）或文件结尾"_s);
      if (k <= last) return Fail(header, u"宏按 LAMP ON、LAMP OFF、RESET 的顺序各出现一次"_s);
      last = k;
      const int channel = FieldNumber(header->text, kMacroFieldColumn, kMacroFieldColumn + 1);
      // The header may not be longer than its template, and its channel must lie within
      // 0..channelCount.
      if (header->text.size() > kMacroHeaders[k].size() || channel < 0 ||
          channel > snapshot_.channelCount)
        return Fail(header, u"第 23 至 24 列为宏通道 0 到 %1"_s.arg(snapshot_.channelCount));

      const Line* data = Take();
      // The data line must match the template's first 22 columns and reach at least column 23,
      // without being longer than the template.
      bool valueOk = data && data->text.startsWith(kMacroValueTemplate.left(kMacroFieldColumn - 1)) &&
                     data->text.size() > kMacroFieldColumn - 1 &&
                     data->text.size() <= kMacroValueTemplate.size();
      int value = 0;
      if (valueOk) {
        const QString hex = Columns(data->text, kMacroFieldColumn, kMacroFieldColumn + 1).trimmed();
        valueOk = !hex.isEmpty();
        for (QChar c : hex) {
          // toInt gives 0 for a character that is not hexadecimal; isDigit catches that case, and
          // value is used only when valueOk holds. For example, "1F" gives 1*16+15 = 31.
          const int digit = QStringView(&c, 1).toInt(nullptr, 16);
          const bool isDigit = (c >= u'0' && c <= u'9') || (c.toUpper() >= u'A' && c.toUpper() <= u'F');
          if (!isDigit) valueOk = false;
          value = value * 16 + digit;
        }
      }
      if (!valueOk)
        return Fail(data, u"“\"data\"            0”行，第 23 至 24 列为十六进制的宏数值"_s);
      // The fixed lines that follow are compared against the template with its trailing blanks
      // removed, since every read line has lost them too.
      if (!Expect(kMacroDelayLine, u"“%1”"_s.arg(kMacroDelayLine)) ||
          !Expect(TrimEnd(kMacroValueTemplate), u"“%1”"_s.arg(TrimEnd(kMacroValueTemplate))) ||
          !Expect(kMacroEnd, u"MEND"_s))
        return false;
      // A check value of 1 marks the macro as ticked.
      snapshot_.macros[k] = {1, NumberText(channel), NumberText(value)};
    }
    return true;
  }

  std::vector<Line> lines_;
  std::size_t next_ = 0;
  EditorSnapshot snapshot_;
  std::array<bool, kEditorChannels> seen_{};
  LibraryReadError error_;
};

}  // namespace

QString LibraryReadError::Describe() const {
  QString text = line > 0 ? u"第 %1 行：应为%2"_s.arg(line).arg(expected) : expected;
  if (line > 0) text += found.isEmpty() ? u"，此处为空"_s : u"，读到“%1”"_s.arg(found);
  return text;
}

std::variant<EditorSnapshot, LibraryReadError> ReadLibraryText(QStringView text) {
  return Reader(text).Read();
}

QString DecodeLibraryBytes(QByteArrayView bytes) {
  QStringDecoder utf8(QStringConverter::Utf8);  // drops a leading byte-order mark
  QString text = utf8.decode(bytes);
  // A valid UTF-8 file is returned as it decoded; any other file is read as GB18030, and the
  // reader then refuses it if its lines do not fit the layout.
  if (!utf8.hasError()) return text;
  // Qt decodes GB18030 through ICU.
  QStringDecoder legacy("GB18030");
  return legacy.decode(bytes);
}

std::variant<EditorSnapshot, LibraryReadError> ReadLibraryBytes(QByteArrayView bytes) {
  // The size is checked before decoding, so an oversized input is never decoded or parsed.
  if (bytes.size() > kLibraryMaxBytes)
    return LibraryReadError{0, u"文件超过 1 MB，不是灯库文件"_s, {}};
  return ReadLibraryText(DecodeLibraryBytes(bytes));
}

std::variant<EditorSnapshot, LibraryReadError, FileError> ReadLibraryFile(const QString& path) {
  // One byte more than the limit is requested, so an oversized file yields kLibraryMaxBytes + 1
  // bytes and ReadLibraryBytes refuses it.
  std::variant<QByteArray, FileError> read = ReadFileHead(path, kLibraryMaxBytes + 1);
  if (auto* error = std::get_if<FileError>(&read)) return *error;
  std::variant<EditorSnapshot, LibraryReadError> parsed =
      ReadLibraryBytes(std::get<QByteArray>(read));
  if (auto* error = std::get_if<LibraryReadError>(&parsed)) return *error;
  return std::get<EditorSnapshot>(std::move(parsed));
}

FixtureDefinition LibraryRecord(const EditorSnapshot& snapshot) {
  FixtureDefinition record{};
  // The record is cleared first, so fields the snapshot does not set keep their cleared values.
  ClearRecord(record);
  StoreSnapshotToRecord(snapshot, record);
  return record;
}
