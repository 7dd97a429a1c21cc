// The program as a desktop program: Qt's own dialog texts in the user's language, the
// folder the file dialogs start in, the pictures at the screen's pixel ratio, and the
// names that tie the windows to the desktop entry.
//
// The picture tests run twice under ctest: at ratio 1, and with QT_SCALE_FACTOR=2 as on
// a HiDPI screen (tst_desktop_scale2).

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cstdio>

#include "common_dialog.h"
#include "file_chooser.h"
#include "fixture_record.h"
#include "form1.h"
#include "form_help.h"
#include "fpage.h"
#include "message_box.h"
#include "module1.h"
#include "pictures.h"

using namespace Qt::StringLiterals;

namespace {

// Run as a child with this argument, the test program sets up the application as the
// program does and prints the file dialog's button texts, one per line.
constexpr char kPrintDialogButtons[] = "--print-dialog-buttons";

// The texts of the file dialog's buttons, accept button first, as the user reads them.
QStringList DialogButtonTexts(bool save) {
  FileChooserOptions options;
  options.save = save;
  options.folder = QDir::tempPath();
  FileChooser dialog(nullptr, options);
  QStringList texts;
  for (const QString& name : {u"acceptButton"_s, u"cancelButton"_s}) {
    const auto* button = dialog.findChild<QPushButton*>(name);
    texts.append(button ? button->text() : u"(none)"_s);
  }
  return texts;
}

// The ratio the run was started with: QT_SCALE_FACTOR, else 1.
qreal ExpectedRatio() {
  bool ok = false;
  const qreal factor = qEnvironmentVariable("QT_SCALE_FACTOR").toDouble(&ok);
  return ok ? factor : 1.0;
}

QImage AsRgb(const QImage& image) { return image.convertToFormat(QImage::Format_RGB32); }
// Icons are drawn premultiplied: compared so, half-transparent edges compare exactly.
QImage AsArgb(const QImage& image) {
  return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// Points a test at a home folder of its own; restores the old one when it goes.
class ScopedHome {
 public:
  ScopedHome() : oldHome_(qgetenv("HOME")), oldConfig_(qgetenv("XDG_CONFIG_HOME")) {
    qputenv("HOME", path().toLocal8Bit());
    // No user-dirs.dirs unless a test writes one.
    qputenv("XDG_CONFIG_HOME", filePath(u".config"_s).toLocal8Bit());
  }
  ~ScopedHome() {
    qputenv("HOME", oldHome_);
    if (oldConfig_.isNull())
      qunsetenv("XDG_CONFIG_HOME");
    else
      qputenv("XDG_CONFIG_HOME", oldConfig_);
  }
  ScopedHome(const ScopedHome&) = delete;
  ScopedHome& operator=(const ScopedHome&) = delete;

  bool isValid() const { return home_.isValid(); }
  QString path() const { return QDir(home_.path()).canonicalPath(); }
  QString filePath(const QString& name) const { return path() + u'/' + name; }

 private:
  QTemporaryDir home_;
  QByteArray oldHome_;
  QByteArray oldConfig_;
};

}  // namespace

class TestDesktop : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void cleanup();

  void qtTextsFollowTheLocale_data();
  void qtTextsFollowTheLocale();
  void systemLocaleFromTheEnvironment_data();
  void systemLocaleFromTheEnvironment();

  void firstDialogStartsInDocumentsElseHome_data();
  void firstDialogStartsInDocumentsElseHome();
  void dialogsStartInTheLastFilesFolder();

  void picturesFollowTheScreenRatio();
  void windowIconHasEverySize();

  void desktopEntryNamesTheWindows();
};

void TestDesktop::cleanup() {
  CommonDialog::SetHook({});
  CommonDialog::ForgetLastFolder();
  SetWarningMessageHook({});
  InstallQtTranslations(QLocale::c());
}

void TestDesktop::qtTextsFollowTheLocale_data() {
  QTest::addColumn<QLocale>("locale");
  QTest::addColumn<bool>("found");
  QTest::addColumn<QStringList>("openButtons");
  QTest::addColumn<QStringList>("saveButtons");
  QTest::addColumn<bool>("chineseWarnings");
  QTest::newRow("simplified Chinese")
      << QLocale(QLocale::Chinese, QLocale::China) << true
      << QStringList{u"打开(&O)"_s, u"取消"_s} << QStringList{u"保存(&S)"_s, u"取消"_s} << true;
  QTest::newRow("C stays English") << QLocale::c() << false
                                   << QStringList{u"&Open"_s, u"Cancel"_s}
                                   << QStringList{u"&Save"_s, u"Cancel"_s} << false;
  QTest::newRow("English: its catalogue keeps the English texts")
      << QLocale(QLocale::English, QLocale::UnitedStates) << true
      << QStringList{u"&Open"_s, u"Cancel"_s} << QStringList{u"&Save"_s, u"Cancel"_s} << false;
}

