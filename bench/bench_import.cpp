// The import window and the QLC+ reader against plain Qt doing comparable work, measured
// alternately in this one run (medians), over the installed qlcplus-data definitions:
//  - the window open with the whole installed list shown, against an empty dialog;
//  - a keystroke in the search box to the list repainted, against a QSortFilterProxyModel
//    over the same texts;
//  - choosing a mode to the preview repainted, against filling a plain table as large;
//  - reading and mapping every definition, against reading every file through
//    QXmlStreamReader token by token.
#include <QApplication>
#include <QDialog>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QSortFilterProxyModel>
#include <QStringListModel>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "catalogue_mapping.h"
#include "import_window.h"
#include "qxf_reader.h"

using namespace Qt::StringLiterals;

namespace {

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

double Ms(const QElapsedTimer& t) { return double(t.nsecsElapsed()) / 1e6; }

void Settle(QWidget& w) {
  w.show();
  QApplication::processEvents();
  w.repaint();  // painted synchronously: what the user sees is on screen now
}

// Types text into a line edit key by key, as the user does; the times of each key up to
// the view repainted.
// Returns the rows the view shows after the last key, so the run can show the keys arrived.
template <typename View>
int TypeKeys(QLineEdit* box, View* view, const QString& text, std::vector<double>& times) {
  for (QChar c : text) {
    QElapsedTimer t;
    t.start();
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
    QApplication::sendEvent(box, &press);
    view->viewport()->repaint();
    times.push_back(Ms(t));
  }
  const int rows = view->model()->rowCount();
  box->clear();
  return rows;
}

}  // namespace

