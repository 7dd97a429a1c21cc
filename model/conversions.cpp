#include "conversions.h"

#include <QStringConverter>
#include <charconv>
#include <cmath>
#include <string>

using namespace Qt::StringLiterals;

namespace {

bool IsBlank(QChar c) {
  return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r';
}

// Whole-number value of hexadecimal or octal digits; saturates, since anything above
// 255 fails anyway.
std::optional<uint8_t> RadixValue(QStringView text, qsizetype pos, int radix) {
  uint64_t value = 0;
  for (; pos < text.size(); ++pos) {
    const QChar c = text[pos];
    if (IsBlank(c)) continue;
    int digit = -1;
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9') digit = u - u'0';
    else if (u >= u'a' && u <= u'f') digit = u - u'a' + 10;
    else if (u >= u'A' && u <= u'F') digit = u - u'A' + 10;
    if (digit < 0 || digit >= radix) break;
    value = value * radix + digit;
    if (value > 255) return std::nullopt;
  }
  return static_cast<uint8_t>(value);
}

// The power of ten of the leading significant digit of a number gathered below
// ("123" gives 2, "0.05" gives -2), for numbers too large or small for a double.
long DecimalMagnitude(const std::string& number) {
  const std::size_t e = number.find('e');
  const std::string mantissa = number.substr(0, e);
  const long exponent = e == std::string::npos ? 0 : std::stol(number.substr(e + 1));
  const std::size_t point = mantissa.find('.');
  const std::string whole = mantissa.substr(0, point);
  const std::size_t firstWhole = whole.find_first_not_of("-0");
  if (firstWhole != std::string::npos)
    return static_cast<long>(whole.size() - firstWhole) - 1 + exponent;
  if (point == std::string::npos) return -1 + exponent;  // all zeros
  const std::size_t firstFraction = mantissa.find_first_not_of('0', point + 1);
  if (firstFraction == std::string::npos) return -1;  // zero
  return -static_cast<long>(firstFraction - point) + exponent;
}

}  // namespace

std::optional<uint8_t> TextToByte(QStringView text) {
  text = text.trimmed();
  if (text.size() >= 2 && text[0] == u'&') {
    const char16_t prefix = text[1].toUpper().unicode();
    if (prefix == u'H') return RadixValue(text, 2, 16);
    if (prefix == u'O') return RadixValue(text, 2, 8);
  }

  // Gather the decimal number into plain ASCII for a locale-independent parse:
  // [sign] digits [. digits] [E [sign] digits], blanks passed over.
  std::string number;
  qsizetype pos = 0;
  auto skipBlanks = [&] {
    while (pos < text.size() && IsBlank(text[pos])) ++pos;
  };
  auto isDigit = [&](qsizetype p) {
    return p < text.size() && text[p].unicode() >= u'0' && text[p].unicode() <= u'9';
  };

  skipBlanks();
  if (pos < text.size() && (text[pos] == u'-' || text[pos] == u'+')) {
    if (text[pos] == u'-') number += '-';
    ++pos;
  }
  bool anyDigit = false;
  bool seenPoint = false;
  for (;;) {
    skipBlanks();
    if (isDigit(pos)) {
      number += static_cast<char>(text[pos].unicode());
      anyDigit = true;
      ++pos;
    } else if (!seenPoint && pos < text.size() && text[pos] == u'.') {
      number += '.';
      seenPoint = true;
      ++pos;
    } else {
      break;
    }
  }
  if (!anyDigit) return 0;  // no number at all

  skipBlanks();
  if (pos < text.size() && (text[pos] == u'E' || text[pos] == u'e')) {
    qsizetype p = pos + 1;
    while (p < text.size() && IsBlank(text[p])) ++p;
    bool negative = false;
    if (p < text.size() && (text[p] == u'-' || text[p] == u'+')) {
      negative = text[p] == u'-';
      ++p;
    }
    // Exponents saturate: far beyond any double, the parse below still overflows or
    // underflows the same way.
    long exponent = 0;
    bool anyExponentDigit = false;
    for (;; ++p) {
      while (p < text.size() && IsBlank(text[p])) ++p;
      if (!isDigit(p)) break;
      anyExponentDigit = true;
      if (exponent < 100000) exponent = exponent * 10 + (text[p].unicode() - u'0');
    }
    if (anyExponentDigit) {
      number += 'e';
      if (negative) number += '-';
      number += std::to_string(exponent);
    }
  }

  double value = 0;
  const char* first = number.data();
  const char* last = first + number.size();
  const auto [end, error] = std::from_chars(first, last, value);
  if (error == std::errc::result_out_of_range) {
    // Either far too large (fails) or so small that it rounds to 0.
    return DecimalMagnitude(number) >= 0 ? std::nullopt : std::optional<uint8_t>(0);
  }
  if (error != std::errc() || end != last) return std::nullopt;

  const double rounded = std::nearbyint(value);  // default mode: half to even
  if (!(rounded >= 0.0 && rounded <= 255.0)) return std::nullopt;
  return static_cast<uint8_t>(rounded);
}

