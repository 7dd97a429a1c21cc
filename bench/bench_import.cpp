// The import window as the user meets it, and the QLC+ reader, over the installed
// qlcplus-data definitions and over ten times them in the user's folder. Prints medians
// with their interquartile ranges; detail lines are indented, summary lines are not.
//  - The window's first open in a fresh process with the editor shown, as the user opens
//    it: from its construction to the end of its first paint on the display (run under an
//    X server), against an empty dialog of its size opened the same way in a process of
//    its own; the two alternate run by run (target: no later than the empty dialog + 50 ms).
//  - A keystroke in the search box to the list repainted, once the list is complete, and
//    keys while the files' own names are still being read, with the longest the window's
//    thread was held meanwhile (target: under 16 ms a key).
//  - Memory: the window's resident memory once every name is read, at both sizes; what
//    each fixture more costs is their difference over the difference in fixtures.
//  - Choosing a mode to the preview repainted, against filling a plain table as large;
//    reading and mapping every definition, against a plain QXmlStreamReader pass.
// Usage: bench_import [RUNS]   (default 15)
//        bench_import --child window|empty   one open, figures on stdout ("name value")
#include <unistd.h>

#include <QApplication>
#include <QDialog>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QProcess>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QXmlStreamReader>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

#include "bench_stats.h"
#include "catalogue_mapping.h"
#include "form1.h"
#include "module1.h"
#include "import_window.h"
#include "paint_watch.h"
#include "qxf_reader.h"

using namespace Qt::StringLiterals;
using bench::PrintRatio;
using bench::PrintValue;
using bench::Quantile;

