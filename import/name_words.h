#pragma once

#include <QString>
#include <QStringList>
#include <QVarLengthArray>
#include <initializer_list>
#include <utility>

// The words of a name, lower case: "Pan/Tilt Speed" gives pan, tilt, speed. Which
// characters make words is the caller's: the mapping's table knows ASCII words only, a
// file's own names may be in any script.
template <class IsWordChar>
QStringList SplitWords(const QString& name, IsWordChar isWordChar) {
  QStringList words;
  QString word;
  for (const QChar c : name.toLower()) {
    if (isWordChar(c)) {
      word += c;
    } else if (!word.isEmpty()) {
      words << word;
      word.clear();
    }
  }
  if (!word.isEmpty()) words << word;
  return words;
}

// Lower-case words of a text in one pass, letters and numbers of any script: "Reset
// Pan/Tilt" gives reset, pan, tilt. Linear in the text, whatever it holds. The reader and
// the mapping look at every channel name and capability text, often several times, so the
// words are views into one lowered copy held inline: a usual text costs no allocation.
class TextWords {
 public:
  explicit TextWords(const QString& text) {
    qsizetype start = -1;  // where the word being read starts in lower_
    for (const QChar c : text) {
      const char16_t u = c.unicode();
      // ASCII by hand; the same answers as QChar's tables, without the lookup.
      const bool ascii = u < 0x80;
      const bool upper = u >= u'A' && u <= u'Z';
      const bool keep = ascii ? upper || (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9')
                              : c.isLetterOrNumber();
      if (keep) {
        if (start < 0) start = lower_.size();
        lower_.append(ascii ? QChar(upper ? char16_t(u + 32) : u) : c.toLower());
      } else if (start >= 0) {
        words_.append({start, lower_.size() - start});
        start = -1;
      }
    }
    if (start >= 0) words_.append({start, lower_.size() - start});
  }
  TextWords(const TextWords&) = delete;
  TextWords& operator=(const TextWords&) = delete;

  qsizetype size() const { return words_.size(); }
  QStringView operator[](qsizetype i) const {
    return QStringView(lower_.constData() + words_[i].first, words_[i].second);
  }
  bool contains(QStringView word) const { return Has({word}); }
  // Whether any of the words is one of wanted.
  bool Has(std::initializer_list<QStringView> wanted) const {
    for (qsizetype i = 0; i < size(); ++i)
      for (QStringView x : wanted)
        if ((*this)[i] == x) return true;
    return false;
  }

 private:
  QVarLengthArray<QChar, 128> lower_;
  QVarLengthArray<std::pair<qsizetype, qsizetype>, 16> words_;  // start and length
};
