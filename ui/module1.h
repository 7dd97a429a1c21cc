#pragma once

#include <QUrl>
#include <functional>

#include "fpage.h"

class Form1;

// Start-up: ChannelCount 0 (the catalogue is built at compile time, so it is complete
// before any window exists), then the splash window; its tick opens the editor.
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
