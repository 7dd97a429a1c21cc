#pragma once

#include <QLocale>
#include <QUrl>
#include <functional>

#include "fpage.h"

class Form1;

// Prepares the application object before the first window: Qt's own texts in the
// user's language (InstallQtTranslations for the system locale), and the names by which
// the desktop ties the windows to the launcher: the desktop entry (kDesktopFileName, the
// Wayland app id) and the application name, which is the X11 window class
// (the desktop entry's StartupWMClass).
void SetUpApplication();
inline constexpr char16_t kDesktopFileName[] = u"com.varek.VarekLib";
inline constexpr char16_t kApplicationName[] = u"VarekLib";

// Qt's own texts (the file dialogs and their warnings, the message box buttons) in the
// language of locale, from Qt's translations (qtbase_*.qm); replaces what an earlier call
// installed. False when Qt has none for it: the texts stay English, as for "C".
bool InstallQtTranslations(const QLocale& locale);

// Start-up: ChannelCount 0 (the catalogue is built at compile time, so it is complete
// before any window exists), the application's style (InstallClassicComboStyle), then the
// splash window; its tick opens the editor.
// splashMilliseconds is shortened only by tests.
void Main(int splashMilliseconds = kSplashMilliseconds);

// The windows of the start-up sequence while they exist, else null.
fpage* SplashWindow();
Form1* EditorWindow();

// The steps of the start-up sequence as they happen; tests observe their order.
enum class StartupStep {
  SplashShown,
  EditorBuilt,
  SplashTicked,
  EditorLoading,
  EditorLoaded,
  EditorShown
};
using StartupObserver = std::function<void(StartupStep)>;
void SetStartupObserver(StartupObserver observer);

// The maker's home page (HOME PAGE) and its index page (the logo), in the browser.
void OpenHomePage();
void OpenHomePageIndex();
QUrl HomePageUrl();
QUrl HomePageIndexUrl();

// Every web address the program opens goes through here. Tests replace it so that no
// browser starts; an empty function restores the desktop's handler.
using UrlOpener = std::function<void(const QUrl&)>;
void SetUrlOpener(UrlOpener opener);

// Ends the program at once: every window closes, no close handler runs, nothing is asked.
void EndProgram();
