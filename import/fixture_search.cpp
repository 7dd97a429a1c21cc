// Finding installed fixtures: the folders walked, the names read, the search rule.

#include "fixture_search.h"

#include <QDirIterator>
#include <QHash>
#include <algorithm>
#include <utility>

#include "import_service.h"

using namespace Qt::StringLiterals;

namespace {

// Lower-case letters and digits, every other run of characters one blank.
QString FoldWords(QStringView text) {
  QString out;
  out.reserve(text.size());
  bool blank = true;
  for (const QChar c : text) {
    if (c.isLetterOrNumber()) {
      out += c.toCaseFolded();
      blank = false;
    } else if (!blank) {
      out += u' ';
      blank = true;
    }
  }
  if (out.endsWith(u' ')) out.chop(1);
  return out;
}

// What people call a fixture type besides its own name.
QString TypeWords(const QString& type) {
  const QString folded = FoldWords(type);
  if (folded == u"smoke"_s) return u"smoke fog machine"_s;
  if (folded == u"hazer"_s) return u"hazer haze fog"_s;
  if (folded == u"color changer"_s) return u"color colour changer"_s;
  return folded;
}

// How well a query word matched a fixture; lower is better.
enum Rank : int { kStartsWord = 0, kInsideWord = 1, kInType = 2, kOneTypo = 3, kNoMatch = 99 };

// The best place where word occurs in f's folded text.
int ExactRank(const InstalledFixture& f, QStringView word) {
  const QStringView folded(f.folded);
  int best = kNoMatch;
  for (qsizetype at = folded.indexOf(word); at >= 0; at = folded.indexOf(word, at + 1)) {
    const int rank = at >= f.typeAt                            ? kInType
                     : at < 64 && (f.wordStarts >> at & 1) != 0 ? kStartsWord
                                                                : kInsideWord;
    best = std::min(best, rank);
    if (best == kStartsWord) break;
  }
  return best;
}

// True when word is one letter changed, added, left out or swapped from a start of other
// ("martn" of "martin", "chauvett" of "chauvet").
bool OneTypoFromStart(QStringView word, QStringView other) {
  qsizetype i = 0;
  while (i < word.size() && i < other.size() && word[i] == other[i]) ++i;
  if (i == word.size()) return true;
  if (i == other.size()) return word.size() - i == 1;
  const QStringView rest = word.mid(i + 1);
  if (other.mid(i + 1).startsWith(rest)) return true;        // changed
  if (other.mid(i).startsWith(rest)) return true;            // added
  if (other.mid(i + 1).startsWith(word.mid(i))) return true;  // left out
  return i + 1 < word.size() && i + 1 < other.size() && word[i] == other[i + 1] &&
         word[i + 1] == other[i] && other.mid(i + 2).startsWith(word.mid(i + 2));  // swapped
}

// True when word is one typo off a start of one of f's words.
bool NearRank(const InstalledFixture& f, QStringView word) {
  const QStringView folded(f.folded);
  qsizetype start = 0;
  while (start < folded.size()) {
    qsizetype end = start + 1;
    while (end < folded.size() && (end >= 64 || (f.wordStarts >> end & 1) == 0)) ++end;
    if (end - start >= 2 && OneTypoFromStart(word, folded.mid(start, end - start))) return true;
    start = end;
  }
  return false;
}

// Maker and model from the file name alone (root: the folder being listed).
void NameFromFileName(InstalledFixture& f, const QString& root) {
  const ForeignHeader header = ForeignHeaderFromPath(f.path, root);
  f.maker = header.maker;
  f.model = header.model;
}

}  // namespace

QString FoldSearchText(QStringView text) { return FoldWords(text); }

void ReadOwnNames(InstalledFixture& f, ImportStop stop) {
  const ForeignHeader header = ReadForeignHeader(f.path, stop);
  if (!header.maker.isEmpty()) f.maker = header.maker;
  if (!header.model.isEmpty()) f.model = header.model;
  if (!header.type.isEmpty()) f.type = header.type;
  FoldForSearch(f);
}