void TestDesktop::qtTextsFollowTheLocale() {
  QFETCH(QLocale, locale);
  QFETCH(bool, found);
  QFETCH(QStringList, openButtons);
  QFETCH(QStringList, saveButtons);
  QFETCH(bool, chineseWarnings);

  // Chinese first, so that the rows after it show that a later call replaces it.
  InstallQtTranslations(QLocale(QLocale::Chinese, QLocale::China));
  QCOMPARE(InstallQtTranslations(locale), found);
  QCOMPARE(DialogButtonTexts(false), openButtons);
  QCOMPARE(DialogButtonTexts(true), saveButtons);

  // The whole catalogue is loaded, not only the button texts: two of Qt's longer texts.
  const char* const warnings[] = {
      "%1\nFile not found.\nPlease verify the correct file name was given.",
      "%1 already exists.\nDo you want to replace it?"};
  for (const char* source : warnings) {
    const QString shown = QCoreApplication::translate("QFileDialog", source);
    QVERIFY2(shown.contains(u"%1"_s), qPrintable(shown));
    const bool chinese = std::any_of(shown.begin(), shown.end(), [](QChar c) {
      return c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF;
    });
    QVERIFY2(chinese == chineseWarnings, qPrintable(shown));
  }
}

void TestDesktop::systemLocaleFromTheEnvironment_data() {
  QTest::addColumn<QString>("lang");
  QTest::addColumn<QString>("lcAll");
  QTest::addColumn<QStringList>("buttons");
  QTest::newRow("Chinese desktop") << u"zh_CN.UTF-8"_s << QString()
                                   << QStringList{u"打开(&O)"_s, u"取消"_s};
  QTest::newRow("C") << u"C"_s << QString() << QStringList{u"&Open"_s, u"Cancel"_s};
  QTest::newRow("LC_ALL=C over a Chinese LANG")
      << u"zh_CN.UTF-8"_s << u"C"_s << QStringList{u"&Open"_s, u"Cancel"_s};
}

// The program's own set-up in a child started under the given environment.
void TestDesktop::systemLocaleFromTheEnvironment() {
  QFETCH(QString, lang);
  QFETCH(QString, lcAll);
  QFETCH(QStringList, buttons);

  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  for (const QString& name : {u"LANGUAGE"_s, u"LC_ALL"_s, u"LC_MESSAGES"_s})
    environment.remove(name);
  environment.insert(u"LANG"_s, lang);
  if (!lcAll.isEmpty()) environment.insert(u"LC_ALL"_s, lcAll);
  QProcess child;
  child.setProcessEnvironment(environment);
  child.start(QCoreApplication::applicationFilePath(),
              {QString::fromLatin1(kPrintDialogButtons)});
  QVERIFY(child.waitForFinished(60000));
  QCOMPARE(child.exitCode(), 0);
  const QString printed = QString::fromUtf8(child.readAllStandardOutput());
  QCOMPARE(printed.split(u'\n', Qt::SkipEmptyParts), buttons);
}

void TestDesktop::firstDialogStartsInDocumentsElseHome_data() {
  QTest::addColumn<QString>("userDirs");  // user-dirs.dirs, empty for none
  QTest::addColumn<QStringList>("folders");
  QTest::addColumn<QString>("expected");  // relative to the home folder, "" for it
  QTest::newRow("Documents exists") << QString() << QStringList{u"Documents"_s}
                                    << u"Documents"_s;
  QTest::newRow("no Documents folder: home") << QString() << QStringList{} << QString();
  QTest::newRow("the desktop names the documents folder")
      << u"XDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n"_s
      << QStringList{u"Documents"_s, u"Papers"_s} << u"Papers"_s;
  QTest::newRow("the named documents folder is missing: home")
      << u"XDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n"_s << QStringList{u"Documents"_s} << QString();
}

