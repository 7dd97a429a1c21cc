#pragma once

#include <QByteArrayView>
#include <QLatin1StringView>
#include <QString>
#include <cstring>
#include <vector>

// A byte-level reader for the part of XML that QLC+ definitions are written in: UTF-8 with
// or without its byte order mark, an optional XML declaration (version 1.0, encoding
// UTF-8), comments, a document type that only names the root ("<!DOCTYPE
// FixtureDefinition>"), elements and attributes with ASCII names, attribute values in
// either quote, text, the five predefined entities and numeric character references.
// Nothing is converted to QString until a caller asks for a value.
//
// It gives no verdict of its own. Anything outside that part, and anything malformed,
// ends the read with Token::HandOver, and the caller reads the same bytes with Qt's XML
// reader, which then accepts or refuses them with its own message. So a file this reader
// accepts is one Qt's reader reads to the same tokens.
class QxfScanner {
 public:
  enum class Token {
    StartElement,  // an empty element gives StartElement, then EndElement
    EndElement,
    Characters,  // text between two tags (a comment ends one and starts the next)
    EndOfRoot,   // after the root's EndElement; nothing but blanks and comments follow it
    HandOver,    // outside the part read here, or malformed: read with Qt's reader
  };

  explicit QxfScanner(QByteArrayView bytes);

  Token Next();
  bool HandedOver() const { return handedOver_; }

  // The current StartElement's or EndElement's name.
  bool NameIs(QLatin1StringView name) const { return SpanIs(name_, name); }
  QString Name() const;

  // The current StartElement's attributes; an absent one reads as empty.
  bool HasAttribute(QLatin1StringView name) const;
  QString Attribute(QLatin1StringView name) const;
  // Attribute(name).toInt(ok), without the string where the value is plain digits.
  int IntAttribute(QLatin1StringView name, bool* ok) const;

  // The current Characters token appended, entities and references replaced.
  void AppendText(QString& out) const;

 private:
  struct Span {
    qsizetype begin = 0;
    qsizetype end = 0;
  };
  struct Attr {
    Span name;
    Span value;        // between the quotes
    bool escaped = false;  // holds a reference to replace
  };

  Token Fail();
  bool Prolog();
  bool Declaration();
  bool Doctype();
  bool Comment();
  bool Blanks();  // skips blanks; false when none were there
  bool ReadName(Span& name);
  bool OpenValue(char& quote);  // = and the opening quote of a value
  bool StartTag();
  bool EndTag();
  bool Text();
  bool AfterRoot();
  // Checks one character at pos_ inside text or an attribute value and moves past it;
  // false for a character XML does not allow or a broken UTF-8 sequence.
  bool CharacterAt();
  // Checks the reference at pos_ ('&') and moves past it.
  bool Reference();

  bool SpanIs(Span span, QLatin1StringView text) const {
    return span.end - span.begin == text.size() &&
           std::memcmp(data_ + span.begin, text.data(), size_t(text.size())) == 0;
  }
  QString Decode(Span span, bool escaped) const;

  const char* data_;
  qsizetype size_;
  qsizetype pos_ = 0;
  bool started_ = false;
  bool handedOver_ = false;
  bool pendingEnd_ = false;  // an empty element's EndElement is next
  bool rootClosed_ = false;
  std::vector<Span> open_;  // the elements open, root first
  Span name_;
  std::vector<Attr> attributes_;
  Span text_;
  bool textEscaped_ = false;
};
