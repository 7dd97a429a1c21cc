// The search the import window and --list share, over a small hand-made list: what a
// technician types, which fixtures it finds and in which order.

#include <QTest>

#include "fixture_search.h"

using namespace Qt::StringLiterals;

namespace {

// Builds the nine fixtures in a fixed order; a fixture's place in this list is the row number that
// the expected lists below name.
std::vector<InstalledFixture> Installed() {
  const struct {
    const char16_t* maker;
    const char16_t* model;
    const char16_t* type;
  } rows[] = {
      {u"Martin", u"MAC 700 Profile", u"Moving Head"},        // 0
      {u"Martin", u"MAC 700 Wash", u"Moving Head"},           // 1
      {u"Clay Paky", u"Sharpy", u"Moving Head"},              // 2
      {u"Chauvet", u"Intimidator Spot 260", u"Moving Head"},  // 3
      {u"Involight", u"FM3000 PRO", u"Smoke"},                // 4
      {u"Contest", u"HazeTEC", u"Hazer"},                     // 5
      {u"Robe", u"Robin 600 LEDWash", u"Moving Head"},        // 6
      {u"Eurolite", u"LED Strobe", u"Strobe"},                // 7
      {u"American DJ", u"Mega Par", u"Color Changer"},        // 8
  };
  // Each fixture is built anew on every call, so one test row cannot leave changes behind for the
  // next.
  std::vector<InstalledFixture> out;
  for (const auto& r : rows) {
    InstalledFixture f;
    f.maker = QString::fromUtf16(r.maker);
    f.model = QString::fromUtf16(r.model);
    f.type = QString::fromUtf16(r.type);
    // The path is maker/model with ".qxf", e.g. "Martin/MAC 700 Profile.qxf", so that each row has
    // a distinct path.
    f.path = f.maker + u'/' + f.model + u".qxf"_s;
    // Runs only after maker, model, type and path are all set, so it sees their final values.
    FoldForSearch(f);
    out.push_back(f);
  }
  return out;
}

// Copies the search's std::vector<int> into a QList<int>, the type of the expected column, so
// QCOMPARE can compare the two and print both on a failure.
QList<int> Rows(const std::vector<int>& rows) { return QList<int>(rows.begin(), rows.end()); }

}  // namespace