void ArrangeInstalled(std::vector<InstalledFixture>& list) {
  const auto order = [](const InstalledFixture& a, const InstalledFixture& b) {
    const int maker = a.maker.compare(b.maker, Qt::CaseInsensitive);
    return maker != 0 ? maker : a.model.compare(b.model, Qt::CaseInsensitive);
  };
  std::stable_sort(list.begin(), list.end(), [&](const InstalledFixture& a, const InstalledFixture& b) {
    const int o = order(a, b);
    return o != 0 ? o < 0 : (a.users < b.users);
  });
  const auto key = [&](const InstalledFixture& a, const InstalledFixture& b) { return order(a, b) == 0; };
  // An installed fixture followed by the user's of the same name: the user's stands, marked.
  std::vector<char> drop(list.size(), 0);
  for (size_t i = 0; i + 1 < list.size(); ++i) {
    if (list[i].users || !list[i + 1].users || !key(list[i], list[i + 1])) continue;
    drop[i] = 1;
    list[i + 1].usersCopy = true;
  }
  std::vector<InstalledFixture> out;
  out.reserve(list.size());
  for (size_t i = 0; i < list.size(); ++i)
    if (drop[i] == 0) out.push_back(std::move(list[i]));
  list = std::move(out);
}

void ListFolder(const QString& folder, bool users, std::vector<InstalledFixture>& out,
                const std::atomic_bool* stop, const std::function<void()>& progress) {
  QHash<QString, QString> makers;  // one copy of each maker's text
  QDirIterator it(folder, ImportNamePatterns(), QDir::Files, QDirIterator::Subdirectories);
  int count = 0;
  while (it.hasNext()) {
    if (stop != nullptr && stop->load()) return;
    InstalledFixture f;
    f.path = it.next();
    NameFromFileName(f, folder);
    auto known = makers.constFind(f.maker);
    if (known != makers.cend())
      f.maker = *known;
    else
      makers.insert(f.maker, f.maker);
    f.users = users;
    FoldForSearch(f);
    out.push_back(std::move(f));
    if (++count % 512 == 0 && progress) progress();
  }
}

void FoldForSearch(InstalledFixture& f) {
  QString words = FoldWords(QString(f.maker + u' ' + f.model));
  const qsizetype typeWordsAt = words.size() + 1;
  const QString type = TypeWords(f.type);
  if (!type.isEmpty()) words += u' ' + type;
  f.folded.clear();
  f.folded.reserve(words.size());
  f.wordStarts = 0;
  f.typeAt = 32767;
  for (qsizetype i = 0; i < words.size(); ++i) {
    if (words[i] == u' ') continue;
    const qsizetype at = f.folded.size();
    if ((i == 0 || words[i - 1] == u' ') && at < 64) f.wordStarts |= quint64{1} << at;
    if (i == typeWordsAt) f.typeAt = int16_t(std::min<qsizetype>(at, 32767));
    f.folded += words[i];
  }
  f.folded.squeeze();
}

std::vector<InstalledFixture> ListInstalledFixtures(const QStringList& folders,
                                                    const std::atomic_bool* stop) {
  std::vector<InstalledFixture> out;
  for (int i = 0; i < folders.size(); ++i) ListFolder(folders[i], i > 0, out, stop, {});
  ArrangeInstalled(out);
  return out;
}

FixtureSearch SearchFixtures(const std::vector<InstalledFixture>& installed, const QString& query,
                             const std::vector<int>* within) {
  FixtureSearch result;
  const QStringList words = FoldWords(query).split(u' ', Qt::SkipEmptyParts);
  std::vector<int> rows;
  if (within != nullptr) {
    rows = *within;
    std::sort(rows.begin(), rows.end());  // back in the list's order before ranking
  } else {
    rows.resize(installed.size());
    for (int i = 0; i < int(rows.size()); ++i) rows[i] = i;
  }
  if (words.isEmpty()) {
    result.rows = std::move(rows);
    return result;
  }
  // Each word's rank per fixture, summed; a word found nowhere may be a typo.
  const size_t n = rows.size();
  std::vector<int> total(n, 0);
  std::vector<int> rank(n);
  for (const QString& word : words) {
    bool anywhere = false;
    for (size_t k = 0; k < n; ++k) {
      if (total[k] >= kNoMatch) continue;
      rank[k] = ExactRank(installed[rows[k]], word);
      anywhere = anywhere || rank[k] < kNoMatch;
    }
    if (!anywhere && word.size() >= 4) {
      result.nearWords << word;
      for (size_t k = 0; k < n; ++k)
        if (total[k] < kNoMatch && NearRank(installed[rows[k]], word)) rank[k] = kOneTypo;
    }
    for (size_t k = 0; k < n; ++k)
      if (total[k] < kNoMatch) total[k] = rank[k] >= kNoMatch ? kNoMatch : total[k] + rank[k];
  }
  std::vector<std::pair<int, int>> found;  // total rank, row
  for (size_t k = 0; k < n; ++k)
    if (total[k] < kNoMatch) found.emplace_back(total[k], rows[k]);
  std::stable_sort(found.begin(), found.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  result.rows.reserve(found.size());
  for (const auto& [ignored, row] : found) result.rows.push_back(row);
  return result;
}