namespace {

constexpr char kTyped[] = "mac 250";
constexpr int kCopies = 10;

double Ms(const QElapsedTimer& t) { return double(t.nsecsElapsed()) / 1e6; }

// Processor time of the calling thread, in milliseconds.
double ThreadCpuMs() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

void Settle(QWidget& w) {
  w.show();
  QApplication::processEvents();
  w.repaint();  // painted synchronously: what the user sees is on screen now
}

long ResidentKib() {
  long kib = -1;
  if (FILE* status = std::fopen("/proc/self/status", "r")) {
    char line[256];
    while (std::fgets(line, sizeof line, status))
      if (std::strncmp(line, "VmRSS:", 6) == 0) kib = std::strtol(line + 6, nullptr, 10);
    std::fclose(status);
  }
  return kib;
}

// One key into box as the user types it, to the view repainted; milliseconds.
double OneKey(QLineEdit* box, QListView* view, QChar c) {
  QElapsedTimer t;
  t.start();
  QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
  QApplication::sendEvent(box, &press);
  view->viewport()->repaint();
  return Ms(t);
}

// The child: the editor shown, as the user has it, then the import window (or the empty
// dialog) opened over it for the first time in this process.
int Child(const char* what) {
  int argc = 1;
  char name[] = "bench_import";
  char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
  SetUpApplication();
  const bool window = std::strcmp(what, "window") == 0;
  PaintWatch watch;
  Form1 editor;
  editor.Form_Load();
  watch.Arm([&] { return &editor; }, [] { QTimer::singleShot(0, qApp, &QCoreApplication::quit); });
  editor.show();
  QApplication::exec();
  std::unique_ptr<QDialog> dialog;
  const int64_t start = MonotonicNanoseconds();
  const double startCpu = ThreadCpuMs();
  watch.Arm([&] { return dialog.get(); },
            [&] {
              KeepMillisecondsSince("open-ms", start);
              KeepFigure("open-cpu-ms", ThreadCpuMs() - startCpu);
              QTimer::singleShot(0, qApp, &QCoreApplication::quit);
            });
  if (window) {
    dialog = std::make_unique<ImportWindow>(&editor);
  } else {
    dialog = std::make_unique<QDialog>(&editor);
    dialog->resize(980, 600);
  }
  KeepMillisecondsSince("construct-ms", start);
  dialog->show();
  QApplication::exec();
  if (!window) {
    KeepFigure("rss-kib", double(ResidentKib()));
    PrintFigures();
    return 0;
  }
  auto& w = static_cast<ImportWindow&>(*dialog);
  while (!w.Listed()) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
  KeepMillisecondsSince("listed-ms", start);
  {
    // While the files' own names are read, and the list is replaced with them every
    // quarter second: "mac 250" typed and cleared over and over, a key every 40 ms, and
    // the longest the window's thread went without turning its event loop (a 2 ms timer
    // that came late).
    // On a loaded machine most of a late tick is time the thread waited for a processor;
    // the processor time it spent between two ticks is the work the window did.
    std::vector<double> keys;
    double held = 0;
    double worked = 0;
    double cpuAtTick = ThreadCpuMs();
    QElapsedTimer sinceTick;
    sinceTick.start();
    QTimer tick;
    tick.setInterval(2);
    QObject::connect(&tick, &QTimer::timeout, &tick, [&] {
      const double cpu = ThreadCpuMs();
      held = std::max(held, Ms(sinceTick));
      worked = std::max(worked, cpu - cpuAtTick);
      cpuAtTick = cpu;
      sinceTick.restart();
    });
    tick.start();
    const QString typed = QString::fromLatin1(kTyped);
    QElapsedTimer sinceKey;
    sinceKey.start();
    for (int k = 0; !w.NamesRead();) {
      QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
      if (sinceKey.elapsed() < 40) continue;
      if (k < typed.size()) {
        keys.push_back(OneKey(w.search, w.fixtures, typed[k++]));
      } else {
        QElapsedTimer t;
        t.start();
        w.search->clear();
        w.fixtures->viewport()->repaint();
        keys.push_back(Ms(t));
        k = 0;
      }
      sinceKey.restart();
    }
    if (!keys.empty()) {
      KeepFigure("filling-key-median-ms", Quantile(keys, 0.5));
      KeepFigure("filling-key-slowest-ms", *std::max_element(keys.begin(), keys.end()));
      KeepFigure("filling-held-ms", held);
      KeepFigure("filling-worked-ms", worked);
    }
    w.search->clear();
  }
  KeepMillisecondsSince("named-ms", start);
  QApplication::processEvents();
  KeepFigure("fixtures", double(w.fixtures->model()->rowCount()));
  std::vector<double> keys;
  for (QChar c : QString::fromLatin1(kTyped)) keys.push_back(OneKey(w.search, w.fixtures, c));
  KeepFigure("key-median-ms", Quantile(keys, 0.5));
  KeepFigure("key-slowest-ms", *std::max_element(keys.begin(), keys.end()));
  KeepFigure("shown-after-typing", double(w.fixtures->model()->rowCount()));
  w.search->clear();
  QApplication::processEvents();
  KeepFigure("rss-kib", double(ResidentKib()));
  PrintFigures();
  return 0;
}

using ChildFigures = std::map<std::string, double>;

ChildFigures RunChild(const QString& self, const char* what, const QString& home) {
  QProcess child;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(u"HOME"_s, home);
  env.insert(u"XDG_DATA_HOME"_s, home + u"/.local/share"_s);
  child.setProcessEnvironment(env);
  child.start(self, {u"--child"_s, QString::fromLatin1(what)});
  child.waitForFinished(300000);
  ChildFigures figures;
  for (const QByteArray& line : child.readAllStandardOutput().split('\n')) {
    const QList<QByteArray> parts = line.split(' ');
    if (parts.size() == 2) figures[parts[0].toStdString()] = parts[1].toDouble();
  }
  return figures;
}

// Ten times the installed definitions in the user's folder under home: hard links where
// the file system allows, else copies.
int FillUsersFolder(const QString& home) {
  int files = 0;
  for (int k = 0; k < kCopies; ++k) {
    QDirIterator it(u"/usr/share/qlcplus/fixtures"_s, {u"*.qxf"_s}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
      const QString from = it.next();
      const QString to = home + u"/.qlcplus/fixtures/copy%1/"_s.arg(k) +
                         it.fileInfo().dir().dirName() + u'/' + it.fileName();
      QDir().mkpath(QFileInfo(to).absolutePath());
      if (::link(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0 ||
          QFile::copy(from, to))
        ++files;
    }
  }
  return files;
}

std::vector<double> Column(const std::vector<ChildFigures>& runs, const char* name) {
  std::vector<double> out;
  for (const ChildFigures& f : runs)
    if (auto it = f.find(name); it != f.end()) out.push_back(it->second);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::strcmp(argv[1], "--child") == 0) return Child(argv[2]);
  QTemporaryDir home;
  QTemporaryDir bigHome;
  qputenv("HOME", home.path().toUtf8());
  QApplication app(argc, argv);
  const int runs = argc > 1 ? std::atoi(argv[1]) : 15;
  if (runs < 1) return 2;
  const std::vector<InstalledFixture> installed = ListInstalledFixtures(FixtureFolders());
  if (installed.empty()) {
    std::printf("import ratios: not measured (qlcplus-data is not installed)\n");
    return 0;
  }
  const int copies = FillUsersFolder(bigHome.path());
  std::printf("  %zu installed definitions; %d more in the user's folder for ten times; %d "
              "alternating runs each, on %s\n",
              installed.size(), copies, runs, qPrintable(QGuiApplication::platformName()));

  // ---- The first open in a fresh process, at both sizes, against an empty dialog. ----
  const QString self = QCoreApplication::applicationFilePath();
  std::vector<ChildFigures> window1, empty1, window10, empty10;
  for (int r = 0; r < runs; ++r) {
    const auto windows = [&] {
      window1.push_back(RunChild(self, "window", home.path()));
      window10.push_back(RunChild(self, "window", bigHome.path()));
    };
    const auto empties = [&] {
      empty1.push_back(RunChild(self, "empty", home.path()));
      empty10.push_back(RunChild(self, "empty", bigHome.path()));
    };
    if (r % 2 == 0) {
      windows(), empties();
    } else {
      empties(), windows();
    }
  }
  const auto later = [](const std::vector<ChildFigures>& w, const std::vector<ChildFigures>& e) {
    std::vector<double> out;
    const std::vector<double> a = Column(w, "open-ms"), b = Column(e, "open-ms");
    for (size_t k = 0; k < std::min(a.size(), b.size()); ++k) out.push_back(a[k] - b[k]);
    return out;
  };
  const std::vector<double> later1 = later(window1, empty1), later10 = later(window10, empty10);
  // The same in processor time of the window's thread, which waiting on a loaded machine
  // does not count.
  const auto more = [](const std::vector<ChildFigures>& w, const std::vector<ChildFigures>& e) {
    std::vector<double> out;
    const std::vector<double> a = Column(w, "open-cpu-ms"), b = Column(e, "open-cpu-ms");
    for (size_t k = 0; k < std::min(a.size(), b.size()); ++k) out.push_back(a[k] - b[k]);
    return out;
  };
  const std::vector<double> moreCpu1 = more(window1, empty1), moreCpu10 = more(window10, empty10);
  const double fixtures1 = Quantile(Column(window1, "fixtures"), 0.5);
  const double fixtures10 = Quantile(Column(window10, "fixtures"), 0.5);
  const double rss1 = Quantile(Column(window1, "rss-kib"), 0.5);
  const double rss10 = Quantile(Column(window10, "rss-kib"), 0.5);
  const double rssEmpty = Quantile(Column(empty1, "rss-kib"), 0.5);

  // ---- Choosing a mode to the preview shown. ----
  std::vector<double> modeTimes, modeBase;
  int previewRows = 0;
  {
    const QString mac = u"/usr/share/qlcplus/fixtures/Martin/Martin-MAC250-Entour.qxf"_s;
    ImportWindow w;
    Settle(w);
    int loaded = -1;
    QObject::connect(&w, &ImportWindow::fixtureLoaded, &w, [&](bool ok) { loaded = ok; });
    w.LoadFile(mac);
    QElapsedTimer waited;
    waited.start();
    while (loaded < 0 && waited.elapsed() < 20000)
      QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    if (QFile::exists(mac) && loaded == 1 && w.modes->count() >= 2) {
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
  std::vector<double> corpus, corpusBase;
  int modes = 0;
  qint64 tokens = 0;
  for (int r = 0; r < runs; ++r) {
    const auto plainOnce = [&] {
      corpusBase.push_back(bench::Seconds([&] {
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
      }));
    };
    const auto readOnce = [&] {
      corpus.push_back(bench::Seconds([&] {
        modes = 0;
        for (const InstalledFixture& f : installed) {
          auto result = ReadQxfFile(f.path);
          if (auto* fixture = std::get_if<ForeignFixture>(&result))
            for (int m = 0; m < int(fixture->modes.size()); ++m, ++modes)
              (void)MapMode(*fixture, m);
        }
      }));
    };
    if (r % 2 == 0) {
      readOnce(), plainOnce();
    } else {
      plainOnce(), readOnce();
    }
  }

  // Details first, indented; then the summary lines.
  for (const auto& [label, w, e] :
       {std::tuple{"installed", &window1, &empty1}, std::tuple{"ten times", &window10, &empty10}}) {
    const std::string size = label;
    PrintValue(("  " + size + ": window first open to its first paint").c_str(),
               Column(*w, "open-ms"), "ms", "", 1);
    PrintValue(("  " + size + ": empty dialog first open to its first paint").c_str(),
               Column(*e, "open-ms"), "ms", "", 1);
    PrintValue(("  " + size + ": window constructed").c_str(), Column(*w, "construct-ms"), "ms",
               "", 1);
    PrintValue(("  " + size + ": empty dialog constructed").c_str(), Column(*e, "construct-ms"),
               "ms", "", 1);
    PrintValue(("  " + size + ": every folder walked (file names listed)").c_str(),
               Column(*w, "listed-ms"), "ms", "from the window's construction", 0);
    PrintValue(("  " + size + ": every file's own names read").c_str(), Column(*w, "named-ms"),
               "ms", "from the window's construction", 0);
    PrintValue(("  " + size + ": median key while the names are read").c_str(),
               Column(*w, "filling-key-median-ms"), "ms", "", 2);
    PrintValue(("  " + size + ": slowest key while the names are read").c_str(),
               Column(*w, "filling-key-slowest-ms"), "ms", "", 2);
    PrintValue(("  " + size + ": longest the window's thread was held while the names are read").c_str(),
               Column(*w, "filling-held-ms"), "ms", "a 2 ms timer's longest gap", 2);
    PrintValue(("  " + size + ": most work of the window's thread between two ticks meanwhile").c_str(),
               Column(*w, "filling-worked-ms"), "ms", "its processor time in that gap", 2);
    PrintValue(("  " + size + ": slowest key of \"mac 250\"").c_str(),
               Column(*w, "key-slowest-ms"), "ms", "", 2);
    std::printf("  %s: %.0f fixtures listed, %.0f shown after typing \"%s\"\n", size.c_str(),
                Quantile(Column(*w, "fixtures"), 0.5),
                Quantile(Column(*w, "shown-after-typing"), 0.5), kTyped);
  }
  std::printf("  resident memory: empty dialog %.0f KiB; window %.0f KiB (installed), %.0f KiB "
              "(ten times)\n",
              rssEmpty, rss1, rss10);
  if (!modeTimes.empty()) {
    PrintValue("  mode to preview shown", modeTimes, "ms",
               std::to_string(previewRows) + " preview rows", 2);
    PrintValue("  mode, a plain table as large filled", modeBase, "ms", "", 2);
  }
  std::printf("  corpus: %zu files, %d modes mapped, %lld XML tokens\n", installed.size(), modes,
              static_cast<long long>(tokens));
  PrintValue("import window first open, later than an empty dialog (installed)", later1, "ms",
             "target <= +50 ms; fresh processes, to the first paint", 1);
  PrintValue("import window first open, later than an empty dialog (ten times)", later10, "ms",
             "target <= +50 ms; fresh processes, to the first paint", 1);
  PrintValue("import window first open, more processor time than an empty dialog (installed)",
             moreCpu1, "ms", "the window's thread, construction to the first paint", 1);
  PrintValue("import window first open, more processor time than an empty dialog (ten times)",
             moreCpu10, "ms", "the window's thread, construction to the first paint", 1);
  PrintValue("import keystroke (installed)", Column(window1, "key-median-ms"), "ms",
             "target < 16 ms; a run's median key of \"mac 250\" to the list repainted", 2);
  PrintValue("import keystroke (ten times)", Column(window10, "key-median-ms"), "ms",
             "target < 16 ms; a run's median key of \"mac 250\" to the list repainted", 2);
  PrintValue("import slowest keystroke (installed)", Column(window1, "key-slowest-ms"), "ms",
             "target < 16 ms; a run's slowest key of \"mac 250\" to the list repainted", 2);
  PrintValue("import slowest keystroke (ten times)", Column(window10, "key-slowest-ms"), "ms",
             "target < 16 ms; a run's slowest key of \"mac 250\" to the list repainted", 2);
  PrintValue("import slowest keystroke while the names are read (installed)",
             Column(window1, "filling-key-slowest-ms"), "ms",
             "target < 16 ms; the list replaced every quarter second meanwhile", 2);
  PrintValue("import slowest keystroke while the names are read (ten times)",
             Column(window10, "filling-key-slowest-ms"), "ms",
             "target < 16 ms; the list replaced every quarter second meanwhile", 2);
  PrintValue("import window thread held while the names are read (ten times)",
             Column(window10, "filling-held-ms"), "ms",
             "target < 16 ms; a run's longest gap of a 2 ms timer, waiting for a processor included", 2);
  PrintValue("import window thread work between two ticks while the names are read (ten times)",
             Column(window10, "filling-worked-ms"), "ms",
             "target < 16 ms; the window thread's processor time in a run's longest such gap", 2);
  std::printf("import memory per fixture: %.2f KiB (%.0f KiB more for %.0f more fixtures)\n",
              (rss10 - rss1) / std::max(1.0, fixtures10 - fixtures1), rss10 - rss1,
              fixtures10 - fixtures1);
  if (!modeTimes.empty())
    PrintRatio("import mode preview ratio", modeTimes, modeBase,
               "no target; against filling a plain table as large");
  PrintValue("import corpus", corpus, "s",
             "target < 2 s; every installed definition read and every mode mapped", 2);
  PrintRatio("import corpus ratio", corpus, corpusBase,
             "target: the whole corpus under 2 s; against a plain XML pass");
  return 0;
}
