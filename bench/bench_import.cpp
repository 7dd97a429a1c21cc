// The import window and the QLC+ reader against plain Qt doing comparable work, over the
// installed qlcplus-data definitions. Every comparison alternates its two sides (program,
// baseline, baseline, program, ...), so that load from other processes falls on both
// alike; each pair of runs gives one ratio. Prints medians with their interquartile ranges:
//  - the window open with the whole installed list shown, against an empty dialog of its
//    size (target: no later than the empty dialog + 100 ms);
//  - a keystroke in the search box to the list repainted, against a QSortFilterProxyModel
//    over the same texts (target: under 16 ms a key);
//  - choosing a mode to the preview repainted, against filling a plain table as large;
//  - reading and mapping every definition, against reading every file through
//    QXmlStreamReader token by token (target: the whole corpus under 2 s).
// Detail lines are indented; summary lines (one figure or ratio each) are not.
// Usage: bench_import [RUNS]   (default 15)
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
#include <cstdlib>
#include <vector>

#include "bench_stats.h"
#include "catalogue_mapping.h"
#include "import_window.h"
#include "qxf_reader.h"

using namespace Qt::StringLiterals;
using bench::PrintRatio;
using bench::PrintValue;
using bench::Quantile;

namespace {

constexpr char kTyped[] = "mac 250";

double Ms(const QElapsedTimer& t) { return double(t.nsecsElapsed()) / 1e6; }

void Settle(QWidget& w) {
  w.show();
  QApplication::processEvents();
  w.repaint();  // painted synchronously: what the user sees is on screen now
}

// Types text into a line edit key by key, as the user does; appends the time of each key
// up to the view repainted to keys, and the run's time per key to perKey. Returns the rows
// the view shows after the last key, so the run can show the keys arrived.
template <typename View>
int TypeKeys(QLineEdit* box, View* view, const QString& text, std::vector<double>& keys,
             std::vector<double>& perKey) {
  double total = 0;
  for (QChar c : text) {
    QElapsedTimer t;
    t.start();
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
    QApplication::sendEvent(box, &press);
    view->viewport()->repaint();
    keys.push_back(Ms(t));
    total += keys.back();
  }
  perKey.push_back(total / double(text.size()));
  const int rows = view->model()->rowCount();
  box->clear();
  return rows;
}

}  // namespace

