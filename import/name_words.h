#pragma once

#include <QString>
#include <QStringList>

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