void TestDesktop::firstDialogStartsInDocumentsElseHome() {
  QFETCH(QString, userDirs);
  QFETCH(QStringList, folders);
  QFETCH(QString, expected);

  ScopedHome home;
  QVERIFY(home.isValid());
  for (const QString& folder : folders) QVERIFY(QDir(home.path()).mkpath(folder));
  if (!userDirs.isEmpty()) {
    QVERIFY(QDir(home.path()).mkpath(u".config"_s));
    QFile file(home.filePath(u".config/user-dirs.dirs"_s));
    QVERIFY(file.open(QIODevice::WriteOnly));
    QVERIFY(file.write(userDirs.toUtf8()) > 0);
  }

  QStringList seen;
  CommonDialog::SetHook([&](const CommonDialog::Request& request) -> std::optional<QString> {
    seen.append(request.folder);
    return std::nullopt;
  });
  CommonDialog dialog;
  dialog.CancelError = true;
  QVERIFY(!dialog.ShowOpen());
  QVERIFY(!dialog.ShowSave());
  const QString want = expected.isEmpty() ? home.path() : home.filePath(expected);
  // A cancel chooses no file, so the second dialog starts where the first did.
  QCOMPARE(seen, (QStringList{want, want}));
}

// Through the editor's own commands: each dialog starts in the folder of the file the
// previous command saved, opened or made; a cancel changes nothing.
void TestDesktop::dialogsStartInTheLastFilesFolder() {
  ScopedHome home;
  QVERIFY(home.isValid());
  QVERIFY(QDir(home.path()).mkpath(u"Documents"_s));
  for (const QString& folder : {u"shows"_s, u"archive"_s, u"console"_s})
    QVERIFY(QDir(home.path()).mkpath(folder));

  QList<CommonDialog::Request> requests;
  QList<std::optional<QString>> answers;
  CommonDialog::SetHook([&](const CommonDialog::Request& request) -> std::optional<QString> {
    requests.append(request);
    return answers.isEmpty() ? std::nullopt : answers.takeFirst();
  });
  QStringList messages;
  SetWarningMessageHook([&](QWidget*, const QString& text) { messages.append(text); });

  FixtureRecord = FixtureDefinition{};
  ChannelCount = 0;
  Form1 form;
  form.Form_Load();
  const QString saved = home.filePath(u"shows/wash.set"_s);
  const QString copy = home.filePath(u"archive/wash.set"_s);
  const QString made = home.filePath(u"console/wash.r20"_s);

  answers = {saved};
  form.save->trigger();
  QVERIFY(QFileInfo(saved).isFile());
  QVERIFY(QFile::copy(saved, copy));

  answers = {std::nullopt};  // Open, cancelled
  form.open->trigger();
  answers = {copy};
  form.open->trigger();
  answers = {made};
  form.make->trigger();
  QVERIFY(QFileInfo(made).isFile());
  answers = {std::nullopt};
  form.save->trigger();
  QVERIFY(messages.isEmpty());

  QStringList folders;
  for (const CommonDialog::Request& request : requests) folders.append(request.folder);
  // The last Save offers the opened file where it is, not the last folder used.
  const QStringList expected = {home.filePath(u"Documents"_s), home.filePath(u"shows"_s),
                                home.filePath(u"shows"_s), home.filePath(u"archive"_s),
                                home.filePath(u"archive"_s)};
  QCOMPARE(folders, expected);

  // A folder removed since is passed over for the documents folder.
  QVERIFY(QDir(home.filePath(u"console"_s)).removeRecursively());
  form.make->trigger();  // Make offers no file of its own: it starts in the last folder
  QCOMPARE(requests.last().folder, home.filePath(u"Documents"_s));
}

// Every picture is drawn from the file made for the screen's ratio, pixel for pixel, and
// the windows keep their size in device-independent pixels.
void TestDesktop::picturesFollowTheScreenRatio() {
  const qreal ratio = ExpectedRatio();
  QCOMPARE(qApp->devicePixelRatio(), ratio);
  const QString variant = ratio == 2.0 ? u"@2x"_s : QString();

  // A splash hands back its pixels' memory when it goes; a later one shows them whole.
  { fpage(nullptr).grab(); }
  fpage splash([] {});
  QCOMPARE(splash.size(), QSize(725, 165));
  const QImage splashShown = splash.grab().toImage();
  QCOMPARE(splashShown.devicePixelRatio(), ratio);
  const QImage splashFile(u":/splash%1.png"_s.arg(variant));
  QCOMPARE(splashFile.size(), QSize(725, 165) * ratio);
  // The picture fills the client area, so the window shows the file exactly.
  QVERIFY(AsRgb(splashShown) == AsRgb(splashFile));

  Form_help help;
  QCOMPARE(help.size(), QSize(795, 646));
  QCOMPARE(help.Text1->geometry(), QRect(4, 76, 789, 569));
  const QImage helpShown = help.grab().toImage();
  QCOMPARE(helpShown.size(), QSize(795, 646) * ratio);
  const QImage bannerFile(u":/help_banner%1.png"_s.arg(variant));
  QCOMPARE(bannerFile.size(), QSize(794, 76) * ratio);
  QVERIFY(AsRgb(helpShown.copy(QRect(QPoint(0, 0), bannerFile.size()))) == AsRgb(bannerFile));

  Form1 editor;
  QCOMPARE(editor.Image1->geometry(), QRect(448, 0, 460, 82));  // 6720, 0, 6900 x 1230
  const QPixmap logo = editor.Image1->pixmap();
  QCOMPARE(logo.devicePixelRatio(), ratio);
  QCOMPARE(logo.deviceIndependentSize(), QSizeF(460, 82));
  const QImage logoFile(u":/logo%1.png"_s.arg(variant));
  QCOMPARE(logoFile.size(), QSize(460, 82) * ratio);
  QVERIFY(AsRgb(logo.toImage()) == AsRgb(logoFile));
  const QImage logoShown = editor.Image1->grab().toImage();
  QVERIFY(AsRgb(logoShown.copy(QRect(QPoint(0, 0), logoFile.size()))) == AsRgb(logoFile));
}

