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

// The same words as SplitWords gives, as views into one lowered copy of the name: for
// callers that only compare them, every channel of every file, without a list of strings.
class WordViews {
 public:
  template <class IsWordChar>
  WordViews(const QString& name, IsWordChar isWordChar) : lower_(Lowered(name)) {
    qsizetype start = -1;
    for (qsizetype k = 0; k < lower_.size(); ++k) {
      if (isWordChar(lower_[k])) {
        if (start < 0) start = k;
      } else if (start >= 0) {
        words_.append({start, k - start});
        start = -1;
      }
    }
    if (start >= 0) words_.append({start, lower_.size() - start});
  }

  qsizetype size() const { return words_.size(); }
  QStringView operator[](qsizetype i) const {
    return QStringView(lower_).sliced(words_[i].first, words_[i].second);
  }
  bool Has(std::initializer_list<QStringView> wanted) const {
    for (qsizetype i = 0; i < size(); ++i)
      for (QStringView x : wanted)
        if ((*this)[i] == x) return true;
    return false;
  }

 private:
  // name.toLower(); an ASCII name is lowered by hand, as toLower would, without its tables.
  static QString Lowered(const QString& name) {
    bool upper = false;
    for (QChar c : name) {
      if (c.unicode() >= 0x80) return name.toLower();
      upper = upper || (c >= u'A' && c <= u'Z');
    }
    if (!upper) return name;
    QString lower = name;
    for (QChar& c : lower)
      if (c >= u'A' && c <= u'Z') c = QChar(c.unicode() + 32);
    return lower;
  }

  QString lower_;
  QVarLengthArray<std::pair<qsizetype, qsizetype>, 16> words_;  // start and length
};
