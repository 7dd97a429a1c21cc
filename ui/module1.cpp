#include "module1.h"

#include <QApplication>
#include <QDesktopServices>
#include <QEvent>
#include <QLibraryInfo>
#include <QPointer>
#include <QTimer>
#include <QTranslator>
#include <QWidget>

#include "conversions.h"
#include "editor_widgets.h"
#include "fixture_record.h"
#include "form1.h"
#include "homepage.h"

using namespace Qt::StringLiterals;

namespace {

QPointer<fpage> theSplash;
QPointer<Form1> theEditor;

StartupObserver& Observer() {
  static StartupObserver observer;
  return observer;
}

UrlOpener& Opener() {
  static UrlOpener opener;
  return opener;
}

void Notify(StartupStep step) {
  if (Observer()) Observer()(step);
}

// The editor's controls without its load handler; built while the splash shows so that
// the editor can appear at once after the tick.
void BuildEditor() {
  if (theEditor) return;
  theEditor = new Form1;
  // Closing the editor unloads it; an open help window keeps the program running.
  theEditor->setAttribute(Qt::WA_DeleteOnClose);
  Notify(StartupStep::EditorBuilt);
}

// Builds the editor once the splash has been painted, so building it never holds the
// splash back from the screen.
class BuildAfterFirstPaint : public QObject {
 public:
  explicit BuildAfterFirstPaint(QObject* splash) : QObject(splash) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint) {
      watched->removeEventFilter(this);
      // After this paint reaches the screen; dropped if the splash goes first. The
      // painted frame may still wait in the connection's buffer to the display server,
      // which is flushed only when the event loop next waits: sync sends it now, so
      // that the splash does not wait for the editor's build.
      QTimer::singleShot(0, watched, [] {
        QGuiApplication::sync();
        BuildEditor();
      });
      deleteLater();
    }
    return false;
  }
};

// Runs once the splash has been destroyed.
void OpenEditor() {
  BuildEditor();
  Notify(StartupStep::EditorLoading);
  theEditor->Form_Load();
  Notify(StartupStep::EditorLoaded);
  theEditor->show();
  Notify(StartupStep::EditorShown);
}

void OpenUrl(const QUrl& url) {
  if (Opener()) {
    Opener()(url);
    return;
  }
  // The desktop's handler starts the browser; nothing here waits for it or looks at
  // whether it started.
  QDesktopServices::openUrl(url);
}

}  // namespace

void SetUpApplication() {
  QGuiApplication::setDesktopFileName(QString::fromUtf16(kDesktopFileName));
  QCoreApplication::setApplicationName(QString::fromUtf16(kApplicationName));
  InstallQtTranslations(QLocale::system());
}

bool InstallQtTranslations(const QLocale& locale) {
  static QPointer<QTranslator> installed;
  if (installed) {
    QCoreApplication::removeTranslator(installed);
    delete installed.data();
  }
  auto* translator = new QTranslator(QCoreApplication::instance());
  // Tries the locale's UI languages in turn (zh_CN, then zh ...), as the desktop lists them.
  if (!translator->load(locale, u"qtbase"_s, u"_"_s,
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    delete translator;
    return false;
  }
  QCoreApplication::installTranslator(translator);
  installed = translator;
  return true;
}

void Main(int splashMilliseconds) {
  ChannelCount = 0;
  // Before the first window, so that installing it re-polishes no widget.
  InstallClassicComboStyle();
  theSplash = new fpage(&OpenEditor, splashMilliseconds);
  theSplash->installEventFilter(new BuildAfterFirstPaint(theSplash));
  theSplash->SetTickObserver([] { Notify(StartupStep::SplashTicked); });
  theSplash->show();
  Notify(StartupStep::SplashShown);
}

fpage* SplashWindow() { return theSplash; }
Form1* EditorWindow() { return theEditor; }

void SetStartupObserver(StartupObserver observer) { Observer() = std::move(observer); }

QUrl HomePageUrl() { return QUrl(FixedText(kHomePage)); }

QUrl HomePageIndexUrl() { return QUrl(FixedText(kHomePage) + FixedText(kHomePageIndexPath)); }

void OpenHomePage() { OpenUrl(HomePageUrl()); }
void OpenHomePageIndex() { OpenUrl(HomePageIndexUrl()); }

void SetUrlOpener(UrlOpener opener) { Opener() = std::move(opener); }

void EndProgram() {
  // Hidden rather than closed, so that no close handler runs and nothing is asked.
  const QWidgetList windows = QApplication::topLevelWidgets();
  for (QWidget* window : windows) {
    if (window->isVisible()) window->hide();
  }
  QCoreApplication::exit(0);
}