int main(int argc, char** argv) {
  QTemporaryDir home;
  qputenv("HOME", home.path().toUtf8());
  QApplication app(argc, argv);
  const int runs = argc > 1 ? std::atoi(argv[1]) : 15;
  if (runs < 1) return 2;
  const std::vector<InstalledFixture> installed = ListInstalledFixtures(FixtureFolders());
  if (installed.empty()) {
    std::printf("import ratios: not measured (qlcplus-data is not installed)\n");
    return 0;
  }
  std::printf("  %zu installed definitions, %d alternating runs each\n", installed.size(), runs);

  // ---- Window open with the whole list shown, against an empty dialog. ----
  std::vector<double> open, empty;
  for (int r = 0; r < runs; ++r) {
    const auto emptyOnce = [&] {
      QElapsedTimer t;
      t.start();
      QDialog d;
      d.resize(980, 560);
      Settle(d);
      empty.push_back(Ms(t));
    };
    const auto openOnce = [&] {
      QElapsedTimer t;
      t.start();
      ImportWindow w;
      Settle(w);
      open.push_back(Ms(t));
    };
    if (r % 2 == 0) {
      openOnce(), emptyOnce();
    } else {
      emptyOnce(), openOnce();
    }
  }
  std::vector<double> openLater;
  for (size_t k = 0; k < open.size(); ++k) openLater.push_back(open[k] - empty[k]);

  // What reading every file's own maker and model before showing the list would cost: the
  // reason the window shows the file names first and reads these in the background.
  std::vector<double> headers;
  for (int r = 0; r < 3; ++r) {
    QElapsedTimer t;
    t.start();
    for (const InstalledFixture& f : installed) (void)ReadQxfHeader(f.path);
    headers.push_back(Ms(t));
  }

  // ---- A keystroke to the list updated. ----
  std::vector<double> keys, keysBase, perKey, perKeyBase;
  int shown = 0, shownBase = 0;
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
    const QString typed = QString::fromLatin1(kTyped);
    for (int r = 0; r < runs; ++r) {
      const auto windowOnce = [&] { shown = TypeKeys(w.search, w.fixtures, typed, keys, perKey); };
      const auto plainOnce = [&] { shownBase = TypeKeys(box, list, typed, keysBase, perKeyBase); };
      if (r % 2 == 0) {
        windowOnce(), plainOnce();
      } else {
        plainOnce(), windowOnce();
      }
    }
  }

  // ---- Choosing a mode to the preview shown. ----
  // Each run chooses the other of the first two modes, so the order of the two sides
  // turns every second run, to meet both modes in both orders.
  std::vector<double> modeTimes, modeBase;
  int previewRows = 0;
  {
    const QString mac = u"/usr/share/qlcplus/fixtures/Martin/Martin-MAC250-Entour.qxf"_s;
    ImportWindow w;
    Settle(w);
    if (QFile::exists(mac) && w.LoadFile(mac) && w.modes->count() >= 2) {
      previewRows = w.preview->rowCount();
      QTableWidget plain(0, 6);
      plain.resize(600, 400);
      Settle(plain);
      for (int r = 0; r < runs * 4; ++r) {
        const auto windowOnce = [&] {
          QElapsedTimer t;
          t.start();
          w.modes->setCurrentRow(r % 2);
          w.preview->viewport()->repaint();
          modeTimes.push_back(Ms(t));
        };
        const auto plainOnce = [&] {
          QElapsedTimer t;
          t.start();
          plain.setRowCount(0);
          plain.setRowCount(previewRows);
          for (int i = 0; i < previewRows; ++i)
            for (int c = 0; c < 6; ++c)
              plain.setItem(i, c, new QTableWidgetItem(QString::number(i * 6 + c)));
          plain.viewport()->repaint();
          modeBase.push_back(Ms(t));
        };
        if ((r / 2) % 2 == 0) {
          windowOnce(), plainOnce();
        } else {
          plainOnce(), windowOnce();
        }
      }
    }
  }

  // ---- The whole corpus read and mapped, against a plain XML pass over the same files. ----
  // Timed by the wall clock, as the user waits for it, and by the thread's processor time,
  // which leaves out the time other processes hold the processor.
  std::vector<double> corpus, corpusBase, corpusCpu, corpusBaseCpu;
  int modes = 0;
  qint64 tokens = 0;
  for (int r = 0; r < runs; ++r) {
    const auto plainOnce = [&] {
      double seconds = 0;
      corpusBaseCpu.push_back(bench::ThreadSeconds([&] {
        seconds = bench::Seconds([&] {
          tokens = 0;
          for (const InstalledFixture& f : installed) {
            QFile file(f.path);
            if (!file.open(QIODevice::ReadOnly)) continue;
            QXmlStreamReader xml(file.readAll());
            while (!xml.atEnd()) {
              xml.readNext();
              ++tokens;
            }
          }
        });
      }));
      corpusBase.push_back(seconds);
    };
    const auto readOnce = [&] {
      double seconds = 0;
      corpusCpu.push_back(bench::ThreadSeconds([&] {
        seconds = bench::Seconds([&] {
          modes = 0;
          for (const InstalledFixture& f : installed) {
            auto result = ReadQxfFile(f.path);
            if (auto* fixture = std::get_if<ForeignFixture>(&result))
              for (int m = 0; m < int(fixture->modes.size()); ++m, ++modes)
                (void)MapMode(*fixture, m);
          }
        });
      }));
      corpus.push_back(seconds);
    };
    if (r % 2 == 0) {
      readOnce(), plainOnce();
    } else {
      plainOnce(), readOnce();
    }
  }
  if (tokens == 0 || modes == 0) {
    std::printf("import corpus ratio: not measured (no tokens or no modes read)\n");
    return 1;
  }

  // Details first, indented; then the summary lines.
  PrintValue("  window open, the list shown", open, "ms", "", 1);
  PrintValue("  an empty dialog of its size shown", empty, "ms", "", 1);
  PrintValue("  reading every maker and model before the list (not done)", headers, "ms",
             "why the list shows file names first", 1);
  std::printf("  rows shown after typing \"%s\": %d in the window, %d in the plain list\n", kTyped,
              shown, shownBase);
  PrintValue("  keystroke, plain proxy filter", perKeyBase, "ms",
             "a run's time per key of \"mac 250\"", 2);
  std::printf(
      "  keystroke in the window, by key: median %.2f ms, 90 %% %.2f ms, slowest %.2f ms "
      "(%zu keys)\n",
      Quantile(keys, 0.5), Quantile(keys, 0.9), *std::max_element(keys.begin(), keys.end()),
      keys.size());
  if (!modeTimes.empty()) {
    PrintValue("  mode to preview shown", modeTimes, "ms",
               std::to_string(previewRows) + " preview rows", 2);
    PrintValue("  mode, a plain table as large filled", modeBase, "ms", "", 2);
  }
  auto milliseconds = [](std::vector<double> seconds) {
    for (double& s : seconds) s *= 1e3;
    return seconds;
  };
  PrintValue("  plain XML pass over the corpus", milliseconds(corpusBase), "ms", "", 0);
  PrintValue("  corpus read and mapped, processor time", milliseconds(corpusCpu), "ms", "", 0);
  PrintValue("  plain XML pass, processor time", milliseconds(corpusBaseCpu), "ms", "", 0);
  std::printf("  corpus: %zu files, %d modes mapped, %lld XML tokens\n", installed.size(), modes,
              static_cast<long long>(tokens));
  PrintValue("import window open, later than an empty dialog", openLater, "ms",
             "target <= +100 ms; the whole installed list shown", 1);
  PrintValue("import keystroke", perKey, "ms",
             "target < 16 ms a key; a run's time per key of \"mac 250\" to the list repainted", 2);
  PrintRatio("import keystroke ratio", perKey, perKeyBase,
             "target: under 16 ms a key; against a plain proxy filter");
  if (!modeTimes.empty())
    PrintRatio("import mode preview ratio", modeTimes, modeBase,
               "no target; against filling a plain table as large");
  else
    std::printf("import mode preview ratio: not measured (Martin-MAC250-Entour.qxf is missing)\n");
  PrintValue("import corpus", corpus, "s",
             "target < 2 s; every installed definition read and every mode mapped", 2);
  PrintRatio("import corpus ratio", corpus, corpusBase,
             "target: the whole corpus under 2 s; against a plain XML pass");
  return 0;
}