class TstFixtureSearch : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Each row gives a query, the rows expected with the best first, and "near": the query words the
  // search tried one typo off. A word is listed there whether or not the typo search found
  // anything ("qqzzx"). A word too short for a typo search ("abc") is not listed.
  void findsWhatATechnicianTypes_data() {
    QTest::addColumn<QString>("query");
    QTest::addColumn<QList<int>>("rows");  // best first
    QTest::addColumn<QStringList>("near");
    QTest::newRow("nothing typed: every row in list order")
        << u""_s << QList<int>{0, 1, 2, 3, 4, 5, 6, 7, 8} << QStringList();
    QTest::newRow("letters and digits run together") << u"MAC700"_s << QList<int>{0, 1}
                                                     << QStringList();
    QTest::newRow("punctuation ignored") << u"mac-700, profile"_s << QList<int>{0}
                                         << QStringList();
    QTest::newRow("words in any order") << u"wash 700 MAC"_s << QList<int>{1} << QStringList();
    QTest::newRow("maker in one word") << u"claypaky"_s << QList<int>{2} << QStringList();
    QTest::newRow("maker in two words") << u"clay paky"_s << QList<int>{2} << QStringList();
    QTest::newRow("maker upper case, one word") << u"CLAYPAKY sharpy"_s << QList<int>{2}
                                                << QStringList();
    // "martn" is one letter short of "martin", and "mac 700" still matches both MAC rows, so rows
    // 0 and 1 come back with "martn" listed as near.
    QTest::newRow("one letter left out") << u"martn mac 700"_s << QList<int>{0, 1}
                                         << QStringList{u"martn"_s};
    QTest::newRow("one letter too many") << u"chauvett"_s << QList<int>{3}
                                         << QStringList{u"chauvett"_s};
    QTest::newRow("two letters swapped") << u"chauevt"_s << QList<int>{3}
                                         << QStringList{u"chauevt"_s};
    QTest::newRow("one letter changed") << u"sharpi"_s << QList<int>{2}
                                        << QStringList{u"sharpi"_s};
    QTest::newRow("short words get no typo") << u"abc"_s << QList<int>() << QStringList();
    QTest::newRow("two typos find nothing") << u"qqzzx"_s << QList<int>()
                                            << QStringList{u"qqzzx"_s};
    // Neither row holds the word "fog", so these rows can only be found through their type.
    QTest::newRow("type: fog finds smoke machines and hazers")
        << u"fog"_s << QList<int>{4, 5} << QStringList();
    QTest::newRow("type: colour for a color changer") << u"colour"_s << QList<int>{8}
                                                      << QStringList();
    QTest::newRow("type word with a maker") << u"hazer contest"_s << QList<int>{5}
                                            << QStringList();
    // "robe" starts Robe's name but sits inside "strobe"; "mac" starts MAC but sits in
    // the smoke machine's type words.
    QTest::newRow("a word's start ranks above its inside") << u"robe"_s << QList<int>{6, 7}
                                                           << QStringList();
    // Rows 0 and 1 match in the name and come first; row 4 matches only through its type and comes
    // after them.
    QTest::newRow("the name ranks above the type") << u"mac"_s << QList<int>{0, 1, 4}
                                                   << QStringList();
    // "sharpy" is found nowhere among Martin's rows: tried, in vain, one typo off.
    QTest::newRow("every word must be found") << u"martin sharpy"_s << QList<int>()
                                              << QStringList{u"sharpy"_s};
  }
  void findsWhatATechnicianTypes() {
    QFETCH(QString, query);
    QFETCH(QList<int>, rows);
    QFETCH(QStringList, near);
    // Every row searches a fresh list, and no earlier result is passed in.
    const FixtureSearch found = SearchFixtures(Installed(), query);
    QCOMPARE(Rows(found.rows), rows);
    QCOMPARE(found.nearWords, near);
  }

  // Typing on looks only through the rows shown, and finds what a search of every row
  // finds, in the same order.
  void narrowingFindsWhatAFullSearchFinds_data() {
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");
    QTest::newRow("a word grows") << u"ma"_s << u"mac"_s;
    QTest::newRow("a word added") << u"mac"_s << u"mac 700 w"_s;
    // "r" and "robe" rank rows differently, so a narrowed search must rank again rather than keep
    // the order of the earlier result.
    QTest::newRow("best first changes") << u"r"_s << u"robe"_s;
  }
  void narrowingFindsWhatAFullSearchFinds() {
    QFETCH(QString, before);
    QFETCH(QString, after);
    const std::vector<InstalledFixture> installed = Installed();
    // The third argument limits the search to the rows of the earlier result. The comparison
    // requires this to give exactly the rows and order of a search over all nine fixtures.
    const FixtureSearch shown = SearchFixtures(installed, before);
    QCOMPARE(Rows(SearchFixtures(installed, after, &shown.rows).rows),
             Rows(SearchFixtures(installed, after).rows));
  }

  void queriesAreFoldedAsTheNamesAre() {
    // Case is lowered, spaces at either end are dropped, and each run of punctuation or spaces
    // between words becomes a single space.
    QCOMPARE(FoldSearchText(u"  MAC-700, Profile! "_s), u"mac 700 profile"_s);
    // Letters outside ASCII keep their accents and are only lowered.
    QCOMPARE(FoldSearchText(u"ÉCLAIRAGE"_s), u"éclairage"_s);
    // Text made only of punctuation folds to an empty QString.
    QCOMPARE(FoldSearchText(u"--"_s), QString());
  }
};

QTEST_GUILESS_MAIN(TstFixtureSearch)
#include "tst_fixturesearch.moc"
