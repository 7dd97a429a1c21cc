#include "qxf_scanner.h"

#include <array>
#include <cstdint>
#include <cstring>

using namespace Qt::StringLiterals;

namespace {

// What each byte is, looked up once: the loops below run over every byte of a file.
enum : uint8_t {
  kBlank = 1,
  kNameStart = 2,
  kNameChar = 4,
  kPlainText = 8,        // printable ASCII that text holds as it stands
  kPlainAttribute = 16,  // printable ASCII that an attribute value holds as it stands
};
constexpr std::array<uint8_t, 256> kByteClass = [] {
  std::array<uint8_t, 256> table{};
  for (int c = 0; c < 256; ++c) {
    uint8_t bits = 0;
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') bits |= kBlank;
    const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
    if (letter) bits |= kNameStart | kNameChar;
    if ((c >= '0' && c <= '9') || c == '-' || c == '.') bits |= kNameChar;
    if ((c >= 0x20 && c < 0x7F && c != '<' && c != '&' && c != ']') || c == '\t' || c == '\n')
      bits |= kPlainText;
    if (c >= 0x20 && c < 0x7F && c != '<' && c != '&' && c != '"' && c != '\'') bits |= kPlainAttribute;
    table[size_t(c)] = bits;
  }
  return table;
}();

inline bool Is(char c, uint8_t bits) { return (kByteClass[static_cast<unsigned char>(c)] & bits) != 0; }
inline bool IsBlank(char c) { return Is(c, kBlank); }
inline bool IsNameStart(char c) { return Is(c, kNameStart); }
inline bool IsNameChar(char c) { return Is(c, kNameChar); }

// XML's characters: tab, line feed, carriage return, U+0020..U+D7FF, U+E000..U+FFFD and
// U+10000..U+10FFFF.
bool IsXmlChar(char32_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
         (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

void AppendUtf8(QByteArray& out, char32_t c) {
  if (c < 0x80) {
    out += char(c);
  } else if (c < 0x800) {
    out += char(0xC0 | (c >> 6));
    out += char(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += char(0xE0 | (c >> 12));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  } else {
    out += char(0xF0 | (c >> 18));
    out += char(0x80 | ((c >> 12) & 0x3F));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  }
}

// The reference at text[k] ('&'), already checked: its character, and k moved past ';'.
char32_t ReferenceAt(const char* text, qsizetype& k) {
  ++k;
  if (text[k] == '#') {
    ++k;
    const bool hex = text[k] == 'x';
    if (hex) ++k;
    char32_t value = 0;
    for (; text[k] != ';'; ++k) {
      const char c = text[k];
      const int digit = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
      value = value * (hex ? 16 : 10) + char32_t(digit);
    }
    ++k;
    return value;
  }
  static constexpr struct {
    const char* name;
    char c;
  } kNamed[] = {{"lt;", '<'}, {"gt;", '>'}, {"amp;", '&'}, {"quot;", '"'}, {"apos;", '\''}};
  for (const auto& named : kNamed) {
    const qsizetype length = qsizetype(std::strlen(named.name));
    if (std::memcmp(text + k, named.name, size_t(length)) == 0) {
      k += length;
      return char32_t(named.c);
    }
  }
  return 0;  // not reached: the reference was checked
}

constexpr size_t kMostAttributes = 32;  // on one element

}  // namespace

QxfScanner::QxfScanner(QByteArrayView bytes) : data_(bytes.data()), size_(bytes.size()) {
  open_.reserve(8);
  attributes_.reserve(8);
}

QxfScanner::Token QxfScanner::Fail() {
  handedOver_ = true;
  return Token::HandOver;
}

QxfScanner::Token QxfScanner::Next() {
  if (handedOver_) return Token::HandOver;
  if (rootClosed_) return Token::EndOfRoot;
  if (!started_) {
    started_ = true;
    if (!Prolog() || !StartTag()) return Fail();
    return Token::StartElement;
  }
  if (pendingEnd_) {
    pendingEnd_ = false;
    name_ = open_.back();
    open_.pop_back();
    if (open_.empty() && !AfterRoot()) return Fail();
    return Token::EndElement;
  }
  while (pos_ < size_) {
    if (data_[pos_] != '<') return Text() ? Token::Characters : Fail();
    if (pos_ + 1 >= size_) return Fail();
    const char next = data_[pos_ + 1];
    if (next == '/') {
      if (!EndTag()) return Fail();
      if (open_.empty() && !AfterRoot()) return Fail();
      return Token::EndElement;
    }
    if (next == '!') {
      // A comment inside the content; CDATA and declarations are not read here.
      if (!Comment()) return Fail();
      continue;
    }
    return StartTag() ? Token::StartElement : Fail();
  }
  return Fail();  // the document ends inside the root
}

bool QxfScanner::Blanks() {
  const qsizetype from = pos_;
  while (pos_ < size_ && IsBlank(data_[pos_])) ++pos_;
  return pos_ > from;
}

bool QxfScanner::ReadName(Span& name) {
  if (pos_ >= size_ || !IsNameStart(data_[pos_])) return false;
  name.begin = pos_++;
  while (pos_ < size_ && IsNameChar(data_[pos_])) ++pos_;
  name.end = pos_;
  // A prefix, or a name in another script: not read here.
  return pos_ < size_ && data_[pos_] != ':' && (static_cast<unsigned char>(data_[pos_]) < 0x80);
}

bool QxfScanner::Prolog() {
  if (size_ >= 3 && std::memcmp(data_, "\xEF\xBB\xBF", 3) == 0) pos_ = 3;
  if (size_ - pos_ >= 6 && std::memcmp(data_ + pos_, "<?xml", 5) == 0 &&
      IsBlank(data_[pos_ + 5])) {
    if (!Declaration()) return false;
  }
  bool doctype = false;
  for (;;) {
    Blanks();
    if (size_ - pos_ < 2 || data_[pos_] != '<') return false;
    if (IsNameStart(data_[pos_ + 1])) return true;  // the root
    if (size_ - pos_ >= 4 && std::memcmp(data_ + pos_, "<!--", 4) == 0) {
      if (!Comment()) return false;
    } else if (!doctype && size_ - pos_ >= 9 && std::memcmp(data_ + pos_, "<!DOCTYPE", 9) == 0) {
      if (!Doctype()) return false;
      doctype = true;
    } else {
      return false;  // a processing instruction, a second document type, ...
    }
  }
}

// After a name: blanks, '=', blanks and the opening quote, which quote takes.
bool QxfScanner::OpenValue(char& quote) {
  Blanks();
  if (pos_ >= size_ || data_[pos_] != '=') return false;
  ++pos_;
  Blanks();
  if (pos_ >= size_ || (data_[pos_] != '"' && data_[pos_] != '\'')) return false;
  quote = data_[pos_++];
  return true;
}

// <?xml version="1.0" [encoding="UTF-8"] [standalone="yes"|"no"] ?>
bool QxfScanner::Declaration() {
  pos_ += 5;
  const auto pseudoAttribute = [this](const char* name, Span& value) {
    if (!Blanks()) return false;
    const qsizetype length = qsizetype(std::strlen(name));
    if (size_ - pos_ < length || std::memcmp(data_ + pos_, name, size_t(length)) != 0)
      return false;
    pos_ += length;
    char quote = 0;
    if (!OpenValue(quote)) return false;
    value.begin = pos_;
    while (pos_ < size_ && data_[pos_] != quote) {
      const char c = data_[pos_];
      if (!IsNameChar(c)) return false;
      ++pos_;
    }
    if (pos_ >= size_) return false;
    value.end = pos_++;
    return true;
  };
  const auto isName = [this](const char* name) {
    const qsizetype length = qsizetype(std::strlen(name));
    return size_ - pos_ >= length && std::memcmp(data_ + pos_, name, size_t(length)) == 0;
  };
  Span value;
  if (!pseudoAttribute("version", value) || !SpanIs(value, "1.0"_L1)) return false;
  // Each optional part starts with blanks that belong to it when it is there.
  qsizetype mark = pos_;
  Blanks();
  const bool encodingGiven = isName("encoding");
  pos_ = mark;
  if (encodingGiven) {
    if (!pseudoAttribute("encoding", value)) return false;
    const QByteArrayView encoding(data_ + value.begin, value.end - value.begin);
    if (encoding.compare("UTF-8", Qt::CaseInsensitive) != 0) return false;
  }
  mark = pos_;
  Blanks();
  const bool standaloneGiven = isName("standalone");
  pos_ = mark;
  if (standaloneGiven &&
      (!pseudoAttribute("standalone", value) ||
       !(SpanIs(value, "yes"_L1) || SpanIs(value, "no"_L1))))
    return false;
  Blanks();
  if (!isName("?>")) return false;
  pos_ += 2;
  return true;
}

// <!DOCTYPE Name> and nothing more: no identifiers, no internal subset.
bool QxfScanner::Doctype() {
  pos_ += 9;
  if (!Blanks()) return false;
  Span name;
  if (!ReadName(name)) return false;
  Blanks();
  if (pos_ >= size_ || data_[pos_] != '>') return false;
  ++pos_;
  return true;
}

// <!-- ... --> without "--" inside.
bool QxfScanner::Comment() {
  if (size_ - pos_ < 4 || std::memcmp(data_ + pos_, "<!--", 4) != 0) return false;
  pos_ += 4;
  while (pos_ < size_) {
    if (data_[pos_] == '-' && pos_ + 1 < size_ && data_[pos_ + 1] == '-') {
      if (pos_ + 2 < size_ && data_[pos_ + 2] == '>') {
        pos_ += 3;
        return true;
      }
      return false;
    }
    if (!CharacterAt()) return false;
  }
  return false;
}

bool QxfScanner::CharacterAt() {
  const auto byte = [this](qsizetype k) { return static_cast<unsigned char>(data_[k]); };
  const unsigned char c = byte(pos_);
  if (c < 0x80) {
    // Carriage returns would be folded into line feeds or blanks: not read here.
    if (c < 0x20 && c != '\t' && c != '\n') return false;
    ++pos_;
    return true;
  }
  int length = 0;
  unsigned char low = 0x80, high = 0xBF;  // the second byte's range
  if (c >= 0xC2 && c <= 0xDF) {
    length = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    length = 3;
    if (c == 0xE0) low = 0xA0;
    if (c == 0xED) high = 0x9F;  // no surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    length = 4;
    if (c == 0xF0) low = 0x90;
    if (c == 0xF4) high = 0x8F;
  } else {
    return false;
  }
  if (size_ - pos_ < length) return false;
  if (byte(pos_ + 1) < low || byte(pos_ + 1) > high) return false;
  for (int k = 2; k < length; ++k)
    if ((byte(pos_ + k) & 0xC0) != 0x80) return false;
  // U+FFFE and U+FFFF are not characters.
  if (c == 0xEF && byte(pos_ + 1) == 0xBF && byte(pos_ + 2) >= 0xBE) return false;
  // U+FEFF, the byte order mark: QString::fromUtf8 drops it from the start of a value,
  // where Qt's reader keeps it.
  if (c == 0xEF && byte(pos_ + 1) == 0xBB && byte(pos_ + 2) == 0xBF) return false;
  pos_ += length;
  return true;
}

bool QxfScanner::Reference() {
  qsizetype k = pos_ + 1;
  if (k < size_ && data_[k] == '#') {
    ++k;
    const bool hex = k < size_ && data_[k] == 'x';
    if (hex) ++k;
    char32_t value = 0;
    int digits = 0;
    for (; k < size_ && data_[k] != ';'; ++k) {
      const char c = data_[k];
      int digit = -1;
      if (c >= '0' && c <= '9') digit = c - '0';
      else if (hex && (c | 0x20) >= 'a' && (c | 0x20) <= 'f') digit = (c | 0x20) - 'a' + 10;
      if (digit < 0 || ++digits > 7) return false;
      value = value * (hex ? 16 : 10) + char32_t(digit);
    }
    // U+FEFF as CharacterAt says.
    if (k >= size_ || digits == 0 || !IsXmlChar(value) || value == 0xFEFF) return false;
    pos_ = k + 1;
    return true;
  }
  for (const char* name : {"lt;", "gt;", "amp;", "quot;", "apos;"}) {
    const qsizetype length = qsizetype(std::strlen(name));
    if (size_ - k >= length && std::memcmp(data_ + k, name, size_t(length)) == 0) {
      pos_ = k + length;
      return true;
    }
  }
  return false;  // another entity: Qt's reader says what it makes of it
}

bool QxfScanner::StartTag() {
  ++pos_;  // '<'
  Span name;
  if (!ReadName(name)) return false;
  name_ = name;
  attributes_.clear();
  for (;;) {
    const bool blank = Blanks();
    if (pos_ >= size_) return false;
    const char c = data_[pos_];
    if (c == '>') {
      ++pos_;
      break;
    }
    if (c == '/') {
      if (pos_ + 1 >= size_ || data_[pos_ + 1] != '>') return false;
      pos_ += 2;
      pendingEnd_ = true;
      break;
    }
    if (!blank) return false;  // attributes are set apart by blanks
    // QLC+ writes a handful; many more would make the check for repeats below slow.
    if (attributes_.size() >= kMostAttributes) return false;
    Attr attr;
    if (!ReadName(attr.name)) return false;
    for (const Attr& other : attributes_)
      if (other.name.end - other.name.begin == attr.name.end - attr.name.begin &&
          std::memcmp(data_ + other.name.begin, data_ + attr.name.begin,
                      size_t(attr.name.end - attr.name.begin)) == 0)
        return false;  // given twice
    char quote = 0;
    if (!OpenValue(quote)) return false;
    attr.value.begin = pos_;
    for (;;) {
      while (pos_ < size_ && Is(data_[pos_], kPlainAttribute)) ++pos_;
      if (pos_ >= size_) return false;
      const char v = data_[pos_];
      if (v == quote) break;
      if (v == '<') return false;
      if (v == '&') {
        if (!Reference()) return false;
        attr.escaped = true;
      } else if (v == '\t' || v == '\n') {
        return false;  // would be folded into a blank
      } else if (!CharacterAt()) {
        return false;
      }
    }
    attr.value.end = pos_++;
    attributes_.push_back(attr);
  }
  open_.push_back(name);
  return true;
}

bool QxfScanner::EndTag() {
  pos_ += 2;  // "</"
  Span name;
  if (!ReadName(name)) return false;
  Blanks();
  if (pos_ >= size_ || data_[pos_] != '>') return false;
  ++pos_;
  if (open_.empty()) return false;
  const Span open = open_.back();
  if (open.end - open.begin != name.end - name.begin ||
      std::memcmp(data_ + open.begin, data_ + name.begin, size_t(name.end - name.begin)) != 0)
    return false;
  open_.pop_back();
  name_ = name;
  return true;
}

bool QxfScanner::Text() {
  text_.begin = pos_;
  textEscaped_ = false;
  while (pos_ < size_) {
    while (pos_ < size_ && Is(data_[pos_], kPlainText)) ++pos_;
    if (pos_ >= size_) break;
    const char c = data_[pos_];
    if (c == '<') break;
    if (c == '&') {
      if (!Reference()) return false;
      textEscaped_ = true;
    } else if (c == ']') {
      if (size_ - pos_ >= 3 && data_[pos_ + 1] == ']' && data_[pos_ + 2] == '>') return false;
      ++pos_;
    } else if (!CharacterAt()) {
      return false;
    }
  }
  text_.end = pos_;
  return pos_ < size_;  // text must end at a tag inside the root
}

bool QxfScanner::AfterRoot() {
  rootClosed_ = true;
  for (;;) {
    Blanks();
    if (pos_ >= size_) return true;
    if (!Comment()) return false;
  }
}

QString QxfScanner::Name() const {
  return QString::fromLatin1(data_ + name_.begin, name_.end - name_.begin);
}

bool QxfScanner::HasAttribute(QLatin1StringView name) const {
  for (const Attr& a : attributes_)
    if (SpanIs(a.name, name)) return true;
  return false;
}

QString QxfScanner::Attribute(QLatin1StringView name) const {
  for (const Attr& a : attributes_)
    if (SpanIs(a.name, name)) return Decode(a.value, a.escaped);
  return {};
}

int QxfScanner::IntAttribute(QLatin1StringView name, bool* ok) const {
  for (const Attr& a : attributes_) {
    if (!SpanIs(a.name, name)) continue;
    const qsizetype length = a.value.end - a.value.begin;
    if (a.escaped || length < 1 || length > 9) break;
    int value = 0;
    for (qsizetype k = a.value.begin; k < a.value.end; ++k) {
      const char c = data_[k];
      if (c < '0' || c > '9') return Attribute(name).toInt(ok);
      value = value * 10 + (c - '0');
    }
    *ok = true;
    return value;
  }
  return Attribute(name).toInt(ok);
}

void QxfScanner::AppendText(QString& out) const {
  if (out.isEmpty())
    out = Decode(text_, textEscaped_);
  else
    out += Decode(text_, textEscaped_);
}

QString QxfScanner::Decode(Span span, bool escaped) const {
  if (!escaped) return QString::fromUtf8(data_ + span.begin, span.end - span.begin);
  QByteArray plain;
  plain.reserve(span.end - span.begin);
  for (qsizetype k = span.begin; k < span.end;) {
    if (data_[k] == '&') {
      AppendUtf8(plain, ReferenceAt(data_, k));
    } else {
      plain += data_[k++];
    }
  }
  return QString::fromUtf8(plain);
}