void TestDesktop::windowIconHasEverySize() {
  const qreal ratio = ExpectedRatio();
  const QList<QSize> sizes = {QSize(16, 16), QSize(32, 32),   QSize(48, 48),
                              QSize(64, 64), QSize(128, 128), QSize(256, 256)};
  Form1 editor;
  Form_help help;
  for (const QIcon& icon : {WindowIcon(), editor.windowIcon(), help.windowIcon()}) {
    QList<QSize> available = icon.availableSizes();
    std::sort(available.begin(), available.end(),
              [](QSize a, QSize b) { return a.width() < b.width(); });
    QCOMPARE(available, sizes);
  }
  // A title bar's 16 px icon is drawn from the file of its size at the screen's ratio,
  // not scaled from another.
  const QPixmap small = editor.windowIcon().pixmap(QSize(16, 16), ratio);
  QCOMPARE(small.size(), QSize(16, 16) * ratio);
  const QString file = ratio == 2.0 ? u":/icon.png"_s : u":/icon-16.png"_s;
  QVERIFY(AsArgb(small.toImage()) == AsArgb(QImage(file)));
  // Every size, as a window manager asks for it, is its own file pixel for pixel.
  for (const QSize& size : sizes) {
    const QString sizeFile =
        size.width() == 32 ? u":/icon.png"_s : u":/icon-%1.png"_s.arg(size.width());
    const QPixmap drawn = editor.windowIcon().pixmap(size, 1.0);
    QCOMPARE(drawn.size(), size);
    QVERIFY2(AsArgb(drawn.toImage()) == AsArgb(QImage(sizeFile)), qPrintable(sizeFile));
    // The decoded pixels themselves, in the format Qt's X code hands the window manager:
    // no converted copy, none kept in QPixmapCache.
    QCOMPARE(drawn.toImage().format(), QImage::Format_ARGB32);
  }
}

void TestDesktop::desktopEntryNamesTheWindows() {
  SetUpApplication();
  const QString desktopName = QGuiApplication::desktopFileName();
  QCOMPARE(desktopName, u"com.varek.VarekLib"_s);
  const QString entryPath =
      QFINDTESTDATA(u"../../packaging/%1.desktop"_s.arg(desktopName));
  QVERIFY2(!entryPath.isEmpty(), "no desktop entry named after the desktop file name");
  QFile entry(entryPath);
  QVERIFY(entry.open(QIODevice::ReadOnly | QIODevice::Text));
  QStringList lines;
  while (!entry.atEnd()) lines.append(QString::fromUtf8(entry.readLine()).trimmed());
  // On X11 Qt names the window class after the application (WM_CLASS "vareklib",
  // "VarekLib"); docks match it against StartupWMClass.
  QVERIFY(lines.contains(u"StartupWMClass=%1"_s.arg(QCoreApplication::applicationName())));
  QCOMPARE(QCoreApplication::applicationName(), u"VarekLib"_s);
  QVERIFY(lines.contains(u"Icon=%1"_s.arg(desktopName)));
}

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  if (argc == 2 && qstrcmp(argv[1], kPrintDialogButtons) == 0) {
    SetUpApplication();
    const QStringList texts = DialogButtonTexts(false);
    std::fputs(texts.join(u'\n').toUtf8().constData(), stdout);
    return texts.isEmpty() ? 1 : 0;
  }
  QTEST_SET_MAIN_SOURCE_PATH
  TestDesktop test;
  return QTest::qExec(&test, argc, argv);
}

#include "tst_desktop.moc"