QString FixedText(std::string_view text) {
  return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

QString NumberText(int value) {
  return QString::number(value);
}

QString SignedNumberText(int value) {
  return value < 0 ? QString::number(value) : u' ' + QString::number(value);
}

QString HexText(int value) {
  return QString::number(value, 16).toUpper();
}

QString FixtureName(QStringView nameBoxText) {
  QStringView name = nameBoxText.left(8);
  // Never cut a character in two: a pair of surrogates stays whole or goes whole.
  if (!name.isEmpty() && name.back().isHighSurrogate()) name.chop(1);
  return name.isEmpty() ? u"User"_s : name.toString();
}

std::array<char, kNameBytes> NameToField(QStringView text) {
  std::array<char, kNameBytes> field;
  field.fill(' ');
  QStringEncoder encoder(QStringConverter::System);
  qsizetype used = 0;
  // Encode one character (a surrogate pair counts as one) at a time, so the cut at
  // 30 bytes always falls between characters.
  for (qsizetype i = 0; i < text.size();) {
    const qsizetype length = (text[i].isHighSurrogate() && i + 1 < text.size() &&
                              text[i + 1].isLowSurrogate())
                                 ? 2
                                 : 1;
    const QByteArray bytes = encoder.encode(text.mid(i, length));
    if (used + bytes.size() > kNameBytes) break;
    for (char b : bytes) field[used++] = b;
    i += length;
  }
  return field;
}

namespace {

QString DecodeName(QByteArrayView bytes) {
  // A byte-order mark is shown, not swallowed, so that every byte has its character.
  QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
  QString text = utf8.decode(bytes);
  if (!utf8.hasError()) return text;
  // Qt decodes GB18030 through ICU.
  QStringDecoder legacy("GB18030");
  return legacy.decode(bytes);
}

QByteArrayView WithoutLeadingSpaces(const std::array<char, kNameBytes>& field) {
  QByteArrayView bytes(field.data(), kNameBytes);
  while (!bytes.isEmpty() && bytes.front() == ' ') bytes = bytes.sliced(1);
  return bytes;
}

}  // namespace

std::array<char, kNameBytes> NameToField(QStringView text,
                                         const std::array<char, kNameBytes>& previous) {
  if (text != NameBoxText(previous)) return NameToField(text);
  std::array<char, kNameBytes> field;
  field.fill(' ');
  const QByteArrayView kept = WithoutLeadingSpaces(previous);
  std::copy(kept.begin(), kept.end(), field.begin());
  return field;
}

QString FieldToName(const std::array<char, kNameBytes>& field) {
  return DecodeName(QByteArrayView(field.data(), kNameBytes));
}

QString NameBoxText(const std::array<char, kNameBytes>& field) {
  QByteArrayView bytes = WithoutLeadingSpaces(field);
  while (!bytes.isEmpty() && (bytes.back() == ' ' || bytes.back() == '\0')) bytes.chop(1);
  return DecodeName(bytes);
}