int main(int argc, char** argv) {
  QTemporaryDir home;
  qputenv("HOME", home.path().toUtf8());
  QApplication app(argc, argv);
  const int runs = argc > 1 ? std::max(3, atoi(argv[1])) : 15;
  const std::vector<InstalledFixture> installed = ListInstalledFixtures(FixtureFolders());
  if (installed.empty()) {
    std::printf("import ratios: not measured (qlcplus-data is not installed)\n");
    return 0;
  }
  std::printf("%zu installed definitions, %d alternating runs each\n", installed.size(), runs);

  // ---- Window open with the whole list shown, against an empty dialog. ----
  std::vector<double> open, empty;
  for (int r = 0; r < runs; ++r) {
    {
      QElapsedTimer t;
      t.start();
      QDialog d;
      d.resize(980, 560);
      Settle(d);
      empty.push_back(Ms(t));
    }
    {
      QElapsedTimer t;
      t.start();
      ImportWindow w;
      Settle(w);
      open.push_back(Ms(t));
    }
  }

  // What reading every file's own maker and model before showing the list would cost: the
  // reason the window shows the file names first and reads these in the background.
  std::vector<double> headers;
  for (int r = 0; r < 3; ++r) {
    QElapsedTimer t;
    t.start();
    for (const InstalledFixture& f : installed) (void)ReadQxfHeader(f.path);
    headers.push_back(Ms(t));
  }
  std::printf("reading every maker and model before the list (not done): %.1f ms\n",
              Median(headers));

  // ---- A keystroke to the list updated. ----
  std::vector<double> keys, keysBase;
  {
    ImportWindow w;
    Settle(w);
    while (!w.NamesRead()) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    QStringList texts;
    for (const InstalledFixture& f : installed) texts << f.maker + u"  "_s + f.model;
    QWidget base;
    auto* box = new QLineEdit(&base);
    auto* list = new QListView(&base);
    list->setUniformItemSizes(true);
    QStringListModel model(texts);
    QSortFilterProxyModel proxy;
    proxy.setSourceModel(&model);
    proxy.setFilterCaseSensitivity(Qt::CaseInsensitive);
    list->setModel(&proxy);
    QObject::connect(box, &QLineEdit::textChanged, &proxy,
                     &QSortFilterProxyModel::setFilterFixedString);
    base.resize(400, 500);
    list->resize(400, 460);
    Settle(base);
    int shown = 0, shownBase = 0;
    for (int r = 0; r < runs; ++r) {
      shown = TypeKeys(w.search, w.fixtures, u"mac 250"_s, keys);
      shownBase = TypeKeys(box, list, u"mac 250"_s, keysBase);
    }
    std::printf("rows shown after typing \"mac 250\": %d in the window, %d in the plain list\n",
                shown, shownBase);
  }

  // ---- Choosing a mode to the preview shown. ----
  std::vector<double> modeTimes, modeBase;
  {
    const QString mac = u"/usr/share/qlcplus/fixtures/Martin/Martin-MAC250-Entour.qxf"_s;
    ImportWindow w;
    Settle(w);
    if (QFile::exists(mac) && w.LoadFile(mac) && w.modes->count() >= 2) {
      const int rows = w.preview->rowCount();
      QTableWidget plain(0, 6);
      plain.resize(600, 400);
      Settle(plain);
      for (int r = 0; r < runs * 4; ++r) {
        QElapsedTimer t;
        t.start();
        w.modes->setCurrentRow(r % 2);
        w.preview->viewport()->repaint();
        modeTimes.push_back(Ms(t));
        t.restart();
        plain.setRowCount(0);
        plain.setRowCount(rows);
        for (int i = 0; i < rows; ++i)
          for (int c = 0; c < 6; ++c)
            plain.setItem(i, c, new QTableWidgetItem(QString::number(i * 6 + c)));
        plain.viewport()->repaint();
        modeBase.push_back(Ms(t));
      }
    }
  }

  // ---- The whole corpus read and mapped, against a plain XML pass over the same files. ----
  std::vector<double> corpus, corpusBase;
  int modes = 0;
  for (int r = 0; r < std::max(3, runs / 5); ++r) {
    QElapsedTimer t;
    t.start();
    qint64 tokens = 0;
    for (const InstalledFixture& f : installed) {
      QFile file(f.path);
      if (!file.open(QIODevice::ReadOnly)) continue;
      QXmlStreamReader xml(file.readAll());
      while (!xml.atEnd()) {
        xml.readNext();
        ++tokens;
      }
    }
    corpusBase.push_back(Ms(t));
    t.restart();
    modes = 0;
    for (const InstalledFixture& f : installed) {
      auto result = ReadQxfFile(f.path);
      if (auto* fixture = std::get_if<ForeignFixture>(&result))
        for (int m = 0; m < int(fixture->modes.size()); ++m, ++modes) (void)MapMode(*fixture, m);
    }
    corpus.push_back(Ms(t));
    if (tokens == 0) std::printf("no tokens read\n");
  }

  const double openMs = Median(open), emptyMs = Median(empty);
  std::printf("window open: %.1f ms, empty dialog %.1f ms (median of %d)\n", openMs, emptyMs, runs);
  std::printf(
      "keystroke to list shown: %.2f ms, plain proxy filter %.2f ms (median of %zu keys); slowest "
      "%.2f ms\n",
      Median(keys), Median(keysBase), keys.size(), *std::max_element(keys.begin(), keys.end()));
  if (!modeTimes.empty())
    std::printf("mode to preview shown: %.2f ms, plain table %.2f ms (median of %zu)\n",
                Median(modeTimes), Median(modeBase), modeTimes.size());
  std::printf(
      "corpus read and mapped: %.0f ms for %zu files and %d modes, plain XML pass %.0f ms\n",
      Median(corpus), installed.size(), modes, Median(corpusBase));
  std::printf(
      "import window open ratio: %.2f (list shown %+.0f ms after an empty dialog; target <= +100 "
      "ms)\n",
      openMs / emptyMs, openMs - emptyMs);
  std::printf("import keystroke ratio: %.2f (%.2f ms a key; target < 16 ms)\n",
              Median(keys) / Median(keysBase), Median(keys));
  if (!modeTimes.empty())
    std::printf("import mode preview ratio: %.2f (%.2f ms; no target)\n",
                Median(modeTimes) / Median(modeBase), Median(modeTimes));
  std::printf("import corpus ratio: %.2f (%.2f s for the whole corpus; target < 2 s)\n",
              Median(corpus) / Median(corpusBase), Median(corpus) / 1000);
  return 0;
}
